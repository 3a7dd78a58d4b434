// The rig operations and the extended-CAT poll end to end: the real engine on a
// pseudo-terminal against the fake transceiver, one text-CAT family (Kenwood)
// and CI-V, checked by the bytes the radio receives and the state it ends in.
#include "Service.RigControl.h"

#include "../../support/faketrx/Support.FakeTrx.h"
#include "Model.RigControl.Bands.h"
#include "Model.RigControl.Meters.h"
#include "RigServiceTestSupport.h"
#include "Support.TempDataDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace Service::RigControl;
using namespace Model::RigControl;
using namespace std::chrono_literals;
using RigServiceTest::KenwoodDefinition;
using RigServiceTest::PumpUntil;
using Support::TByteVec;
using Support::TFakeCatStyle;
using Support::TFakeTrx;
using V = std::vector<std::string>;

namespace {

// CI-V without echo: selected/unselected VFO frequency (25 00 / 25 01), VFO
// select and swap, modes (06), transmit (1C 00); status: frequency and mode.
std::string IcomDefinition()
{
    auto write = [](const char* AName, const char* ABody) {
        return std::string("[") + AName + "]\nCommand=FE.FE.94.E0." + ABody +
               ".FD\nReplyLength=6\nValidate=FE.FE.E0.94.FB.FD\n";
    };
    auto mode = [](int AIndex, const char* AByte, const char* AParam) {
        return "Flag" + std::to_string(AIndex) + "=00.00.00.00.00.FF.00.00|00.00.00.00.00." + AByte + ".00.00|" +
               AParam + "\n";
    };
    return "[INIT1]\nCommand=FE.FE.94.E0.19.00.FD\nReplyLength=8\nValidate=FE.FE.E0.94.19.00.94.FD\n" +
           write("pmFreqA", "25.00.00.00.00.00.00") + "Value=6|5|vfBcdLU|1|0\n" +
           write("pmFreqB", "25.01.00.00.00.00.00") + "Value=6|5|vfBcdLU|1|0\n" + write("pmVfoA", "07.00") +
           write("pmVfoB", "07.01") + write("pmVfoSwap", "07.B0") + write("pmSSB_L", "06.00") +
           write("pmSSB_U", "06.01") + write("pmAM", "06.02") + write("pmCW_U", "06.03") + write("pmFM", "06.05") +
           write("pmTx", "1C.00.01") + write("pmRx", "1C.00.00") +
           "[STATUS1]\nCommand=FE.FE.94.E0.03.FD\nReplyLength=11\nValidate=FE.FE.E0.94.03.00.00.00.00.00.FD\n"
           "Value1=5|5|vfBcdLU|1|0|pmFreq\n"
           "[STATUS2]\nCommand=FE.FE.94.E0.04.FD\nReplyLength=8\nValidate=FE.FE.E0.94.04.00.00.FD\n" +
           mode(1, "00", "pmSSB_L") + mode(2, "01", "pmSSB_U") + mode(3, "02", "pmAM") + mode(4, "03", "pmCW_U") +
           mode(5, "05", "pmFM");
}

// The commands the engine sends of its own (init and status) and the
// definition's writes, as opposed to the service's extended queries.
bool IsEngineTextCommand(const std::string& ACmd)
{
    static const std::set<std::string> kOwn = {"ID;", "AI0;", "IF;", "FA;", "FB;"};
    return kOwn.count(ACmd) > 0;
}

// Whether AWanted occurs in AGot in order (other commands may come between).
bool InOrder(const std::vector<std::string>& AGot, const V& AWanted)
{
    std::size_t i = 0;
    for (const std::string& c : AGot)
        if (i < AWanted.size() && c == AWanted[i])
            ++i;
    return i == AWanted.size();
}

std::string Hex(const TByteVec& ABytes)
{
    std::string s;
    for (std::uint8_t b : ABytes) {
        if (!s.empty())
            s += ' ';
        s += QByteArray(1, char(b)).toHex().toUpper().toStdString();
    }
    return s;
}

class RigOnTheWire : public ::testing::Test
{
protected:
    void Start(TFakeCatStyle AStyle, const QString& AModel, const std::string& ADefinition)
    {
        Fake = std::make_unique<TFakeTrx>(AStyle);
        const QString rigs = Data.DataDir() + QStringLiteral("/MyRigs");
        ASSERT_TRUE(QDir().mkpath(rigs));
        QFile f(rigs + u'/' + AModel + QStringLiteral(".ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(ADefinition));
        f.close();
        // The worker's pauses between writes are recorded, not slept.
        Service = std::make_unique<TRigControlService>(rigs, Clock.Fn(), [this](int AMs) { Pauses.push_back(AMs); });
        Service->SetOnSnapshot([this](const TRigSnapshot& s) { Last = s; });
        const std::string pty = Fake->StartPty();
        ASSERT_FALSE(pty.empty());
        TCorrixSlotConfig c = TCorrixSlotConfig::CreateDefault();
        c.RigType = AModel;
        c.CustomPortName = QString::fromStdString(pty);
        c.PollMs = 50;
        c.TimeoutMs = 1000;
        Service->Connect(crxRig1, c, 100, true);
        ASSERT_TRUE(PumpUntil([&] { return Last.State == rcsConnected; })) << Last.StatusText.toStdString();
    }
    void TearDown() override { Service.reset(); }

    std::vector<std::string> ExtendedQueries() const
    {
        std::vector<std::string> out;
        for (const std::string& c : Fake->TextCommands())
            if (!IsEngineTextCommand(c))
                out.push_back(c);
        return out;
    }

    Support::TTempDataDir Data;
    RigServiceTest::TShiftClock Clock;
    std::unique_ptr<TFakeTrx> Fake;
    std::unique_ptr<TRigControlService> Service;
    TRigSnapshot Last;
    std::vector<int> Pauses; // worker thread only while it runs
};

const QString kKenwood = QStringLiteral("TS-590 Test");
const QString kIcom = QStringLiteral("IC-7300 Test");

} // namespace

TEST_F(RigOnTheWire, KenwoodPollStartsWithSetPointAndWidthAndFollowsModeAndTransmit)
{
    Start(TFakeCatStyle::fcsKenwood, kKenwood, KenwoodDefinition());
    ASSERT_TRUE(PumpUntil([&] { return ExtendedQueries().size() >= 3; }));
    const auto first = ExtendedQueries();
    EXPECT_EQ((V{first[0], first[1], first[2]}), (V{"PC;", "SH;", "PA;"}));

    // The radio reports CW: the next query reads the CW width.
    Fake->ClearRecords();
    Fake->Update([](Support::TFakeTrxState& s) { s.Mode = 3; });
    ASSERT_TRUE(PumpUntil([&] { return ExtendedQueries().size() >= 2; }));
    const auto afterMode = ExtendedQueries();
    EXPECT_TRUE(afterMode[0] == "FW;" || afterMode[1] == "FW;") << afterMode[0] << " " << afterMode[1];

    // Keyed: the transmit table from its start.
    Fake->ClearRecords();
    Service->SetPtt(true);
    ASSERT_TRUE(PumpUntil([&] { return ExtendedQueries().size() >= 5; }));
    auto tx = ExtendedQueries();
    tx.erase(std::remove(tx.begin(), tx.end(), "TX;"), tx.end());
    // A receive query planned just before the key-down may still go out first.
    const V start{"SM0;", "RM1;", "RM3;"};
    const auto at = std::search(tx.begin(), tx.end(), start.begin(), start.end());
    EXPECT_LE(at - tx.begin(), 1) << ::testing::PrintToString(tx);
    Service->SetPtt(false);
    ASSERT_TRUE(PumpUntil([&] { return !Fake->State().Ptt; }));
}

TEST_F(RigOnTheWire, KenwoodRefusedRepeaterGroupIsNotAskedAgain)
{
    Start(TFakeCatStyle::fcsKenwood, QStringLiteral("TS-2000 Test"), KenwoodDefinition());
    Fake->SetTextValue("OF", "000600000");
    // The radio goes to FM: the whole repeater setting is read at once; the fake
    // knows "OF" but refuses "OS" and the tone and DCS queries with "?;", each
    // refusal ending its group ("TO;" the tones, "DQ;" DCS, so no "QC;").
    Fake->Update([](Support::TFakeTrxState& s) { s.Mode = 4; });
    ASSERT_TRUE(PumpUntil([&] {
        return InOrder(ExtendedQueries(), {"OS;", "OF;", "TO;", "DQ;", "GT;"});
    })) << ::testing::PrintToString(ExtendedQueries())
        << Last.ModeA.toStdString();
    ASSERT_TRUE(PumpUntil([&] { return Last.ModeA == QStringLiteral("FM"); }));

    // Out of FM and back: a new full read-back asks only what was answered.
    Fake->Update([](Support::TFakeTrxState& s) { s.Mode = 2; });
    ASSERT_TRUE(PumpUntil([&] { return Last.ModeA == QStringLiteral("USB"); }));
    Fake->ClearRecords();
    Fake->Update([](Support::TFakeTrxState& s) { s.Mode = 4; });
    ASSERT_TRUE(PumpUntil([&] {
        const auto q = ExtendedQueries();
        return std::count(q.begin(), q.end(), "OF;") >= 1 && std::count(q.begin(), q.end(), "SM0;") >= 1;
    }));
    const auto q = ExtendedQueries();
    for (const char* refused : {"OS;", "TO;", "CT;", "TN;", "CN;", "DQ;", "QC;"})
        EXPECT_EQ(std::count(q.begin(), q.end(), refused), 0) << refused << " " << ::testing::PrintToString(q);
}

TEST_F(RigOnTheWire, KenwoodOperationsSendTheirCommands)
{
    Start(TFakeCatStyle::fcsKenwood, kKenwood, KenwoodDefinition());
    for (const char* c : {"BD", "RC", "RU", "RD"})
        Fake->SetTextWriteOnly(c);
    Fake->SetTextValue("SH", "99");
    Fake->SetTextValue("SL", "99");
    Fake->SetTextValue("FW", "9999");
    QString sh, sl;
    ASSERT_TRUE(BuildKenwoodFilterCommands(2400, QStringLiteral("USB"), sh, sl));
    const std::string select = BuildBandSelectCommand(ccfKenwoodAscii, kKenwood, QStringLiteral("20m")).toStdString();
    ASSERT_FALSE(select.empty());

    struct TStep
    {
        const char* Name;
        std::function<void()> Op;
        V Wire;
        std::function<bool(const Support::TFakeTrxState&)> RadioState;
    };
    using S = Support::TFakeTrxState;
    const TStep steps[] = {
        {"freq A",
         [&] { Service->SetFreqA(7074000); },
         {"FA00007074000;"},
         [](const S& s) { return s.FreqA == 7074000; }},
        {"freq B",
         [&] { Service->SetFreqB(7100000); },
         {"FB00007100000;"},
         [](const S& s) { return s.FreqB == 7100000; }},
        {"VFO B", [&] { Service->SetActiveVfo(true); }, {"FR1;", "FT1;"}, [](const S& s) { return s.Vfo == 1; }},
        {"VFO A", [&] { Service->ToggleActiveVfo(); }, {"FR0;", "FT0;"}, [](const S& s) { return s.Vfo == 0; }},
        {"swap",
         [&] { Service->SwapVfoAB(); },
         {"FA00007100000;", "FB00007074000;"},
         [](const S& s) { return s.FreqA == 7100000 && s.FreqB == 7074000; }},
        {"copy", [&] { Service->CopyVfoAtoB(); }, {"FB00007100000;"}, [](const S& s) { return s.FreqB == 7100000; }},
        {"band",
         [&] { Service->TuneBandModeAndFreq(QStringLiteral("20m"), 14074000, QStringLiteral("usb"), 0, false, false); },
         {select, "MD2;", "FA00014074000;", sl.toStdString(), sh.toStdString()},
         [](const S& s) { return s.FreqA == 14074000 && s.Mode == 2; }},
        // A mode change rewrites the frequency; the next frequency write carries
        // the new one and is what the radio ends on.
        {"mode then freq",
         [&] {
             Service->SetModeAndFilter(QStringLiteral("CW"), 500);
             Service->SetFreqA(14030000);
         },
         {"MD3;", "FA00014074000;", "FW0500;", "FA00014030000;"},
         [](const S& s) { return s.FreqA == 14030000 && s.Mode == 3; }},
        {"step",
         [&] { Service->StepActiveFreq(-1000); },
         {"FA00014029000;"},
         [](const S& s) { return s.FreqA == 14029000; }},
        {"RIT", [&] { Service->SetRitOffset(-1250, true); }, {"RC;", "RD1250;"}, nullptr},
        {"power", [&] { Service->SetRfPowerWatts(50); }, {"PC050;"}, [](const S& s) { return s.PowerSetting == 50; }},
        {"PTT", [&] { Service->SetPtt(true); }, {"TX;"}, [](const S& s) { return s.Ptt; }},
        {"PTT off", [&] { Service->SetPtt(false); }, {"RX;"}, [](const S& s) { return !s.Ptt; }},
        {"data PTT", [&] { Service->SetDataAudioPtt(true); }, {"TX1;"}, [](const S& s) { return s.Ptt; }},
        {"data PTT off", [&] { Service->SetDataAudioPtt(false); }, {"RX;"}, [](const S& s) { return !s.Ptt; }},
    };
    for (const TStep& step : steps) {
        Fake->ClearRecords();
        step.Op();
        EXPECT_TRUE(PumpUntil([&] { return InOrder(Fake->TextCommands(), step.Wire); }))
            << step.Name << ": " << ::testing::PrintToString(Fake->TextCommands());
        if (step.RadioState) {
            EXPECT_TRUE(PumpUntil([&] { return step.RadioState(Fake->State()); })) << step.Name;
        }
        // The next operation starts from what the service shows: wait until it shows
        // what the radio has, not only until the radio has it (on a loaded machine the
        // holds may run out before the confirming reply is in).
        EXPECT_TRUE(PumpUntil([&] {
            const Support::TFakeTrxState r = Fake->State();
            const TRigSnapshot shown = Service->GetLatestSnapshot();
            return shown.FreqAHz == r.FreqA && shown.FreqBHz == r.FreqB;
        })) << step.Name;
    }
    // The band change paused for the band select, the mode and the passband.
    Service->Disconnect();
    const std::vector<int> bandPauses{90, 65, 25};
    EXPECT_TRUE(std::search(Pauses.begin(), Pauses.end(), bandPauses.begin(), bandPauses.end()) != Pauses.end())
        << ::testing::PrintToString(Pauses);
    EXPECT_EQ(Fake->TextValue("RD"), "1250");
    EXPECT_EQ(Fake->TextValue("FW"), "0500");
}

TEST_F(RigOnTheWire, IcomPollAndOperationsAsFrames)
{
    Start(TFakeCatStyle::fcsIcom, kIcom, IcomDefinition());
    const TByteVec power{0x14, 0x0A}, width{0x1A, 0x03}, rit{0x21, 0x00};
    Fake->SetCivValue(power, {0x02, 0x55});
    Fake->SetCivValue(width, {0x31});
    Fake->SetCivValue(rit, {0x00, 0x00, 0x00});
    auto frames = [&] {
        std::vector<std::string> out;
        for (const TByteVec& c : Fake->Commands())
            out.push_back(Hex(c));
        return out;
    };
    // After the connect: the power set point, then the filter width.
    ASSERT_TRUE(PumpUntil([&] { return InOrder(frames(), {"FE FE 94 E0 14 0A FD", "FE FE 94 E0 1A 03 FD"}); }));
    ASSERT_TRUE(PumpUntil([&] { return Last.RfPowerSetWatts == 100; })) << Last.RfPowerSetWatts;

    struct TStep
    {
        const char* Name;
        std::function<void()> Op;
        V Wire;
        V Anywhere = {}; // sent, in any place among the others
    };
    const TStep steps[] = {
        {"freq A", [&] { Service->SetFreqA(7074000); }, {"FE FE 94 E0 25 00 00 40 07 07 00 FD"}},
        {"freq B", [&] { Service->SetFreqB(7100000); }, {"FE FE 94 E0 25 01 00 00 10 07 00 FD"}},
        {"VFO B", [&] { Service->SetActiveVfo(true); }, {"FE FE 94 E0 07 01 FD"}},
        {"VFO A", [&] { Service->SetActiveVfo(false); }, {"FE FE 94 E0 07 00 FD"}},
        {"swap", [&] { Service->SwapVfoAB(); }, {"FE FE 94 E0 07 B0 FD"}},
        {"mode then freq",
         [&] {
             Service->SetModeAndFilter(QStringLiteral("CW"), 500);
             Service->SetFreqA(7030000);
         },
         {"FE FE 94 E0 06 03 FD", "FE FE 94 E0 25 00 00 00 10 07 00 FD", "FE FE 94 E0 25 00 00 00 03 07 00 FD"},
         // A CI-V command that awaits its reply (the passband) queues at the end,
         // where the definition's later writes may overtake it.
         {"FE FE 94 E0 1A 03 09 FD"}},
        {"RIT", [&] { Service->SetRitOffset(-1250, true); }, {"FE FE 94 E0 21 00 50 12 01 FD"}},
        {"power", [&] { Service->SetRfPowerWatts(50); }, {"FE FE 94 E0 14 0A 01 28 FD"}},
        {"PTT", [&] { Service->SetPtt(true); }, {"FE FE 94 E0 1C 00 01 FD"}},
        {"PTT off", [&] { Service->SetPtt(false); }, {"FE FE 94 E0 1C 00 00 FD"}},
    };
    for (const TStep& step : steps) {
        Fake->ClearRecords();
        step.Op();
        EXPECT_TRUE(PumpUntil([&] {
            const auto f = frames();
            return InOrder(f, step.Wire) && std::all_of(step.Anywhere.begin(), step.Anywhere.end(), [&](auto& a) {
                       return std::find(f.begin(), f.end(), a) != f.end();
                   });
        })) << step.Name
            << ": " << ::testing::PrintToString(frames());
    }
    EXPECT_TRUE(PumpUntil([&] {
        const auto s = Fake->State();
        return s.FreqA == 7030000 && s.Mode == 3 && !s.Ptt;
    }));
    EXPECT_EQ(Fake->CivValue(rit), (TByteVec{0x50, 0x12, 0x01}));
    EXPECT_EQ(Fake->CivValue(power), (TByteVec{0x01, 0x28}));
    EXPECT_EQ(Fake->CivValue(width), (TByteVec{0x09}));
}
