// The rig tab's connection toolbar: slot, model, port (with the custom TCP
// endpoint dialog), baud, lines, poll rate and extended CAT, connect and
// disconnect, "Sync Log", and the import and reload of rig definitions.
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

void TRigControlController::ApplyConfiguration(const TCorrixSlotConfig& AConfig, const QString& AStandbyModel)
{
    if (FService->IsConnectedOrConnecting()) {
        // The service ends the present link (unkeying first) and connects anew.
        FService->Connect(GetSelectedSlot(), AConfig, GetStationPowerWatts(), ExtendedCatWanted());
        return;
    }
    const QString model = AStandbyModel.trimmed();
    if (!model.isEmpty() && model.compare(u"NONE", Qt::CaseInsensitive) != 0)
        FSnap.RigModel = model + QStringLiteral(" (Standby)");
    RepaintCards();
    NotifySnapshotChanged();
}

void TRigControlController::HandleSlotChanged()
{
    if (FUpdatingControls)
        return;
    Guarded("slot change", [&] {
        const TCorrixSlot slot = GetSelectedSlot();
        LoadSlotConfigIntoControls(slot);
        if (FAppStorage)
            FAppStorage->SaveSetting(QStringLiteral("corrix_slot"), CorrixSlotToKey(slot));
        const TCorrixSlotConfig config = BuildSlotConfigFromControls();
        FSnap.Slot = slot;
        FSnap.EndpointSummary = config.FramingSummary();
        ApplyConfiguration(config, config.RigType);
    });
}

void TRigControlController::HandleModelChanged()
{
    if (FUpdatingControls)
        return;
    Guarded("model change", [&] {
        const QString model = FCtrl.CmbModel ? FCtrl.CmbModel->currentText().trimmed() : QString();
        if (!model.isEmpty() && FCtrl.CmbBaud) {
            const std::int32_t baud = DefaultBaudRateForModel(model);
            Updating([&] {
                for (int i = 0; i < FCtrl.CmbBaud->count(); ++i)
                    if (Model::Numbers::ParseInt64(FCtrl.CmbBaud->itemText(i)).value_or(-1) == baud) {
                        FCtrl.CmbBaud->setCurrentIndex(i);
                        break;
                    }
            });
        }
        SaveRigSettings();
        const TCorrixSlotConfig config = BuildSlotConfigFromControls();
        FSnap.EndpointSummary = config.FramingSummary();
        ApplyConfiguration(config, model);
    });
}

void TRigControlController::HandleSerialParamChanged()
{
    if (FUpdatingControls)
        return;
    Guarded("port change", [&] {
        if (!FCtrl.CmbPort || SelectedPortItem().trimmed() != KCustomTcpItem) {
            ApplySerialParamsFromControls();
            return;
        }
        QString proposal = KExampleEndpoint;
        if (const QString stored = LoadSetting(QStringLiteral("corrix_custom_tcp"), QString()).trimmed();
            !stored.isEmpty())
            proposal = stored;

        QInputDialog dialog(FCtrl.CmbPort->window());
        dialog.setObjectName(QStringLiteral("dlgCustomTcp"));
        dialog.setWindowTitle(QStringLiteral("Corrix Network CAT (TCP/IP)"));
        dialog.setLabelText(QStringLiteral("Enter transceiver TCP CAT endpoint (e.g. ") + KExampleEndpoint +
                            QStringLiteral("):"));
        dialog.setTextValue(proposal);
        dialog.setInputMode(QInputDialog::TextInput);
        const bool ok = dialog.exec() == QDialog::Accepted;
        const QString endpoint = ok ? NormalizeTcpEndpoint(dialog.textValue()) : QString();
        bool accepted = false;
        if (!endpoint.isEmpty()) {
            if (Service::RigControl::TRigControlService::IsNetworkEndpoint(endpoint)) {
                if (FAppStorage)
                    FAppStorage->SaveSetting(QStringLiteral("corrix_custom_tcp"), endpoint);
                Updating([&] {
                    EnsurePortListed(endpoint);
                    SelectPortText(endpoint);
                });
                accepted = true;
                ApplySerialParamsFromControls();
            } else {
                QMessageBox box(QMessageBox::Warning, QStringLiteral("Corrix Network CAT (TCP/IP)"),
                                QStringLiteral("Invalid TCP endpoint. Use host:port or tcp://host:port (for example ") +
                                    KExampleEndpoint + QStringLiteral(")."),
                                QMessageBox::Ok, FCtrl.CmbPort->window());
                box.setObjectName(QStringLiteral("msgInvalidTcp"));
                box.exec();
            }
        }
        if (!accepted)
            Updating([&] {
                FCtrl.CmbPort->setCurrentIndex(0);
                SelectPortText(FLastValidPortText);
            });
        if (!FLastValidPortText.isEmpty())
            Updating([&] { SelectPortText(FLastValidPortText); });
    });
}

void TRigControlController::SetupPortEntry()
{
    if (!FCtrl.CmbPort)
        return;
    // Bridges and remote-rig programs make devices the scan does not list (a
    // pseudo-terminal): the operator types the path, which becomes the slot's port.
    FCtrl.CmbPort->setEditable(true);
    FCtrl.CmbPort->setInsertPolicy(QComboBox::NoInsert);
    FCtrl.CmbPort->setCompleter(nullptr);
    connect(FCtrl.CmbPort->lineEdit(), &QLineEdit::editingFinished, this, [this] { HandlePortTyped(); });
    // A path the program puts in shows from its start: its end alone hides which device it is.
    connect(FCtrl.CmbPort, &QComboBox::currentIndexChanged, this, [this] {
        if (QLineEdit* edit = FCtrl.CmbPort->lineEdit())
            edit->setCursorPosition(0);
    });
}

void TRigControlController::HandlePortTyped()
{
    // A message box takes the focus, which ends the editing once more.
    if (FUpdatingControls || !FCtrl.CmbPort || FPortTyping)
        return;
    FPortTyping = true;
    const struct TReset
    {
        bool& Flag;
        ~TReset() { Flag = false; }
    } reset{FPortTyping};
    Guarded("port entry", [&] {
        QComboBox* combo = FCtrl.CmbPort;
        const QString selected = combo->itemText(combo->currentIndex());
        const QString typed = combo->lineEdit()->text().trimmed();
        const auto showSelected = [&] {
            combo->lineEdit()->setText(selected);
            combo->lineEdit()->setCursorPosition(0);
        };
        if (typed == selected)
            return;
        for (int i = 0; i < combo->count(); ++i)
            if (combo->itemText(i).compare(typed, Qt::CaseInsensitive) == 0) {
                combo->setCurrentIndex(i);
                combo->lineEdit()->setText(combo->itemText(i));
                combo->lineEdit()->setCursorPosition(0);
                return;
            }
        const TTypedPort port = ClassifyTypedPort(typed);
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
        Updating([&] {
            EnsurePortListed(port.Text);
            SelectPortText(port.Text);
        });
        ApplySerialParamsFromControls();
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

void TRigControlController::ApplySerialParamsFromControls()
{
    if (FCtrl.CmbPort && SelectedPortItem().trimmed() != KCustomTcpItem)
        FLastValidPortText = SelectedPortItem().trimmed();
    SaveRigSettings();
    const TCorrixSlotConfig config = BuildSlotConfigFromControls();
    FSnap.EndpointSummary = config.FramingSummary();
    ApplyConfiguration(config, QString());
}

void TRigControlController::HandleScanPortsClick()
{
    Guarded("port scan", [&] { RescanComPorts(); });
}

void TRigControlController::RescanComPorts()
{
    RefreshPortCombo();
    FSnap.DetectedComPorts = FService->GetAvailableComPorts().join(QStringLiteral(", "));
    FSnap.EndpointSummary = BuildSlotConfigFromControls().FramingSummary();
    RepaintCards();
    NotifySnapshotChanged();
}

void TRigControlController::HandlePollRateChanged()
{
    if (FUpdatingControls)
        return;
    Guarded("poll rate change", [&] {
        FService->SetPollIntervalMs(GetSelectedPollMs());
        SaveRigSettings();
    });
}

void TRigControlController::HandleExtMetersChanged()
{
    if (FUpdatingControls || !FCtrl.ChkExtMeters)
        return;
    Guarded("extended CAT switch", [&] {
        FSnap.ExtendedCatEnabled = FCtrl.ChkExtMeters->isChecked();
        FService->SetExtendedCatEnabled(FSnap.ExtendedCatEnabled);
        SaveRigSettings();
        NotifySnapshotChanged();
    });
}

void TRigControlController::HandleConnectClick()
{
    Guarded("connect", [&] {
        if (FService->IsConnectedOrConnecting()) {
            FTuning.RememberBandLastState(FSnap.GetActiveFreqHz(), FSnap.GetActiveMode(), FSnap.PassbandHz);
            SaveRigSettings();
            FService->Disconnect();
            if (FPanService)
                FPanService->Stop();
            return;
        }
        SaveRigSettings();
        FService->Connect(GetSelectedSlot(), BuildSlotConfigFromControls(), GetStationPowerWatts(),
                          ExtendedCatWanted());
    });
}

void TRigControlController::HandleSyncToLogClick()
{
    Guarded("sync to log", [&] {
        double khz = 0;
        QString band, mode, power;
        if (TryGetConnectedLogTelemetry(khz, band, mode, power) && OnSyncToLog)
            OnSyncToLog(khz, band, mode, power);
    });
}

void TRigControlController::ImportRigIniFile(const QString& ASourcePath, const QString& AOriginalFileName,
                                             std::function<void(bool, const QString&)> ADone)
{
    QPointer<TRigControlController> self(this);
    FService->ImportRigDefinitionFile(
        ASourcePath, AOriginalFileName,
        [self, ADone = std::move(ADone)](bool AOk, const QString& ARigName, const QString& AError) {
            if (!self)
                return;
            QString message = AError;
            self->Guarded("rig definition import", [&] {
                if (!AOk)
                    return;
                const QStringList models = self->FService->GetAvailableRigModels();
                self->Updating([&] { self->RefillModelCombo(ARigName); });
                self->HandleModelChanged();
                message = QStringLiteral("Imported Corrix definition \"%1\" (%2 radio models loaded).")
                              .arg(ARigName, Model::Numbers::FormatInt(std::max<qsizetype>(0, models.size() - 1)));
            });
            if (ADone)
                ADone(AOk, message);
        });
}

void TRigControlController::ReloadRigDefinitions(const QString& ASelectRigName)
{
    Guarded("rig definition reload", [&] {
        QString name = ASelectRigName.trimmed();
        if (name.isEmpty() && FCtrl.CmbModel)
            name = FCtrl.CmbModel->currentText();
        QPointer<TRigControlController> self(this);
        FService->SetRigsFolder(FService->GetRigsFolder(), [self, name] {
            if (self)
                self->Guarded("rig definition reload", [&] { self->Updating([&] { self->RefillModelCombo(name); }); });
        });
    });
}

QString TRigControlController::SendRawCatCommand(const QString& ACmd)
{
    QString refusal;
    Guarded("raw CAT command", [&] {
        if (!ACmd.trimmed().isEmpty())
            refusal = FService->SendRawCustomCat(ACmd);
    });
    return refusal;
}

} // namespace View::RigControl
