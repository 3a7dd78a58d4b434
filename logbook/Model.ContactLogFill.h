#pragma once
// What fills the contact entry card for the operator, as rules over the card's
// texts: a recent band spot's pre-fill, an owner answer, the rig's telemetry on a
// pull and in the quick entry's live sync, the reports a mode change brings, and
// the status texts of the card's lookups and pulls. Pure values; Qt Core only.
#include "Model.BandActivity.h"
#include "Model.Callsign.h"
#include "Model.ContactLogCard.h"
#include "Model.ThemeKinds.h"

#include <QDateTime>
#include <QString>

namespace Model::ContactLogFill {

using Model::BandActivity::TBandSpot;
using Model::Callsign::TCallsignRecord;
using Model::ContactLogCard::TCardTexts;

// The owner's location as the card and the logbook show it: the full address of
// an international record (its country when that is empty), else the second
// address line, else the full address.
QString LocationFromCallsignRecord(const TCallsignRecord& ARecord);

// "just now" for no time or one not before ANowUtc, else "%ds ago" / "%dm ago".
QString FormatSpotAge(const QDateTime& ASpotTimeUtc, const QDateTime& ANowUtc);
// "Band Activity (source, age): f MHz band mode".
QString SpotSummary(const TBandSpot& ASpot, const QDateTime& ANowUtc);
// The notes a spot gives an empty notes box ("POTA US-0001 - Park (SNR -12 dB)").
QString NotesFromSpot(const TBandSpot& ASpot);
// The card pre-filled from a recent spot: frequency, band, mode, both reports,
// grid and reference overwrite; name, location and notes only when empty.
void PrefillFromSpot(TCardTexts& ACard, const TBandSpot& ASpot);
// An owner answer: name, location and country overwrite when the answer has
// them; the grid only fills an empty grid box.
void ApplyOwnerAnswer(TCardTexts& ACard, const TCallsignRecord& ARecord);

// "59", "599" and "-10": reports the operator has not typed.
bool IsDefaultLikeReport(const QString& AReport);
// A mode picked on the card: empty or default-like reports take the mode's
// default report; a typed report stays.
void ApplyModeChangeReports(TCardTexts& ACard);
// The frequency box's text of a rig frequency: MHz as "0.0000" (point).
QString RigFrequencyText(double AFreqKHz);

// The rig's log telemetry (transmit frequency in kHz, band, log mode, power).
struct TRigTelemetry
{
    double FreqKHz = 0;
    QString Band;
    QString Mode;
    QString PowerWatts;
};
// A pull (or the rig tab's "Sync Log"): an empty time takes ANowUtc; frequency,
// band (else from the frequency), mode and power as given; each report takes the
// new mode's default when it is empty, default-like or the default changes with
// the mode. The caller checks that the rig is connected and nothing is edited.
void ApplyRigTelemetry(TCardTexts& ACard, const TRigTelemetry& ATelemetry, const QDateTime& ANowUtc);
// The quick entry following the rig: false (nothing changed) while a callsign is
// typed or the frequency box has the focus. Frequency, band, mode and power
// (unless the power box has the focus) as given; reports take the new default
// only when empty or default-like. The caller checks that nothing is edited.
bool SyncLiveFromRig(TCardTexts& ACard, const TRigTelemetry& ATelemetry, bool AFreqFocused, bool APowerFocused);

// One status of the card's status bar.
struct TCardStatus
{
    Model::Theme::TStatusKind Kind = Model::Theme::skReady;
    QString Badge;
    QString Detail;
    bool operator==(const TCardStatus&) const = default;
};
// "RIG PULLED" with the card's frequency, band, mode and power; the quick entry
// (ACompact) has the short form.
TCardStatus RigPulledStatus(const TCardTexts& ACard, bool ACompact);
// A card lookup without a lookup service.
TCardStatus NoServiceStatus(bool AHasSpot, const QString& ASpotSummary);
TCardStatus LookingUpStatus(bool AHasSpot, const QString& ASpotSummary, const QString& ACallsign);
TCardStatus OwnerFoundStatus(const TCallsignRecord& ARecord, bool AHasSpot, const QString& ASpotSummary);
TCardStatus LookupErrorStatus(const QString& AError, bool AHasSpot, const QString& ASpotSummary);

} // namespace Model::ContactLogFill
