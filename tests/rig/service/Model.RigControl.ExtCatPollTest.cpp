// The extended-CAT poll plan: the query of every (tick, mode, transmit) per
// family, the counters that steer and stop it, the repeater read-back steps and
// the refused command groups.
#include "Model.RigControl.ExtCatPoll.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Model::RigControl;

namespace {

// Text queries as they are, CI-V bodies as "$15 $02".
std::string Show(const TExtCatQuery& AQ)
{
    if (!AQ.Civ)
        return AQ.Bytes.toStdString();
    std::string s;
    for (char c : AQ.Bytes) {
        if (!s.empty())
            s += ' ';
        s += '$' + QByteArray(1, c).toHex().toUpper().toStdString();
    }
    return s;
}

std::vector<std::string> Rotation(TCustomCatFamily AFamily, int AFirst, int ALast, const char* AMode,
                                  const char* AModel, bool ATx, bool AVs = false)
{
    std::vector<std::string> out;
    for (int t = AFirst; t <= ALast; ++t)
        out.push_back(
            Show(ExtCatRotationQuery(AFamily, t, QString::fromLatin1(AMode), QString::fromLatin1(AModel), ATx, AVs)));
    return out;
}

struct TTickCase
{
    TCustomCatFamily Family;
    int Tick;
    const char* Mode;
    const char* Model;
    bool Tx;
    bool Vs;
    const char* Expected;
};

constexpr std::uint32_t kVfoBBit = 1u << 12; // pmVfoB

TExtCatPollInput Input(TCustomCatFamily AFamily, const char* AMode, const char* AModel = "TEST", bool ATx = false)
{
    TExtCatPollInput in;
    in.Family = AFamily;
    in.Mode = QString::fromLatin1(AMode);
    in.Model = QString::fromLatin1(AModel);
    in.Transmitting = ATx;
    return in;
}

} // namespace

TEST(ExtCatPoll, RotationTablesPerFamily)
{
    using V = std::vector<std::string>;
    // Yaesu NewCAT transmitting: two rounds of eight, the last entry alternating.
    EXPECT_EQ(Rotation(ccfYaesuNewCat, 0, 15, "USB", "FTDX10", true),
              (V{"RM5;", "RM6;", "RM4;", "TX;", "RM5;", "RM6;", "RM3;", "RM7;", "RM5;", "RM6;", "RM4;", "TX;", "RM5;",
                 "RM6;", "RM3;", "PC;"}));
    // Kenwood transmitting.
    EXPECT_EQ(Rotation(ccfKenwoodAscii, 0, 5, "USB", "TS-590", true),
              (V{"SM0;", "RM1;", "RM3;", "SM0;", "RM2;", "PC;"}));
    // Elecraft transmitting: power output by model.
    EXPECT_EQ(Rotation(ccfElecraftAscii, 0, 3, "USB", "KX3", true), (V{"PO;", "TQ;", "PO;", "PC;"}));
    EXPECT_EQ(Rotation(ccfElecraftAscii, 0, 3, "USB", "K4", true), (V{"TM;", "TQ;", "TM;", "PC;"}));
    // Icom transmitting: the sixth entry cycles through three values.
    EXPECT_EQ(Rotation(ccfIcomCiV, 0, 5, "USB", "IC-7300", true),
              (V{"$15 $11", "$15 $12", "$15 $13", "$15 $11", "$1C $00", "$15 $14"}));
    EXPECT_EQ(Show(ExtCatRotationQuery(ccfIcomCiV, 11, {}, {}, true, false)), "$15 $16");
    EXPECT_EQ(Show(ExtCatRotationQuery(ccfIcomCiV, 17, {}, {}, true, false)), "$14 $0A");

    // Receiving, from the tick after a connect: set point, width, then the rotation.
    EXPECT_EQ(Rotation(ccfKenwoodAscii, 0, 8, "USB", "TS-590", false),
              (V{"SM0;", "PC;", "SH;", "PA;", "SM0;", "SH;", "SM0;", "RA;", "SM0;"}));
    EXPECT_EQ(Rotation(ccfYaesuNewCat, 0, 7, "LSB", "FT-991", false),
              (V{"SM0;", "PC;", "SH0;", "PA0;", "SM0;", "SH0;", "SM0;", "RA0;"}));
    EXPECT_EQ(Rotation(ccfElecraftAscii, 0, 7, "USB", "K3", false),
              (V{"SM;", "PC;", "BW;", "PA;", "SM;", "BW;", "SM;", "RA;"}));
    EXPECT_EQ(Rotation(ccfIcomCiV, 0, 7, "USB", "IC-7300", false),
              (V{"$15 $02", "$14 $0A", "$1A $03", "$16 $02", "$15 $02", "$1A $03", "$15 $02", "$11"}));
    // No extended CAT for the other families.
    EXPECT_EQ(Show(ExtCatRotationQuery(ccfYaesuLegacy5Byte, 1, {}, {}, false, false)), "");
    EXPECT_EQ(Show(ExtCatRotationQuery(ccfNone, 3, {}, {}, false, false)), "");
}

TEST(ExtCatPoll, EntriesThatDependOnTickModeAndModel)
{
    const TTickCase cases[] = {
        // Yaesu tick mod 4 = 1: VS models read "VS;", "PC;", "SH0;" in turn.
        {ccfYaesuNewCat, 1, "USB", "FTDX101", false, true, "VS;PC;"},
        {ccfYaesuNewCat, 2, "USB", "FTDX101", false, true, "SH0;"},
        {ccfYaesuNewCat, 5, "USB", "FTDX101", false, true, "PC;"},
        {ccfYaesuNewCat, 9, "USB", "FTDX101", false, true, "SH0;"},
        {ccfYaesuNewCat, 13, "USB", "FTDX101", false, true, "VS;"},
        // Yaesu slow list: entry 11 by mode, entry 17 by tick div 72.
        {ccfYaesuNewCat, 47, "USB", "FT-991", false, false, "MG;"},
        {ccfYaesuNewCat, 47, "PKTUSB", "FT-991", false, false, "BI;"},
        {ccfYaesuNewCat, 71, "USB", "FTDX10", false, false, "MD1;"},
        {ccfYaesuNewCat, 71, "USB", "FT-991", false, false, "LK;"},
        {ccfYaesuNewCat, 143, "USB", "FT-991", false, false, "PR0;"},
        {ccfYaesuNewCat, 215, "USB", "FT-991", false, false, "VX;"},
        {ccfYaesuNewCat, 287, "USB", "FTDX10", false, false, "LK;"},
        {ccfYaesuNewCat, 67, "USB", "FT-991", false, false, "TX;"},
        // Kenwood: widths and low cut by mode; the AGC query by model.
        {ccfKenwoodAscii, 2, "CW", "TS-590", false, false, "FW;"},
        {ccfKenwoodAscii, 2, "RTTY", "TS-590", false, false, "FW;"},
        {ccfKenwoodAscii, 9, "USB", "TS-590", false, false, "SL;"},
        {ccfKenwoodAscii, 9, "CWR", "TS-590", false, false, "PC;"},
        {ccfKenwoodAscii, 11, "USB", "TS-890S", false, false, "GC;"},
        {ccfKenwoodAscii, 11, "USB", "TS-590", false, false, "GT;"},
        {ccfKenwoodAscii, 59, "USB", "TS-590", false, false, "LK;"},
        {ccfKenwoodAscii, 63, "USB", "TS-590", false, false, "PA;"},
        // Elecraft slow list wraps after twelve.
        {ccfElecraftAscii, 47, "USB", "K3", false, false, "TQ;"},
        {ccfElecraftAscii, 51, "USB", "K3", false, false, "PA;"},
        // Icom slow list: entry 17 alternates RIT and dial lock.
        {ccfIcomCiV, 67, "USB", "IC-7300", false, false, "$1C $00"},
        {ccfIcomCiV, 71, "USB", "IC-7300", false, false, "$21 $00"},
        {ccfIcomCiV, 143, "USB", "IC-7300", false, false, "$16 $50"},
        {ccfIcomCiV, 39, "USB", "IC-7300", false, false, "$15 $15"},
        // Transmitting ignores the set-point and width ticks.
        {ccfKenwoodAscii, 1, "USB", "TS-590", true, false, "RM1;"},
        {ccfIcomCiV, 2, "USB", "IC-7300", true, false, "$15 $13"},
    };
    for (const TTickCase& c : cases)
        EXPECT_EQ(Show(ExtCatRotationQuery(c.Family, c.Tick, QString::fromLatin1(c.Mode), QString::fromLatin1(c.Model),
                                           c.Tx, c.Vs)),
                  c.Expected)
            << "family " << c.Family << " tick " << c.Tick << " " << c.Mode << " " << c.Model;
}

TEST(ExtCatPoll, VsModelsAreModernYaesusThatCannotSelectVfoB)
{
    EXPECT_TRUE(IsYaesuVsModel(ccfYaesuNewCat, QStringLiteral("FTDX101D"), 0));
    EXPECT_FALSE(IsYaesuVsModel(ccfYaesuNewCat, QStringLiteral("FTDX101D"), kVfoBBit));
    EXPECT_FALSE(IsYaesuVsModel(ccfYaesuNewCat, QStringLiteral("FT-991"), 0));
    EXPECT_FALSE(IsYaesuVsModel(ccfKenwoodAscii, QStringLiteral("FTDX101D"), 0));
}

TEST(ExtCatPoll, CountersSteerAndStopThePoll)
{
    // After a connect (both counters 0): set point, then width.
    TExtCatPollCounters c;
    const TExtCatPollInput kenwood = Input(ccfKenwoodAscii, "USB", "TS-590");
    EXPECT_EQ(Show(PlanExtendedCatPoll(kenwood, c)), "PC;");
    EXPECT_EQ(Show(PlanExtendedCatPoll(kenwood, c)), "SH;");
    EXPECT_EQ(c.CustomTick, 2);
    EXPECT_EQ(c.CustomUnanswered, 2);

    // A mode change to CW steers the counter to 1: the next poll reads the width.
    c.CustomTick = 1;
    EXPECT_EQ(Show(PlanExtendedCatPoll(Input(ccfKenwoodAscii, "CW", "TS-590"), c)), "FW;");

    // A change to transmit steers it to -1: the transmit table from its start.
    c.CustomTick = -1;
    EXPECT_EQ(Show(PlanExtendedCatPoll(Input(ccfYaesuNewCat, "USB", "FT-991", true), c)), "RM5;");
    // Back to receive (0): set point at tick 1.
    c.CustomTick = 0;
    EXPECT_EQ(Show(PlanExtendedCatPoll(Input(ccfYaesuNewCat, "USB", "FT-991"), c)), "PC;");

    // Seventeen unanswered polls, then nothing until the count is reset.
    TExtCatPollCounters silent;
    int sent = 0;
    for (int i = 0; i < 40; ++i)
        sent += PlanExtendedCatPoll(kenwood, silent).IsEmpty() ? 0 : 1;
    EXPECT_EQ(sent, kExtCatMaxUnanswered);
    EXPECT_EQ(silent.CustomTick, kExtCatMaxUnanswered); // the counters stay as they are
    silent.CustomUnanswered = 0;                        // a reply, a connect or the switch
    EXPECT_FALSE(PlanExtendedCatPoll(kenwood, silent).IsEmpty());

    // Switched off, or a family without extended CAT: nothing sent, nothing counted.
    for (TExtCatPollInput in : {Input(ccfYaesuLegacy5Byte, "USB", "FT-817"), Input(ccfNone, "USB")}) {
        TExtCatPollCounters n;
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE(PlanExtendedCatPoll(in, n).IsEmpty());
        EXPECT_EQ(n.CustomTick, 0);
        EXPECT_EQ(n.CustomUnanswered, 0);
    }
    TExtCatPollInput off = kenwood;
    off.ExtendedCatEnabled = false;
    TExtCatPollCounters n;
    EXPECT_TRUE(PlanExtendedCatPoll(off, n).IsEmpty());
    EXPECT_EQ(n.CustomTick, 0);
}

TEST(ExtCatPoll, FmReadsTheRepeaterSettingsInstead)
{
    // Icom in FM after its first full read-back: tick 23 (mod 16 = 7) takes a
    // repeater step, its neighbours the rotation.
    TExtCatPollCounters c;
    c.NeedImmediateFmRptPoll = false;
    c.CustomTick = 21;
    const TExtCatPollInput fm = Input(ccfIcomCiV, "FM", "IC-9700");
    EXPECT_EQ(Show(PlanExtendedCatPoll(fm, c)), "$15 $02"); // tick 22
    EXPECT_EQ(Show(PlanExtendedCatPoll(fm, c)), "$0F");     // tick 23: duplex
    EXPECT_EQ(c.RptPollStep, 1);
    EXPECT_EQ(Show(PlanExtendedCatPoll(fm, c)), "$15 $02"); // tick 24

    // Right after a change to FM: the whole cycle at once, after set point and width.
    TExtCatPollCounters k;
    const TExtCatPollInput kfm = Input(ccfKenwoodAscii, "FM", "TS-2000");
    std::vector<std::string> got;
    for (int i = 0; i < 12; ++i)
        got.push_back(Show(PlanExtendedCatPoll(kfm, k)));
    EXPECT_EQ(got, (std::vector<std::string>{"PC;", "SH;", "OS;", "OF;", "TO;", "CT;", "TN;", "CN;", "DQ;", "QC;",
                                             "GT;", "SM0;"}));
    EXPECT_FALSE(k.NeedImmediateFmRptPoll);

    // While transmitting in FM the transmit table runs.
    TExtCatPollCounters t;
    t.CustomTick = 5;
    EXPECT_EQ(Show(PlanExtendedCatPoll(Input(ccfIcomCiV, "FM", "IC-9700", true), t)), "$15 $11");
}

TEST(ExtCatPoll, RepeaterStepsPerFamily)
{
    auto cycle = [](TCustomCatFamily AFamily, const char* AModel, std::uint8_t AUnsupported, bool ADtcs, int ACount) {
        TExtCatPollCounters c;
        std::vector<std::string> out;
        for (int i = 0; i < ACount; ++i)
            out.push_back(Show(PlanRepeaterPollStep(AFamily, QString::fromLatin1(AModel), AUnsupported, ADtcs, c)));
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(cycle(ccfYaesuNewCat, "FT-991", ugNone, false, 5), (V{"OS0;", "CT0;", "CN00;", "CN01;", "OS0;"}));
    EXPECT_EQ(cycle(ccfYaesuNewCat, "FT-991", ugAsciiRptOs | ugAsciiRptDcs, false, 4), (V{"", "CT0;", "CN00;", ""}));
    // Shift and offset only on models that have them; each refused group alone.
    EXPECT_EQ(cycle(ccfKenwoodAscii, "TS-590", ugNone, false, 8),
              (V{"", "", "TO;", "CT;", "TN;", "CN;", "DQ;", "QC;"}));
    EXPECT_EQ(cycle(ccfKenwoodAscii, "TS-2000", ugAsciiRptOs, false, 2), (V{"", "OF;"}));
    EXPECT_EQ(cycle(ccfKenwoodAscii, "TS-2000", ugAsciiRptTone, false, 8),
              (V{"OS;", "OF;", "", "", "", "", "DQ;", "QC;"}));
    EXPECT_EQ(cycle(ccfElecraftAscii, "K4D", ugNone, false, 3), (V{"TO;", "TN;", "TO;"}));
    EXPECT_EQ(cycle(ccfIcomCiV, "IC-9700", ugNone, false, 7),
              (V{"$0F", "$0C", "$16 $42", "$16 $43", "$16 $4B", "$1B $00", "$1B $01"}));
    EXPECT_EQ(cycle(ccfIcomCiV, "IC-9700", ugNone, true, 7).back(), "$1B $02");
    EXPECT_EQ(cycle(ccfIcomCiV, "IC-9700", ugIcomRpt, false, 7), V(7, ""));

    // The last step of a cycle ends the immediate read-back; families without
    // repeater queries end it at once and take no step.
    TExtCatPollCounters c;
    for (int i = 0; i < 3; ++i) {
        PlanRepeaterPollStep(ccfYaesuNewCat, {}, ugNone, false, c);
        EXPECT_TRUE(c.NeedImmediateFmRptPoll);
    }
    PlanRepeaterPollStep(ccfYaesuNewCat, {}, ugNone, false, c);
    EXPECT_FALSE(c.NeedImmediateFmRptPoll);
    EXPECT_EQ(c.RptPollStep, 0);
    for (auto [family, model] : {std::pair{ccfElecraftAscii, "K3"}, std::pair{ccfYaesuLegacy5Byte, "FT-817"}}) {
        TExtCatPollCounters e;
        EXPECT_TRUE(PlanRepeaterPollStep(family, QString::fromLatin1(model), ugNone, false, e).IsEmpty());
        EXPECT_FALSE(e.NeedImmediateFmRptPoll);
        EXPECT_EQ(e.RptPollStep, 0);
    }
}

TEST(ExtCatPoll, RefusalsMarkOnlyTheirGroup)
{
    struct TCase
    {
        TCustomCatFamily Family;
        QByteArray Command;
        QByteArray Reply;
        TUnsupportedGroup Expected;
    };
    const QByteArray ng = QByteArray::fromHex("FEFEE094FAFD");
    const QByteArray ok = QByteArray::fromHex("FEFEE094FBFD");
    const TCase cases[] = {
        {ccfKenwoodAscii, "OS;", "?;", ugAsciiRptOs},
        {ccfKenwoodAscii, "OF;", " ?; ", ugAsciiRptOf},
        {ccfKenwoodAscii, "DQ;", "?;", ugAsciiRptDcs},
        {ccfKenwoodAscii, "QC;", "?;", ugAsciiRptDcs},
        {ccfYaesuNewCat, "CN01;", "?;", ugAsciiRptDcs},
        {ccfYaesuNewCat, "CN00;", "?;", ugAsciiRptTone},
        {ccfKenwoodAscii, "ct;", "?;", ugAsciiRptTone},
        {ccfKenwoodAscii, "TO;", "?;", ugAsciiRptTone},
        {ccfElecraftAscii, "TN;", "?;", ugAsciiRptTone},
        {ccfKenwoodAscii, "OS;", "OS0;", ugNone},
        {ccfKenwoodAscii, "SM0;", "?;", ugNone},
        {ccfIcomCiV, QByteArray::fromHex("FEFE94E00FFD"), ng, ugIcomRpt},
        {ccfIcomCiV, QByteArray::fromHex("FEFE94E00CFD"), ng, ugIcomRpt},
        {ccfIcomCiV, QByteArray::fromHex("FEFE94E01B00FD"), ng, ugIcomRpt},
        {ccfIcomCiV, QByteArray::fromHex("FEFE94E01B00FD"), ok, ugNone},
        {ccfIcomCiV, QByteArray::fromHex("FEFE94E01502FD"), ng, ugNone},
        {ccfIcomCiV, QByteArray::fromHex("FEFE94E0FD"), ng, ugNone}, // too short to name a command
    };
    for (const TCase& c : cases)
        EXPECT_EQ(RefusedGroup(c.Family, c.Command, c.Reply), c.Expected)
            << c.Command.toHex().toStdString() << " / " << c.Reply.toStdString();
}
