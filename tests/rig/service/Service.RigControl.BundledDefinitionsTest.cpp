// Every bundled rig definition end to end: the engine talks through the definition
// to the fake transceiver of its family on a pty, reads frequency and mode, writes a
// frequency, keys and unkeys, and disconnects; its log must hold no time-out and no
// error line. One test per definition, so the runner spreads them over its jobs.
#include "../../support/faketrx/Support.FakeTrx.h"
#include "../engine/OmniRig.EngineTestSupport.h"
#include "Model.RigControl.Families.h"
#include "OmniRig.h"
#include "Support.TreePaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

using namespace OmniRig;
using namespace Model::RigControl;
using namespace std::chrono_literals;
using Support::TFakeCatStyle;
using Support::TFakeTrx;

namespace {

QString RigsSource()
{
    return Support::SourceDir() + QStringLiteral("/resources/rigs");
}

std::vector<std::string> BundledModels()
{
    std::vector<std::string> out;
    for (const QString& f : QDir(RigsSource()).entryList({QStringLiteral("*.ini")}, QDir::Files, QDir::Name))
        out.push_back(QFileInfo(f).completeBaseName().toStdString());
    return out;
}

std::string TestName(const ::testing::TestParamInfo<std::string>& AInfo)
{
    std::string n;
    for (char c : AInfo.param)
        n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return n;
}

class BundledDefinition : public ::testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        Model = QString::fromStdString(GetParam());
        const QString file = Model + QStringLiteral(".ini");
        ASSERT_TRUE(QFile::copy(RigsSource() + u'/' + file, Dir.filePath(file)));
        Engine.SetEventDispatch(edAsyncThread);
        Engine.SetSettingsFile(Dir.filePath(QStringLiteral("engine.ini")));
        Engine.SetOnLog([this](TOmniRig*, const QString& ALine) {
            std::lock_guard<std::mutex> g(LogLock);
            Log << ALine;
        });
        Engine.LoadRigDefinitions(Dir.path());
        Defs = Engine.FindRigCommands(Model);
        ASSERT_NE(Defs, nullptr) << Engine.RigLoadErrors().join(u'\n').toStdString();

        const TCustomCatFamily family = DetectCatFamily(Model);
        TFakeCatStyle style = TFakeCatStyle::fcsKenwood;
        if (family == ccfIcomCiV)
            style = TFakeCatStyle::fcsIcom;
        else if (family == ccfYaesuLegacy5Byte)
            style = TFakeCatStyle::fcsYaesuLegacy;
        else if (family == ccfYaesuNewCat)
            style = TFakeCatStyle::fcsYaesu;
        else if (family == ccfElecraftAscii)
            style = TFakeCatStyle::fcsElecraft;
        Fake = std::make_unique<TFakeTrx>(style);
        if (style == TFakeCatStyle::fcsIcom) {
            // The address the definition speaks to; the bundled ones expect the echo.
            Fake->SetCivAddress(std::uint8_t(Defs->StatusCmd.at(0).Code.at(2)));
            Fake->SetCivEcho(true);
        } else if (style != TFakeCatStyle::fcsYaesuLegacy) {
            const QByteArray fa = Defs->WriteCmd[Defs->WriteCmd[pmFreqA].Code.isEmpty() ? pmFreq : pmFreqA].Code;
            Fake->SetFreqDigits(int(fa.size()) - 3); // "FA" + digits + ";"
        }
        // CW: the one mode every bundled radio has (Kenwood, Yaesu and CI-V 3; 5-byte CAT 2).
        Fake->Update([&](Support::TFakeTrxState& AS) { AS.Mode = style == TFakeCatStyle::fcsYaesuLegacy ? 2 : 3; });
        const std::string pty = Fake->StartPty();
        ASSERT_FALSE(pty.empty());

        TRigSettings* s = Engine.Sett1();
        s->SetRigType(Model);
        s->SetCustomPortName(QString::fromStdString(pty));
        s->SetBaudRate(38400);
        s->SetPollMs(50);
        s->SetTimeoutMs(1000);
        Engine.SetTimerIntervalMs(20);
    }

    QStringList ErrorLines()
    {
        std::lock_guard<std::mutex> g(LogLock);
        QStringList out;
        for (const QString& l : Log)
            if (l.contains(QStringLiteral("{!}")) || l.contains(QStringLiteral("timeout"), Qt::CaseInsensitive))
                out << l;
        return out;
    }
    std::string LogText()
    {
        std::lock_guard<std::mutex> g(LogLock);
        return Log.join(u'\n').toStdString();
    }
    // The frequency the rig reports, by what the definition reads.
    std::int64_t ReportedFreq(TRig* ARig) const
    {
        return Defs->ReadableParams.Contains(pmFreqA) ? ARig->FreqA64() : ARig->Freq64();
    }

    QTemporaryDir Dir;
    QString Model;
    std::shared_ptr<const TRigCommands> Defs;
    std::unique_ptr<TFakeTrx> Fake;
    std::mutex LogLock;
    QStringList Log;
    // Last: its threads log into the members above.
    TOmniRig Engine;
};

} // namespace

TEST_P(BundledDefinition, ReadsWritesKeysAndUnkeysWithoutATimeOut)
{
    TRig* rig = Engine.Rig1();
    Engine.SetActive(true);
    ASSERT_TRUE(EngineTest::WaitUntil([&] { return rig->Status() == stOnLine && ReportedFreq(rig) == 14074000; }))
        << rig->StatusStr().toStdString() << "\n"
        << LogText();
    const bool modeRead = (Defs->ReadableParams.ToInt() & 0x7F800000u) != 0; // pmCW_U .. pmFM
    if (modeRead) {
        ASSERT_TRUE(EngineTest::WaitUntil([&] { return rig->Mode() == pmCW_U; })) << int(rig->Mode()) << "\n"
                                                                                  << LogText();
    }

    if (Defs->WriteableParams.Contains(pmFreqA))
        rig->SetFreqA64(7074000);
    else
        rig->SetFreq64(7074000);
    ASSERT_TRUE(EngineTest::WaitUntil([&] { return Fake->State().FreqA == 7074000; })) << LogText();
    ASSERT_TRUE(EngineTest::WaitUntil([&] { return ReportedFreq(rig) == 7074000; })) << LogText();

    // Some radios cannot be keyed over CAT at all.
    if (Defs->WriteableParams.Contains(pmTx)) {
        rig->SetTx(pmTx);
        ASSERT_TRUE(EngineTest::WaitUntil([&] { return Fake->State().Ptt; })) << LogText();
        rig->SetTx(pmRx);
        ASSERT_TRUE(EngineTest::WaitUntil([&] { return !Fake->State().Ptt; })) << LogText();
    }

    // Two more poll passes go by before the rig is stopped.
    const auto polls = [&] {
        std::lock_guard<std::mutex> g(LogLock);
        return Log.filter(QStringLiteral("Adding status commands")).size();
    };
    const auto before = polls();
    ASSERT_TRUE(EngineTest::WaitUntil([&] { return polls() >= before + 2; })) << LogText();
    EXPECT_TRUE(ErrorLines().isEmpty()) << ErrorLines().join(u'\n').toStdString();
    // A reply still arriving while the rig stops is stray, but nothing times out.
    Engine.SetActive(false);
    std::lock_guard<std::mutex> g(LogLock);
    EXPECT_TRUE(Log.filter(QStringLiteral("timeout"), Qt::CaseInsensitive).isEmpty()) << Log.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(EveryBundledRig, BundledDefinition, ::testing::ValuesIn(BundledModels()), TestName);
