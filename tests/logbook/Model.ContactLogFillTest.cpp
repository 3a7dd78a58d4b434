// The rules that fill the entry card: spot pre-fill, owner answers, mode changes,
// rig pulls and the quick entry's live sync, as tables over the card's texts.
#include "Model.ContactLogFill.h"
#include "Support.TestValues.h"

#include <gtest/gtest.h>

using Model::BandActivity::TBandSpot;
using Model::Callsign::TCallsignRecord;
using namespace Model::ContactLogFill;

namespace {

using Support::Q;

// A fixed present keeps ages and filled-in times predictable. The cards carry 11:58, two minutes
// earlier, so a rule that wrongly rewrote the time would show up as 12:00.
const QDateTime KFillNow(QDate(2026, 3, 4), QTime(12, 0, 0), Qt::UTC);

// Builds a card with no callsign, name, location, grid, reference or notes. The missing callsign
// matters to the live sync cases, because SyncLiveFromRig does nothing once one is typed.
TCardTexts Card(const char* AFreq, const char* ABand, const char* AMode, const char* ARst)
{
    TCardTexts c;
    c.UtcTime = Q("2026-03-04 11:58");
    c.Freq = Q(AFreq);
    c.Band = Q(ABand);
    c.Mode = Q(AMode);
    // Both reports start out equal, so one argument sets up the sent and the received side, and a
    // rule that changed only one of them would be seen.
    c.RstSent = c.RstRcvd = Q(ARst);
    c.Power = Q("100");
    return c;
}

// Frequency|band|mode|sent|rcvd|power|time|name|location|grid|reference|notes.
QString Shown(const TCardTexts& c)
{
    // One line per card lets a single comparison catch an unwanted change in another field as
    // well. Empty fields show as adjacent bars. Callsign and Country are not in the line, so a
    // change to either has to be compared separately.
    return QStringList{c.Freq, c.Band, c.Mode, c.RstSent, c.RstRcvd, c.Power, c.UtcTime, c.Name, c.Location, c.Grid,
                       c.ActivityRef, c.Notes}
        .join(QLatin1Char('|'));
}

TBandSpot Spot(double AKHz, const char* ABand, const char* AMode, const char* ASnr)
{
    TBandSpot s;
    s.Callsign = Q("Q9PARK");
    s.Source = Q("POTA");
    s.FrequencyKHz = AKHz;
    s.Band = Q(ABand);
    s.Mode = Q(AMode);
    s.SNR = Q(ASnr);
    // 150 seconds is two and a half minutes; the age counts whole minutes only, which is why the
    // summary says "2m ago".
    s.SpotTimeUTC = KFillNow.addSecs(-150);
    return s;
}

} // namespace

// PrefillFromSpot overwrites frequency, band and mode where the spot has them, always resets the
// reports in these cases, and leaves a typed name and typed notes alone. The unit is cut from the
// SNR for the reports ("-12 dB" becomes "-12") but stays in the notes. The frequency is written
// without padding, 7.074, unlike the 7.0740 of a rig pull.
TEST(ContactLogFill, ARecentSpotPreFillsTheCard)
{
    TBandSpot ft8 = Spot(7074, "40m", "FT8", "-12 dB");
    ft8.Reference = Q("US-0001");
    ft8.LocationName = Q("Some Park");
    ft8.GridSquare = Q("FN31");
    ft8.ActivatorName = Q("Pat");
    TBandSpot cw = Spot(14025, "20m", "CW", "");
    // The blanks around the comment check that it is trimmed before it becomes the notes.
    cw.Comments = Q("  cq pota  ");
    // A frequency of 0 and empty texts mean that the spot does not know the value, so the card's
    // own 14.2, 20m and SSB must remain. The typed 57 is still replaced by 59.
    TBandSpot bare = Spot(0, "", "", "");
    TCardTexts typed = Card("14.2", "20m", "SSB", "57");
    typed.Name = Q("Typed");
    typed.Notes = Q("mine");
    const struct
    {
        const char* What;
        TBandSpot Spot;
        TCardTexts Before;
        QString After;
    } cases[] = {
        {"FT8 with SNR: both reports the SNR; reference, grid, name, location, notes", ft8, Card("", "20m", "SSB", "59"),
         Q("7.074|40m|FT8|-12|-12|100|2026-03-04 11:58|Pat|Some Park|FN31|US-0001|POTA US-0001 - Some Park (SNR -12 dB)")},
        {"CW: 599; the comment as notes", cw, Card("", "20m", "SSB", "59"),
         Q("14.025|20m|CW|599|599|100|2026-03-04 11:58|||||cq pota")},
        {"a typed name and notes stay; the reports are overwritten", ft8, typed,
         Q("7.074|40m|FT8|-12|-12|100|2026-03-04 11:58|Typed|Some Park|FN31|US-0001|mine")},
        {"a spot without frequency, band or mode leaves them; reports the SSB default", bare, Card("14.2", "20m", "SSB", "57"),
         Q("14.2|20m|SSB|59|59|100|2026-03-04 11:58|||||")},
    };
    for (const auto& c : cases) {
        // PrefillFromSpot changes its argument, and the table row is const, so the work is done on
        // a copy.
        TCardTexts card = c.Before;
        PrefillFromSpot(card, c.Spot);
        EXPECT_EQ(Shown(card), c.After) << c.What;
    }
    // Notes from the location or the SNR alone.
    TBandSpot place = Spot(7074, "40m", "SSB", "");
    // With neither a source reference nor an SNR to add, the location stands alone, without the
    // dash used in the full form. An SNR on its own likewise loses its brackets.
    place.LocationName = Q("Hill");
    EXPECT_EQ(NotesFromSpot(place), Q("Hill"));
    EXPECT_EQ(NotesFromSpot(Spot(7074, "40m", "FT8", "-3")), Q("SNR -3"));
    EXPECT_EQ(SpotSummary(ft8, KFillNow), Q("Band Activity (POTA, 2m ago): 7.074 MHz 40m FT8"));
    // The rows sit on the edges of the units: 59 is still seconds, 60 becomes one minute, and 3599
    // / 60 is cut to 59 minutes. The -5 row is a spot dated five seconds in the future, as clocks
    // that disagree can produce, and it reads "just now" instead of showing a negative age.
    const struct
    {
        int Seconds;
        const char* Text;
    } ages[] = {{-5, "just now"}, {0, "just now"}, {59, "59s ago"}, {60, "1m ago"}, {3599, "59m ago"}};
    for (const auto& a : ages)
        EXPECT_EQ(FormatSpotAge(KFillNow.addSecs(-a.Seconds), KFillNow), Q(a.Text)) << a.Seconds;
    // An invalid time has no age to compute and takes the same text as a fresh spot.
    EXPECT_EQ(FormatSpotAge(QDateTime(), KFillNow), Q("just now"));
}

// The name is replaced even though it was typed, while the grid is filled only when the box is
// empty. The two calls on the same card show both sides: FN42 stays in the first, and FN31pr is
// taken in the second.
TEST(ContactLogFill, AnOwnerAnswerOverwritesNameLocationAndCountryButNotATypedGrid)
{
    TCallsignRecord us;
    us.Name = Q("ARRL HQ OPERATORS CLUB");
    us.AddressLine1 = Q("225 MAIN ST");
    us.AddressLine2 = Q("NEWINGTON, CT 06111");
    us.Country = Q("United States");
    us.GridSquare = Q("FN31pr");
    TCardTexts card = Card("14.074", "20m", "FT8", "-10");
    card.Name = Q("Typed name");
    card.Grid = Q("FN42");
    ApplyOwnerAnswer(card, us);
    EXPECT_EQ(card.Name, Q("ARRL HQ OPERATORS CLUB"));
    EXPECT_EQ(card.Location, Q("NEWINGTON, CT 06111"));
    EXPECT_EQ(card.Country, Q("United States"));
    EXPECT_EQ(card.Grid, Q("FN42"));
    // A grid of blanks counts as empty, so the answer may fill it.
    card.Grid = Q("  ");
    ApplyOwnerAnswer(card, us);
    EXPECT_EQ(card.Grid, Q("FN31pr"));
    // An empty answer changes nothing.
    const TCardTexts before = card;
    ApplyOwnerAnswer(card, TCallsignRecord());
    EXPECT_EQ(Shown(card), Shown(before));

    // The location: the second address line of a US record, else its full
    // address; an international record's full address, else its country.
    TCallsignRecord noLine2 = us;
    noLine2.AddressLine2.clear();
    EXPECT_EQ(LocationFromCallsignRecord(noLine2), noLine2.GetFullAddress());
    // Comparing with GetFullAddress() alone would also pass if both were empty, so the text itself
    // is checked as well.
    EXPECT_FALSE(LocationFromCallsignRecord(noLine2).isEmpty());
    TCallsignRecord dx;
    // This flag outranks the second address line: although "Leeds" is set there, the location is
    // the full address.
    dx.IsInternational = true;
    dx.AddressLine2 = Q("Leeds");
    dx.Country = Q("England");
    EXPECT_EQ(LocationFromCallsignRecord(dx), dx.GetFullAddress());
}

// Three entry points treat a report differently. A mode change and the live sync replace only a
// report that looks like a default, such as 59, 599, -10 or an empty one. A pull goes further and
// replaces a typed report too when the default changes with the mode.
TEST(ContactLogFill, ModeChangesPullsAndLiveSyncFollowTheirReportRules)
{
    // A mode picked on the card: default-like reports follow, typed ones stay.
    const struct
    {
        const char* Mode;
        const char* Before;
        const char* After;
    } modes[] = {{"CW", "59", "599"}, {"CW", "57", "57"}, {"FT8", "599", "-10"}, {"SSB", "-10", "59"}, {"CW", "", "599"},
                 {"", "59", "59"}};
    for (const auto& m : modes) {
        // The card already holds the new mode when the rule runs, and the old one is not passed
        // in. Whether a report may follow is therefore judged from its own text: 59 becomes 599
        // for CW, but 57 stays. An empty mode leaves the reports as they are.
        TCardTexts card = Card("", "20m", m.Mode, m.Before);
        ApplyModeChangeReports(card);
        EXPECT_EQ(card.RstSent, Q(m.After)) << m.Mode << " " << m.Before;
        EXPECT_EQ(card.RstRcvd, Q(m.After)) << m.Mode << " " << m.Before;
    }

    // Pulls.
    TCardTexts noTime = Card("", "20m", "SSB", "59");
    noTime.UtcTime.clear();
    const struct
    {
        const char* What;
        TCardTexts Before;
        // The braces give frequency in kHz, band, mode and power in that order. A frequency of 0
        // or an empty text means that the rig did not report the value, and the card keeps its
        // own.
        TRigTelemetry Rig;
        // Going from SSB to FT8 moves the default from 59 to -10, so even the typed 57 is
        // replaced. Going from USB to SSB leaves the default at 59, so 57 survives.
        QString After;
    } pulls[] = {
        {"7074 kHz gives 7.0740, its band, FT8 replaces a typed 57", Card("", "20m", "SSB", "57"),
         {7074, "", "FT8", "50"}, Q("7.0740|40m|FT8|-10|-10|50|2026-03-04 11:58|||||")},
        {"the same default keeps a typed report; the given band wins", Card("", "20m", "USB", "57"),
         {14074, "20m", "SSB", ""}, Q("14.0740|20m|SSB|57|57|100|2026-03-04 11:58|||||")},
        {"an empty time takes now; no frequency keeps the box", noTime, {0, "", "CW", "5"},
         Q("|20m|CW|599|599|5|2026-03-04 12:00|||||")},
    };
    for (const auto& p : pulls) {
        TCardTexts card = p.Before;
        ApplyRigTelemetry(card, p.Rig, KFillNow);
        EXPECT_EQ(Shown(card), p.After) << p.What;
    }

    // Live sync.
    TCardTexts withCall = Card("14.0740", "20m", "SSB", "59");
    // A callsign means that a contact is being entered, and from then on the live sync must not
    // move anything under the operator's hands.
    withCall.Callsign = Q("Q9X");
    const struct
    {
        const char* What;
        TCardTexts Before;
        TRigTelemetry Rig;
        // The two focus flags do not weigh the same. Focus in the frequency box stops the whole
        // sync, while focus in the power box protects only the power text and the rest still
        // follows the rig.
        bool FreqFocused, PowerFocused, Synced;
        QString After;
    } syncs[] = {
        {"idle: frequency, band, mode, power; default-like reports", Card("14.0740", "20m", "SSB", "59"),
         {7030, "40m", "CW", "25"}, false, false, true, Q("7.0300|40m|CW|599|599|25|2026-03-04 11:58|||||")},
        {"a typed report stays even when the default changes", Card("14.0740", "20m", "SSB", "57"),
         {14074, "20m", "FT8", ""}, false, false, true, Q("14.0740|20m|FT8|57|57|100|2026-03-04 11:58|||||")},
        {"no band given: the band stays", Card("14.0740", "20m", "SSB", "59"), {7030, "", "", ""}, false, false, true,
         Q("7.0300|20m|SSB|59|59|100|2026-03-04 11:58|||||")},
        {"the power box has the focus: its text stays", Card("14.0740", "20m", "SSB", "59"), {7030, "", "", "5"}, false,
         true, true, Q("7.0300|20m|SSB|59|59|100|2026-03-04 11:58|||||")},
        {"a callsign typed: nothing", withCall, {7030, "40m", "CW", "5"}, false, false, false,
         Q("14.0740|20m|SSB|59|59|100|2026-03-04 11:58|||||")},
        {"the frequency box has the focus: nothing", Card("14.0740", "20m", "SSB", "59"), {7030, "40m", "CW", "5"}, true,
         false, false, Q("14.0740|20m|SSB|59|59|100|2026-03-04 11:58|||||")},
    };
    for (const auto& s : syncs) {
        TCardTexts card = s.Before;
        // The result tells whether the sync ran at all, not whether a value changed. Where it is
        // false, the next check confirms that the card was left untouched.
        EXPECT_EQ(SyncLiveFromRig(card, s.Rig, s.FreqFocused, s.PowerFocused), s.Synced) << s.What;
        EXPECT_EQ(Shown(card), s.After) << s.What;
    }
}

TEST(ContactLogFill, StatusTexts)
{
    using namespace Model::Theme;
    // The blanks around the band check that the status text trims it, giving "(40m FT8" with
    // single spaces.
    TCardTexts card = Card("7.0740", " 40m ", "FT8", "-10");
    card.Power = Q("50");
    EXPECT_EQ(RigPulledStatus(card, false),
              (TCardStatus{skInfo, Q("RIG PULLED"), Q("Pulled from connected rig: 7.0740 MHz (40m FT8 @ 50 W).")}));
    // The flag selects a shorter wording: the leading sentence is dropped and the power is written
    // "50W" without a space.
    EXPECT_EQ(RigPulledStatus(card, true), (TCardStatus{skInfo, Q("RIG PULLED"), Q("7.0740 MHz (40m FT8 @ 50W)")}));
    // The spot summary is handed in whether or not there is a spot; the flag beside it decides if
    // it is used. With false, the texts below do not contain it.
    const QString s = Q("Band Activity (POTA, 2m ago): 7.074 MHz 40m FT8");
    EXPECT_EQ(NoServiceStatus(true, s), (TCardStatus{skInfo, Q("BAND SPOT"), s}));
    EXPECT_EQ(NoServiceStatus(false, s),
              (TCardStatus{skWarning, Q("NO SERVICE"), Q("Callsign lookup service unavailable.")}));
    EXPECT_EQ(LookingUpStatus(true, s, Q("Q9X")).Detail, s + Q("  |  Looking up owner details for Q9X..."));
    EXPECT_EQ(LookingUpStatus(false, s, Q("Q9X")),
              (TCardStatus{skInfo, Q("LOOKING UP"), Q("Looking up callsign owner & location for Q9X...")}));
    TCallsignRecord r;
    r.Name = Q("Ann");
    r.AddressLine2 = Q("Town");
    EXPECT_EQ(OwnerFoundStatus(r, true, s), (TCardStatus{skSuccess, Q("OWNER + SPOT"), Q("Owner: Ann  |  Location: Town  |  ") + s}));
    // An owner without a spot is still a success, and the detail says that no spot was found in
    // place of the summary.
    EXPECT_EQ(OwnerFoundStatus(r, false, s), (TCardStatus{skSuccess, Q("OWNER FOUND"),
                                                          Q("Owner: Ann  |  Location: Town  |  No Band Activity spot < 10m")}));
    // A failed lookup is not a warning while a spot is at hand: the badge stays BAND SPOT and the
    // error is only appended.
    EXPECT_EQ(LookupErrorStatus(Q("Nope."), true, s), (TCardStatus{skInfo, Q("BAND SPOT"), s + Q("  |  Owner lookup: Nope.")}));
    EXPECT_EQ(LookupErrorStatus(Q("Nope."), false, s),
              (TCardStatus{skWarning, Q("NOT FOUND"), Q("Nope.  You can still fill details manually and save.")}));
    // No callbook reached: the card says the lookup failed, not that the call is unknown.
    const QString unreached = Model::Callsign::UnreachedLookupText(Q("Q9X"), Q("Could not resolve host: radioid.net"));
    EXPECT_EQ(unreached, Q("Could not look up Q9X: Could not resolve host: radioid.net"));
    // LookupErrorStatus receives nothing but the text, so the choice between LOOKUP FAILED and NOT
    // FOUND rests on its wording. Changing what UnreachedLookupText writes can therefore change
    // the badge.
    EXPECT_EQ(LookupErrorStatus(unreached, false, s),
              (TCardStatus{skWarning, Q("LOOKUP FAILED"), unreached + Q("  You can still fill details manually and save.")}));
}
