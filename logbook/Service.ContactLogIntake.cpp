/*
 * Completes a contact step by step, then either merges it into a stored duplicate or saves it as
 * new. The rules work on plain records; TContactLogIntake runs them in order and supplies the
 * store, configuration, spots and lookup. Most steps fill only blank fields, so their order is a
 * ranking: incoming text comes first, then rig, station, spot and finally owner data. Normalising
 * has to come before the duplicate search, which compares the fields it settles. An owner answer
 * arrives after the save and works on the row read afresh from the store, not on the caller's
 * record.
 */
#include "Service.ContactLogIntake.h"

#include "Model.Numbers.h"
#include "Model.RigControl.Records.h"
#include "Model.Text.h"
#include "Service.ConfigSeams.h"
#include "Storage.Config.h"
#include "Storage.ContactLog.h"

#include <QLoggingCategory>

#include <algorithm>
#include <exception>

Q_LOGGING_CATEGORY(lcContactIntake, "quillhaven.logbook.intake")

namespace Service::ContactLogIntake {

using Model::Text::TrimLow;
using Model::Text::UpperAscii;

namespace {

// Text that trims to nothing counts as missing, so a field holding only spaces can still be
// filled.
bool Blank(const QString& AText)
{
    return TrimLow(AText).isEmpty();
}

// An empty field takes a value that has text.
void FillEmpty(QString& AField, const QString& AValue)
{
    // Blank text never replaces anything. The value is copied as it stands, so callers that want
    // it trimmed pass it through TrimLow first.
    if (Blank(AField) && !Blank(AValue))
        AField = AValue;
}

} // namespace

QString RigPowerText(const Model::RigControl::TRigSnapshot& ASnap)
{
    double watts = 0;
    // A set point that is flagged but zero falls through to the live reading: set 0 W with 49.6 W
    // live gives "50".
    if (ASnap.HasPowerSetpoint && ASnap.RfPowerSetWatts > 0)
        watts = ASnap.RfPowerSetWatts;
    else if (ASnap.RfPowerWatts > 0)
        watts = ASnap.RfPowerWatts;
    // Neither reading was above zero. The empty text leaves the power field blank, so StampStation
    // can still put a default there.
    if (!(watts > 0))
        return QString();
    // Half to even means 2.5 W becomes "2" and 3.5 W becomes "4".
    return QString::number(Model::Numbers::RoundHalfEven(watts));
}

bool NormalizeIncoming(TContactRecord& ARec, bool AStampRig, const Model::RigControl::TRigSnapshot& ASnap,
                       const QDateTime& ANowUtc)
{
    // The cleaned callsign is written back before the test, so the duplicate search, spot search
    // and owner lookup all use this one form.
    ARec.Callsign = UpperAscii(TrimLow(ARec.Callsign));
    if (ARec.Callsign.isEmpty())
        return false;
    // The time must be settled here because the duplicate window is measured from it.
    if (!Model::ContactLog::IsTimeSet(ARec.ContactTimeUTC))
        ARec.ContactTimeUTC = ANowUtc;
    // A snapshot in any other state is ignored, even when it still carries a frequency or power.
    if (AStampRig && ASnap.State == Model::RigControl::rcsConnected) {
        // The snapshot counts in Hz and the record in kHz: 14074000 becomes 14074.0. A frequency
        // the contact brought itself is kept.
        if (ARec.FrequencyKHz <= 0 && ASnap.FreqAHz > 0)
            ARec.FrequencyKHz = double(ASnap.FreqAHz) / 1000.0;
        if (Blank(ARec.PowerWatts))
            ARec.PowerWatts = RigPowerText(ASnap);
        if (Blank(ARec.MyRig))
            ARec.MyRig = TrimLow(ASnap.RigModel);
    }
    // The mapping reads the record's mode and submode, so its results go to separate strings and
    // are copied back only when both are ready.
    QString mode;
    QString submode;
    Model::ContactLog::MapAdifModeSubmode(ARec.Mode, ARec.Submode, mode, submode);
    ARec.Mode = mode;
    ARec.Submode = submode;
    // Runs after the rig stamp, so that a frequency just taken from the rig is available for the
    // band.
    ARec.Band = Model::ContactLog::NormalizeBandName(ARec.Band, ARec.FrequencyKHz);
    // Uses the mapped mode, so this has to follow the mapping above.
    if (Blank(ARec.RstSent))
        ARec.RstSent = Model::ContactLog::DefaultRstForMode(ARec.Mode, QString());
    if (Blank(ARec.RstRcvd))
        ARec.RstRcvd = Model::ContactLog::DefaultRstForMode(ARec.Mode, QString());
    return true;
}

bool MergeIntoDuplicate(TContactRecord& AStored, const TContactRecord& AIncoming)
{
    // "No text at all": a stored blank counts as text and is kept.
    bool taken = false;
    // Returns whether this one field was taken, while the shared flag remembers whether any was.
    // The flag later decides if the stored row is written again.
    const auto take = [&](QString& AField, const QString& AValue) {
        if (AField.isEmpty() && !AValue.isEmpty()) {
            AField = AValue;
            taken = true;
            return true;
        }
        return false;
    };
    // The spot source describes the reference, so it is offered only when the reference was taken.
    // A stored contact that already has a reference keeps its own source, even an empty one.
    if (take(AStored.ActivityRef, AIncoming.ActivityRef))
        take(AStored.SpotSource, AIncoming.SpotSource);
    take(AStored.OperatorName, AIncoming.OperatorName);
    take(AStored.Location, AIncoming.Location);
    take(AStored.Country, AIncoming.Country);
    take(AStored.GridSquare, AIncoming.GridSquare);
    take(AStored.Notes, AIncoming.Notes);
    return taken;
}

void StampStation(TContactRecord& ARec, const Model::Config::TOperatorProfile& AProfile,
                  const Model::Config::TStationCallsign* AActiveCallsign,
                  const Model::Config::TTransmitLocation* AActiveLocation)
{
    const bool station = AProfile.IncludeStationInAdif;
    if (AActiveCallsign) {
        // The callsign's own power is offered before the profile's: with "100" here and "50" in
        // the profile, a blank field ends as "100".
        FillEmpty(ARec.PowerWatts, TrimLow(AActiveCallsign->DefaultPowerWatts));
        if (station) {
            FillEmpty(ARec.StationCallsign, AActiveCallsign->Callsign);
            FillEmpty(ARec.OperatorCallsign, AActiveCallsign->OperatorCallsign);
        }
    }
    FillEmpty(ARec.PowerWatts, TrimLow(AProfile.DefaultPowerWatts));
    if (!station)
        return;
    // Only a fallback: it takes effect when the active callsign left the field blank or there is
    // none.
    FillEmpty(ARec.StationCallsign, AProfile.PrimaryCallsign);
    if (AActiveLocation) {
        FillEmpty(ARec.MyGridSquare, AActiveLocation->GridSquare);
        if (Blank(ARec.MyLocationName)) {
            const QString place = AActiveLocation->GetCityStateCountry();
            // The composed place is preferred; the location's own name serves when no city, state
            // or country text results.
            FillEmpty(ARec.MyLocationName, place.isEmpty() ? AActiveLocation->Name : place);
        }
        // Activity and reference are set as a pair, decided by the reference alone, so that both
        // describe the same location.
        if (Blank(ARec.MySigInfo) && !Blank(AActiveLocation->ActivityRef)) {
            ARec.MySig = AActiveLocation->ActivitySig;
            ARec.MySigInfo = AActiveLocation->ActivityRef;
        }
    }
    // The rig model stamped from a connected snapshot is already in place by now and wins over
    // this default.
    FillEmpty(ARec.MyRig, AProfile.DefaultRig);
}

void EnrichFromSpot(TContactRecord& ARec, const Model::BandActivity::TBandSpot& ASpot)
{
    // Reference and source move together; a contact with its own reference does not get the spot's
    // source.
    if (Blank(ARec.ActivityRef) && !Blank(ASpot.Reference)) {
        ARec.ActivityRef = ASpot.Reference;
        ARec.SpotSource = ASpot.Source;
    }
    FillEmpty(ARec.GridSquare, ASpot.GridSquare);
    FillEmpty(ARec.OperatorName, ASpot.ActivatorName);
    FillEmpty(ARec.Location, ASpot.LocationName);
}

bool WantsOwnerLookup(const TContactRecord& ARec)
{
    return Blank(ARec.OperatorName) || Blank(ARec.Location) || Blank(ARec.Country) || Blank(ARec.GridSquare);
}

bool FillFromOwner(TContactRecord& ARec, const Model::Callsign::TCallsignRecord& AAnswer)
{
    bool filled = false;
    const auto fill = [&](QString& AField, const QString& AValue) {
        // The values arrive already trimmed, so a plain empty test is enough for them, while the
        // record's field may still hold spaces.
        if (Blank(AField) && !AValue.isEmpty()) {
            AField = AValue;
            filled = true;
        }
    };
    fill(ARec.OperatorName, TrimLow(AAnswer.Name));
    fill(ARec.Location, TrimLow(Model::ContactLogFill::LocationFromCallsignRecord(AAnswer)));
    fill(ARec.Country, TrimLow(AAnswer.Country));
    fill(ARec.GridSquare, UpperAscii(TrimLow(AAnswer.GridSquare)));
    return filled;
}

Model::ContactLogFill::TCardStatus ExternalLoggedStatus(const TContactRecord& ARec, const QString& ASourceApp)
{
    const QString freq = ARec.FrequencyKHz > 0 ? ARec.GetFrequencyMHzText() : QStringLiteral("--");
    return {Model::Theme::skSuccess, QStringLiteral("EXT LOGGED"),
            QStringLiteral("Logged %1 (%2 MHz %3 %4) via %5.").arg(ARec.Callsign, freq, ARec.Band, ARec.Mode, ASourceApp)};
}

// ---- the intake

TContactLogIntake::TContactLogIntake(TContactLogIntakeDeps ADeps, IContactLogIntakeHost& AHost)
    : FDeps(std::move(ADeps)), FHost(AHost), FAnswerContext(std::make_unique<QObject>())
{
}

TContactLogIntake::~TContactLogIntake() = default;

QDateTime TContactLogIntake::Now() const
{
    return FDeps.Clock ? FDeps.Clock() : Model::BandActivity::NowUtc();
}

std::int64_t TContactLogIntake::Ingest(TContactRecord& ARec, const QString& ASourceApp, bool AStampStationAndRig,
                                       bool AAutoEnrichLookup, const Model::RigControl::TRigSnapshot& ARigSnap,
                                       bool& AWasDuplicate)
{
    // Cleared before the first return, so the caller can read it whatever the outcome.
    AWasDuplicate = false;
    if (!NormalizeIncoming(ARec, AStampStationAndRig, ARigSnap, Now()))
        return 0;

    TContactRecord stored;
    // Compares the normalised values. With the 90 s window, contacts at 12:00:00 and 12:01:20 with
    // equal callsign, band and mode are one contact.
    if (FDeps.Store->FindDuplicateContact(ARec.Callsign, ARec.Band, ARec.Mode, ARec.ContactTimeUTC,
                                          KDuplicateWindowSeconds, stored)) {
        AWasDuplicate = true;
        // A duplicate that adds nothing causes neither a write nor a reload.
        if (MergeIntoDuplicate(stored, ARec)) {
            FDeps.Store->SaveContact(stored);
            FHost.IntakeStoreChanged();
        }
        // The caller gets the stored contact in place of its own. Returning here also means no
        // station stamp, saved event, status or owner lookup for a duplicate.
        ARec = stored;
        return stored.Id;
    }

    Model::Config::TOperatorProfile profile;
    int spotAge = 10;
    if (FDeps.Config) {
        profile = FDeps.Config->LoadProfile();
        // Without a configuration the limit stays at 10 minutes; a configured 0 or negative value
        // is raised to 1.
        spotAge = std::max(1, profile.SpotMaxAgeMinutes);
    }
    if (AStampStationAndRig && FDeps.Config) {
        Model::Config::TStationCallsign call;
        const bool hasCall = FDeps.Config->GetActiveCallsign(call);
        Model::Config::TTransmitLocation location;
        // The location is not even read when station data is switched off, since StampStation
        // would not use it.
        const bool hasLocation = profile.IncludeStationInAdif && FDeps.Config->GetActiveLocation(location);
        StampStation(ARec, profile, hasCall ? &call : nullptr, hasLocation ? &location : nullptr);
    }
    if (AAutoEnrichLookup && FDeps.BandActivity) {
        Model::BandActivity::TBandSpot spot;
        if (FDeps.BandActivity->FindRecentSpot(ARec.Callsign, spotAge, spot))
            EnrichFromSpot(ARec, spot);
    }

    const std::int64_t savedId = FDeps.Store->SaveContact(ARec);
    FHost.IntakeStoreChanged();
    FHost.IntakeContactSaved(ARec);
    if (FHost.IntakeMayShowStatus())
        FHost.IntakeShowStatus(ExternalLoggedStatus(ARec, ASourceApp));

    // Checked after the spot has filled its gaps, so a contact that is already complete causes no
    // lookup. A positive Id is needed because the answer finds its row by it.
    if (AAutoEnrichLookup && FDeps.Lookup && savedId > 0 && WantsOwnerLookup(ARec)) {
        // Answers are not numbered: each fills its own row, found again by Id.
        FDeps.Lookup->LookupAsync(
            ARec.Callsign, false, FAnswerContext.get(),
            [this, savedId](const Model::Callsign::TCallsignRecord& AAnswer) { ApplyOwnerAnswer(savedId, AAnswer); },
            [](const QString&) {}, nullptr);
    }
    return savedId;
}

void TContactLogIntake::ApplyOwnerAnswer(std::int64_t ASavedId, const Model::Callsign::TCallsignRecord& AAnswer)
{
    // Runs from the event loop: a store failure stays here.
    try {
        TContactRecord rec;
        // The row is read again because it may have been edited or deleted since the save. A
        // deleted one ends the work here, and fields filled meanwhile are kept.
        if (!FDeps.Store->GetContactById(ASavedId, rec))
            return;
        if (!FillFromOwner(rec, AAnswer))
            return;
        FDeps.Store->SaveContact(rec);
        FHost.IntakeStoreChanged();
    } catch (const std::exception& e) {
        qCWarning(lcContactIntake) << "owner answer for contact" << ASavedId << "not stored:" << e.what();
    }
}

} // namespace Service::ContactLogIntake
