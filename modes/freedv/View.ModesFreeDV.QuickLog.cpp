// The quick-log card's "Log QSO" and "Clear": a digital-voice contact built from
// the card, the rig and the station profile, handed to the logbook through the
// tab's OnLogQso event and, when the operator asked for it, copied to other
// logging programs as a WSJT-X "QSO Logged" and "Logged ADIF" pair.
#include "View.ModesFreeDV.h"

#include "Model.BandActivity.h"
#include "Storage.Config.h"

#include <QDateTime>
#include <QLineEdit>

namespace View::Modes {

namespace Tab = Model::FreeDvTab;

namespace {

// A control that does not exist reads as empty text, so callers need no null check of their own;
// surrounding blanks are dropped here too.
QString TextOf(const QLineEdit* AEdit)
{
    return AEdit ? AEdit->text().trimmed() : QString();
}

// A blank report, or a missing field, counts as 59, so no contact is built without one.
QString ReportOf(const QLineEdit* AEdit)
{
    const QString r = TextOf(AEdit);
    return r.isEmpty() ? QStringLiteral("59") : r;
}

} // namespace

// Fills the record from the card and the rig, with the stored station profile behind them. It
// changes no member state, so LogQuickQso can hand the same record to the logbook and to the UDP
// copy. ACall is taken as it comes: LogQuickQso has already trimmed it and put it in capitals.
TContactRecord TModesFreeDvController::BuildQuickLogContact(const QString& ACall) const
{
    TContactRecord c;
    c.Callsign = ACall;
    c.ContactTimeUTC = QDateTime::currentDateTimeUtc();
    // With no rig frequency the record still gets one, 14236.0 kHz, and a blank band is then
    // worked out from that figure.
    c.FrequencyKHz = FRig.FreqKHz > 0 ? FRig.FreqKHz : 14236.0;
    c.Band = FRig.Band.trimmed();
    if (c.Band.isEmpty())
        c.Band = Model::BandActivity::BandFromFrequencyKHz(c.FrequencyKHz);
    c.Mode = QStringLiteral("DIGITALVOICE");
    c.Submode = QStringLiteral("FREEDV");
    c.RstSent = ReportOf(FCtrl.EdtQsoRstS);
    c.RstRcvd = ReportOf(FCtrl.EdtQsoRstR);
    c.OperatorName = TextOf(FCtrl.EdtQsoName);
    c.Location = TextOf(FCtrl.EdtQsoQth);
    c.GridSquare = TextOf(FCtrl.EdtQsoGrid).toUpper();
    c.Country = FQsoCountry;
    c.PowerWatts = FRig.PowerWatts;
    if (Storage::TConfigStorage* cfg = FDeps.ConfigStorage) {
        const Model::Config::TOperatorProfile profile = cfg->LoadProfile();
        if (c.PowerWatts.isEmpty())
            c.PowerWatts = profile.DefaultPowerWatts.trimmed();
        // A nonblank active callsign wins over the profile's primary one. Identity makes the same
        // choice for the modem and the reporter, so change both together.
        Model::Config::TStationCallsign sc;
        if (cfg->GetActiveCallsign(sc) && !sc.Callsign.trimmed().isEmpty())
            c.StationCallsign = sc.Callsign.trimmed();
        else
            c.StationCallsign = profile.PrimaryCallsign.trimmed();
        Model::Config::TTransmitLocation loc;
        if (cfg->GetActiveLocation(loc)) {
            c.MyGridSquare = loc.GridSquare.trimmed();
            c.MyLocationName = loc.Name.trimmed();
        }
        c.MyRig = profile.DefaultRig.trimmed();
    }

    c.Notes = TextOf(FCtrl.EdtQsoNotes);
    if (FSettings.IncludeModeAndSnrInNotes) {
        // A locked signal gives the live SNR. Without sync the last decode supplies it, and with
        // neither the note carries the mode alone.
        QString add = QStringLiteral("FreeDV %1").arg(Model::FreeDV::FreeDvModeDisplayName(FSettings.Mode));
        if (FTelemetry.SyncLocked || FHasDecodedCall)
            add += QStringLiteral(" (SNR %1 dB)")
                       .arg(Tab::SignedOneDecimal(FTelemetry.SyncLocked ? FTelemetry.SnrDb : FLastDecodedSnrDb));
        // Notes reading "portable" become "portable | FreeDV ..."; blank notes take the addition
        // without the bar.
        c.Notes = c.Notes.isEmpty() ? add : c.Notes + QStringLiteral(" | ") + add;
    }
    return c;
}

void TModesFreeDvController::LogQuickQso()
{
    const QString call = TextOf(FCtrl.EdtQsoCall).toUpper();
    if (call.isEmpty()) {
        SetQsoStatus(QStringLiteral("Enter Callsign before logging QSO"));
        return;
    }
    TContactRecord contact = BuildQuickLogContact(call);
    // A missing handler gives 0 and so takes the same failure path as a refusal, which leaves the
    // card filled in for another try.
    const std::int64_t id = FEvents.OnLogQso ? FEvents.OnLogQso(contact) : 0;

    // The copy goes out even when our logbook refused the contact: a listening
    // logger can still take it, and the operator sees the refusal below.
    const bool broadcasting = FSettings.BroadcastWsjtxUdp;
    bool sent = false;
    QString note;
    if (broadcasting) {
        if (FOptions.BroadcastQso)
            sent = FOptions.BroadcastQso(contact, FSettings.WsjtxUdpHost, std::uint16_t(FSettings.WsjtxUdpPort),
                                         std::int32_t(LocalBoundUdpPort), note);
        else
            note = QStringLiteral("no UDP sender");
    }

    if (id < 1) {
        SetQsoStatus(QStringLiteral("Failed to log FreeDV QSO"));
        return;
    }
    QString suffix;
    if (broadcasting)
        suffix = sent ? QStringLiteral(", WSJT-X Type 5+12 -> %1:%2").arg(FSettings.WsjtxUdpHost).arg(FSettings.WsjtxUdpPort)
                      : QStringLiteral(", UDP note: ") + note;
    AppendLogLine(QStringLiteral("Logged FreeDV QSO with %1 (#%2, MODE=DIGITALVOICE SUBMODE=FREEDV%3).")
                      .arg(call)
                      .arg(id)
                      .arg(suffix));
    // Clearing also resets the status line, so the success message has to be set after it.
    ClearQuickLog();
    SetQsoStatus(QStringLiteral("Logged %1 (#%2)%3").arg(call).arg(id).arg(sent ? QStringLiteral(" + UDP 5&12")
                                                                                 : QString()));
}

void TModesFreeDvController::ClearQuickLog()
{
    // The country comes from a lookup and has no field on the card. Left in place, it would be
    // logged with the next station.
    FQsoCountry.clear();
    for (QLineEdit* e : {FCtrl.EdtQsoCall, FCtrl.EdtQsoName, FCtrl.EdtQsoQth, FCtrl.EdtQsoGrid, FCtrl.EdtQsoNotes})
        if (e)
            e->clear();
    for (QLineEdit* e : {FCtrl.EdtQsoRstS, FCtrl.EdtQsoRstR})
        if (e)
            e->setText(QStringLiteral("59"));
    SetQsoStatus();
}

} // namespace View::Modes
