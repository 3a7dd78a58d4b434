// The panadapter card's controls: the receiver combo with its reconnect entry,
// scan, start and stop (by hand or following the rig's connection), the preset
// combos, the sensitivity slider, the adapter-settings strip and the card's
// compact and expanded sizes.
#include "View.RigControl.Panadapter.h"

#include "View.RigControl.Internal.h"

#include "Model.Numbers.h"
#include "Model.PanColors.h"
#include "Theme.Manager.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace View::RigControl {

using Model::Numbers::ClampLo;
using Model::Numbers::FormatFixed;
using Model::Numbers::FormatInt;
using Model::PanColors::PanColorSchemeColors;
using Model::PanColors::TPanColorScheme;
using Model::Sdr::TSdrAdapterConfig;
using Model::Sdr::TSdrDeviceEntry;
using Model::Sdr::TSdrDriverCapabilities;

namespace {

// RefreshSdrDeviceCombo appends this to the saved name to form the reconnect entry, and strips it
// again when it matches the old selection by name, so both uses must share the one text.
const QString KReconnectSuffix = QStringLiteral(" (Reconnect Ready)");
// Stored as the saved serial for a simulator in place of the entry's own serial. Later lookups
// compare against it with case and outer blanks ignored.
const QString KSimSerial = QStringLiteral("SIM://RF-BAND");
// This text doubles as state: UpdatePanadapterFollowState compares the status label with it to
// tell whether the follow notice is still showing.
const QString KFollowsRig = QStringLiteral("Disconnected (Follows Rig)");
const QString KDisconnected = QStringLiteral("Disconnected");

// Raises a flag for a scope and puts back what it was, also when the work raises.
class TFlagScope
{
public:
    // Scopes can nest on one flag. The inner one finds it already true and puts back true, so the
    // outer scope stays in force until its own end; RefreshSdrDeviceCombo is called this way from
    // inside other scopes.
    explicit TFlagScope(bool& AFlag) : FFlag(AFlag), FOld(AFlag) { FFlag = true; }
    ~TFlagScope() { FFlag = FOld; }
    TFlagScope(const TFlagScope&) = delete;
    TFlagScope& operator=(const TFlagScope&) = delete;

private:
    bool& FFlag;
    bool FOld;
};

// Six decimals of a megahertz keep single hertz: 125000000 gives "125.000000" and 7074001 gives
// "7.074001".
QString FreqText(std::int64_t AHz)
{
    return FormatFixed(double(AHz) / 1000000.0, 6);
}

} // namespace

// Mouse, wheel and Enter on the card's own widgets.
class TPanControlFilter : public QObject
{
public:
    // The card owns this filter through FControlFilter, so the plain reference back to the card
    // stays valid for the filter's life.
    explicit TPanControlFilter(TRigTabPanadapter& ACard) : FCard(ACard) {}
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override { return FCard.PanEventFilter(AWatched, AEvent); }

private:
    TRigTabPanadapter& FCard;
};

// ---------------------------------------------------------------- helpers

static bool IsUpdating(const TRigTabPanadapterLinks& ALinks, bool AOwn)
{
    // A linked flag wins over the card's own. UpdatingFlag makes the same choice, and the two must
    // agree, or a scope would raise one flag while the handlers test the other.
    return ALinks.UpdatingControls ? *ALinks.UpdatingControls : AOwn;
}

// Returns a reference so that a TFlagScope can raise the flag in place. While it is up, guarded
// handlers drop signals caused by code filling the controls.
bool& TRigTabPanadapter::UpdatingFlag()
{
    return FLinks.UpdatingControls ? *FLinks.UpdatingControls : FOwnUpdating;
}

void TRigTabPanadapter::SaveSettings()
{
    if (FLinks.SaveSettings)
        FLinks.SaveSettings();
}

void TRigTabPanadapter::RepaintCanvas()
{
    if (FLinks.Canvas)
        FLinks.Canvas->update();
}

void TRigTabPanadapter::RepaintSens()
{
    if (FLinks.Sens)
        FLinks.Sens->update();
}

void TRigTabPanadapter::SetStartEnabled(bool AEnabled)
{
    if (FLinks.Start && FLinks.Start->isEnabled() != AEnabled)
        FLinks.Start->setEnabled(AEnabled);
}

void TRigTabPanadapter::ApplyCanvasFill()
{
    if (!FLinks.Canvas)
        return;
    // A plain QWidget does not paint a style sheet background unless this attribute is set.
    FLinks.Canvas->setAttribute(Qt::WA_StyledBackground, true);
    // The selector names the canvas, so its child widgets do not take on the fill. The mask drops
    // the alpha byte and the padding keeps six digits: 0xFF0A0B0C becomes "0a0b0c", where an
    // unpadded "a0b0c" would not be a valid colour.
    FLinks.Canvas->setStyleSheet(QStringLiteral("#%1 { background: #%2; }")
                                     .arg(FLinks.Canvas->objectName())
                                     .arg(PanColorSchemeColors(PanColorScheme()).CardFill & 0xFFFFFFu, 6, 16,
                                          QLatin1Char('0')));
}

// Serial, name and the hardware flag are set together, because later lookups read them as one
// identity. Callers rebuild the combo afterwards where a reconnect entry may have become outdated.
void TRigTabPanadapter::RememberDeviceEntry(const TSdrDeviceEntry& AEntry)
{
    if (AEntry.IsSimulator) {
        FSavedSdrDeviceSerial = KSimSerial;
        FSavedSdrDeviceName = AEntry.DisplayName;
        FSavedSdrWasHardware = false;
    } else {
        FSavedSdrDeviceSerial = AEntry.SerialNo;
        FSavedSdrDeviceName = AEntry.DisplayName;
        FSavedSdrWasHardware = true;
    }
}

// ---------------------------------------------------------------- binding

void TRigTabPanadapter::BindControls(QObject* AContext)
{
    // This has to exist before the installEventFilter calls below, which take its raw pointer.
    FControlFilter = std::make_unique<TPanControlFilter>(*this);
    // A handler that raises is logged; the event loop goes on.
    using THandler = void (TRigTabPanadapter::*)();
    // Common entry for the signal handlers. A guarded handler is skipped while code is filling the
    // controls, which keeps a refresh from being taken for a choice by the user and saved or sent
    // to the device.
    const auto run = [this](THandler AHandler, bool AGuarded) {
        if (AGuarded && IsUpdating(FLinks, FOwnUpdating))
            return;
        Platform::RunContained(lcRigTab, "panadapter control", [&] { (this->*AHandler)(); });
    };
    // The connected lambda copies run and the handler pointer, since it outlives this function.
    // AContext bounds the connection's life, and run holds a bare this, so the card must live at
    // least as long as AContext.
    const auto onCombo = [&](QComboBox* ACombo, THandler AHandler) {
        if (ACombo)
            QObject::connect(ACombo, &QComboBox::currentIndexChanged, AContext,
                             [run, AHandler] { run(AHandler, true); });
    };
    // QCheckBox::clicked follows a user's action and not setChecked, unlike a combo's
    // currentIndexChanged, which also fires when code moves the index.
    const auto onCheck = [&](QCheckBox* ABox, THandler AHandler) {
        if (ABox)
            QObject::connect(ABox, &QCheckBox::clicked, AContext, [run, AHandler] { run(AHandler, true); });
    };
    const auto onButton = [&](QPushButton* AButton, THandler AHandler, bool AGuarded) {
        if (AButton)
            QObject::connect(AButton, &QPushButton::clicked, AContext,
                             [run, AHandler, AGuarded] { run(AHandler, AGuarded); });
    };
    onCombo(FLinks.Device, &TRigTabPanadapter::HandlePanDeviceChanged);
    onCombo(FLinks.Span, &TRigTabPanadapter::HandlePanSpanChanged);
    onCombo(FLinks.Antenna, &TRigTabPanadapter::HandlePanAntChanged);
    onCombo(FLinks.Gain, &TRigTabPanadapter::HandlePanGainChanged);
    onCombo(FLinks.Reference, &TRigTabPanadapter::HandlePanRefChanged);
    onCombo(FLinks.Palette, &TRigTabPanadapter::HandlePanPaletteChanged);
    onCombo(FLinks.FreqMode, &TRigTabPanadapter::HandlePanFreqModeChanged);
    onCheck(FLinks.Track, &TRigTabPanadapter::HandlePanTrackChanged);
    onCheck(FLinks.Peaks, &TRigTabPanadapter::HandlePanPeaksChanged);
    onCheck(FLinks.SwapIq, &TRigTabPanadapter::HandlePanApplyAdapterCfg);
    onCheck(FLinks.BiasTee, &TRigTabPanadapter::HandlePanApplyAdapterCfg);
    onCheck(FLinks.ProbeHl2, &TRigTabPanadapter::HandlePanProbeOptionChanged);
    onCheck(FLinks.ProbeSoapy, &TRigTabPanadapter::HandlePanProbeOptionChanged);
    onButton(FLinks.Scan, &TRigTabPanadapter::HandlePanScanClick, false);
    onButton(FLinks.Start, &TRigTabPanadapter::HandlePanStartClick, false);
    onButton(FLinks.Cfg, &TRigTabPanadapter::HandlePanCfgToggleClick, false);
    onButton(FLinks.Expand, &TRigTabPanadapter::HandlePanExpandClick, false);
    // Applying reads the strip's fields back into the config, so unlike the other buttons it is
    // held off while those fields are being filled.
    onButton(FLinks.ApplyCfg, &TRigTabPanadapter::HandlePanApplyAdapterCfg, true);
    // These fields take effect on Enter, through PanEventFilter. Typing or leaving the field
    // applies nothing by itself.
    for (QLineEdit* edit : {FLinks.FreqMHz, FLinks.Ppm, FLinks.NetHost})
        if (edit)
            edit->installEventFilter(FControlFilter.get());
    if (FLinks.Sens) {
        FLinks.Sens->installEventFilter(FControlFilter.get());
        // Moves now arrive without a button held as well; HandlePanSensMouseMove ignores those.
        FLinks.Sens->setMouseTracking(true);
    }
}

// The result tells Qt whether to swallow the event. It starts as false and is set inside the
// contained call, so if a slider handler raises, the event still goes on to the widget.
bool TRigTabPanadapter::PanEventFilter(QObject* AWatched, QEvent* AEvent)
{
    bool handled = false;
    Platform::RunContained(lcRigTab, "panadapter control", [&] {
        if (AWatched == FLinks.Sens) {
            switch (AEvent->type()) {
            case QEvent::MouseButtonPress: {
                auto* e = static_cast<QMouseEvent*>(AEvent);
                HandlePanSensMouseDown(e->button(), e->position().x());
                handled = true;
                break;
            }
            case QEvent::MouseMove: {
                auto* e = static_cast<QMouseEvent*>(AEvent);
                // Moves are left unhandled, so the widget still sees them for its own purposes,
                // whether or not a drag is on.
                HandlePanSensMouseMove(e->buttons(), e->position().x());
                break;
            }
            case QEvent::MouseButtonRelease: {
                auto* e = static_cast<QMouseEvent*>(AEvent);
                HandlePanSensMouseUp(e->position().x());
                handled = true;
                break;
            }
            case QEvent::Wheel: {
                auto* e = static_cast<QWheelEvent*>(AEvent);
                // The handler decides: a wheel event without vertical movement is passed on rather
                // than swallowed.
                handled = HandlePanSensMouseWheel(e->modifiers().testFlag(Qt::ShiftModifier), e->angleDelta().y());
                break;
            }
            default:
                break;
            }
            return;
        }
        if (AEvent->type() != QEvent::KeyPress)
            return;
        // Qt reports the main key as Key_Return and the keypad's as Key_Enter.
        const int key = static_cast<QKeyEvent*>(AEvent)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter)
            return;
        // Set before the updating test and the handler, so Enter is swallowed even when applying
        // is skipped or raises.
        handled = true;
        if (!IsUpdating(FLinks, FOwnUpdating))
            HandlePanApplyAdapterCfg();
    });
    return handled;
}

// ---------------------------------------------------------------- combos and devices

void TRigTabPanadapter::FillPanCombos()
{
    // Covers the whole fill, including the nested device refresh, so the many index changes do not
    // reach the preset handlers.
    const TFlagScope updating(UpdatingFlag());
    RefreshSdrDeviceCombo();
    // Refills a combo and selects its first row without emitting signals. The row number itself is
    // the preset value that the handlers pass on, so the order of the items is part of their
    // meaning.
    const auto fill = [](QComboBox* ACombo, const QStringList& AItems) {
        if (!ACombo)
            return;
        const QSignalBlocker block(ACombo);
        ACombo->clear();
        ACombo->addItems(AItems);
        ACombo->setCurrentIndex(0);
    };
    QStringList spans, ants, gains, schemes;
    // Seven spans, five gains and seven colour schemes match the clamps in their handlers (0 to 6,
    // 0 to 4, 0 to 6). A longer list here would need the clamp widened too, or its last rows would
    // act as the old last one.
    for (int i = 0; i < 7; ++i)
        spans << Model::Sdr::SdrSpanPresetName(i);
    for (int i = 0; i < 3; ++i)
        ants << Model::Sdr::SdrAntennaChoiceName(i);
    for (int i = 0; i < 5; ++i)
        gains << Model::Sdr::SdrGainPresetName(i);
    for (int i = 0; i < 7; ++i)
        schemes << Model::PanColors::PanColorSchemeName(TPanColorScheme(i));
    fill(FLinks.Span, spans);
    fill(FLinks.Antenna, ants);
    fill(FLinks.Gain, gains);
    fill(FLinks.Reference, {QStringLiteral("Auto Ref"), QStringLiteral("Ref -20 dB"), QStringLiteral("Ref -35 dB"),
                            QStringLiteral("Ref -50 dB"), QStringLiteral("Ref -65 dB")});
    fill(FLinks.Palette, schemes);
    // HandlePanApplyAdapterCfg casts the row number straight to TSdrFreqTranslationMode, so these
    // rows must keep the order of that enum's values.
    fill(FLinks.FreqMode, {QStringLiteral("Direct RF (0 Hz)"), QStringLiteral("Ham It Up (+125 MHz)"),
                           QStringLiteral("SpyVerter (+120 MHz)"), QStringLiteral("Custom Offset (MHz)"),
                           QStringLiteral("Fixed Rig IF Tap")});
}

// Looks for the serial through the whole list first and falls back to the name, so a match by
// serial on a later entry beats a match by name on an earlier one. Simulators are passed over, the
// first of several equal entries wins, and -1 means not found.
int TRigTabPanadapter::FindSdrDeviceIndex(const std::vector<TSdrDeviceEntry>& ADevices, const QString& ASerial,
                                          const QString& AName)
{
    const QString serial = ASerial.trimmed();
    const QString name = AName.trimmed();
    const auto find = [&](const QString& AWant, QString TSdrDeviceEntry::*AField) {
        for (std::size_t i = 0; i < ADevices.size(); ++i)
            if (!ADevices[i].IsSimulator &&
                (ADevices[i].*AField).trimmed().compare(AWant, Qt::CaseInsensitive) == 0)
                return int(i);
        return -1;
    };
    // A blank serial is not searched for; otherwise it would match the first device that reports
    // no serial.
    if (!serial.isEmpty())
        if (const int i = find(serial, &TSdrDeviceEntry::SerialNo); i >= 0)
            return i;
    if (!name.isEmpty())
        return find(name, &TSdrDeviceEntry::DisplayName);
    return -1;
}

// Rebuilds the list from the service and picks a row. When the saved hardware is absent, row 0 is
// the reconnect entry and the devices move down by one. Other methods detect that shift by
// comparing the row count with the device count, so this must run after a scan before they map
// rows to devices.
void TRigTabPanadapter::RefreshSdrDeviceCombo()
{
    if (!FLinks.Device || !FPanService)
        return;
    const TFlagScope updating(UpdatingFlag());
    // Taken before the list is cleared below, so that the selection can be found again by name.
    const QString remembered = FLinks.Device->currentText().trimmed();
    QString bare = remembered;
    if (bare.endsWith(KReconnectSuffix, Qt::CaseInsensitive))
        bare.chop(KReconnectSuffix.size());
    const std::vector<TSdrDeviceEntry> devices = FPanService->GetDevices();
    const int found = FindSdrDeviceIndex(devices, FSavedSdrDeviceSerial, FSavedSdrDeviceName);
    // Offered just when hardware was saved, it is not in the list, and there is a name to show for
    // it.
    const bool reconnect = FSavedSdrWasHardware && found < 0 && !FSavedSdrDeviceName.trimmed().isEmpty();
    const int p = reconnect ? 1 : 0;

    // Order of preference: the reconnect entry, the saved hardware, the simulator if that was
    // saved, then the entry with the same name as the old selection. Failing these, the first row
    // is taken.
    int choose = 0;
    if (reconnect) {
        choose = 0;
    } else if (FSavedSdrWasHardware && found >= 0) {
        choose = found;
    } else if (FSavedSdrDeviceSerial.trimmed().compare(KSimSerial, Qt::CaseInsensitive) == 0) {
        const auto it = std::find_if(devices.begin(), devices.end(), [](const auto& AD) { return AD.IsSimulator; });
        choose = it != devices.end() ? int(it - devices.begin()) : 0;
    } else if (!remembered.isEmpty()) {
        for (std::size_t i = 0; i < devices.size(); ++i) {
            const QString& t = devices[i].DisplayName;
            // Both forms are tried: the text as it stood, and the text without the reconnect
            // suffix, so a device that was shown as awaited matches its ordinary name.
            if (t.compare(remembered, Qt::CaseInsensitive) == 0 || t.compare(bare, Qt::CaseInsensitive) == 0) {
                choose = int(i);
                break;
            }
        }
    }
    {
        // Clearing and adding rows would emit index changes. The updating flag holds off this
        // card's own handlers; the blocker also silences other listeners.
        const QSignalBlocker block(FLinks.Device);
        FLinks.Device->clear();
        if (reconnect)
            FLinks.Device->addItem(FSavedSdrDeviceName.trimmed() + KReconnectSuffix);
        for (const TSdrDeviceEntry& d : devices)
            FLinks.Device->addItem(d.DisplayName);
        if (FLinks.Device->count() > 0)
            FLinks.Device->setCurrentIndex(ClampLo(reconnect ? 0 : choose + p, 0, FLinks.Device->count() - 1));
        FitDeviceListWidth();
    }
    // Called by hand because the blocked signals did not report the new selection. The flag is
    // still up, so filling the strip applies nothing.
    SyncPanAdapterControlsForSelectedDevice();
}

void TRigTabPanadapter::FitDeviceListWidth()
{
    // The combo is narrow on the card's tool strip; its list opens wide enough to
    // show every name whole, the reconnect entry's suffix too.
    QAbstractItemView* list = FLinks.Device->view();
    if (!list)
        return;
    // Measured with the list's own font, which is the one the names are drawn in there.
    const QFontMetrics metrics(list->font());
    int widest = 0;
    for (int i = 0; i < FLinks.Device->count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(FLinks.Device->itemText(i)));
    list->setMinimumWidth(widest + 32);
}

// Maps the selected row to a device index, or -1 for no service, no devices, no selection or the
// reconnect entry. With two devices and three rows, row 0 gives -1, row 1 gives 0 and row 2 gives
// 1.
int TRigTabPanadapter::ResolveSelectedPanDeviceIndex() const
{
    if (!FPanService || !FLinks.Device)
        return -1;
    const int count = int(FPanService->GetDevices().size());
    if (count == 0)
        return -1;
    const int p = FLinks.Device->count() > count ? 1 : 0;
    const int item = FLinks.Device->currentIndex();
    if (item < 0 || (p == 1 && item == 0))
        return -1;
    return ClampLo(item - p, 0, count - 1);
}

// Falls back to plain "SDR" when space is short or no device is selected. The index is checked
// again below because the device list is fetched a second time.
QString TRigTabPanadapter::GetActivePanTitleBadge(bool ACompact) const
{
    const int idx = ResolveSelectedPanDeviceIndex();
    if (ACompact || idx < 0)
        return QStringLiteral("SDR");
    const std::vector<TSdrDeviceEntry> devices = FPanService->GetDevices();
    if (idx >= int(devices.size()))
        return QStringLiteral("SDR");
    switch (devices[std::size_t(idx)].Backend) {
    case Model::Sdr::sbkSdrPlay:
        return QStringLiteral("SDRPLAY");
    case Model::Sdr::sbkRtlSdr:
        return QStringLiteral("RTL-SDR");
    case Model::Sdr::sbkAirspyHf:
    case Model::Sdr::sbkAirspy:
        return QStringLiteral("AIRSPY");
    case Model::Sdr::sbkHackRf:
        return QStringLiteral("HACKRF");
    case Model::Sdr::sbkRx888:
        return QStringLiteral("RX-888");
    case Model::Sdr::sbkRtlTcp:
        return QStringLiteral("RTL-TCP");
    case Model::Sdr::sbkSpyServer:
        return QStringLiteral("SPYSERVER");
    case Model::Sdr::sbkHermesLite2:
        return QStringLiteral("HL2 SDR");
    case Model::Sdr::sbkSoapySdr:
        return QStringLiteral("SOAPYSDR");
    default:
        return QStringLiteral("SDR SIM");
    }
}

// ---------------------------------------------------------------- start and stop

void TRigTabPanadapter::StartPanadapterForRig()
{
    // Starts without a click, on the saved device where possible. It goes through a fixed order:
    // rescan if the saved hardware is missing, choose a device, remember it, rebuild the combo,
    // then start and save.
    if (!FPanService)
        return;
    SetStartEnabled(true);
    // Without a link to the rig the service is given a frequency of 0 and false.
    const auto rig = FLinks.RigState ? FLinks.RigState() : std::pair<std::int64_t, bool>{0, false};
    // A running receiver is not restarted; it just gets the current rig state and the button text
    // is put right.
    if (FPanService->IsRunning()) {
        FPanService->NotifyRigState(rig.first, rig.second);
        SetTextIfDiffers(FLinks.Start, QStringLiteral("Stop SDR"));
        return;
    }
    {
        const TFlagScope updating(UpdatingFlag());
        // The scan is made just when the saved hardware is missing from the known list. Its status
        // text is dropped, as the outcome of the start is what gets shown.
        if (FSavedSdrWasHardware &&
            FindSdrDeviceIndex(FPanService->GetDevices(), FSavedSdrDeviceSerial, FSavedSdrDeviceName) < 0) {
            QString dropped;
            FPanService->ScanDevices(dropped);
        }
        RefreshSdrDeviceCombo();
    }
    const std::vector<TSdrDeviceEntry> devices = FPanService->GetDevices();
    int chosen = -1;
    if (FSavedSdrWasHardware) {
        chosen = FindSdrDeviceIndex(devices, FSavedSdrDeviceSerial, FSavedSdrDeviceName);
        // Another real receiver at the head of the list may stand in for the missing one. A
        // simulator may not: with a simulator in front, chosen stays -1 and the not-found status
        // is shown.
        if (chosen < 0 && !devices.empty() && !devices.front().IsSimulator)
            chosen = 0;
    } else {
        if (FSavedSdrDeviceSerial.trimmed().compare(KSimSerial, Qt::CaseInsensitive) == 0) {
            const auto it = std::find_if(devices.begin(), devices.end(), [](const auto& AD) { return AD.IsSimulator; });
            if (it != devices.end())
                chosen = int(it - devices.begin());
        } else if (FLinks.Device) {
            // Same row shift as in ResolveSelectedPanDeviceIndex. The reconnect row gives 0 - 1 =
            // -1, which fails the range check and leaves the choice to the fallback below.
            const int p = FLinks.Device->count() > int(devices.size()) ? 1 : 0;
            const int i = FLinks.Device->currentIndex() - p;
            if (i >= 0 && i < int(devices.size()))
                chosen = i;
        }
        if (chosen < 0 && !devices.empty())
            chosen = 0;
    }
    if (chosen >= 0) {
        // Remembered before the refresh, so the combo finds this device as the saved one and
        // selects it, with no reconnect entry for the old one.
        RememberDeviceEntry(devices[std::size_t(chosen)]);
        {
            const TFlagScope updating(UpdatingFlag());
            RefreshSdrDeviceCombo();
        }
        // Rows from an earlier run are dropped, and the service learns the rig's state before it
        // starts.
        ClearPanWaterfall();
        FPanService->NotifyRigState(rig.first, rig.second);
        QString status;
        FPanService->Start(chosen, status);
        SaveSettings();
        // Read back from the service instead of assumed, so a start that fails leaves the button
        // offering another try; the status then carries the text that Start supplied.
        SetTextIfDiffers(FLinks.Start, FPanService->IsRunning() ? QStringLiteral("Stop SDR") : QStringLiteral("Start SDR"));
        SetTextIfDiffers(FLinks.Status, status);
    } else {
        SetTextIfDiffers(FLinks.Start, QStringLiteral("Start SDR"));
        SetTextIfDiffers(FLinks.Status, QStringLiteral("RSP USB Not Found"));
    }
    RepaintSens();
    RepaintCanvas();
}

void TRigTabPanadapter::StopPanadapterForRig()
{
    // Taken before Stop, because the status rule below needs to know whether something was in fact
    // running.
    const bool running = FPanService && FPanService->IsRunning();
    if (running)
        FPanService->Stop();
    SetTextIfDiffers(FLinks.Start, QStringLiteral("Start SDR"));
    // While the card follows the rig, a stopped receiver is started by the connection, so the
    // button is disabled until UpdatePanadapterFollowState sees the rig again.
    SetStartEnabled(!FSdrFollowsRigConnection);
    // If nothing was running and the card does not follow the rig, the status keeps its last text,
    // such as the message of a failed start.
    if (FLinks.Status && (running || FSdrFollowsRigConnection))
        SetTextIfDiffers(FLinks.Status, FSdrFollowsRigConnection ? KFollowsRig : KDisconnected);
    RepaintCanvas();
}

// Brings the receiver into line with the follow setting and the rig's connection: following and
// connected starts it, following and disconnected stops it. When not following, a running or
// stopped receiver is left as it is.
void TRigTabPanadapter::UpdatePanadapterFollowState()
{
    const bool connected = FLinks.IsRigConnected && FLinks.IsRigConnected();
    if (FSdrFollowsRigConnection && connected) {
        SetStartEnabled(true);
        if (FPanService && !FPanService->IsRunning())
            StartPanadapterForRig();
    } else if (FSdrFollowsRigConnection) {
        StopPanadapterForRig();
    } else {
        SetStartEnabled(true);
        // Replaces just the follow notice, which no longer holds. A different status text, or that
        // of a running receiver, is kept.
        if (FLinks.Status && !(FPanService && FPanService->IsRunning()) && FLinks.Status->text().trimmed() == KFollowsRig)
            FLinks.Status->setText(KDisconnected);
    }
}

void TRigTabPanadapter::SetSdrFollowsRigConnection(bool AFollows)
{
    // An unchanged setting returns at once, so repeating it neither starts nor stops the receiver.
    if (FSdrFollowsRigConnection == AFollows)
        return;
    FSdrFollowsRigConnection = AFollows;
    UpdatePanadapterFollowState();
}

// ---------------------------------------------------------------- device handlers

void TRigTabPanadapter::HandlePanDeviceChanged()
{
    // Acts on a user's choice; changes made by a refresh are held off by the updating flag.
    if (!FPanService || !FLinks.Device)
        return;
    const std::vector<TSdrDeviceEntry> devices = FPanService->GetDevices();
    const int p = FLinks.Device->count() > int(devices.size()) ? 1 : 0;
    const int item = FLinks.Device->currentIndex();
    // The reconnect row maps to -1. Then the saved identity is left alone and a running receiver
    // carries on, since there is no device to switch to.
    const int index = (p == 1 && item == 0) || item < 0 ? -1 : item - p;
    SyncPanAdapterControlsForSelectedDevice();
    if (index >= 0 && index < int(devices.size()))
        RememberDeviceEntry(devices[std::size_t(index)]);
    SaveSettings();
    // A running receiver moves to the new device at once. A stopped one is just remembered and
    // waits for a start.
    if (FPanService->IsRunning() && index >= 0) {
        ClearPanWaterfall();
        QString status;
        FPanService->Start(index, status);
        SetTextIfDiffers(FLinks.Status, status);
    }
}

// Rescans, rebuilds the combo and, if the card is waiting on a connected rig, goes straight on to
// start.
void TRigTabPanadapter::HandlePanScanClick()
{
    if (!FPanService)
        return;
    QString status;
    {
        const TFlagScope updating(UpdatingFlag());
        const std::vector<TSdrDeviceEntry> devices = FPanService->ScanDevices(status);
        // A scan adopts a real device just when no serial has been saved. A saved serial is kept
        // even if its device is absent, so that the reconnect entry can go on waiting for it.
        if (FSavedSdrDeviceSerial.trimmed().isEmpty() && !devices.empty() && !devices.front().IsSimulator)
            RememberDeviceEntry(devices.front());
        RefreshSdrDeviceCombo();
    }
    SaveSettings();
    // StartPanadapterForRig writes its own status, so the scan's text is not shown on this path.
    if (FSdrFollowsRigConnection && FLinks.IsRigConnected && FLinks.IsRigConnected() && !FPanService->IsRunning()) {
        StartPanadapterForRig();
        return;
    }
    SetTextIfDiffers(FLinks.Status, status);
    RepaintCanvas();
}

void TRigTabPanadapter::HandlePanStartClick()
{
    if (!FPanService)
        return;
    const bool connected = FLinks.IsRigConnected && FLinks.IsRigConnected();
    // When following a disconnected rig a click cannot start the receiver; the follow state is
    // applied again, which restores the button and status. A running receiver can still be stopped
    // by hand.
    if (FSdrFollowsRigConnection && !connected && !FPanService->IsRunning()) {
        UpdatePanadapterFollowState();
        return;
    }
    if (FPanService->IsRunning()) {
        FPanService->Stop();
        SetTextIfDiffers(FLinks.Status, KDisconnected);
    } else {
        std::vector<TSdrDeviceEntry> devices = FPanService->GetDevices();
        // An empty combo reports -1, which is treated as the first row.
        int i = FLinks.Device ? std::max(0, FLinks.Device->currentIndex()) : 0;
        const int p = FLinks.Device && FLinks.Device->count() > int(devices.size()) ? 1 : 0;
        // The reconnect entry is selected, so there is no device index yet. The bus is scanned
        // again and the saved identity looked up in the fresh list.
        if (p == 1 && i == 0) {
            {
                const TFlagScope updating(UpdatingFlag());
                QString dropped;
                devices = FPanService->ScanDevices(dropped);
                RefreshSdrDeviceCombo();
            }
            i = FindSdrDeviceIndex(devices, FSavedSdrDeviceSerial, FSavedSdrDeviceName);
            // As in StartPanadapterForRig, a real device at the head of the list may stand in, but
            // a simulator does not.
            if (i < 0 && !devices.empty() && !devices.front().IsSimulator)
                i = 0;
            if (i < 0) {
                SetTextIfDiffers(FLinks.Status, QStringLiteral("SDR USB Not Found"));
                SetTextIfDiffers(FLinks.Start, QStringLiteral("Start SDR"));
                RepaintCanvas();
                return;
            }
        } else if (p == 1) {
            // Takes off the reconnect row: with two devices and three rows, row 2 is device 1.
            --i;
        }
        // With no devices the upper bound is held at 0 instead of -1, and the size check below
        // then keeps the empty list from being indexed.
        i = ClampLo(i, 0, std::max(int(devices.size()) - 1, 0));
        if (i < int(devices.size())) {
            RememberDeviceEntry(devices[std::size_t(i)]);
            // Another stick stood in for the one awaited: the combo shows the one
            // that runs, not a reconnect entry that no longer applies.
            if (FLinks.Device && FLinks.Device->count() > int(devices.size())) {
                const TFlagScope updating(UpdatingFlag());
                RefreshSdrDeviceCombo();
            }
        }
        ClearPanWaterfall();
        const auto rig = FLinks.RigState ? FLinks.RigState() : std::pair<std::int64_t, bool>{0, false};
        FPanService->NotifyRigState(rig.first, rig.second);
        QString status;
        FPanService->Start(i, status);
        SaveSettings();
        SetTextIfDiffers(FLinks.Status, status);
    }
    // Serves both the stop and the start path, and reads the real state, so a failed start shows
    // "Start SDR" again.
    SetTextIfDiffers(FLinks.Start, FPanService->IsRunning() ? QStringLiteral("Stop SDR") : QStringLiteral("Start SDR"));
    RepaintCanvas();
}

// ---------------------------------------------------------------- presets

void TRigTabPanadapter::HandlePanSpanChanged()
{
    if (!FPanService || !FLinks.Span)
        return;
    // The clamp turns -1, no selection, into the first preset.
    FPanSpan = ClampLo(FLinks.Span->currentIndex(), 0, 6);
    // The kept rows were taken at the old span and would not line up with the new frequency scale.
    ClearPanWaterfall();
    FPanService->SetSpanPreset(FPanSpan);
    SaveSettings();
    RepaintCanvas();
}

void TRigTabPanadapter::HandlePanAntChanged()
{
    if (!FPanService || !FLinks.Antenna)
        return;
    // There is no fixed upper bound here, because SyncPanAdapterControlsForSelectedDevice may
    // replace the three default rows with the device's own list of ports.
    FPanAnt = std::max(FLinks.Antenna->currentIndex(), 0);
    FPanService->SetPortOptionIndex(FPanAnt);
    SaveSettings();
}

void TRigTabPanadapter::HandlePanGainChanged()
{
    if (!FPanService || !FLinks.Gain)
        return;
    FPanGain = ClampLo(FLinks.Gain->currentIndex(), 0, 4);
    FPanService->SetGainPreset(FPanGain);
    SaveSettings();
}

void TRigTabPanadapter::HandlePanRefChanged()
{
    if (!FPanService || !FLinks.Reference)
        return;
    FPanRef = ClampLo(FLinks.Reference->currentIndex(), 0, 4);
    // The reference level affects display alone: the kept rows are rendered again with it and the
    // service is not told.
    RenderWaterfallFromRows();
    SaveSettings();
    RepaintCanvas();
}

void TRigTabPanadapter::HandlePanPaletteChanged()
{
    if (!FLinks.Palette)
        return;
    // The scheme is set first because ApplyCanvasFill reads the current scheme. No service is
    // needed, so colours can be changed with no receiver at all.
    SetPanColorScheme(ClampLo(FLinks.Palette->currentIndex(), 0, 6));
    ApplyCanvasFill();
    SaveSettings();
    RepaintSens();
    RepaintCanvas();
}

void TRigTabPanadapter::HandlePanTrackChanged()
{
    if (FPanService && FLinks.Track)
        FPanService->SetTrackRig(FLinks.Track->isChecked());
    SaveSettings();
}

void TRigTabPanadapter::HandlePanPeaksChanged()
{
    // The check box holds the setting itself; nothing is copied to a field or to the service here.
    SaveSettings();
    RepaintCanvas();
}

// ---------------------------------------------------------------- sensitivity

void TRigTabPanadapter::SetPanSensitivity(int APct, bool ASave)
{
    // Single point for the limits of 10 to 100 percent, which is why callers may pass values
    // beyond them. ASave is false during a drag, so the settings are not written on every mouse
    // move.
    SetPanSensitivityPct(ClampLo(APct, 10, 100));
    if (ASave)
        SaveSettings();
    RepaintSens();
    RepaintCanvas();
}

void TRigTabPanadapter::SetPanSensitivityFromX(double AX, bool ASave)
{
    const double w = FLinks.Sens ? FLinks.Sens->width() : 0;
    // Maps the width less 6 pixels at either end onto 10 to 100 percent. On a slider 112 wide, x =
    // 56 gives 50 / 100 = 0.5 and so 55 percent. The floor of 20 keeps the divisor positive on a
    // very narrow widget.
    const double frac = std::clamp((AX - 6) / std::max(20.0, w - 12), 0.0, 1.0);
    SetPanSensitivity(int(std::nearbyint(10 + 90 * frac)), ASave);
}

void TRigTabPanadapter::HandlePanSensMouseDown(Qt::MouseButton AButton, double AX)
{
    if (AButton == Qt::LeftButton) {
        // The press sets the value at once and opens the drag that later moves and the release
        // depend on.
        FPanSensDragging = true;
        SetPanSensitivityFromX(AX, true);
    } else if (AButton == Qt::RightButton) {
        // A right click puts the slider back to 60 percent.
        SetPanSensitivity(60, true);
    }
}

void TRigTabPanadapter::HandlePanSensMouseMove(Qt::MouseButtons AButtons, double AX)
{
    // The button is tested as well as the flag, so if a release was missed, moving the mouse with
    // no button held does not change the value.
    if (FPanSensDragging && AButtons.testFlag(Qt::LeftButton))
        SetPanSensitivityFromX(AX, false);
}

void TRigTabPanadapter::HandlePanSensMouseUp(double AX)
{
    // A release without a drag, such as that of a right click, must not move the value to the
    // pointer and undo the 60 percent just set.
    if (!FPanSensDragging)
        return;
    FPanSensDragging = false;
    // The moves were not saved, so the final value is written here.
    SetPanSensitivityFromX(AX, true);
}

bool TRigTabPanadapter::HandlePanSensMouseWheel(bool AShift, int AWheelDelta)
{
    if (AWheelDelta == 0)
        return false;
    // Just the direction counts, not the size of the turn: 5 percent a step, or 10 with Shift.
    // From 97 a step up gives 102, which SetPanSensitivity limits to 100.
    const int step = AShift ? 10 : 5;
    SetPanSensitivity(FPanSensitivityPct + (AWheelDelta > 0 ? step : -step), true);
    return true;
}

void TRigTabPanadapter::HandlePanSensDraw(QPainter& AGraphics, const QRectF& ARect)
{
    const bool dark = FLinks.IsDark && FLinks.IsDark();
    const QColor accent = QColor::fromRgba(PanColorSchemeColors(PanColorScheme()).Accent);
    AGraphics.save();
    AGraphics.setRenderHint(QPainter::Antialiasing, true);
    // Half a pixel inward centres the one-pixel outline on the pixel grid and keeps it inside the
    // widget.
    const QRectF r = ARect.adjusted(0.5, 0.5, -0.5, -0.5);
    AGraphics.setPen(QPen(QColor::fromRgba(dark ? 0xFF334155 : 0xFF94A3B8), 1));
    AGraphics.setBrush(QColor::fromRgba(dark ? 0xFF0F172A : 0xFFF8FAFC));
    AGraphics.drawRoundedRect(r, 5, 5);

    QFont font = Theme::Manager::UiFont(9.2);
    font.setBold(true);
    AGraphics.setFont(font);
    AGraphics.setPen(QColor::fromRgba(dark ? 0xFFF8FAFC : 0xFF0F172A));
    AGraphics.drawText(QRectF(r.left() + 4, r.top() + 1, r.width() - 8, 15), Qt::AlignCenter,
                       QStringLiteral("Sens %1%").arg(FPanSensitivityPct));

    const QRectF t(r.left() + 7, r.bottom() - 8.5, std::max(0.0, r.width() - 14), 5);
    AGraphics.setPen(Qt::NoPen);
    AGraphics.setBrush(QColor::fromRgba(dark ? 0xFF1E293B : 0xFFE2E8F0));
    AGraphics.drawRoundedRect(t, 2.5, 2.5);
    // The reverse of the mapping in SetPanSensitivityFromX: 55 percent gives 45 / 90 = 0.5, the
    // middle of the track.
    const double frac = std::clamp((FPanSensitivityPct - 10) / 90.0, 0.0, 1.0);
    AGraphics.setBrush(accent);
    // At 10 percent the fraction is 0; the minimum of 3 keeps a trace of the bar visible.
    AGraphics.drawRoundedRect(QRectF(t.left(), t.top(), std::max(3.0, t.width() * frac), t.height()), 2.5, 2.5);
    const double x = t.left() + t.width() * frac;
    AGraphics.setPen(QPen(accent, 1.3));
    AGraphics.setBrush(dark ? QColor(Qt::white) : QColor::fromRgba(0xFF0F172A));
    // The knob is 7 wide and centred on x, and stands 1.5 above and below the 5-high track.
    AGraphics.drawEllipse(QRectF(x - 3.5, t.top() - 1.5, 7, t.height() + 3));
    AGraphics.restore();
}

// ---------------------------------------------------------------- adapter strip

void TRigTabPanadapter::HandlePanCfgToggleClick()
{
    if (!FLinks.Strip)
        return;
    // isHidden reports the strip's own setting, whereas isVisible would also be false while a
    // parent is not shown.
    const bool show = FLinks.Strip->isHidden();
    FLinks.Strip->setVisible(show);
    if (FLinks.Card && !FPanExpanded) {
        const int h = FLinks.Card->height();
        // The card grows or shrinks by 36 for the strip: 160 becomes 196 and then 160 again. On
        // closing, 124 is the floor, so 150 gives 124 and not 114. An expanded card is left alone
        // because its height comes from its parent.
        FLinks.Card->resize(FLinks.Card->width(), show ? h + 36 : std::max(124, h - 36));
    }
    if (show)
        SyncPanAdapterControlsForSelectedDevice();
    if (FLinks.LayoutChanged)
        FLinks.LayoutChanged();
    RepaintCanvas();
}

// Fills the title and the strip from the selected device. It reads the selection through the
// combo's rows, so the combo has to match the service's device list by then.
void TRigTabPanadapter::SyncPanAdapterControlsForSelectedDevice()
{
    if (!FPanService)
        return;
    const int idx = ResolveSelectedPanDeviceIndex();
    TSdrDriverCapabilities caps;
    TSdrAdapterConfig cfg;
    const std::vector<TSdrDeviceEntry> devices = FPanService->GetDevices();
    if (idx >= 0 && idx < int(devices.size())) {
        caps = devices[std::size_t(idx)].Capabilities;
        cfg = FPanService->GetAdapterConfig(devices[std::size_t(idx)].DeviceId);
    } else {
        // With no device selected, as on the reconnect entry, the strip shows the global discovery
        // settings with a simulator's default capabilities.
        caps = TSdrDriverCapabilities::CreateDefault(Model::Sdr::sbkSimulator);
        cfg = FPanService->GetGlobalDiscoveryConfig();
    }
    // Without the flag, setting the mode combo below would run HandlePanFreqModeChanged, which
    // would write the half-filled strip back as the device's config.
    const TFlagScope updating(UpdatingFlag());
    if (FLinks.Title)
        FLinks.Title->setText(GetActivePanTitleBadge(FLinks.Title->width() < 46));
    if (FLinks.Antenna && !caps.PortChoices.isEmpty()) {
        // The port number is kept across devices where it fits: row 2 on a device with two ports
        // becomes row 1. The signal is blocked, so the service is told directly. A device without
        // a port list leaves the combo as it was.
        const int kept = std::max(0, FLinks.Antenna->currentIndex());
        const QSignalBlocker block(FLinks.Antenna);
        FLinks.Antenna->clear();
        FLinks.Antenna->addItems(caps.PortChoices);
        FPanAnt = ClampLo(kept, 0, FLinks.Antenna->count() - 1);
        FLinks.Antenna->setCurrentIndex(FPanAnt);
        FPanService->SetPortOptionIndex(FPanAnt);
    }
    if (FLinks.FreqMode)
        FLinks.FreqMode->setCurrentIndex(int(cfg.FreqMode));
    if (FLinks.FreqValLabel)
        FLinks.FreqValLabel->setText(cfg.FreqMode == Model::Sdr::sftFixedRigIfTap ? QStringLiteral("IF Tap MHz:")
                                                                                  : QStringLiteral("Offset MHz:"));
    if (FLinks.FreqMHz) {
        // Just the custom offset and the IF tap can be edited. The converter presets show their
        // fixed value, and direct reception shows zero.
        switch (cfg.FreqMode) {
        case Model::Sdr::sftHamItUp125M:
            FLinks.FreqMHz->setText(QStringLiteral("125.000000"));
            FLinks.FreqMHz->setEnabled(false);
            break;
        case Model::Sdr::sftSpyVerter120M:
            FLinks.FreqMHz->setText(QStringLiteral("120.000000"));
            FLinks.FreqMHz->setEnabled(false);
            break;
        case Model::Sdr::sftCustomOffset:
            FLinks.FreqMHz->setText(FreqText(cfg.CustomOffsetHz));
            FLinks.FreqMHz->setEnabled(true);
            break;
        case Model::Sdr::sftFixedRigIfTap:
            FLinks.FreqMHz->setText(FreqText(cfg.FixedIfFreqHz));
            FLinks.FreqMHz->setEnabled(true);
            break;
        default:
            FLinks.FreqMHz->setText(QStringLiteral("0.000000"));
            FLinks.FreqMHz->setEnabled(false);
            break;
        }
    }
    if (FLinks.Ppm) {
        FLinks.Ppm->setText(FormatInt(cfg.PpmCorrection));
        // Network adapters keep the field open even when their driver does not report support for
        // the correction.
        FLinks.Ppm->setEnabled(caps.SupportsPpm || caps.IsNetworkAdapter);
    }
    if (FLinks.SwapIq)
        FLinks.SwapIq->setChecked(cfg.SwapIQ);
    if (FLinks.BiasTee) {
        FLinks.BiasTee->setChecked(cfg.BiasTeeEnabled);
        FLinks.BiasTee->setEnabled(caps.SupportsBiasTee);
    }
    if (FLinks.NetHost)
        FLinks.NetHost->setText(cfg.NetworkEndpoint);
    if (FLinks.ProbeHl2)
        FLinks.ProbeHl2->setChecked(cfg.EnableHermesDiscovery);
    if (FLinks.ProbeSoapy)
        FLinks.ProbeSoapy->setChecked(cfg.EnableSoapyProbe);
}

void TRigTabPanadapter::HandlePanFreqModeChanged()
{
    if (!FPanService || !FLinks.FreqMode)
        return;
    // Prepares the frequency field for the new mode, then applies the whole strip.
    const int mode = ClampLo(FLinks.FreqMode->currentIndex(), 0, 4);
    const TSdrAdapterConfig cfg = FPanService->GetDeviceAdapterConfig(ResolveSelectedPanDeviceIndex());
    {
        // The field must be refilled before applying, since HandlePanApplyAdapterCfg reads its
        // text under the new mode. On a change from the +125 MHz preset to a custom offset, the
        // leftover "125.000000" would otherwise overwrite the stored offset.
        const TFlagScope updating(UpdatingFlag());
        if (FLinks.FreqValLabel)
            FLinks.FreqValLabel->setText(mode == Model::Sdr::sftFixedRigIfTap ? QStringLiteral("IF Tap MHz:")
                                                                              : QStringLiteral("Offset MHz:"));
        if (FLinks.FreqMHz) {
            switch (mode) {
            case Model::Sdr::sftHamItUp125M:
                FLinks.FreqMHz->setText(QStringLiteral("125.000000"));
                FLinks.FreqMHz->setEnabled(false);
                break;
            case Model::Sdr::sftSpyVerter120M:
                FLinks.FreqMHz->setText(QStringLiteral("120.000000"));
                FLinks.FreqMHz->setEnabled(false);
                break;
            case Model::Sdr::sftCustomOffset:
                FLinks.FreqMHz->setText(FreqText(cfg.CustomOffsetHz));
                FLinks.FreqMHz->setEnabled(true);
                break;
            case Model::Sdr::sftFixedRigIfTap:
                // Raised to at least 0.1 MHz because HandlePanApplyAdapterCfg ignores smaller
                // values. A stored 0 therefore shows as "0.100000" and is applied as 100000 Hz.
                FLinks.FreqMHz->setText(FormatFixed(std::max(0.1, double(cfg.FixedIfFreqHz) / 1000000.0), 6));
                FLinks.FreqMHz->setEnabled(true);
                break;
            default:
                FLinks.FreqMHz->setText(QStringLiteral("0.000000"));
                FLinks.FreqMHz->setEnabled(false);
                break;
            }
        }
    }
    HandlePanApplyAdapterCfg();
}

void TRigTabPanadapter::HandlePanApplyAdapterCfg()
{
    if (!FPanService)
        return;
    const int idx = ResolveSelectedPanDeviceIndex();
    // Begins with the stored config, so settings whose control is absent, or whose mode is not
    // selected, keep their values.
    TSdrAdapterConfig cfg = FPanService->GetDeviceAdapterConfig(idx);
    if (FLinks.FreqMode)
        cfg.FreqMode = Model::Sdr::TSdrFreqTranslationMode(ClampLo(FLinks.FreqMode->currentIndex(), 0, 4));
    if (FLinks.FreqMHz) {
        QString text = FLinks.FreqMHz->text().trimmed();
        // A decimal comma is accepted like a point: "125,5" is read as 125.5.
        text.replace(QLatin1Char(','), QLatin1Char('.'));
        // Text that cannot be read counts as 0. That sets a custom offset to 0, but leaves a
        // stored IF tap frequency as it was, because of the 0.1 minimum.
        const double v = Model::Numbers::ParseDouble(text).value_or(0.0);
        // The inner clamp works on the double, so that llrint cannot overflow on a huge entry; the
        // outer one sets the real limits. 125.5 gives 125500000 Hz, while 50000 is cut to 4e10 and
        // then to 30000000000.
        if (cfg.FreqMode == Model::Sdr::sftCustomOffset)
            cfg.CustomOffsetHz =
                std::clamp<std::int64_t>(std::llrint(std::clamp(v * 1e6, -4e10, 4e10)), -30000000000LL, 30000000000LL);
        else if (cfg.FreqMode == Model::Sdr::sftFixedRigIfTap && v >= 0.1)
            cfg.FixedIfFreqHz =
                std::clamp<std::int64_t>(std::llrint(std::min(v * 1e6, 4e9)), 100000LL, 2000000000LL);
    }
    // Limited to 500 either way, so 700 becomes 500. Unreadable text becomes 0.
    if (FLinks.Ppm)
        cfg.PpmCorrection = std::int32_t(
            std::clamp<std::int64_t>(Model::Numbers::ParseInt64(FLinks.Ppm->text().trimmed()).value_or(0), -500, 500));
    if (FLinks.SwapIq)
        cfg.SwapIQ = FLinks.SwapIq->isChecked();
    if (FLinks.BiasTee)
        cfg.BiasTeeEnabled = FLinks.BiasTee->isChecked();
    // A blank host keeps the stored endpoint instead of erasing it.
    if (FLinks.NetHost && !FLinks.NetHost->text().trimmed().isEmpty())
        cfg.NetworkEndpoint = FLinks.NetHost->text().trimmed();
    if (FLinks.ProbeHl2)
        cfg.EnableHermesDiscovery = FLinks.ProbeHl2->isChecked();
    if (FLinks.ProbeSoapy)
        cfg.EnableSoapyProbe = FLinks.ProbeSoapy->isChecked();
    FPanService->SetDeviceAdapterConfig(idx, cfg);

    const std::vector<TSdrDeviceEntry> devices = FPanService->GetDevices();
    // For these network backends the device list is scanned again after the new config has been
    // stored, and just while nothing is running. The flag keeps the rebuilt combo from being taken
    // for a new choice.
    if (idx >= 0 && idx < int(devices.size()) && !FPanService->IsRunning()) {
        const auto backend = devices[std::size_t(idx)].Backend;
        if (backend == Model::Sdr::sbkRtlTcp || backend == Model::Sdr::sbkSpyServer ||
            backend == Model::Sdr::sbkHermesLite2) {
            const TFlagScope updating(UpdatingFlag());
            QString dropped;
            FPanService->ScanDevices(dropped);
            RefreshSdrDeviceCombo();
        }
    }
    SaveSettings();
    // Rows received under the old frequency translation may no longer match the scale, so the
    // waterfall begins afresh.
    ClearPanWaterfall();
    RepaintCanvas();
}

// ---------------------------------------------------------------- card size

void TRigTabPanadapter::SetPanExpanded(bool AExpanded)
{
    // The earlier state is needed below: expanding a card that is already expanded must not
    // overwrite the height to come back to.
    const bool wasExpanded = FPanExpanded;
    FPanExpanded = AExpanded;
    if (!FLinks.Card)
        return;
    if (AExpanded) {
        // An expanded card's height is the tab's, not one to come back to.
        if (!wasExpanded && FLinks.Card->height() > 120)
            FSavedPanHeight = FLinks.Card->height();
        // The neighbours are hidden before the card takes over the parent's whole area.
        for (QWidget* w : {FLinks.Splitter, FLinks.Meters, FLinks.BottomDeck})
            if (w)
                w->hide();
        if (QWidget* parent = FLinks.Card->parentWidget())
            FLinks.Card->setGeometry(parent->rect());
        SetTextIfDiffers(FLinks.Expand, QStringLiteral("Compact"));
    } else {
        // Goes back to the saved height, but not below 130.
        FLinks.Card->resize(FLinks.Card->width(), int(std::max(130.0, FSavedPanHeight)));
        for (QWidget* w : {FLinks.BottomDeck, FLinks.Meters, FLinks.Splitter})
            if (w)
                w->show();
        SetTextIfDiffers(FLinks.Expand, QStringLiteral("Expand"));
    }
    // Called after the sizes and visibility are settled, so the listener sees the final
    // arrangement.
    if (FLinks.LayoutChanged)
        FLinks.LayoutChanged();
    RepaintCanvas();
}

void TRigTabPanadapter::HandlePanExpandClick()
{
    // Saving is done here and not in SetPanExpanded, so a caller can set the size without writing
    // the settings.
    SetPanExpanded(!FPanExpanded);
    SaveSettings();
}

} // namespace View::RigControl
