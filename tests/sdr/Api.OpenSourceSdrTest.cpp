// The run-time bindings of the optional receiver libraries, against Debian's own
// libraries and against the stand-in librtlsdr.so.0 builds of tests/support/fakesdr:
// each loads by its soname, a copy in the program folder wins, a library without a
// required entry point is not loaded and one without an optional entry point is.
// And none of them is linked into the program.
#include "Api.OpenSourceSdr.h"
#include "Support.OutsideLeaks.h"
#include "Sdr.UsbDriverProbes.h"

#include <gtest/gtest.h>

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace Api::OpenSourceSdr;

namespace {

using SdrTest::kFakeDir;
using SdrTest::kFakeNoBiasDir;
using SdrTest::kFakeNoReadDir;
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
    {
        Support::TOutsideLeakScope librtlsdrKeepsItsDeviceList;
        EXPECT_NE(rtl->open(&dev, 0), 0);
    }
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

namespace {

// The DT_NEEDED entries of an ELF64 file, read from its dynamic section (no child
// process: the thread checker stops following locks after one is started).
std::vector<std::string> NeededLibraries(const std::string& APath)
{
    std::ifstream in(APath, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> out;
    if (bytes.size() < sizeof(Elf64_Ehdr) || bytes.compare(0, 4, ELFMAG) != 0)
        return out;
    Elf64_Ehdr eh;
    std::memcpy(&eh, bytes.data(), sizeof(eh));
    const auto section = [&](std::size_t AIndex) {
        Elf64_Shdr sh{};
        const std::size_t at = eh.e_shoff + AIndex * eh.e_shentsize;
        if (at + sizeof(sh) <= bytes.size())
            std::memcpy(&sh, bytes.data() + at, sizeof(sh));
        return sh;
    };
    for (std::size_t i = 0; i < eh.e_shnum; ++i) {
        const Elf64_Shdr dyn = section(i);
        if (dyn.sh_type != SHT_DYNAMIC)
            continue;
        const Elf64_Shdr str = section(dyn.sh_link);
        for (std::size_t at = dyn.sh_offset; at + sizeof(Elf64_Dyn) <= dyn.sh_offset + dyn.sh_size; at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn d;
            std::memcpy(&d, bytes.data() + at, sizeof(d));
            if (d.d_tag == DT_NEEDED && str.sh_offset + d.d_un.d_val < bytes.size())
                out.emplace_back(bytes.c_str() + str.sh_offset + d.d_un.d_val);
        }
    }
    return out;
}

} // namespace

// The receiver libraries stay optional: neither the program nor this test
// program lists one of them (nor libusb) among the libraries it needs.
TEST(SdrLibraryBindings, NoReceiverLibraryIsLinked)
{
    std::vector<std::string> programs = {"/proc/self/exe"};
#ifdef QH_PROGRAM
    programs.push_back(QH_PROGRAM);
#endif
    for (const std::string& p : programs) {
        const std::vector<std::string> needed = NeededLibraries(p);
        // Qt at least: the reading works.
        ASSERT_TRUE(std::any_of(needed.begin(), needed.end(),
                                [](const std::string& N) { return N.rfind("libQt6Core", 0) == 0; }))
            << p;
        for (const std::string& n : needed)
            for (const char* lib : {"librtlsdr", "libairspy", "libhackrf", "libSoapySDR", "libusb", "quillhaven_sddc"})
                EXPECT_EQ(n.find(lib), std::string::npos) << p << " needs " << n;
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
