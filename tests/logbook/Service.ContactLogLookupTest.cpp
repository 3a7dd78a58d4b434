// The entry card's owner lookups without a window: a recording card, a spot
// double, a lookup double the test answers, and the real lookup service against
// the fake callbook server for answers that overtake each other.
#include "Service.ContactLogLookup.h"
#include "Support.TestValues.h"

#include "Logbook.SeamDoubles.h"
#include "Service.ExternalServiceClient.h"
#include "Service.FCCLookup.h"
#include "Storage.Config.h"
#include "Support.FakeServices.h"
#include "Support.Pump.h"
#include "Support.TempDataDir.h"

#include <QPointer>
#include <gtest/gtest.h>

#include <vector>

using Model::BandActivity::TBandSpot;
using Model::Callsign::TCallsignRecord;
using namespace Service::ContactLogLookup;

namespace {

using Support::Q;

// Stands in for the present in the fixture's clock. The filled time box and the spot ages are
// worked out from it, so expected texts such as "2026-03-04 12:00" and "30s ago" hold on any day.
const QDateTime KCardLookupNow(QDate(2026, 3, 4), QTime(12, 0, 0), Qt::UTC);

// The lookup reads and writes the card as a whole, so a test plays the operator by changing Texts
// between calls and finds the result in the same field. SetBusy and ShowStatus add to one list,
// which makes their order relative to each other checkable.
struct TCard : ICardLookupHost
{
    TCardTexts Texts;
    bool Editing = false;
    bool Busy = false;
    QStringList Events;
    TCardTexts ReadCard() const override { return Texts; }
    void WriteCard(const TCardTexts& ACard) override { Texts = ACard; }
    bool IsEditing() const override { return Editing; }
    void SetBusy(bool ABusy) override
    {
        Busy = ABusy;
        // A bool goes through arg as a number, hence "busy 1" and "busy 0" in the expected lists.
        Events << QStringLiteral("busy %1").arg(ABusy);
    }
    void ShowStatus(const TCardStatus& AStatus) override { Events << AStatus.Badge + Q(": ") + AStatus.Detail; }
};

using TCardSpots = Support::TSpotsDouble;
using TCardLookups = Support::TLookupsDouble;

// The town goes into AddressLine2 because that is the field the tests expect back as the card's
// Location.
TCallsignRecord Owner(const char* AName, const char* ATown, const char* AGrid)
{
    TCallsignRecord r;
    r.Name = Q(AName);
    r.AddressLine2 = Q(ATown);
    r.Country = Q("Fictland");
    r.GridSquare = Q(AGrid);
    return r;
}

// Members are destroyed in reverse order, so Lookup has to stay last: it goes first, while the
// card and the doubles it points to still exist.
struct TCardLookupFixture
{
    TCard Card;
    TCardSpots Spots;
    TCardLookups Lookups;
    std::unique_ptr<TCardLookup> Lookup;
    explicit TCardLookupFixture(bool AWithService = true, bool AWithSpots = true)
    {
        TCardLookupDeps deps;
        // A null pointer is how an absent band activity or lookup service is given to the lookup;
        // each flag removes one of them.
        deps.BandActivity = AWithSpots ? &Spots : nullptr;
        deps.Lookup = AWithService ? &Lookups : nullptr;
        deps.Clock = [] { return KCardLookupNow; };
        Lookup = std::make_unique<TCardLookup>(std::move(deps), Card);
        // Starting values that a spot has to replace: the spot test expects FT8 and -12 where SSB
        // and 59 stood.
        Card.Texts.Mode = Q("SSB");
        Card.Texts.RstSent = Card.Texts.RstRcvd = Q("59");
    }
    void Type(const char* ACall) { Card.Texts.Callsign = Q(ACall); }
};

} // namespace

// Pending keeps each request with its two callbacks, so the test decides which one is answered and
// when. Here the second is answered before the first.
TEST(CardLookup, OnlyTheLatestAnswerReachesTheCard)
{
    TCardLookupFixture f;
    // Blanks and lower case on purpose: " q9aaa " has to go out as "Q9AAA".
    f.Type(" q9aaa ");
    f.Lookup->Trigger(false);
    EXPECT_EQ(f.Card.Texts.UtcTime, Q("2026-03-04 12:00")) << "an empty time box takes the time";
    ASSERT_EQ(f.Lookups.Pending.size(), 1u);
    EXPECT_EQ(f.Lookups.Pending[0].Callsign, Q("Q9AAA"));
    EXPECT_FALSE(f.Lookups.Pending[0].Force) << "no trigger bypasses the cache";
    EXPECT_EQ(f.Card.Events, (QStringList{Q("busy 1"), Q("LOOKING UP: Looking up callsign owner & location for Q9AAA...")}));
    // The double notes the callsign and the greatest spot age in minutes. With no configuration
    // among the dependencies that age is 10, the same 10 as in "No Band Activity spot < 10m".
    EXPECT_EQ(f.Spots.Asked, QStringList{Q("Q9AAA 10")});

    // B while A is out: only B's answer is used, A's late one changes nothing.
    f.Type("Q9BBB");
    f.Lookup->Trigger(false);
    ASSERT_EQ(f.Lookups.Pending.size(), 2u);
    f.Card.Events.clear();
    // Filled in after the trigger, so both values are on the card when the answer arrives: the
    // name gives way to it, the grid stays.
    f.Card.Texts.Name = Q("Typed");
    f.Card.Texts.Grid = Q("JO22");
    f.Lookups.Pending[1].OnSuccess(Owner("Bea", "Btown", "KO11"));
    EXPECT_EQ(f.Card.Texts.Name, Q("Bea")) << "the answer overwrites a typed name";
    EXPECT_EQ(f.Card.Texts.Grid, Q("JO22")) << "but not a typed grid";
    EXPECT_EQ(f.Card.Texts.Location, Q("Btown"));
    EXPECT_EQ(f.Card.Events, (QStringList{Q("busy 0"), Q("OWNER FOUND: Owner: Bea  |  Location: Btown  |  No Band "
                                                         "Activity spot < 10m")}));
    const TCardTexts afterB = f.Card.Texts;
    f.Card.Events.clear();
    // Both callbacks of the overtaken request are called, since a late success and a late error
    // each have to be ignored.
    f.Lookups.Pending[0].OnSuccess(Owner("Al", "Atown", "IO91"));
    f.Lookups.Pending[0].OnError(Q("late"));
    EXPECT_TRUE(f.Card.Events.isEmpty());
    EXPECT_EQ(f.Card.Texts.Name, afterB.Name);
    EXPECT_EQ(f.Card.Texts.Location, afterB.Location);

    // A reset (or a loaded contact) while a lookup runs: its answer is ignored.
    f.Type("Q9CCC");
    f.Lookup->Trigger(false);
    // Two empty strings mean a cleared card. The events are emptied only after this call, so
    // whatever the restart itself reports does not count against the late answer.
    f.Lookup->Restart(QString(), QString());
    f.Card.Events.clear();
    f.Lookups.Pending.back().OnSuccess(Owner("Cy", "Ctown", "JN00"));
    EXPECT_TRUE(f.Card.Events.isEmpty());
    EXPECT_NE(f.Card.Texts.Name, Q("Cy"));
}

// The number of pending requests is the measure: 1 after three plain triggers, 3 after two forced
// ones, 4 after the reset, and still 4 once a contact with the same callsign is loaded.
TEST(CardLookup, TheSameCallsignAgainOnlyWhenForced)
{
    TCardLookupFixture f;
    f.Type("Q9AAA");
    f.Lookup->Trigger(false);
    f.Lookup->Trigger(false);
    f.Type("q9aaa");
    f.Lookup->Trigger(false);
    EXPECT_EQ(f.Lookups.Pending.size(), 1u);
    f.Lookup->Trigger(true);
    // Forced again while the previous request is unanswered: it still goes out, as a forced
    // trigger does not wait for the earlier one.
    f.Lookup->Trigger(true);
    EXPECT_EQ(f.Lookups.Pending.size(), 3u);
    // After a reset the same callsign is new again; a loaded contact's is not.
    f.Lookup->Restart(QString(), QString());
    f.Lookup->Trigger(false);
    EXPECT_EQ(f.Lookups.Pending.size(), 4u);
    // Restart with a callsign counts it as already looked up, whatever its case, and takes the
    // second value as the active spot source.
    f.Lookup->Restart(Q("q9aaa"), Q("POTA"));
    f.Lookup->Trigger(false);
    EXPECT_EQ(f.Lookups.Pending.size(), 4u);
    EXPECT_EQ(f.Lookup->ActiveSpotSource(), Q("POTA"));
    // Blank: nothing.
    f.Type("   ");
    // Even a forced trigger sends nothing when only blanks are left of the callsign.
    f.Lookup->Trigger(true);
    EXPECT_EQ(f.Lookups.Pending.size(), 4u);
    // While a contact is edited the time box is left alone.
    f.Card.Editing = true;
    // The first trigger filled the empty box, so it is emptied again; otherwise the check below
    // would not show whether editing keeps it untouched.
    f.Card.Texts.UtcTime.clear();
    f.Type("Q9EDT");
    f.Lookup->Trigger(false);
    EXPECT_TRUE(f.Card.Texts.UtcTime.isEmpty());
}

TEST(CardLookup, ARecentSpotPreFillsTheCardAndJoinsEveryStatus)
{
    TBandSpot ft8;
    ft8.Callsign = Q("Q9SPOT");
    ft8.Source = Q("POTA");
    ft8.FrequencyKHz = 7074;
    ft8.Band = Q("40m");
    ft8.Mode = Q("FT8");
    ft8.SNR = Q("-12 dB");
    ft8.Reference = Q("US-0001");
    // Thirty seconds before the fixed clock, well inside the age limit, and the source of "30s
    // ago" in the summary. The 7074 kHz appear there as 7.074 MHz.
    ft8.SpotTimeUTC = KCardLookupNow.addSecs(-30);
    const QString summary = Q("Band Activity (POTA, 30s ago): 7.074 MHz 40m FT8");
    {
        TCardLookupFixture f;
        f.Spots.Spots << ft8;
        f.Type("Q9SPOT");
        f.Lookup->Trigger(false);
        EXPECT_EQ(f.Card.Texts.Freq, Q("7.074"));
        EXPECT_EQ(f.Card.Texts.Band, Q("40m"));
        EXPECT_EQ(f.Card.Texts.Mode, Q("FT8"));
        // The reports take the bare number from "-12 dB", while the notes keep the unit.
        EXPECT_EQ(f.Card.Texts.RstSent, Q("-12"));
        EXPECT_EQ(f.Card.Texts.RstRcvd, Q("-12"));
        EXPECT_EQ(f.Card.Texts.ActivityRef, Q("US-0001"));
        EXPECT_EQ(f.Card.Texts.Notes, Q("POTA US-0001 (SNR -12 dB)"));
        EXPECT_EQ(f.Lookup->ActiveSpotSource(), Q("POTA"));
        EXPECT_EQ(f.Card.Events.last(), Q("LOOKING UP: ") + summary + Q("  |  Looking up owner details for Q9SPOT..."));
        f.Lookups.Pending[0].OnSuccess(Owner("Pat", "Ptown", "FN31"));
        EXPECT_EQ(f.Card.Events.last(), Q("OWNER + SPOT: Owner: Pat  |  Location: Ptown  |  ") + summary);
        // The callsign has not changed, so only a forced trigger sends the second request. Its
        // error leaves the spot in the status, with the service's message behind it.
        f.Lookup->Trigger(true);
        f.Lookups.Pending[1].OnError(Q("No owner."));
        EXPECT_EQ(f.Card.Events.last(), Q("BAND SPOT: ") + summary + Q("  |  Owner lookup: No owner."));
        EXPECT_FALSE(f.Card.Busy);
    }
    // No lookup service: the spot alone, or "NO SERVICE"; never busy.
    {
        TCardLookupFixture f(false);
        f.Spots.Spots << ft8;
        f.Type("Q9SPOT");
        f.Lookup->Trigger(false);
        f.Type("Q9NONE");
        f.Lookup->Trigger(false);
        // The whole list is compared, so a single "busy" event from either trigger would fail it.
        EXPECT_EQ(f.Card.Events, (QStringList{Q("BAND SPOT: ") + summary,
                                              Q("NO SERVICE: Callsign lookup service unavailable.")}));
    }
    // No band activity: no pre-fill; a refusal at once ends the lookup.
    {
        TCardLookupFixture f(true, false);
        // The double refuses during the call itself, so "busy 1" and "busy 0" both come out of one
        // Trigger and the card must not stay busy.
        f.Lookups.RefuseWith = Q("\"Q9\" does not appear to be a valid callsign format.");
        f.Type("Q9");
        f.Lookup->Trigger(false);
        EXPECT_EQ(f.Card.Texts.Freq, QString());
        EXPECT_EQ(f.Card.Events,
                  (QStringList{Q("busy 1"), Q("LOOKING UP: Looking up callsign owner & location for Q9..."), Q("busy 0"),
                               Q("NOT FOUND: \"Q9\" does not appear to be a valid callsign format.  You can still fill "
                                 "details manually and save.")}));
    }
}

TEST(CardLookup, ConfiguredSpotAgeAndLookupOnExit)
{
    // Declared before the storage that opens a database in it, so it is destroyed after that
    // storage.
    Support::TTempDataDir data;
    Storage::TConfigStorage config(data.DatabasePath());
    TCard card;
    TCardSpots spots;
    TCardLookupDeps deps;
    deps.Config = &config;
    deps.BandActivity = &spots;
    TCardLookup lookup(std::move(deps), card);
    // The loaded profile is changed and saved back after the lookup was built. The new values can
    // only show if the lookup reads the configuration when it needs it: 25 minutes reach the band
    // activity, and the exit setting follows false and then true.
    Model::Config::TOperatorProfile p = config.LoadProfile();
    p.SpotMaxAgeMinutes = 25;
    p.AutoLookupOnLog = false;
    config.SaveProfile(p);
    EXPECT_FALSE(lookup.LooksUpOnExit());
    card.Texts.Callsign = Q("Q9AGE");
    lookup.Trigger(false);
    EXPECT_EQ(spots.Asked, QStringList{Q("Q9AGE 25")});
    p.AutoLookupOnLog = true;
    config.SaveProfile(p);
    EXPECT_TRUE(lookup.LooksUpOnExit());
}

// The real lookup service and the fake callbooks: A is slow, B overtakes it.
TEST(CardLookup, ASlowAnswerForAnEarlierCallsignChangesNothingWithTheRealService)
{
    // Only W1AW gets a route here, the slow one; the answer for VE3XYZ comes from the fake's own
    // data.
    Support::TFakeServices fake({{Q("/callook/W1AW/json"), {}, 200,
                                  Q(R"({"status":"VALID","type":"CLUB","name":"SLOW ANSWER","current":{"callsign":"W1AW"},)"
                                    R"("address":{"line1":"1 ST","line2":"SLOWTOWN, CT"},"location":{"gridsquare":"FN31pr"}})"),
                                  1500}});
    ASSERT_TRUE(fake.IsUp());
    Service::ExternalServiceClient::TCallbookSessions sessions;
    Service::ExternalServiceClient::TExternalServiceClient client(
        Service::ExternalServiceClient::TServiceEndpoints::At(fake.BaseUrl()), sessions);
    Service::FCCLookup::TFCCLookupService service(nullptr, client);
    TCard card;
    TCardLookupDeps deps;
    deps.Lookup = &service;
    // Held by pointer so that the test can destroy it while a request is still out.
    auto lookup = std::make_unique<TCardLookup>(std::move(deps), card);

    card.Texts.Callsign = Q("W1AW");
    lookup->Trigger(false);
    card.Texts.Callsign = Q("VE3XYZ");
    lookup->Trigger(false);
    // Answers arrive through the event loop, so it has to be pumped. Busy ends with the answer for
    // VE3XYZ, although the one for W1AW is still on its way.
    ASSERT_TRUE(Support::PumpUntil([&] { return !card.Busy; }, std::chrono::milliseconds(8000)));
    EXPECT_EQ(card.Texts.Name, Q("Jean Tremblay"));
    EXPECT_EQ(card.Texts.Country, Q("Canada"));
    const QStringList events = card.Events;
    ASSERT_FALSE(events.isEmpty());
    EXPECT_TRUE(events.last().startsWith(Q("OWNER FOUND: Owner: Jean Tremblay"))) << events.last().toStdString();
    // A's reply arrives later and changes nothing.
    Support::PumpUntil([] { return false; }, std::chrono::milliseconds(2000));
    EXPECT_EQ(card.Events, events);
    EXPECT_EQ(card.Texts.Name, Q("Jean Tremblay"));

    // Freed while a slow answer is out: the answer is dropped with its context.
    card.Texts.Callsign = Q("W1AW");
    lookup->Trigger(true);
    // The card and the service live on, so a callback that still fired would leave an event on the
    // card.
    lookup.reset();
    card.Events.clear();
    Support::PumpUntil([] { return false; }, std::chrono::milliseconds(2500));
    EXPECT_TRUE(card.Events.isEmpty());
}
