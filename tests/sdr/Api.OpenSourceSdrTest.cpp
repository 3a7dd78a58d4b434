// The run-time bindings of the optional receiver libraries, against Debian's own
// libraries and against the stand-in librtlsdr.so.0 builds of tests/support/fakesdr:
// each loads by its soname, a copy in the program folder wins, a library without a
// required entry point is not loaded and one without an optional entry point is.
// And none of them is linked into the program.
#include "Api.OpenSourceSdr.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>

#include <memory>

using namespace Api::OpenSourceSdr;

namespace {

const std::string kFakeDir = QH_FAKE_RTLSDR_FULL_DIR;
const std::string kFakeNoBiasDir = QH_FAKE_RTLSDR_NOBIASTEE_DIR;
const std::string kFakeNoReadDir = QH_FAKE_RTLSDR_NOREADASYNC_DIR;
const std::string kFakeHackRfDir = QH_FAKE_HACKRF_DIR;
const std::string kFakeSddcDir = QH_FAKE_SDDC_FULL_DIR;
const std::string kFakeSddcNoTestDir = QH_FAKE_SDDC_NOTEST_DIR;

} // namespace

TEST(SdrLibraryBindings, DebianLibrariesLoadBySoname)
{
    std::vector<std::unique_ptr<TSdrLibraryBinding>> bindings;
    bindings.push_back(std::make_unique<TRtlSdrApi>(std::string{}));
    bindings.push_back(std::make_unique<TAirspyHfApi>(std::string{}));
    bindings.push_back(std::make_unique<TAirspyApi>(std::string{}));
    bindings.push_back(std::make_unique<THackRfRxApi>(std::string{}));
    bindings.push_back(std::make_unique<TSoapySdrApi>(std::string{}));
    for (const auto& b : bindings) {
        EXPECT_FALSE(b->IsLoaded()) << b->FileName();
        EXPECT_TRUE(b->TryLoad()) << b->FileName() << ": " << b->LoadFailure();
        EXPECT_TRUE(b->IsLoaded());
        EXPECT_EQ(b->LoadedPath(), b->FileName());
        EXPECT_TRUE(b->TryLoad());
    }
    EXPECT_TRUE(EnsureLibUsbLoaded());
    // What the planning machine saw without a USB bus: no device anywhere.
    auto* rtl = static_cast<TRtlSdrApi*>(bindings[0].get());
    EXPECT_EQ(rtl->get_device_count(), 0u);
    rtlsdr_dev_t* dev = nullptr;
    EXPECT_NE(rtl->open(&dev, 0), 0);
    auto* hackrf = static_cast<THackRfRxApi*>(bindings[3].get());
    EXPECT_TRUE(hackrf->Initialized());
    EXPECT_NE(hackrf->exit, nullptr);
    // Our own SDDC library is not beside the test program nor on the system.
    TRx888SddcApi sddc(std::string{});
    EXPECT_FALSE(sddc.TryLoad());
    EXPECT_FALSE(sddc.IsLoaded());
}

TEST(SdrLibraryBindings, ProgramFolderFirstAndEntryPointMarks)
{
    TRtlSdrApi beside(kFakeDir);
    ASSERT_TRUE(beside.TryLoad()) << beside.LoadFailure();
    EXPECT_EQ(beside.LoadedPath(), kFakeDir + "/librtlsdr.so.0");
    EXPECT_NE(beside.set_bias_tee, nullptr);
    EXPECT_NE(beside.get_center_freq, nullptr); // bound though never called

    TRtlSdrApi noBias(kFakeNoBiasDir);
    ASSERT_TRUE(noBias.TryLoad()) << noBias.LoadFailure();
    EXPECT_EQ(noBias.set_bias_tee, nullptr);
    EXPECT_NE(noBias.read_async, nullptr);

    TRtlSdrApi noRead(kFakeNoReadDir);
    EXPECT_FALSE(noRead.TryLoad());
    EXPECT_FALSE(noRead.IsLoaded());
    EXPECT_EQ(noRead.LoadFailure(), "missing entry points: rtlsdr_read_async");
    // The next try searches again, and finds the same incomplete copy first.
    EXPECT_FALSE(noRead.TryLoad());
    EXPECT_EQ(noRead.LoadedPath(), kFakeNoReadDir + "/librtlsdr.so.0");
}

TEST(SdrLibraryBindings, AnsiToTrimmedText)
{
    EXPECT_EQ(AnsiToTrimmedText(nullptr), QString());
    EXPECT_EQ(AnsiToTrimmedText(""), QString());
    EXPECT_EQ(AnsiToTrimmedText(" \t RTL-SDR Blog\r\n\x01"), QStringLiteral("RTL-SDR Blog"));
    EXPECT_EQ(AnsiToTrimmedText("Caf\xC3\xA9 \xC2\xB5"), QStringLiteral("Caf\u00E9 \u00B5"));
    EXPECT_EQ(AnsiToTrimmedText("a  b"), QStringLiteral("a  b"));
}

// The receiver libraries stay optional: neither the program nor this test
// program lists one of them (nor libusb) among the libraries it needs.
TEST(SdrLibraryBindings, NoReceiverLibraryIsLinked)
{
    QStringList programs = {QStringLiteral("/proc/self/exe")};
#ifdef QH_PROGRAM
    programs << QStringLiteral(QH_PROGRAM);
#endif
    for (const QString& p : programs) {
        QProcess readelf;
        readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), QFileInfo(p).canonicalFilePath()});
        ASSERT_TRUE(readelf.waitForFinished(30000));
        const QString out = QString::fromUtf8(readelf.readAllStandardOutput());
        ASSERT_TRUE(out.contains(QStringLiteral("NEEDED"))) << p.toStdString();
        for (const char* lib : {"librtlsdr", "libairspy", "libhackrf", "libSoapySDR", "libusb", "quillhaven_sddc"})
            EXPECT_FALSE(out.contains(QLatin1String(lib))) << p.toStdString() << " needs " << lib;
    }
}

// hackrf_init runs once per binding however often it loads, and hackrf_exit on
// destruction only after an init that succeeded.
TEST(SdrLibraryBindings, HackRfInitOnceExitOnlyAfterSuccess)
{
    Base::Library::TSharedLibrary script;
    ASSERT_TRUE(script.Open({kFakeHackRfDir + "/libhackrf.so.0"})) << script.LastError();
    void (*reset)(int) = nullptr;
    int (*initCalls)() = nullptr;
    int (*exitCalls)() = nullptr;
    ASSERT_TRUE(script.Bind("fakehackrf_reset", reset) && script.Bind("fakehackrf_init_calls", initCalls) &&
                script.Bind("fakehackrf_exit_calls", exitCalls));
    for (const int initResult : {0, -1000}) {
        reset(initResult);
        {
            THackRfRxApi api(kFakeHackRfDir);
            for (int i = 0; i < 3; ++i)
                EXPECT_TRUE(api.TryLoad()) << api.LoadFailure(); // the init's result does not change the answer
            EXPECT_EQ(initCalls(), 1);
            EXPECT_EQ(api.Initialized(), initResult == 0);
        }
        EXPECT_EQ(exitCalls(), initResult == 0 ? 1 : 0) << initResult;
    }
}

// A quillhaven_sddc without its test entry point counts as not loaded.
TEST(SdrLibraryBindings, SddcNeedsItsTestEntryPoint)
{
    TRx888SddcApi full(kFakeSddcDir);
    EXPECT_TRUE(full.TryLoad()) << full.LoadFailure();
    EXPECT_EQ(full.LoadedPath(), kFakeSddcDir + "/libquillhaven_sddc.so");
    TRx888SddcApi noTest(kFakeSddcNoTestDir);
    EXPECT_FALSE(noTest.TryLoad());
    EXPECT_EQ(noTest.LoadFailure(), "missing entry points: qm_sddc_test_ddc_real16_to_iqf32");
}
