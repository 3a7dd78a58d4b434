/*
 * Checks how contacts are labelled, reported and drafted, and how pixel sizes of the top deck and
 * the panorama become clamped shares. ChooseRecorderDraft has the most steps: it picks one of two
 * drafts, then fills the empty rig fields from live telemetry or, without that, from the rig
 * snapshot. The tests build their records, telemetry and snapshots by hand, so each expected value
 * can be followed from its inputs.
 */
#include "Model.Routing.h"

#include "Model.RigControl.Bands.h"

#include <gtest/gtest.h>

using Model::ContactLogSeams::TContactRecord;
using namespace Model::Routing;

namespace {

// Leaves band, frequency and power at their defaults, which ChooseRecorderDraft counts as empty
// and may fill.
TContactRecord Contact(const char* ACall, const char* AMode, const char* ASubmode = "")
{
    TContactRecord r;
    r.Callsign = QString::fromLatin1(ACall);
    r.Mode = QString::fromLatin1(AMode);
    r.Submode = QString::fromLatin1(ASubmode);
    return r;
}

} // namespace

TEST(Routing, ContactsOfTheModesConsoleAreLabelledByTheirMode)
{
    struct TCase
    {
        // Mode and submode both count: SSB becomes FreeDV through its submode, while an empty mode
        // falls back to CW.
        const char* Mode;
        const char* Submode;
        const char* Source;
    } cases[] = {
        {"DIGITALVOICE", "", "Modes FreeDV"},
        {"digitalvoice", "", "Modes FreeDV"}, // any case
        {"SSB", "FreeDV", "Modes FreeDV"},
        {"CW", "", "Modes CW"},
        // The ARQ tab's engines, by their ADIF mode.
        {"DYNAMIC", "VARA HF", "Modes ARQ"},
        {"DYNAMIC", "FREEDATA", "Modes ARQ"},
        {"ardop", "", "Modes ARQ"},
        {"", "", "Modes CW"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ModesSourceApp(Contact("K1ABC", c.Mode, c.Submode)), QString::fromLatin1(c.Source))
            << c.Mode << "/" << c.Submode;
}

TEST(Routing, RemoteContactsReportTheirSaveOrTheirDuplicate)
{
    TContactRecord r = Contact("K1ABC", "FT8");
    r.Band = QStringLiteral("20m");
    // The flag picks the wording, false for a new save and true for a match with a stored contact;
    // the contact number appears in both.
    EXPECT_EQ(RemoteQsoReportLine(17, false, r),
              QStringLiteral("[SQLITE] Saved Contact #17: K1ABC (20m FT8) to Quillhaven logbook"));
    EXPECT_EQ(RemoteQsoReportLine(17, true, r), QStringLiteral("[SQLITE] Duplicate matched existing Contact #17 (K1ABC 20m FT8)"));
    EXPECT_EQ(RemoteQsoVfoNotice(r), QStringLiteral("QSO LOGGED \u2022 K1ABC 20m FT8"));
}

TEST(Routing, TheRecorderTakesTheDraftAboutToBeLoggedAndFillsItsEmptyRigFields)
{
    const TContactRecord empty;
    TContactRecord quick = Contact("W1AW", "");
    TContactRecord logbook = Contact("K1ABC", "CW");
    logbook.FrequencyKHz = 7030;

    // A callsign decides, the quick entry first; otherwise the selected tab.
    EXPECT_EQ(ChooseRecorderDraft(quick, logbook, true, std::nullopt, std::nullopt).Callsign, "W1AW");
    // The third argument is true when the logbook tab is selected. It is true in the call above
    // and false here, so in both calls the callsign beats the selected tab.
    EXPECT_EQ(ChooseRecorderDraft(empty, logbook, false, std::nullopt, std::nullopt).Callsign, "K1ABC");
    TContactRecord logNoCall = logbook;
    logNoCall.Callsign.clear();
    // With no callsign in either draft the flag decides: true takes the logbook draft with its
    // 7030, false the quick one, which is empty and gives 0.
    EXPECT_EQ(ChooseRecorderDraft(empty, logNoCall, true, std::nullopt, std::nullopt).FrequencyKHz, 7030);
    EXPECT_EQ(ChooseRecorderDraft(empty, logNoCall, false, std::nullopt, std::nullopt).FrequencyKHz, 0);

    // A connected rig fills every empty rig field, power included.
    const TLogTelemetry rig{14074.0, QStringLiteral("20m"), QStringLiteral("FT8"), QStringLiteral("50")};
    // The flag is false, so the empty quick draft is chosen and all four fields come from the rig.
    TContactRecord r = ChooseRecorderDraft(empty, logNoCall, false, rig, std::nullopt);
    EXPECT_EQ(r.FrequencyKHz, 14074.0);
    EXPECT_EQ(r.Band, "20m");
    EXPECT_EQ(r.Mode, "FT8");
    EXPECT_EQ(r.PowerWatts, "50");
    // Fields already filled stay.
    r = ChooseRecorderDraft(empty, logNoCall, true, rig, std::nullopt);
    EXPECT_EQ(r.FrequencyKHz, 7030);
    EXPECT_EQ(r.Mode, "CW");

    // Otherwise the rig tab's snapshot: frequency, band and mode, never power.
    auto snap = Model::RigControl::TRigSnapshot::CreateDefault();
    // The snapshot holds Hz and the draft kHz, so 7074000 becomes 7074.
    snap.FreqAHz = 7074000;
    snap.ModeA = QStringLiteral("USB");
    r = ChooseRecorderDraft(empty, empty, false, std::nullopt, snap);
    EXPECT_EQ(r.FrequencyKHz, 7074.0);
    // Band and mode are expected through the rig model's own functions, so this test does not fix
    // their names itself.
    EXPECT_EQ(r.Band, snap.GetBandName());
    EXPECT_EQ(r.Mode, Model::RigControl::RigModeToLogMode(QStringLiteral("USB")));
    EXPECT_TRUE(r.PowerWatts.isEmpty());
    snap.FreqAHz = 0;
    EXPECT_EQ(ChooseRecorderDraft(empty, empty, false, std::nullopt, snap).FrequencyKHz, 0);
}

TEST(Routing, SplitterProportionsAreSharesOfTheDeckClamped)
{
    struct TCase
    {
        // A share is the pixel size over the deck width less 16, or over 840 if that is more: 200
        // / 1000 = 0.2, and 210 / 840 = 0.25 on the narrow deck. The left share is held within
        // 0.18 to 0.58, the right within 0.2 to 0.58.
        double Deck, Vfo, Keypad, Left, Right;
    } cases[] = {
        {1016, 200, 338, 0.2, 0.338},
        {1016, 700, 600, 0.58, 0.58}, // clamped from 0.7 and 0.6
        {1016, 100, 100, 0.18, 0.2},
        {500, 210, 252, 0.25, 0.3}, // a narrow deck still divides by 840
    };
    for (const TCase& c : cases) {
        const TTopDeckRatios r = TopDeckRatios(c.Deck, c.Vfo, c.Keypad);
        EXPECT_DOUBLE_EQ(r.TopLeft, c.Left) << c.Vfo;
        EXPECT_DOUBLE_EQ(r.TopRight, c.Right) << c.Keypad;
    }
    // 600 available pixels (724 - 124): 60 is clamped up from 0.1.
    EXPECT_DOUBLE_EQ(PanHeightRatio(724, 0, 60), 0.14);
    // 300 / 600 lies inside the limits and stays 0.5; in the next call 600 / 600 = 1 is cut to
    // 0.54.
    EXPECT_DOUBLE_EQ(PanHeightRatio(724, 0, 300), 0.5);
    EXPECT_DOUBLE_EQ(PanHeightRatio(724, 0, 600), 0.54);
    // The warning banner takes its height; at least 460 pixels count.
    EXPECT_DOUBLE_EQ(PanHeightRatio(764, 40, 120), 0.2);
    // 300 - 124 leaves just 176, so 460 is used and 92 / 460 = 0.2. With the banner above, 764 -
    // 124 - 40 = 600 and 120 / 600 = 0.2.
    EXPECT_DOUBLE_EQ(PanHeightRatio(300, 0, 92), 0.2);
}
