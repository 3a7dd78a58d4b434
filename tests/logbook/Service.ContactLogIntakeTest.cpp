// The external contact intake on a real contact file and configuration store:
// tables of (incoming contact, stored rows, configuration, rig snapshot) against
// the stored rows, the result, the duplicate flag, the host's events and the
// status; a spot double and a lookup double whose answers the test hands back.
#include "Service.ContactLogIntake.h"
#include "Support.TestValues.h"

#include "Logbook.SeamDoubles.h"
#include "Model.RigControl.Records.h"
#include "Storage.Config.h"
#include "Storage.ContactLog.h"
#include "Support.TempDataDir.h"

#include <QPointer>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

using Model::BandActivity::TBandSpot;
using Model::Callsign::TCallsignRecord;
using Model::ContactLog::TContactRecord;
using Model::RigControl::TRigSnapshot;
using namespace Service::ContactLogIntake;

namespace {

using Support::Q;

// The store and the intake both take their clock from this value, so a contact that arrives
// without a time is stored as 12:00 exactly.
const QDateTime KIntakeNow(QDate(2026, 3, 4), QTime(12, 0, 0), Qt::UTC);

// A negative argument gives a time before noon, which the duplicate cases use to look at both
// sides of the stored contact.
QDateTime At(int ASecondsAfterNoon)
{
    return KIntakeNow.addSecs(ASecondsAfterNoon);
}

using TIntakeSpots = Support::TSpotsDouble;
using TIntakeLookups = Support::TLookupsDouble;

// The host writes down its calls in the order they come, so one list comparison checks which
// events were sent, in what order, and that no other was. The permission query is not recorded,
// since it only asks.
struct THost : IContactLogIntakeHost
{
    QStringList Events;
    // True stands for an idle card; a test sets it to false to play a card that is being edited or
    // busy.
    bool MayShowStatus = true;
    void IntakeStoreChanged() override { Events << Q("changed"); }
    void IntakeContactSaved(const TContactRecord& ARecord) override { Events << Q("saved ") + ARecord.Callsign; }
    bool IntakeMayShowStatus() const override { return MayShowStatus; }
    void IntakeShowStatus(const Model::ContactLogFill::TCardStatus& AStatus) override
    {
        // Badge and detail go into one arg() call because Qt then replaces both in a single pass.
        // Chained calls would treat a percent sign followed by a digit inside the badge as another
        // placeholder.
        Events << QStringLiteral("status %1 %2: %3").arg(int(AStatus.Kind)).arg(AStatus.Badge, AStatus.Detail);
    }
};

// Set point and live power are separate because the intake prefers the set point. AHasSetpoint set
// to false makes it turn to the live reading instead.
TRigSnapshot Rig(Model::RigControl::TRigConnectionState AState, std::int64_t AFreqHz, double ASetWatts, double ALiveWatts,
                 bool AHasSetpoint = true)
{
    TRigSnapshot s = TRigSnapshot::CreateDefault();
    s.State = AState;
    // The snapshot counts in Hz while the contact record counts in kHz, so 14074000 here
    // corresponds to 14074 there.
    s.FreqAHz = AFreqHz;
    s.RfPowerSetWatts = ASetWatts;
    s.RfPowerWatts = ALiveWatts;
    s.HasPowerSetpoint = AHasSetpoint;
    // The outer blanks check that the model name is trimmed before it is stored as the rig.
    s.RigModel = Q("  TS-590S ");
    return s;
}

// Sets only what identifies a contact. Reports, power, rig and the owner and station fields stay
// empty, so whatever the tests find in them was added by the intake.
TContactRecord IntakeContact(const char* ACall, const QDateTime& ATime, double AKHz, const char* ABand, const char* AMode)
{
    TContactRecord r;
    r.Callsign = Q(ACall);
    r.ContactTimeUTC = ATime;
    r.FrequencyKHz = AKHz;
    r.Band = Q(ABand);
    r.Mode = Q(AMode);
    return r;
}

// The order of the members matters. The data directory comes first because both storages open a
// file in it, and the intake comes last so that it is destroyed before the store, the doubles and
// the host it refers to.
struct TIntakeFixture
{
    Support::TTempDataDir Data;
    // Store and configuration use the same database file, and the clock handed to the store
    // matches the one of the intake.
    Storage::TContactLogStorage Store{Data.DatabasePath(), [] { return KIntakeNow; }};
    Storage::TConfigStorage Config{Data.DatabasePath()};
    TIntakeSpots Spots;
    TIntakeLookups Lookups;
    THost Host;
    std::unique_ptr<TContactLogIntake> Intake;

    // A service that is switched off reaches the intake as a null pointer. The intake has to work
    // without configuration, spots and lookups; the store is always given.
    explicit TIntakeFixture(bool AWithConfig = true, bool AWithSpots = true, bool AWithLookups = true)
    {
        TContactLogIntakeDeps deps;
        deps.Store = &Store;
        deps.Config = AWithConfig ? &Config : nullptr;
        deps.BandActivity = AWithSpots ? &Spots : nullptr;
        deps.Lookup = AWithLookups ? &Lookups : nullptr;
        deps.Clock = [] { return KIntakeNow; };
        Intake = std::make_unique<TContactLogIntake>(std::move(deps), Host);
    }
    // The stored rows, oldest Id first, as "field|field|...".
    QStringList Rows(const std::function<QString(const TContactRecord&)>& AFormat)
    {
        QList<TContactRecord> all = Store.GetContacts(QString());
        // Sorting by Id makes the expected rows independent of the order in which the store
        // returns them, so a new contact comes after the one it was compared with.
        std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.Id < b.Id; });
        QStringList out;
        for (const TContactRecord& r : all)
            out << AFormat(r);
        return out;
    }
};

// The fields that normalising and the rig can set. Adjacent bars are empty fields, such as the
// submode between FT8 and the reports.
QString Basic(const TContactRecord& r)
{
    return QStringList{r.Callsign, r.GetUtcDateTimeText(), r.GetFrequencyMHzText(), r.Band, r.Mode, r.Submode,
                       r.RstSent, r.RstRcvd, r.PowerWatts, r.MyRig}
        .join(QLatin1Char('|'));
}

// The fields that a duplicate, a spot or an owner answer may fill, together with those that must
// stay as they were.
QString Gaps(const TContactRecord& r)
{
    return QStringList{r.Callsign,   r.GetUtcDateTimeText(), r.RstSent,  r.PowerWatts, r.OperatorName, r.Location,
                       r.Country,    r.GridSquare,           r.ActivityRef, r.SpotSource, r.Notes}
        .join(QLatin1Char('|'));
}

// The fields that come from the station configuration. Power and rig stand at the two ends because
// a connected rig can supply them too.
QString Station(const TContactRecord& r)
{
    return QStringList{r.PowerWatts, r.StationCallsign, r.OperatorCallsign, r.MyGridSquare, r.MyLocationName,
                       r.MySig,      r.MySigInfo,       r.MyRig}
        .join(QLatin1Char('|'));
}

} // namespace

// Only a connected rig is used: while connecting, or with stamping off, frequency, band, power and
// rig stay empty. Otherwise a missing frequency is taken from the rig first and the band is
// derived from it, so 7030000 Hz gives 7.0300 and then 40m. Power is rounded to whole watts with
// halves to the even number: 2.5 gives 2 and 3.5 gives 4. A set point of 0 W leaves the power
// empty.
TEST(ContactLogIntake, NormalisesTheContactAndStampsRigDataOnlyFromAConnectedRig)
{
    using namespace Model::RigControl;
    const struct
    {
        const char* What;
        TContactRecord In;
        bool Stamp;
        TRigSnapshot Snap;
        std::int64_t Id;
        QStringList Rows;
    } cases[] = {
        {"blank callsign: nothing logged", IntakeContact("   ", At(0), 14074, "20m", "FT8"), true,
         Rig(rcsConnected, 14074000, 50, 0), 0, {}},
        {"trimmed and upper-cased; FT8 reports; power set point 49.6 W rounds to 50; rig model trimmed",
         IntakeContact(" q9abc ", At(0), 14074, "20m", "FT8"), true, Rig(rcsConnected, 14074000, 49.6, 0), 1,
         {Q("Q9ABC|2026-03-04 12:00|14.0740|20m|FT8||-10|-10|50|TS-590S")}},
        {"no time: now; no frequency: the rig's; no band: from the frequency; 2.5 W halves to 2",
         IntakeContact("Q9T", QDateTime(), 0, "", "cw"), true, Rig(rcsConnected, 7030000, 2.5, 0), 1,
         {Q("Q9T|2026-03-04 12:00|7.0300|40m|CW||599|599|2|TS-590S")}},
        {"no set point: the live power, halves to even (3.5 W gives 4)", IntakeContact("Q9L", At(0), 0, "", "SSB"), true,
         Rig(rcsConnected, 3750000, 0, 3.5, false), 1, {Q("Q9L|2026-03-04 12:00|3.7500|80m|SSB||59|59|4|TS-590S")}},
        {"FREEDV becomes DIGITALVOICE / FREEDV", IntakeContact("Q9FD", At(0), 14236, "20m", "FREEDV"), true,
         Rig(rcsConnected, 14236000, 0, 0), 1, {Q("Q9FD|2026-03-04 12:00|14.2360|20m|DIGITALVOICE|FREEDV|59|59||TS-590S")}},
        {"a connecting rig stamps nothing", IntakeContact("Q9NC", At(0), 0, "", "SSB"), true,
         Rig(rcsConnecting, 14200000, 100, 100), 1, {Q("Q9NC|2026-03-04 12:00|||SSB||59|59||")}},
        {"stamping off: a connected rig stamps nothing", IntakeContact("Q9OF", At(0), 0, "", "SSB"), false,
         Rig(rcsConnected, 14200000, 100, 100), 1, {Q("Q9OF|2026-03-04 12:00|||SSB||59|59||")}},
    };
    for (const auto& c : cases) {
        // Without a configuration there is no second source of power or rig, so what appears in
        // these columns came from the contact or the snapshot. A new store per case also makes the
        // first Id 1.
        TIntakeFixture f(false, false, false);
        TContactRecord rec = c.In;
        // The flag starts as true to prove that the intake resets it, even when it refuses the
        // contact.
        bool duplicate = true;
        const std::int64_t id = f.Intake->Ingest(rec, Q("Test"), c.Stamp, false, c.Snap, duplicate);
        EXPECT_EQ(id, c.Id) << c.What;
        EXPECT_FALSE(duplicate) << c.What;
        EXPECT_EQ(f.Rows(Basic), c.Rows) << c.What;
        // The caller's record receives the Id of the stored row, or keeps 0 when nothing was
        // logged.
        EXPECT_EQ(rec.Id, c.Id) << c.What;
        // A refused contact must be silent: the host is not told of a change and shows no status.
        if (c.Id == 0) {
            EXPECT_TRUE(f.Host.Events.isEmpty()) << c.What;
        }
    }
}

// A contact counts as the same when callsign, band and mode agree without regard to case and the
// times are close: 60 and 90 seconds still match, 120 do not. A frequency that is 1 kHz off, or
// missing, does not prevent the match. The stored row then takes only values for its empty fields,
// so Ann is not replaced by Bob.
TEST(ContactLogIntake, ANearDuplicateTakesOnlyWhatItLacksAndANewContactIsLogged)
{
    // The report, power and name filled here are the ones the merge must leave alone, while the
    // empty grid, reference, source and notes are open to it.
    TContactRecord stored = IntakeContact("Q9DUP", At(0), 14074, "20m", "FT8");
    stored.RstSent = Q("-03");
    stored.PowerWatts = Q("10");
    stored.OperatorName = Q("Ann");
    TContactRecord park = IntakeContact("q9dup", At(60), 14075, "20M", "ft8");
    park.ActivityRef = Q("US-0001");
    park.SpotSource = Q("POTA");
    park.OperatorName = Q("Bob");
    park.GridSquare = Q("FN31");
    park.Notes = Q("new notes");
    park.PowerWatts = Q("100");
    // The only extra value is a name, and the stored row already has one. Nothing is left to
    // write, which is why the case expects no event at all.
    TContactRecord nothingNew = IntakeContact("Q9DUP", At(-90), 0, "20m", "FT8");
    nothingNew.OperatorName = Q("Bob");
    const struct
    {
        const char* What;
        TContactRecord In;
        std::int64_t Id;
        bool Duplicate;
        QStringList Rows;
        QStringList Events;
    } cases[] = {
        {"60 s later with a park reference: reference, source, grid and notes taken; name, report, power and time kept",
         park, 1, true, {Q("Q9DUP|2026-03-04 12:00|-03|10|Ann|||FN31|US-0001|POTA|new notes")}, {Q("changed")}},
        {"90 s earlier bringing nothing new: nothing written, no event", nothingNew, 1, true,
         {Q("Q9DUP|2026-03-04 12:00|-03|10|Ann||||||")}, {}},
        {"120 s later: a new contact", IntakeContact("Q9DUP", At(120), 14074, "20m", "FT8"), 2, false,
         {Q("Q9DUP|2026-03-04 12:00|-03|10|Ann||||||"), Q("Q9DUP|2026-03-04 12:02|-10||||||||")},
         {Q("changed"), Q("saved Q9DUP"), Q("status 2 EXT LOGGED: Logged Q9DUP (14.0740 MHz 20m FT8) via WSJT-X.")}},
        {"another mode at the same time: a new contact", IntakeContact("Q9DUP", At(0), 14074, "20m", "FT4"), 2, false,
         {Q("Q9DUP|2026-03-04 12:00|-03|10|Ann||||||"), Q("Q9DUP|2026-03-04 12:00|-10||||||||")},
         {Q("changed"), Q("saved Q9DUP"), Q("status 2 EXT LOGGED: Logged Q9DUP (14.0740 MHz 20m FT4) via WSJT-X.")}},
    };
    for (const auto& c : cases) {
        TIntakeFixture f(false, false, false);
        // Saving a copy leaves the shared record as it was, so the next case begins with the same
        // row.
        TContactRecord first = stored;
        f.Store.SaveContact(first);
        TContactRecord rec = c.In;
        bool duplicate = false;
        EXPECT_EQ(f.Intake->Ingest(rec, Q("WSJT-X"), true, true, TRigSnapshot::CreateDefault(), duplicate), c.Id)
            << c.What;
        EXPECT_EQ(duplicate, c.Duplicate) << c.What;
        EXPECT_EQ(f.Rows(Gaps), c.Rows) << c.What;
        // A merge reports only that the store changed. The saved event and the EXT LOGGED status
        // belong to new contacts and must not appear for a duplicate.
        EXPECT_EQ(f.Host.Events, c.Events) << c.What;
        // The caller gets the stored (merged) contact back.
        EXPECT_EQ(rec.Id, c.Id) << c.What;
        if (c.Duplicate) {
            // The incoming record carried Bob and 100 W; afterwards it must read like the stored
            // row, with Ann and 10 W, so that the caller goes on with what is really in the log.
            EXPECT_EQ(Gaps(rec), c.Rows.first()) << c.What;
        }
    }
}

// Power is looked for in a fixed order: a value in the contact, a connected rig's set point, the
// active callsign's power, then the profile's. The rows show it with 50 from the rig over 40, 40
// from the callsign over 75, and 75 when the callsign has none. The other station fields need
// IncludeStationInAdif, but power does not.
TEST(ContactLogIntake, StationDataFillsOnlyEmptyFieldsAndPowerEvenWithoutStationData)
{
    using namespace Model::RigControl;
    const auto configure = [](Storage::TConfigStorage& AConfig, bool AIncludeStation, bool ACallsign, bool ALocation,
                              const char* ACallPower) {
        // Loading the profile before saving it keeps the settings not named here at their present
        // values.
        Model::Config::TOperatorProfile p = AConfig.LoadProfile();
        p.PrimaryCallsign = Q("Q9ME");
        // The blanks check trimming; the expected rows show a plain 75.
        p.DefaultPowerWatts = Q(" 75 ");
        p.DefaultRig = Q("ProfileRig");
        p.IncludeStationInAdif = AIncludeStation;
        AConfig.SaveProfile(p);
        if (ACallsign) {
            Model::Config::TStationCallsign c;
            c.Callsign = Q("Q9ME/P");
            c.OperatorCallsign = Q("Q9OP");
            c.DefaultPowerWatts = Q(ACallPower);
            // The callsign, like the location below, is marked active so that the intake picks it
            // for the contact.
            c.IsActive = true;
            AConfig.SaveCallsign(c);
        }
        if (ALocation) {
            Model::Config::TTransmitLocation l;
            l.Name = Q("Hilltop");
            l.GridSquare = Q("JO22");
            // City and country are joined into the location name "Town, Fictland", while the name
            // "Hilltop" does not appear in the contact.
            l.City = Q("Town");
            l.Country = Q("Fictland");
            l.ActivitySig = Q("POTA");
            l.ActivityRef = Q("FL-0001");
            l.RigOverride = Q("LocationRig"); // the intake never uses it
            l.IsActive = true;
            AConfig.SaveLocation(l);
        }
    };
    // Three fields are filled beforehand to show that the check is made field by field: they stay,
    // while the operator callsign, grid and location beside them are still filled in.
    TContactRecord preset = IntakeContact("Q9PRE", At(0), 14074, "20m", "FT8");
    preset.StationCallsign = Q("Q9OTHER");
    preset.MySigInfo = Q("XX-1");
    preset.MySig = Q("SOTA");
    const struct
    {
        const char* What;
        bool IncludeStation, HasCallsign, HasLocation;
        const char* CallPower;
        TRigSnapshot Snap;
        TContactRecord In;
        QString Row;
    } cases[] = {
        {"station on: callsign, location and the profile's rig; the callsign's power", true, true, true, "40",
         TRigSnapshot::CreateDefault(), IntakeContact("Q9A", At(0), 14074, "20m", "FT8"),
         Q("40|Q9ME/P|Q9OP|JO22|Town, Fictland|POTA|FL-0001|ProfileRig")},
        {"station off: only power (the profile's when the callsign has none), the rig's model", false, true, true, "",
         Rig(rcsConnected, 14074000, 0, 0), IntakeContact("Q9B", At(0), 14074, "20m", "FT8"), Q("75|||||||TS-590S")},
        {"a connected rig's set point before the configuration's power", false, true, false, "40",
         Rig(rcsConnected, 14074000, 49.6, 0), IntakeContact("Q9C", At(0), 14074, "20m", "FT8"), Q("50|||||||TS-590S")},
        {"no station callsign table: the profile's primary callsign and power", true, false, false, "",
         TRigSnapshot::CreateDefault(), IntakeContact("Q9D", At(0), 14074, "20m", "FT8"), Q("75|Q9ME||||||ProfileRig")},
        {"fields handed in stay", true, true, true, "40", TRigSnapshot::CreateDefault(), preset,
         Q("40|Q9OTHER|Q9OP|JO22|Town, Fictland|SOTA|XX-1|ProfileRig")},
    };
    for (const auto& c : cases) {
        TIntakeFixture f(true, false, false);
        configure(f.Config, c.IncludeStation, c.HasCallsign, c.HasLocation, c.CallPower);
        TContactRecord rec = c.In;
        bool duplicate = false;
        // Enrichment is off here, so the values can only come from the contact, the rig or the
        // configuration.
        ASSERT_EQ(f.Intake->Ingest(rec, Q("Modes CW"), true, false, c.Snap, duplicate), 1) << c.What;
        EXPECT_EQ(f.Rows(Station), QStringList{c.Row}) << c.What;
    }
    // Stamping off: no station data at all.
    TIntakeFixture f(true, false, false);
    // The configuration is the same full one as in the first row. Only the stamping argument
    // differs, and it switches off the power as well as the station fields.
    configure(f.Config, true, true, true, "40");
    TContactRecord rec = IntakeContact("Q9E", At(0), 14074, "20m", "FT8");
    bool duplicate = false;
    f.Intake->Ingest(rec, Q("WSJT-X"), false, false, TRigSnapshot::CreateDefault(), duplicate);
    EXPECT_EQ(f.Rows(Station), QStringList{Q("|||||||")});
}

// The contact is filled in two stages. The spot is asked during Ingest, before the row is saved,
// while the owner answer comes later and updates the row already stored. In both stages only empty
// fields are filled.
TEST(ContactLogIntake, ASpotFillsGapsAndTheOwnerAnswerFillsTheSavedRowLater)
{
    TIntakeFixture f;
    Model::Config::TOperatorProfile p = f.Config.LoadProfile();
    // The value differs from the 10 minutes used otherwise, so the recorded "Q9PARK 25" proves
    // that the age came from the profile.
    p.SpotMaxAgeMinutes = 25;
    f.Config.SaveProfile(p);
    TBandSpot spot;
    spot.Callsign = Q("Q9PARK");
    spot.Source = Q("POTA");
    spot.Reference = Q("US-0001");
    spot.GridSquare = Q("FN31");
    spot.ActivatorName = Q("Pat");
    spot.LocationName = Q("Some Park");
    f.Spots.Spots << spot;

    TContactRecord rec = IntakeContact(" q9park", At(0), 14074, "20m", "FT8");
    // The spot also brings a name, "Pat"; the one already in the contact has to win.
    rec.OperatorName = Q("Typed");
    bool duplicate = false;
    ASSERT_EQ(f.Intake->Ingest(rec, Q("WSJT-X"), true, true, TRigSnapshot::CreateDefault(), duplicate), 1);
    EXPECT_EQ(f.Spots.Asked, QStringList{Q("Q9PARK 25")});
    // Location, grid, reference and source came from the spot. The notes stay empty: unlike the
    // card's pre-fill, the intake writes no summary of the spot there.
    EXPECT_EQ(f.Rows(Gaps), QStringList{Q("Q9PARK|2026-03-04 12:00|-10|100|Typed|Some Park||FN31|US-0001|POTA|")});
    EXPECT_EQ(f.Host.Events, (QStringList{Q("changed"), Q("saved Q9PARK"),
                                          Q("status 2 EXT LOGGED: Logged Q9PARK (14.0740 MHz 20m FT8) via WSJT-X.")}));
    // The country is still empty: one owner lookup, from the cache when it can.
    ASSERT_EQ(f.Lookups.Pending.size(), 1u);
    EXPECT_EQ(f.Lookups.Pending[0].Callsign, Q("Q9PARK"));
    EXPECT_FALSE(f.Lookups.Pending[0].Force);
    // The lookup runs in the background, so the request carries no status callback and the card is
    // not disturbed.
    EXPECT_FALSE(f.Lookups.Pending[0].HasStatus);
    ASSERT_TRUE(f.Lookups.Pending[0].Context);

    // Meanwhile the operator typed a location into the row: the answer keeps it.
    TContactRecord edited;
    ASSERT_TRUE(f.Store.GetContactById(1, edited));
    // The location was "Some Park" when the lookup was started. Changing it now shows that the
    // answer is applied to the row as it stands on arrival, so the save must not bring back the
    // older text.
    edited.Location = Q("Typed place");
    f.Store.SaveContact(edited);
    // Clearing the list leaves only the events that the answer itself causes.
    f.Host.Events.clear();
    TCallsignRecord answer;
    answer.Name = Q("Owner Name");
    answer.AddressLine2 = Q("Newington, CT");
    // Country is the one gap left, and its value is trimmed before it is stored. Name, location
    // and grid of the answer are dropped because the row has its own.
    answer.Country = Q(" United States ");
    answer.GridSquare = Q("fn31pr");
    f.Lookups.Pending[0].OnSuccess(answer);
    EXPECT_EQ(f.Rows(Gaps),
              QStringList{Q("Q9PARK|2026-03-04 12:00|-10|100|Typed|Typed place|United States|FN31|US-0001|POTA|")});
    EXPECT_EQ(f.Host.Events, QStringList{Q("changed")}); // no status, no saved event
    // A second answer has nothing left to fill; an error does nothing.
    f.Lookups.Pending[0].OnSuccess(answer);
    f.Lookups.Pending[0].OnError(Q("not found"));
    EXPECT_EQ(f.Host.Events, QStringList{Q("changed")});
    // The row deleted before the answer: nothing written.
    ASSERT_TRUE(f.Store.DeleteContact(1));
    f.Lookups.Pending[0].OnSuccess(answer);
    EXPECT_TRUE(f.Rows(Gaps).isEmpty());
}

// Each block has its own fixture, so events, spot questions and pending lookups do not carry over.
TEST(ContactLogIntake, StatusOnlyOnAnIdleCardAndLookupsOnlyForGapsWithEnrichment)
{
    // A card being edited or busy keeps its status; the contact is still saved.
    {
        TIntakeFixture f;
        // Only the status is held back. The store change and the saved event are still sent, since
        // other views have to refresh whatever the card is doing.
        f.Host.MayShowStatus = false;
        TContactRecord rec = IntakeContact("Q9ED", At(0), 0, "20m", "SSB");
        bool duplicate = false;
        ASSERT_EQ(f.Intake->Ingest(rec, Q("Audio Recorder"), true, true, TRigSnapshot::CreateDefault(), duplicate), 1);
        EXPECT_EQ(f.Host.Events, (QStringList{Q("changed"), Q("saved Q9ED")}));
    }
    // No frequency: "--" in the status.
    {
        TIntakeFixture f;
        TContactRecord rec = IntakeContact("Q9NF", At(0), 0, "20m", "SSB");
        bool duplicate = false;
        // The fourth argument turns enrichment off, which stops both the spot question and the
        // owner lookup although both services are present.
        f.Intake->Ingest(rec, Q("Modes CW"), true, false, TRigSnapshot::CreateDefault(), duplicate);
        EXPECT_EQ(f.Host.Events.last(), Q("status 2 EXT LOGGED: Logged Q9NF (-- MHz 20m SSB) via Modes CW."));
        EXPECT_TRUE(f.Lookups.Pending.empty()) << "no enrichment, no lookup";
        EXPECT_TRUE(f.Spots.Asked.isEmpty());
    }
    // Every gap already filled: no lookup.
    {
        TIntakeFixture f;
        TContactRecord rec = IntakeContact("Q9FULL", At(0), 14074, "20m", "FT8");
        // Name, location, country and grid are the gaps that decide on a lookup. With the four
        // filled it is skipped, but the spot is still asked, because a reference and a source may
        // be missing.
        rec.OperatorName = Q("A");
        rec.Location = Q("B");
        rec.Country = Q("C");
        rec.GridSquare = Q("JO22");
        bool duplicate = false;
        f.Intake->Ingest(rec, Q("WSJT-X"), true, true, TRigSnapshot::CreateDefault(), duplicate);
        EXPECT_TRUE(f.Lookups.Pending.empty());
        EXPECT_EQ(f.Spots.Asked, QStringList{Q("Q9FULL 10")});
    }
    // No configuration store: spot age 10 minutes; no lookup service: no lookup.
    {
        // Both ways to the default give the same age: a fresh configuration above and no
        // configuration here. The missing lookup service must not keep the contact from being
        // saved.
        TIntakeFixture f(false, true, false);
        TContactRecord rec = IntakeContact("Q9NOC", At(0), 14074, "20m", "FT8");
        bool duplicate = false;
        EXPECT_EQ(f.Intake->Ingest(rec, Q("WSJT-X"), true, true, TRigSnapshot::CreateDefault(), duplicate), 1);
        EXPECT_EQ(f.Spots.Asked, QStringList{Q("Q9NOC 10")});
    }
}

// The pending request outlives the intake, because the lookup double belongs to the fixture. Its
// callbacks may be run only while the context exists, which is why the test looks at the context
// and does not call them.
TEST(ContactLogIntake, AnOwnerAnswerAfterTheIntakeIsFreedIsDroppedThroughItsContext)
{
    TIntakeFixture f;
    TContactRecord rec = IntakeContact("Q9GONE", At(0), 14074, "20m", "FT8");
    bool duplicate = false;
    f.Intake->Ingest(rec, Q("WSJT-X"), true, true, TRigSnapshot::CreateDefault(), duplicate);
    ASSERT_EQ(f.Lookups.Pending.size(), 1u);
    // QPointer turns null by itself when the object is destroyed; a plain pointer would dangle and
    // could not be tested.
    QPointer<QObject> context = f.Lookups.Pending[0].Context;
    ASSERT_TRUE(context);
    // Freeing the intake has to destroy the context with it. If the context lived longer, an
    // answer could still run and reach the freed intake.
    f.Intake.reset();
    // The lookup service checks the context on the main thread before it answers.
    EXPECT_FALSE(context);
}
