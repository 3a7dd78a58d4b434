/*
 * Fills the card's texts from a band spot, a callbook answer or the connected rig, and words the
 * status messages that go with them. Each source has its own rule for what it may overwrite and
 * what it may only fill in when blank. Signal reports follow the mode, with a few known values
 * treated as defaults that may be replaced. The functions work only on the card and records passed
 * in and keep no state between calls.
 */
#include "Model.ContactLogFill.h"

#include "Model.ContactLog.h"
#include "Model.Numbers.h"
#include "Model.Text.h"

namespace Model::ContactLogFill {

using Model::ContactLog::DefaultRstForMode;
using Model::Text::TrimLow;
using namespace Model::Theme;

namespace {

bool Blank(const QString& AText)
{
    return TrimLow(AText).isEmpty();
}

} // namespace

// An international record gives its full address, or the country when that is blank. Others give
// the second address line, with the full address as the fallback. Blankness only decides the
// choice; the chosen text is returned untrimmed.
QString LocationFromCallsignRecord(const TCallsignRecord& ARecord)
{
    if (ARecord.IsInternational) {
        const QString address = ARecord.GetFullAddress();
        return Blank(address) ? ARecord.Country : address;
    }
    return !Blank(ARecord.AddressLine2) ? ARecord.AddressLine2 : ARecord.GetFullAddress();
}

QString FormatSpotAge(const QDateTime& ASpotTimeUtc, const QDateTime& ANowUtc)
{
    // A spot time at or ahead of now, as when two clocks differ, must not show a negative age.
    if (!Model::ContactLog::IsTimeSet(ASpotTimeUtc) || ASpotTimeUtc >= ANowUtc)
        return QStringLiteral("just now");
    const qint64 seconds = ASpotTimeUtc.secsTo(ANowUtc);
    if (seconds < 60)
        return QStringLiteral("%1s ago").arg(seconds);
    // Whole minutes, rounded down and never turned into hours: 119 seconds gives "1m ago", two
    // hours "120m ago".
    return QStringLiteral("%1m ago").arg(seconds / 60);
}

QString SpotSummary(const TBandSpot& ASpot, const QDateTime& ANowUtc)
{
    // One call with all five texts replaces the markers in a single pass, so a "%1" inside a
    // spot's own text is not taken for a marker.
    return QStringLiteral("Band Activity (%1, %2): %3 MHz %4 %5")
        .arg(ASpot.Source, FormatSpotAge(ASpot.SpotTimeUTC, ANowUtc), ASpot.GetFrequencyMHzText(), ASpot.Band,
             ASpot.Mode);
}

// Joins whatever parts are present: source "S", reference "R-1", location "Hill" and SNR "12" give
// "S R-1 - Hill (SNR 12)", while the SNR alone gives "SNR 12". The source appears only together
// with a reference. The spot's comments are used only when all three other parts are blank.
QString NotesFromSpot(const TBandSpot& ASpot)
{
    QString notes;
    if (!Blank(ASpot.Reference))
        notes = ASpot.Source + QLatin1Char(' ') + ASpot.Reference;
    if (!Blank(ASpot.LocationName))
        notes = notes.isEmpty() ? ASpot.LocationName : notes + QStringLiteral(" - ") + ASpot.LocationName;
    if (!Blank(ASpot.SNR))
        notes = notes.isEmpty() ? QStringLiteral("SNR ") + ASpot.SNR : notes + QStringLiteral(" (SNR ") + ASpot.SNR + QLatin1Char(')');
    if (notes.isEmpty())
        notes = TrimLow(ASpot.Comments);
    return notes;
}

// Frequency, band, mode, grid and reference replace what the card holds whenever the spot has
// them. Name, location and notes only fill blank boxes, so text already entered there is kept.
void PrefillFromSpot(TCardTexts& ACard, const TBandSpot& ASpot)
{
    if (ASpot.FrequencyKHz > 0)
        ACard.Freq = ASpot.GetFrequencyMHzText();
    if (!Blank(ASpot.Band))
        ACard.Band = ASpot.Band;
    if (!Blank(ASpot.Mode))
        ACard.Mode = ASpot.Mode;
    // Both reports are replaced without looking at their old content, and they come from the
    // spot's mode and SNR, not from the card's mode.
    const QString report = DefaultRstForMode(ASpot.Mode, ASpot.SNR);
    ACard.RstSent = report;
    ACard.RstRcvd = report;
    if (!Blank(ASpot.GridSquare))
        ACard.Grid = ASpot.GridSquare;
    if (!Blank(ASpot.Reference))
        ACard.ActivityRef = ASpot.Reference;
    if (Blank(ACard.Name) && !Blank(ASpot.ActivatorName))
        ACard.Name = ASpot.ActivatorName;
    if (Blank(ACard.Location) && !Blank(ASpot.LocationName))
        ACard.Location = ASpot.LocationName;
    if (Blank(ACard.Notes)) {
        const QString notes = NotesFromSpot(ASpot);
        if (!notes.isEmpty())
            ACard.Notes = notes;
    }
}

// Name, location and country from the callbook replace the card's texts. The grid only fills a
// blank box, so one already taken from a spot stays.
void ApplyOwnerAnswer(TCardTexts& ACard, const TCallsignRecord& ARecord)
{
    const QString location = LocationFromCallsignRecord(ARecord);
    if (!Blank(ARecord.Name))
        ACard.Name = ARecord.Name;
    if (!Blank(location))
        ACard.Location = location;
    if (!Blank(ARecord.Country))
        ACard.Country = ARecord.Country;
    if (Blank(ACard.Grid) && !Blank(ARecord.GridSquare))
        ACard.Grid = ARecord.GridSquare;
}

// Reports that may be overwritten as if nobody had typed them. The match is exact: "59 " with a
// trailing blank does not count.
bool IsDefaultLikeReport(const QString& AReport)
{
    return AReport == QLatin1String("59") || AReport == QLatin1String("599") || AReport == QLatin1String("-10");
}

void ApplyModeChangeReports(TCardTexts& ACard)
{
    if (Blank(ACard.Mode))
        return;
    // No SNR is known here, so the report depends on the mode alone.
    const QString report = DefaultRstForMode(ACard.Mode, QString());
    for (QString* box : {&ACard.RstSent, &ACard.RstRcvd})
        if (Blank(*box) || IsDefaultLikeReport(*box))
            *box = report;
}

// Four decimals, so 14074 kHz gives "14.0740".
QString RigFrequencyText(double AFreqKHz)
{
    return Model::Numbers::FormatFixed(AFreqKHz / 1000.0, 4);
}

// Takes over the rig's state in one go. Time is the exception: it is set only when the box is
// blank, so a typed time survives.
void ApplyRigTelemetry(TCardTexts& ACard, const TRigTelemetry& ATelemetry, const QDateTime& ANowUtc)
{
    if (Blank(ACard.UtcTime))
        ACard.UtcTime = Model::ContactLog::FormatUtcDateTimeText(ANowUtc);
    if (ATelemetry.FreqKHz > 0)
        ACard.Freq = RigFrequencyText(ATelemetry.FreqKHz);
    // The band the rig reports comes first; the frequency decides only when there is none.
    QString band = TrimLow(ATelemetry.Band);
    if (band.isEmpty() && ATelemetry.FreqKHz > 0)
        band = Model::BandActivity::BandFromFrequencyKHz(ATelemetry.FreqKHz);
    if (!band.isEmpty())
        ACard.Band = band;
    if (!Blank(ATelemetry.Mode)) {
        // Must be worked out before the mode is overwritten below, or the old and new reports
        // would always be equal.
        const QString oldReport = DefaultRstForMode(TrimLow(ACard.Mode), QString());
        const QString newReport = DefaultRstForMode(ATelemetry.Mode, QString());
        ACard.Mode = ATelemetry.Mode;
        for (QString* box : {&ACard.RstSent, &ACard.RstRcvd}) {
            const QString typed = TrimLow(*box);
            // When the default report changes with the mode, even a hand-typed report is replaced.
            // When it stays the same, a typed "57" is kept and only blank or default-like ones are
            // set.
            if (typed.isEmpty() || oldReport != newReport || IsDefaultLikeReport(typed))
                *box = newReport;
        }
    }
    if (!Blank(ATelemetry.PowerWatts))
        ACard.Power = ATelemetry.PowerWatts;
}

// Live following stops once a callsign is entered or while the frequency box has focus; focus on
// the power box holds back only the power. The result tells whether the card was followed, not
// whether a text changed. Unlike a pull, this leaves the time alone and does not derive a band
// from the frequency.
bool SyncLiveFromRig(TCardTexts& ACard, const TRigTelemetry& ATelemetry, bool AFreqFocused, bool APowerFocused)
{
    if (!Blank(ACard.Callsign) || AFreqFocused)
        return false;
    if (ATelemetry.FreqKHz > 0)
        ACard.Freq = RigFrequencyText(ATelemetry.FreqKHz);
    if (!Blank(ATelemetry.Band))
        ACard.Band = ATelemetry.Band;
    if (!Blank(ATelemetry.Mode)) {
        ACard.Mode = ATelemetry.Mode;
        const QString report = DefaultRstForMode(ATelemetry.Mode, QString());
        // A hand-typed report survives here even when the mode's default changes.
        for (QString* box : {&ACard.RstSent, &ACard.RstRcvd})
            if (*box != report && (Blank(*box) || IsDefaultLikeReport(*box)))
                *box = report;
    }
    if (!Blank(ATelemetry.PowerWatts) && !APowerFocused)
        ACard.Power = ATelemetry.PowerWatts;
    return true;
}

// Reads the card, not the telemetry, so the card must be filled from the rig first.
TCardStatus RigPulledStatus(const TCardTexts& ACard, bool ACompact)
{
    const QString band = TrimLow(ACard.Band);
    const QString mode = TrimLow(ACard.Mode);
    if (ACompact)
        return {skInfo, QStringLiteral("RIG PULLED"),
                QStringLiteral("%1 MHz (%2 %3 @ %4W)").arg(ACard.Freq, band, mode, ACard.Power)};
    return {skInfo, QStringLiteral("RIG PULLED"),
            QStringLiteral("Pulled from connected rig: %1 MHz (%2 %3 @ %4 W).").arg(ACard.Freq, band, mode, ACard.Power)};
}

// With a spot at hand the card still has something to show, so the missing service is not reported
// as a warning.
TCardStatus NoServiceStatus(bool AHasSpot, const QString& ASpotSummary)
{
    if (AHasSpot)
        return {skInfo, QStringLiteral("BAND SPOT"), ASpotSummary};
    return {skWarning, QStringLiteral("NO SERVICE"), QStringLiteral("Callsign lookup service unavailable.")};
}

TCardStatus LookingUpStatus(bool AHasSpot, const QString& ASpotSummary, const QString& ACallsign)
{
    if (AHasSpot)
        return {skInfo, QStringLiteral("LOOKING UP"),
                QStringLiteral("%1  |  Looking up owner details for %2...").arg(ASpotSummary, ACallsign)};
    return {skInfo, QStringLiteral("LOOKING UP"),
            QStringLiteral("Looking up callsign owner & location for %1...").arg(ACallsign)};
}

// The location comes from the same function that fills the card, so both follow one rule.
TCardStatus OwnerFoundStatus(const TCallsignRecord& ARecord, bool AHasSpot, const QString& ASpotSummary)
{
    const QString detail =
        QStringLiteral("Owner: %1  |  Location: %2").arg(ARecord.Name, LocationFromCallsignRecord(ARecord));
    if (AHasSpot)
        return {skSuccess, QStringLiteral("OWNER + SPOT"), detail + QStringLiteral("  |  ") + ASpotSummary};
    // The text names ten minutes whatever the configured spot age.
    return {skSuccess, QStringLiteral("OWNER FOUND"), detail + QStringLiteral("  |  No Band Activity spot < 10m")};
}

// With a spot the error is only appended to its summary and the badge stays that of the spot.
// Without one it becomes a warning whose badge depends on whether a callbook was reached.
TCardStatus LookupErrorStatus(const QString& AError, bool AHasSpot, const QString& ASpotSummary)
{
    if (AHasSpot)
        return {skInfo, QStringLiteral("BAND SPOT"), QStringLiteral("%1  |  Owner lookup: %2").arg(ASpotSummary, AError)};
    // No callbook answered: the callsign was not looked up, so it is not "not found".
    const QString badge = Model::Callsign::IsUnreachedLookupError(AError) ? QStringLiteral("LOOKUP FAILED")
                                                                          : QStringLiteral("NOT FOUND");
    return {skWarning, badge, QStringLiteral("%1  You can still fill details manually and save.").arg(AError)};
}

} // namespace Model::ContactLogFill
