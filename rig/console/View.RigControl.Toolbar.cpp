// The rig tab's connection toolbar: slot, model, port (with the custom TCP
// endpoint dialog), baud, lines, poll rate and extended CAT, connect and
// disconnect, "Sync Log", and the import and reload of rig definitions.
#include "View.RigControl.Toolbar.h"

#include "View.RigControl.Internal.h"

#include "Model.Numbers.h"
#include "Model.RigControl.Families.h"
#include "Service.RigControl.h"
#include "Storage.BandActivity.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace View::RigControl {

using namespace Model::RigControl;
using namespace Model::RigControlTab;

// Shared end of the slot, model and port handlers. A live or pending link is handed the new
// configuration at once; otherwise the change shows only in the tab's own copy.
void TRigTabToolbar::ApplyConfiguration(const TCorrixSlotConfig& AConfig, const QString& AStandbyModel)
{
    // Connecting counts as connected, so a change made during a pending connect also reaches the
    // service. The early return leaves the standby label, the repaint and the notification below
    // to the unconnected case.
    if (T.FService->IsConnectedOrConnecting()) {
        // The service ends the present link (unkeying first) and connects anew.
        T.FService->Connect(T.GetSelectedSlot(), AConfig, T.GetStationPowerWatts(), T.ExtendedCatWanted());
        return;
    }
    // A blank model, or "NONE" in any letter case, leaves the shown model as it was. Any other
    // name, say "ABC", becomes "ABC (Standby)". The port path passes a blank name for this reason:
    // a port change says nothing about the model.
    const QString model = AStandbyModel.trimmed();
    if (!model.isEmpty() && model.compare(u"NONE", Qt::CaseInsensitive) != 0)
        T.FSnap.RigModel = model + QStringLiteral(" (Standby)");
    T.RepaintCards();
    T.NotifySnapshotChanged();
}

void TRigTabToolbar::HandleSlotChanged()
{
    // Controls filled by the program raise the same signals as the operator's choices. The flag
    // keeps such a fill from being saved or from reconnecting the rig.
    if (T.FUpdatingControls)
        return;
    T.Guarded("slot change", [&] {
        const TCorrixSlot slot = T.GetSelectedSlot();
        // The slot's stored configuration must be in the controls first, because
        // BuildSlotConfigFromControls below reads it back from them. Built earlier, the
        // configuration would hold the previous slot's values under the new slot.
        T.LoadSlotConfigIntoControls(slot);
        if (T.FAppStorage)
            T.FAppStorage->SaveSetting(QStringLiteral("corrix_slot"), CorrixSlotToKey(slot));
        const TCorrixSlotConfig config = T.BuildSlotConfigFromControls();
        T.FSnap.Slot = slot;
        T.FSnap.EndpointSummary = config.FramingSummary();
        ApplyConfiguration(config, config.RigType);
    });
}

void TRigTabToolbar::HandleModelChanged()
{
    if (T.FUpdatingControls)
        return;
    T.Guarded("model change", [&] {
        const QString model = T.FCtrl.CmbModel ? T.FCtrl.CmbModel->currentText().trimmed() : QString();
        if (!model.isEmpty() && T.FCtrl.CmbBaud) {
            // Choosing a model also moves the baud combo to that model's default. If no item
            // matches, the baud selected before stays.
            const std::int32_t baud = DefaultBaudRateForModel(model);
            // Set under Updating so that the baud change does not run its own handler and apply
            // the configuration a second time; the single ApplyConfiguration below carries both
            // model and baud.
            T.Updating([&] {
                for (int i = 0; i < T.FCtrl.CmbBaud->count(); ++i)
                    if (Model::Numbers::ParseInt64(T.FCtrl.CmbBaud->itemText(i)).value_or(-1) == baud) {
                        T.FCtrl.CmbBaud->setCurrentIndex(i);
                        break;
                    }
            });
        }
        T.SaveRigSettings();
        const TCorrixSlotConfig config = T.BuildSlotConfigFromControls();
        T.FSnap.EndpointSummary = config.FramingSummary();
        ApplyConfiguration(config, model);
    });
}

void TRigTabToolbar::HandleSerialParamChanged()
{
    if (T.FUpdatingControls)
        return;
    T.Guarded("port change", [&] {
        // An ordinary port, or a tab without a port combo, applies straight away. Only the custom
        // TCP entry needs the dialog, since that item is a command and not a port.
        if (!T.FCtrl.CmbPort || T.SelectedPortItem().trimmed() != KCustomTcpItem) {
            ApplySerialParamsFromControls();
            return;
        }
        QString proposal = KExampleEndpoint;
        // The endpoint accepted last time is offered again; the example stands in only until one
        // has been stored.
        if (const QString stored = T.LoadSetting(QStringLiteral("corrix_custom_tcp"), QString()).trimmed();
            !stored.isEmpty())
            proposal = stored;

        QInputDialog dialog(T.FCtrl.CmbPort->window());
        dialog.setObjectName(QStringLiteral("dlgCustomTcp"));
        dialog.setWindowTitle(QStringLiteral("Corrix Network CAT (TCP/IP)"));
        dialog.setLabelText(QStringLiteral("Enter transceiver TCP CAT endpoint (e.g. ") + KExampleEndpoint +
                            QStringLiteral("):"));
        dialog.setTextValue(proposal);
        dialog.setInputMode(QInputDialog::TextInput);
        const bool ok = dialog.exec() == QDialog::Accepted;
        // Cancelling gives an empty endpoint, as does input that normalizes to nothing. Both skip
        // the warning below and simply return the combo to the last valid port.
        const QString endpoint = ok ? NormalizeTcpEndpoint(dialog.textValue()) : QString();
        bool accepted = false;
        if (!endpoint.isEmpty()) {
            if (Service::RigControl::TRigControlService::IsNetworkEndpoint(endpoint)) {
                if (T.FAppStorage)
                    T.FAppStorage->SaveSetting(QStringLiteral("corrix_custom_tcp"), endpoint);
                // The endpoint is listed before it is selected, since it may not be among the
                // items yet. Updating holds the change handler off, and the explicit call below
                // then applies the new port once.
                T.Updating([&] {
                    T.EnsurePortListed(endpoint);
                    T.SelectPortText(endpoint);
                });
                accepted = true;
                ApplySerialParamsFromControls();
            } else {
                QMessageBox box(QMessageBox::Warning, QStringLiteral("Corrix Network CAT (TCP/IP)"),
                                QStringLiteral("Invalid TCP endpoint. Use host:port or tcp://host:port (for example ") +
                                    KExampleEndpoint + QStringLiteral(")."),
                                QMessageBox::Ok, T.FCtrl.CmbPort->window());
                box.setObjectName(QStringLiteral("msgInvalidTcp"));
                box.exec();
            }
        }
        // The combo still stands on the custom TCP entry, which cannot serve as a port. It goes
        // back under Updating, so the return neither reopens the dialog nor applies the port
        // again.
        if (!accepted)
            T.Updating([&] {
                T.FCtrl.CmbPort->setCurrentIndex(0);
                T.SelectPortText(FLastValidPortText);
            });
        if (!FLastValidPortText.isEmpty())
            T.Updating([&] { T.SelectPortText(FLastValidPortText); });
    });
}

void TRigTabToolbar::SetupPortEntry()
{
    // Needs the combo to exist already. The order below matters too: setEditable creates the line
    // edit that the completer setting and the editingFinished connection depend on.
    if (!T.FCtrl.CmbPort)
        return;
    // Bridges and remote-rig programs make devices the scan does not list (a
    // pseudo-terminal): the operator types the path, which becomes the slot's port.
    T.FCtrl.CmbPort->setEditable(true);
    // Return would otherwise add the raw text as an item before HandlePortTyped has classified it.
    // New items come in through EnsurePortListed instead.
    T.FCtrl.CmbPort->setInsertPolicy(QComboBox::NoInsert);
    // Qt gives an editable combo a completer that fills in a listed item while typing, which could
    // turn a new path into a similar listed one.
    T.FCtrl.CmbPort->setCompleter(nullptr);
    QObject::connect(T.FCtrl.CmbPort->lineEdit(), &QLineEdit::editingFinished, &T, [this] { HandlePortTyped(); });
    // A path the program puts in shows from its start: its end alone hides which device it is.
    QObject::connect(T.FCtrl.CmbPort, &QComboBox::currentIndexChanged, &T, [this] {
        if (QLineEdit* edit = T.FCtrl.CmbPort->lineEdit())
            edit->setCursorPosition(0);
    });
}

void TRigTabToolbar::HandlePortTyped()
{
    // A message box takes the focus, which ends the editing once more.
    if (T.FUpdatingControls || !T.FCtrl.CmbPort || FPortTyping)
        return;
    // Set before any message box can open. The guard object clears it on every way out of the
    // method, early returns and exceptions included, so one refused entry does not block the next.
    FPortTyping = true;
    const struct TReset
    {
        bool& Flag;
        ~TReset() { Flag = false; }
    } reset{FPortTyping};
    T.Guarded("port entry", [&] {
        QComboBox* combo = T.FCtrl.CmbPort;
        // With nothing selected the index is -1 and the text is empty, so an empty box then counts
        // as unchanged and returns below.
        const QString selected = combo->itemText(combo->currentIndex());
        const QString typed = combo->lineEdit()->text().trimmed();
        const auto showSelected = [&] {
            combo->lineEdit()->setText(selected);
            combo->lineEdit()->setCursorPosition(0);
        };
        // Leaving the box without an edit also ends the editing. Without this check each loss of
        // focus would apply the port again and reconnect a connected rig.
        if (typed == selected)
            return;
        // A listed port typed in other letter case is the same port: "com3" selects "COM3" and
        // takes its spelling. The index is set outside Updating, so a change of port reaches the
        // combo's listeners like a pick from the list. If that item was already selected, no index
        // change is signalled.
        for (int i = 0; i < combo->count(); ++i)
            if (combo->itemText(i).compare(typed, Qt::CaseInsensitive) == 0) {
                combo->setCurrentIndex(i);
                combo->lineEdit()->setText(combo->itemText(i));
                combo->lineEdit()->setCursorPosition(0);
                return;
            }
        const TTypedPort port = ClassifyTypedPort(typed);
        // An emptied box is taken as an abandoned edit: the selected port comes back without a
        // message.
        if (port.Kind == tpkBlank) {
            showSelected();
            return;
        }
        if (port.Kind == tpkRefused) {
            QMessageBox box(QMessageBox::Warning, QStringLiteral("Corrix Serial Port"),
                            QStringLiteral("Enter a serial device path (for example /dev/ttyUSB0) or a TCP endpoint "
                                           "(for example ") +
                                KExampleEndpoint + QStringLiteral(")."),
                            QMessageBox::Ok, combo->window());
            box.setObjectName(QStringLiteral("msgInvalidPort"));
            box.exec();
            showSelected();
            return;
        }
        // As with the TCP dialog, the port is listed and selected silently, then applied once by
        // the call below.
        T.Updating([&] {
            T.EnsurePortListed(port.Text);
            T.SelectPortText(port.Text);
        });
        ApplySerialParamsFromControls();
        // Checked only after the port has been applied, so the box is a notice and does not hold
        // the change up. TCP endpoints are not files and skip the test.
        if (port.Kind == tpkDevicePath && !QFileInfo::exists(port.Text)) {
            // Kept all the same: the adaptor may be plugged in later.
            QMessageBox box(QMessageBox::Warning, QStringLiteral("Corrix Serial Port"),
                            QStringLiteral("The serial device %1 does not exist.").arg(port.Text), QMessageBox::Ok,
                            combo->window());
            box.setObjectName(QStringLiteral("msgMissingPort"));
            box.exec();
        }
    });
}

void TRigTabToolbar::ApplySerialParamsFromControls()
{
    // The custom TCP entry is not recorded, so a cancelled dialog has a real port to go back to.
    if (T.FCtrl.CmbPort && T.SelectedPortItem().trimmed() != KCustomTcpItem)
        FLastValidPortText = T.SelectedPortItem().trimmed();
    T.SaveRigSettings();
    const TCorrixSlotConfig config = T.BuildSlotConfigFromControls();
    T.FSnap.EndpointSummary = config.FramingSummary();
    ApplyConfiguration(config, QString());
}

void TRigTabToolbar::HandleScanPortsClick()
{
    T.Guarded("port scan", [&] { RescanComPorts(); });
}

void TRigTabToolbar::RescanComPorts()
{
    // The combo is refilled first, because the endpoint summary below is built from the controls
    // and must describe the selection left after the scan. ApplyConfiguration is not called from
    // here.
    T.RefreshPortCombo();
    T.FSnap.DetectedComPorts = T.FService->GetAvailableComPorts().join(QStringLiteral(", "));
    T.FSnap.EndpointSummary = T.BuildSlotConfigFromControls().FramingSummary();
    T.RepaintCards();
    T.NotifySnapshotChanged();
}

void TRigTabToolbar::HandlePollRateChanged()
{
    if (T.FUpdatingControls)
        return;
    T.Guarded("poll rate change", [&] {
        // The service takes the new interval directly, without the reconnect that a port or model
        // change brings.
        T.FService->SetPollIntervalMs(T.GetSelectedPollMs());
        T.SaveRigSettings();
    });
}

void TRigTabToolbar::HandleExtMetersChanged()
{
    if (T.FUpdatingControls || !T.FCtrl.ChkExtMeters)
        return;
    T.Guarded("extended CAT switch", [&] {
        // The snapshot's flag changes first; the service and the listeners are then told the same
        // value.
        T.FSnap.ExtendedCatEnabled = T.FCtrl.ChkExtMeters->isChecked();
        T.FService->SetExtendedCatEnabled(T.FSnap.ExtendedCatEnabled);
        T.SaveRigSettings();
        T.NotifySnapshotChanged();
    });
}

// One button for both directions: it disconnects when a link is up or being made, and connects
// otherwise.
void TRigTabToolbar::HandleConnectClick()
{
    T.Guarded("connect", [&] {
        if (T.FService->IsConnectedOrConnecting()) {
            // Band memory is written while T.FSnap still holds the state of the link being ended,
            // so this comes before Disconnect.
            T.FTuning.RememberBandLastState(T.FSnap.GetActiveFreqHz(), T.FSnap.GetActiveMode(), T.FSnap.PassbandHz);
            T.SaveRigSettings();
            T.FService->Disconnect();
            T.FPan.StopPanadapterForRig();
            return;
        }
        // A port typed into the box but not yet taken (no Return, the focus still
        // there) is the one the operator means: take it before connecting, or the
        // link goes to the old port and moves to the typed one only when the box
        // loses the focus, a whole reconnect later.
        if (T.FCtrl.CmbPort && T.FCtrl.CmbPort->lineEdit() &&
            T.FCtrl.CmbPort->lineEdit()->text().trimmed() !=
                T.FCtrl.CmbPort->itemText(T.FCtrl.CmbPort->currentIndex()).trimmed())
            HandlePortTyped();
        // Follows HandlePortTyped, so that the configuration built from the controls for Connect
        // contains the port just taken.
        T.SaveRigSettings();
        T.FService->Connect(T.GetSelectedSlot(), T.BuildSlotConfigFromControls(), T.GetStationPowerWatts(),
                          T.ExtendedCatWanted());
    });
}

void TRigTabToolbar::HandleSyncToLogClick()
{
    T.Guarded("sync to log", [&] {
        double khz = 0;
        QString band, mode, power;
        // Telemetry is tested first because it fills the four values. Without a listener nothing
        // is sent, as calling an empty function object would throw.
        if (T.TryGetConnectedLogTelemetry(khz, band, mode, power) && T.OnSyncToLog)
            T.OnSyncToLog(khz, band, mode, power);
    });
}

void TRigTabToolbar::ImportRigIniFile(const QString& ASourcePath, const QString& AOriginalFileName,
                                             std::function<void(bool, const QString&)> ADone)
{
    // The import answers through a callback, and the controller may be gone by then. The callback
    // therefore reaches everything through this pointer and does not capture the toolbar; when the
    // controller is gone, ADone is not called either.
    QPointer<TRigControlController> self(&T);
    T.FService->ImportRigDefinitionFile(
        ASourcePath, AOriginalFileName,
        [self, ADone = std::move(ADone)](bool AOk, const QString& ARigName, const QString& AError) {
            if (!self)
                return;
            QString message = AError;
            self->Guarded("rig definition import", [&] {
                if (!AOk)
                    return;
                const QStringList models = self->FService->GetAvailableRigModels();
                // The refill runs under Updating, and HandleModelChanged is called after it ends,
                // since that handler returns at once while controls are being updated. The
                // imported model thus gets its default baud and is saved and applied once.
                self->Updating([&] { self->RefillModelCombo(ARigName); });
                self->FToolbar.HandleModelChanged();
                // One entry of the list is left out of the count, so 13 entries report 12 models.
                // The lower bound keeps an empty list from reporting -1.
                message = QStringLiteral("Imported Corrix definition \"%1\" (%2 radio models loaded).")
                              .arg(ARigName, Model::Numbers::FormatInt(std::max<qsizetype>(0, models.size() - 1)));
            });
            // Called on failure too, with the service's error text as the message.
            if (ADone)
                ADone(AOk, message);
        });
}

void TRigTabToolbar::ReloadRigDefinitions(const QString& ASelectRigName)
{
    T.Guarded("rig definition reload", [&] {
        // A blank name means keeping the current model. Its text is read now, before the reload,
        // because the refill in the callback needs a name to select again.
        QString name = ASelectRigName.trimmed();
        if (name.isEmpty() && T.FCtrl.CmbModel)
            name = T.FCtrl.CmbModel->currentText();
        QPointer<TRigControlController> self(&T);
        // Setting the folder to its present value is what starts the reload. Unlike an import, the
        // callback only refills the combo and does not run HandleModelChanged, so the baud and the
        // link are not touched here.
        T.FService->SetRigsFolder(T.FService->GetRigsFolder(), [self, name] {
            if (self)
                self->Guarded("rig definition reload", [&] { self->Updating([&] { self->RefillModelCombo(name); }); });
        });
    });
}

QString TRigTabToolbar::SendRawCatCommand(const QString& ACmd)
{
    QString refusal;
    T.Guarded("raw CAT command", [&] {
        // The trim serves only the blank test; the command itself goes on untrimmed.
        if (!ACmd.trimmed().isEmpty())
            refusal = T.FService->SendRawCustomCat(ACmd);
    });
    return refusal;
}

} // namespace View::RigControl
