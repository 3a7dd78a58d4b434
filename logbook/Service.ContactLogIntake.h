#pragma once
// TContactLogIntake: logs a contact another part of the program hands to the
// logbook (the remote log server, the Modes console, the audio recorder). It
// completes the contact (time, rig data from a connected rig, mode, band and
// default reports), merges it into a stored near-duplicate (same callsign, band
// and mode within 90 s) instead of logging it twice, otherwise stamps station
// data into empty fields, fills gaps from a recent band spot, saves it, tells its
// host, and may start an owner lookup whose answer later fills the saved row's
// still-empty fields.
//
// The Contact Log tab's controller owns one and is its host; the rules need no
// window, so tests run them on a real store with a recording host.
//
// Main thread only. An owner answer is bound to a context object this class
// owns: an answer that arrives after the intake (with its controller) has been
// freed is dropped unrun and touches neither. The store must outlive the intake.
#include "Model.ContactLog.h"
#include "Model.ContactLogFill.h"
#include "Model.ContactLogSeams.h"
#include "Model.Config.h"
#include "Model.RigControl.Fwd.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace Storage {
class TConfigStorage;
class TContactLogStorage;
} // namespace Storage
namespace Service::ConfigSeams {
class IFCCLookupService;
}

namespace Service::ContactLogIntake {

using Model::ContactLog::TContactRecord;

// The window of the duplicate rule, in seconds either side.
inline constexpr std::int32_t KDuplicateWindowSeconds = 90;

// What the intake tells the controller it runs in.
class IContactLogIntakeHost
{
public:
    virtual ~IContactLogIntakeHost() = default;
    // The store changed: reload the lists and raise OnContactsChanged.
    virtual void IntakeStoreChanged() = 0;
    // A new contact was saved (OnContactSaved).
    virtual void IntakeContactSaved(const TContactRecord& ARecord) = 0;
    // True while the card may take the intake's status: nothing is being edited
    // and no card lookup is in flight.
    virtual bool IntakeMayShowStatus() const = 0;
    virtual void IntakeShowStatus(const Model::ContactLogFill::TCardStatus& AStatus) = 0;
};

struct TContactLogIntakeDeps
{
    Storage::TContactLogStorage* Store = nullptr; // required, not owned
    Storage::TConfigStorage* Config = nullptr;    // may be null
    Model::ContactLogSeams::IBandActivityController* BandActivity = nullptr; // may be null
    Service::ConfigSeams::IFCCLookupService* Lookup = nullptr;               // may be null
    // The current UTC time (the clock when empty).
    std::function<QDateTime()> Clock;
};

// ---- the rules, one step each

// The rig's power text: the set point when there is one, else the live power,
// each rounded half to even to whole watts ("50" for 49.6 W); empty without.
QString RigPowerText(const Model::RigControl::TRigSnapshot& ASnap);
// Trims and upper-cases the callsign (false when it is empty: nothing is logged),
// sets an unset time to ANowUtc, stamps rig data from a connected snapshot into
// empty fields when AStampRig, maps mode and submode, normalises the band and
// gives empty reports the mode's default.
bool NormalizeIncoming(TContactRecord& ARec, bool AStampRig, const Model::RigControl::TRigSnapshot& ASnap,
                       const QDateTime& ANowUtc);
// The duplicate's merge: each of reference (with its spot source), name,
// location, country, grid and notes that the stored contact has no text in takes
// the incoming text. True when anything was taken.
bool MergeIntoDuplicate(TContactRecord& AStored, const TContactRecord& AIncoming);
// Station data into empty fields only: the active callsign's and the profile's
// power whatever IncludeStationInAdif says; station and operator callsigns, the
// location's grid, name and activity, and the profile's rig only with it. A null
// callsign or location is one the configuration does not have.
void StampStation(TContactRecord& ARec, const Model::Config::TOperatorProfile& AProfile,
                  const Model::Config::TStationCallsign* AActiveCallsign,
                  const Model::Config::TTransmitLocation* AActiveLocation);
// Gaps filled from a recent spot: reference (and source), grid, name, location.
void EnrichFromSpot(TContactRecord& ARec, const Model::BandActivity::TBandSpot& ASpot);
// True while any of name, location, country or grid is empty.
bool WantsOwnerLookup(const TContactRecord& ARec);
// An owner answer fills the still-empty name, location, country and grid (the
// grid upper-cased). True when anything was filled.
bool FillFromOwner(TContactRecord& ARec, const Model::Callsign::TCallsignRecord& AAnswer);
// "EXT LOGGED": "Logged CALL (f MHz band mode) via source.".
Model::ContactLogFill::TCardStatus ExternalLoggedStatus(const TContactRecord& ARec, const QString& ASourceApp);

class TContactLogIntake
{
public:
    TContactLogIntake(TContactLogIntakeDeps ADeps, IContactLogIntakeHost& AHost);
    ~TContactLogIntake();
    TContactLogIntake(const TContactLogIntake&) = delete;
    TContactLogIntake& operator=(const TContactLogIntake&) = delete;

    // ARec is completed in place: on return the contact as saved (with its Id)
    // or, for a duplicate, the stored contact after the merge. The Id of the
    // saved or matched contact; 0 when the callsign is empty. Store errors are
    // raised to the caller.
    std::int64_t Ingest(TContactRecord& ARec, const QString& ASourceApp, bool AStampStationAndRig,
                        bool AAutoEnrichLookup, const Model::RigControl::TRigSnapshot& ARigSnap, bool& AWasDuplicate);

private:
    QDateTime Now() const;
    void ApplyOwnerAnswer(std::int64_t ASavedId, const Model::Callsign::TCallsignRecord& AAnswer);

    TContactLogIntakeDeps FDeps;
    IContactLogIntakeHost& FHost;
    // Owner answers are bound to it, so none outlives this object.
    std::unique_ptr<QObject> FAnswerContext;
};

} // namespace Service::ContactLogIntake
