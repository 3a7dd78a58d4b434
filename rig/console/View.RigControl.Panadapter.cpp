// The rig tab's panadapter card settings: read from the settings store into the
// card's controls and the engine, and written back from the controls.
#include "View.RigControl.Panadapter.h"

#include "View.RigControl.Internal.h"

#include "Model.Numbers.h"
#include "Model.RigControlTab.h"

#include <QCheckBox>
#include <QComboBox>

#include <algorithm>

namespace View::RigControl {

using namespace Model::RigControlTab;
using Model::Numbers::FormatInt;

// Carries the card's settings between the store, the controls and the engine, and holds the engine
// until Release. The constructor prepares the waterfall and hooks up the frames, LoadSettings
// fills fields, controls and engine, and SettingPairs collects the values again. Some of those are
// read live from the controls and others from the fields that the setters maintain. The engine may
// be absent from the start and is null after Release, so each use tests for it.
TRigTabPanadapter::TRigTabPanadapter(TRigTabPanadapterLinks ALinks,
                                     std::unique_ptr<Service::RigConsole::ISdrPlayPanadapterService> AService)
    : FLinks(std::move(ALinks)), FPanService(std::move(AService))
{
    FWaterfallBmp = QImage(FWfBmpWidth, FWfBmpHeight, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it must be painted before it can be shown.
    ClearPanWaterfall();
    if (FPanService)
        FPanService->SetOnFrame([this](const Model::Sdr::TSdrSpectrumFrame& AFrame) { HandlePanFrame(AFrame); });
}

TRigTabPanadapter::~TRigTabPanadapter()
{
    // Harmless after an earlier explicit Release, which leaves the pointer null.
    Release();
}

void TRigTabPanadapter::LoadSettings(const TLoadSetting& ALoad)
{
    if (FPanService) {
        FPanService->ImportAdapterConfigsJson(ALoad(QStringLiteral("sdr_adapter_configs_json"), QString()));
        QString status;
        FPanService->ScanDevices(status);
    }

    // The inner ALoad runs first and serves as the outer one's default, so the sdrplay_rig_ key
    // counts only when the other has no value. SettingPairs writes only the shorter names.
    FSavedSdrDeviceSerial =
        ALoad(QStringLiteral("sdrplay_dev_serial"), ALoad(QStringLiteral("sdrplay_rig_dev_serial"), {})).trimmed();
    FSavedSdrDeviceName =
        ALoad(QStringLiteral("sdrplay_dev_name"), ALoad(QStringLiteral("sdrplay_rig_dev_name"), {})).trimmed();
    FSavedSdrWasHardware = ALoad(QStringLiteral("sdrplay_dev_hw"), ALoad(QStringLiteral("sdrplay_rig_dev_hw"),
                                                                         QStringLiteral("0"))) == QLatin1String("1");
    // Without a remembered serial the first listed device is adopted, but only if it is real
    // hardware. Only the front entry is looked at, so a simulator there leaves nothing remembered.
    if (FSavedSdrDeviceSerial.isEmpty() && FPanService) {
        const auto devices = FPanService->GetDevices();
        if (!devices.empty() && !devices.front().IsSimulator) {
            FSavedSdrDeviceSerial = devices.front().SerialNo;
            FSavedSdrDeviceName = devices.front().DisplayName;
            FSavedSdrWasHardware = true;
        }
    }
    // Comes after the serial and name are settled, because the combo selects the remembered
    // receiver by them.
    RefreshSdrDeviceCombo();

    FPanSpan = int(ReadClampedInt(ALoad(QStringLiteral("sdrplay_span"), QStringLiteral("0")), 0, 0, 6));
    // The number of ports depends on the receiver, so only negative values are corrected here; the
    // combo limits the index to its own items.
    FPanAnt = int(std::max<std::int64_t>(0, ReadInt(ALoad(QStringLiteral("sdrplay_ant"), QStringLiteral("0")), 0)));
    FPanGain = int(ReadClampedInt(ALoad(QStringLiteral("sdrplay_gain"), QStringLiteral("0")), 0, 0, 4));
    FPanRef = int(ReadClampedInt(ALoad(QStringLiteral("sdrplay_ref"), QStringLiteral("0")), 0, 0, 4));
    FPanColorScheme = int(ReadClampedInt(ALoad(QStringLiteral("sdrplay_palette"), QStringLiteral("0")), 0, 0, 6));
    FPanSensitivityPct = int(ReadClampedInt(ALoad(QStringLiteral("sdrplay_sens"), QStringLiteral("60")), 60, 10, 100));
    FSavedPanHeight = ReadClampedDouble(ALoad(QStringLiteral("sdrplay_saved_h"), QStringLiteral("224")), 224, 130, 620);
    const bool track = ReadOnFlag(ALoad(QStringLiteral("sdrplay_track"), QStringLiteral("1")));
    const bool peaks = ReadOnFlag(ALoad(QStringLiteral("sdrplay_peaks"), QStringLiteral("1")));
    // An index past the list selects the last item: 5 in a combo of 3 becomes 2. An empty combo is
    // left alone, and SettingPairs then falls back on the loaded field.
    const auto setCombo = [](QComboBox* ACombo, int AItem) {
        if (ACombo && ACombo->count() > 0)
            ACombo->setCurrentIndex(Model::Numbers::ClampLo(AItem, 0, ACombo->count() - 1));
    };
    setCombo(FLinks.Span, FPanSpan);
    setCombo(FLinks.Antenna, FPanAnt);
    setCombo(FLinks.Gain, FPanGain);
    setCombo(FLinks.Reference, FPanRef);
    setCombo(FLinks.Palette, FPanColorScheme);
    if (FLinks.Track)
        FLinks.Track->setChecked(track);
    if (FLinks.Peaks)
        FLinks.Peaks->setChecked(peaks);
    // The engine is given the values directly, so it receives them even when a control is missing.
    if (FPanService) {
        FPanService->SetSpanPreset(FPanSpan);
        FPanService->SetPortOptionIndex(FPanAnt);
        FPanService->SetGainPreset(FPanGain);
        FPanService->SetSensitivityPct(FPanSensitivityPct);
        FPanService->SetTrackRig(track);
    }
    // Palette and sensitivity were written to their fields without the setters, so the colour map
    // has to be marked stale here. The waterfall is cleared afterwards to take the new scheme's
    // background.
    FWfLutValid = false;
    ApplyCanvasFill();
    ClearPanWaterfall();
    RepaintSens();
    // Expanding comes last, when the saved height and the controls are already in place.
    if (ALoad(QStringLiteral("sdrplay_expanded"), QStringLiteral("0")) == QLatin1String("1"))
        SetPanExpanded(true);
}

QList<std::pair<QString, QString>> TRigTabPanadapter::SettingPairs() const
{
    const auto flag = [](bool AOn) { return AOn ? QStringLiteral("1") : QStringLiteral("0"); };
    // A combo without items (no engine yet) keeps the value that was loaded.
    const auto comboItem = [](QComboBox* ACombo, int ALoaded) {
        if (!ACombo || !ACombo->count())
            return FormatInt(ALoaded);
        // A combo that has items but no selection reports -1, which is stored as 0.
        return FormatInt(ACombo->currentIndex() >= 0 ? ACombo->currentIndex() : 0);
    };
    // A missing check box is stored as on, matching the default that LoadSettings uses. The
    // adapter configurations come from the engine itself, so the pairs must be collected before
    // Release; afterwards that entry is empty.
    return {
        {QStringLiteral("sdrplay_dev_serial"), FSavedSdrDeviceSerial},
        {QStringLiteral("sdrplay_dev_name"), FSavedSdrDeviceName},
        {QStringLiteral("sdrplay_dev_hw"), flag(FSavedSdrWasHardware)},
        {QStringLiteral("sdrplay_span"), comboItem(FLinks.Span, FPanSpan)},
        {QStringLiteral("sdrplay_ant"), comboItem(FLinks.Antenna, FPanAnt)},
        {QStringLiteral("sdrplay_gain"), comboItem(FLinks.Gain, FPanGain)},
        {QStringLiteral("sdrplay_ref"), comboItem(FLinks.Reference, FPanRef)},
        {QStringLiteral("sdrplay_palette"), FormatInt(FPanColorScheme)},
        {QStringLiteral("sdrplay_sens"), FormatInt(FPanSensitivityPct)},
        {QStringLiteral("sdrplay_track"), flag(!FLinks.Track || FLinks.Track->isChecked())},
        {QStringLiteral("sdrplay_peaks"), flag(!FLinks.Peaks || FLinks.Peaks->isChecked())},
        {QStringLiteral("sdrplay_expanded"), flag(FPanExpanded)},
        {QStringLiteral("sdrplay_saved_h"), Model::Numbers::FormatFixed(FSavedPanHeight, 1)},
        {QStringLiteral("sdr_adapter_configs_json"), FPanService ? FPanService->ExportAdapterConfigsJson() : QString()},
    };
}

void TRigTabPanadapter::FollowRig(std::int64_t ARxFreqHz, bool AIsTransmitting)
{
    // A stopped engine is not told anything, so the rig's state has to be passed again once it
    // runs.
    if (FPanService && FPanService->IsRunning())
        FPanService->NotifyRigState(ARxFreqHz, AIsTransmitting);
}

void TRigTabPanadapter::Release() noexcept
{
    if (!FPanService)
        return;
    // An exception leaving a noexcept function ends the program, so both engine calls go through
    // RunContained.
    Platform::RunContained(lcRigTab, "panadapter", [&] {
        FPanService->SetOnFrame(nullptr);
        FPanService->Stop();
    });
    // Kept outside the contained block so that the engine is freed even if clearing the handler or
    // stopping fails.
    FPanService.reset();
}

} // namespace View::RigControl
