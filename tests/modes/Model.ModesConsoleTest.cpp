/*
 * Checks three pieces of the modes console against fixed values: the status pill chosen from CW,
 * FreeDV and ARQ telemetry, the banner's widths, and the rig state with its power text. The pill
 * and banner tests run a table of inputs through one function call per row. The rig test instead
 * changes one state object and one snapshot step by step, so each expectation there depends on the
 * assignments before it.
 */
#include "Model.ModesConsole.h"

#include "Model.RigControl.Records.h"

#include <gtest/gtest.h>

using namespace Model::ModesConsole;
using Model::ModesCW::TCwSignalTelemetry;

namespace {

TEST(ModesConsolePill, FirstRuleThatAppliesWins)
{
    TCwSignalTelemetry cwRx;
    cwRx.DecoderActive = true;
    // 350 Hz is shown as 400 Hz in the table, so the pill does not print a pitch below its lower
    // limit as it stands.
    cwRx.DetectedPitchHz = 350;
    TCwSignalTelemetry cwRx652 = cwRx;
    // An exact half, shown as 652: the pill rounds halves to the even number.
    cwRx652.DetectedPitchHz = 652.5;
    TCwSignalTelemetry cwTx = cwRx;
    cwTx.Transmitting = true;
    // Zero pending while transmitting still reads "1 pending".
    cwTx.TxPendingChars = 0;
    TCwSignalTelemetry cwTx3 = cwTx;
    cwTx3.TxPendingChars = 3;
    TFreeDvPillTelemetry fdvRx{true, false, false, 0, QStringLiteral("RADE V1")};
    TFreeDvPillTelemetry fdvSync{true, false, true, 0.0, QStringLiteral("700D")};
    TFreeDvPillTelemetry fdvSyncNeg{true, false, true, -3.25, QStringLiteral("700E")};
    TFreeDvPillTelemetry fdvTx{true, true, true, 5, QStringLiteral("1600")};
    // Transmit and sync are set but the first flag is off, so the pill must pass over FreeDV and
    // show the CW text.
    TFreeDvPillTelemetry fdvOff{false, true, true, 5, QStringLiteral("1600")};
    TArqPillTelemetry arqRun{true, false, false, QString(), QStringLiteral("OFDM"), 2300};
    TArqPillTelemetry arqLink{true, false, true, QStringLiteral("Q9XYZ"), QStringLiteral("VARA"), 2300};
    TArqPillTelemetry arqLinkNoCall{true, false, true, QString(), QStringLiteral("ARDOP"), 500};
    TArqPillTelemetry arqTx{true, true, true, QStringLiteral("Q9XYZ"), QStringLiteral("VARA"), 2300};
    const TCwSignalTelemetry none;
    const TFreeDvPillTelemetry noFdv;
    const TArqPillTelemetry noArq;

    // The rows with several active modes fix the order: ARQ beats FreeDV and FreeDV beats CW, even
    // when the lower one is transmitting (cwTx with fdvRx gives "FDV RX").
    struct
    {
        TCwSignalTelemetry Cw;
        TFreeDvPillTelemetry Fdv;
        TArqPillTelemetry Arq;
        Model::Theme::TStatusKind Kind;
        const char* Text;
        bool Idle;
    } const cases[] = {
        {none, noFdv, noArq, Model::Theme::skReady, "IDLE  |  MODES OFF", true},
        {cwRx, noFdv, noArq, Model::Theme::skSuccess, "CW RX DECODE  |  400 Hz", false},
        {cwRx652, noFdv, noArq, Model::Theme::skSuccess, "CW RX DECODE  |  652 Hz", false},
        {cwTx, noFdv, noArq, Model::Theme::skWarning, "CW TX KEYING  |  1 pending", false},
        {cwTx3, noFdv, noArq, Model::Theme::skWarning, "CW TX KEYING  |  3 pending", false},
        {cwTx, fdvRx, noArq, Model::Theme::skInfo, "FDV RX  |  RADE V1", false},
        {none, fdvSync, noArq, Model::Theme::skSuccess, "FDV SYNC | 700D +0.0dB", false},
        {none, fdvSyncNeg, noArq, Model::Theme::skSuccess, "FDV SYNC | 700E -3.2dB", false},
        {none, fdvTx, noArq, Model::Theme::skWarning, "FDV TX  |  1600", false},
        {cwRx, fdvOff, noArq, Model::Theme::skSuccess, "CW RX DECODE  |  400 Hz", false},
        {none, fdvSync, arqLink, Model::Theme::skSuccess, "ARQ LINK  |  Q9XYZ", false},
        {none, fdvTx, arqRun, Model::Theme::skInfo, "ARQ OFDM  |  2300 Hz", false},
        {none, noFdv, arqLinkNoCall, Model::Theme::skSuccess, "ARQ LINK  |  ARDOP", false},
        {cwTx, fdvTx, arqTx, Model::Theme::skWarning, "ARQ TX  |  VARA", false},
    };
    for (const auto& c : cases) {
        const TStatusPill p = ComputeStatusPill(c.Cw, c.Fdv, c.Arq);
        EXPECT_EQ(p.Text, QString::fromLatin1(c.Text));
        EXPECT_EQ(p.Idle, c.Idle) << c.Text;
        // The colour kind is compared only for rows that are not idle.
        if (!c.Idle) {
            EXPECT_EQ(p.Kind, c.Kind) << c.Text;
        }
    }
}

TEST(ModesConsoleLayout, BannerWidths)
{
    // A client width of 500 is counted as 680, hence a footer of 680 - 128 = 552. In the last row
    // 680 - (300 + 300 + 46) - 24 would leave 10, and the title stops at its floor of 200.
    struct
    {
        int Client, Help, Pill, Title, Footer;
    } const cases[] = {
        {980, 34, 236, 980 - 316 - 24, 852}, {500, 34, 236, 680 - 316 - 24, 552},
        {980, 0, 236, 980 - 298 - 24, 852},  {300, 300, 300, 200, 552},
    };
    for (const auto& c : cases) {
        const TBannerLayout l = ComputeBannerLayout(c.Client, c.Help, c.Pill);
        EXPECT_EQ(l.TitleWidth, c.Title) << c.Client;
        EXPECT_EQ(l.SubtitleWidth, c.Title);
        EXPECT_EQ(l.FooterHintWidth, c.Footer);
    }
}

TEST(ModesConsoleRig, TelemetryKeepsWhatIsMissingAndPowerTexts)
{
    TRigTelemetryState s;
    EXPECT_EQ(s.FreqKHz, 14236);
    s.Apply(true, 7030.5, QStringLiteral(" 40m "), QStringLiteral(" CW "), QStringLiteral(" 100 "));
    // A frequency of 0 and blank band and mode keep the earlier values, while a blank power clears
    // the text.
    s.Apply(false, 0, QStringLiteral("  "), QString(), QString());
    EXPECT_FALSE(s.Connected);
    EXPECT_EQ(s.FreqKHz, 7030.5);
    EXPECT_EQ(s.Band, QStringLiteral("40m"));
    EXPECT_EQ(s.Mode, QStringLiteral("CW"));
    EXPECT_TRUE(s.PowerWatts.isEmpty());

    Model::RigControl::TRigSnapshot snap = Model::RigControl::TRigSnapshot::CreateDefault();
    snap.HasPowerSetpoint = true;
    // A setpoint of 0.4 W is too small to show, so the measured 5.2 W gives the text; with both at
    // 0.4 there is none.
    snap.RfPowerSetWatts = 0.4;
    snap.RfPowerWatts = 5.2;
    EXPECT_EQ(PowerTextFromSnapshot(snap), QStringLiteral("5"));
    snap.RfPowerWatts = 0.4;
    EXPECT_TRUE(PowerTextFromSnapshot(snap).isEmpty());
    snap.RfPowerSetWatts = 50.5;
    EXPECT_EQ(PowerTextFromSnapshot(snap), QStringLiteral("50")) << "halves to even";
    // The setpoint is still 50.5 but no longer flagged as present, so the measured 7.5 counts and
    // rounds to the even 8.
    snap.HasPowerSetpoint = false;
    snap.RfPowerWatts = 7.5;
    EXPECT_EQ(PowerTextFromSnapshot(snap), QStringLiteral("8"));
}

} // namespace
