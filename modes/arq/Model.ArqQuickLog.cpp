/*
 * Builds one contact record from the operator's card, the rig, the engine and the station profile,
 * and words the texts shown about it. BuildArqContact is the centre: it takes each value from its
 * first usable source and borrows NotesExtension for the notes. FillFromLookup changes the card
 * itself, so what it fills in reaches the record only when the contact is built afterwards. Mode
 * names in the texts come from the same engine mapping as the record's.
 */
#include "Model.ArqQuickLog.h"

#include "Model.BandActivity.h"
#include "Model.FreeDvTab.h"

namespace Model::ArqQuickLog {

using namespace Model::ArqData;

namespace {

QString ReportOr599(const QString& AText)
{
    const QString r = AText.trimmed();
    return r.isEmpty() ? QString::fromLatin1(KArqDefaultReport) : r;
}

// The field takes the answer's text only while it is blank.
void FillBlank(QString& AField, const QString& AAnswer)
{
    // Without an answer the field is left untouched, even one holding only blanks.
    if (AField.trimmed().isEmpty() && !AAnswer.isEmpty())
        AField = AAnswer;
}

} // namespace

TArqQsoCard ClearedCard(const TArqQsoCard& ACard)
{
    // Starts from a fresh card's defaults, so a new field is cleared without a change here; one
    // meant to survive must be copied like the tick.
    TArqQsoCard c;
    c.IncludeSnrAndBw = ACard.IncludeSnrAndBw;
    return c;
}

QString FormatSignedDecimal(double AValue)
{
    // The digital-voice card's signed SNR text is this very rule.
    return Model::FreeDvTab::SignedOneDecimal(AValue);
}

QString NotesExtension(const TArqQsoEngine& AEngine)
{
    QString x = QStringLiteral("%1 %2 Hz").arg(ArqEngineDisplayName(AEngine.Engine), QString::number(ArqBandwidthHz(AEngine.Bandwidth)));
    if (AEngine.HasSnr)
        x += QStringLiteral(" (SNR %1 dB)").arg(FormatSignedDecimal(double(AEngine.SnrDb)));
    return x;
}

TContactRecord BuildArqContact(const QString& ACall, const TArqQsoCard& ACard, const TArqQsoRig& ARig,
                               const TArqQsoEngine& AEngine, const QString& ACountry,
                               const std::optional<TArqQsoStation>& AStation, const QDateTime& ANowUtc)
{
    TContactRecord c;
    c.Callsign = ACall;
    c.ContactTimeUTC = ANowUtc;
    // Comes before the band, which is derived from this frequency when the rig names none: with 0
    // kHz and no band, 14109.0 is stored and its band looked up.
    c.FrequencyKHz = ARig.FreqKHz > 0 ? ARig.FreqKHz : KArqQuickLogDefaultKHz;
    c.Band = ARig.Band.trimmed();
    if (c.Band.isEmpty())
        c.Band = Model::BandActivity::BandFromFrequencyKHz(c.FrequencyKHz);
    ArqEngineAdifModeSubmode(AEngine.Engine, c.Mode, c.Submode);
    c.RstSent = ReportOr599(ACard.RstS);
    c.RstRcvd = ReportOr599(ACard.RstR);
    c.OperatorName = ACard.Name.trimmed();
    c.Location = ACard.Qth.trimmed();
    c.GridSquare = ACard.Grid.trimmed().toUpper();
    c.Country = ACountry;
    c.PowerWatts = ARig.PowerWatts;
    // Without a station the power stays what the rig gave, and the station's own fields keep their
    // defaults.
    if (AStation) {
        const Model::Config::TOperatorProfile& profile = AStation->Profile;
        if (c.PowerWatts.isEmpty())
            c.PowerWatts = profile.DefaultPowerWatts.trimmed();
        // A chosen call that is blank counts as none, so the profile's primary call is used
        // instead.
        if (AStation->ActiveCallsign && !AStation->ActiveCallsign->Callsign.trimmed().isEmpty())
            c.StationCallsign = AStation->ActiveCallsign->Callsign.trimmed();
        else
            c.StationCallsign = profile.PrimaryCallsign.trimmed();
        if (AStation->ActiveLocation) {
            c.MyGridSquare = AStation->ActiveLocation->GridSquare.trimmed();
            c.MyLocationName = AStation->ActiveLocation->Name.trimmed();
        }
        c.MyRig = profile.DefaultRig.trimmed();
    }
    c.Notes = ACard.Notes.trimmed();
    if (ACard.IncludeSnrAndBw) {
        // The separator needs text before it: notes of blanks alone were trimmed to nothing, and
        // the extension then stands by itself.
        const QString x = NotesExtension(AEngine);
        c.Notes = c.Notes.isEmpty() ? x : c.Notes + QStringLiteral(" | ") + x;
    }
    return c;
}

QString FillFromLookup(TArqQsoCard& ACard, const Model::Callsign::TCallsignRecord& ARecord)
{
    FillBlank(ACard.Name, ARecord.Name.trimmed());
    FillBlank(ACard.Qth, ARecord.AddressLine2.trimmed());
    FillBlank(ACard.Grid, ARecord.GridSquare.trimmed().toUpper());
    // The card has no country field, so the country goes back to the caller; BuildArqContact takes
    // it as a separate argument.
    return ARecord.Country.trimmed();
}

bool SendsWsjtxCopy(bool ABroadcastEnabled, std::int64_t ALoggedId)
{
    return ABroadcastEnabled && ALoggedId > 0;
}

QString LoggedLine(const QString& ACall, std::int64_t AId, TArqEngineKind AEngine, bool AUdpSent)
{
    QString mode;
    QString submode;
    ArqEngineAdifModeSubmode(AEngine, mode, submode);
    // One arg call fills all five places in a single pass, so a percent sign inside an argument is
    // not taken for a place marker.
    return QStringLiteral("Logged ARQ QSO with %1 (#%2, MODE=%3%4%5).")
        .arg(ACall, QString::number(AId), mode,
             submode.isEmpty() ? QString() : QStringLiteral(" SUBMODE=") + submode,
             AUdpSent ? QStringLiteral(" + UDP 5&12") : QString());
}

QString LoggedStatus(const QString& ACall, std::int64_t AId)
{
    return QStringLiteral("Logged %1 (#%2)").arg(ACall, QString::number(AId));
}

QString QsoStatusText(const QString& AText, TArqEngineKind AEngine)
{
    if (!AText.isEmpty())
        return AText;
    QString mode;
    QString submode;
    ArqEngineAdifModeSubmode(AEngine, mode, submode);
    return submode.isEmpty() ? QStringLiteral("ADIF: %1").arg(mode) : QStringLiteral("ADIF: %1 / %2").arg(mode, submode);
}

QString NoCallStatus()
{
    return QStringLiteral("Enter Callsign before logging QSO");
}

QString FailedStatus()
{
    return QStringLiteral("Failed to log ARQ QSO");
}

QString ResolvedStatus(const QString& ACall)
{
    return QStringLiteral("Resolved ") + ACall;
}

QString LookupErrorStatus(const QString& ACall)
{
    return QStringLiteral("Lookup: ") + ACall;
}

} // namespace Model::ArqQuickLog
