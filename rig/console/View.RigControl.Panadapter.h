#pragma once
// The rig tab's panadapter card settings: the receiver last used, span, port,
// gain, reference, palette, sensitivity, tracking, peaks, the card's expanded
// state and height, and whether the receiver follows the rig's connection;
// restored into the card's controls and the engine, and kept for the save.
// Owns the panadapter engine when given: assigns its frame handler at once and,
// when released, clears the handler before it stops and frees the engine, so no
// frame reaches a tab that is going. Main thread only.
#include "Service.RigConsoleSeams.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

class QCheckBox;
class QComboBox;

namespace View::RigControl {

// The card's controls (any may be null).
struct TRigTabPanadapterLinks
{
    QComboBox* Span = nullptr;
    QComboBox* Antenna = nullptr;
    QComboBox* Gain = nullptr;
    QComboBox* Reference = nullptr;
    QComboBox* Palette = nullptr;
    QCheckBox* Track = nullptr;
    QCheckBox* Peaks = nullptr;
};

class TRigTabPanadapter
{
public:
    using TLoadSetting = std::function<QString(const QString& AKey, const QString& ADefault)>;

    TRigTabPanadapter(TRigTabPanadapterLinks ALinks,
                      std::unique_ptr<Service::RigConsole::ISdrPlayPanadapterService> AService);
    ~TRigTabPanadapter();
    TRigTabPanadapter(const TRigTabPanadapter&) = delete;
    TRigTabPanadapter& operator=(const TRigTabPanadapter&) = delete;

    Service::RigConsole::ISdrPlayPanadapterService* PanadapterService() const { return FPanService.get(); }
    int PanSensitivityPct() const { return FPanSensitivityPct; }
    bool IsPanExpanded() const { return FPanExpanded; }
    double SavedPanHeight() const { return FSavedPanHeight; }
    // The card's height as the window's layout or its splitter left it.
    void SetSavedPanHeight(double AHeight) { FSavedPanHeight = AHeight; }
    // From the operator profile.
    bool SdrFollowsRigConnection() const { return FSdrFollowsRigConnection; }
    void SetSdrFollowsRigConnection(bool AFollows) { FSdrFollowsRigConnection = AFollows; }

    // The stored settings into the controls and the engine (the engine's
    // adapter configurations and device scan first).
    void LoadSettings(const TLoadSetting& ALoad);
    // The settings to store, in the order they are written.
    QList<std::pair<QString, QString>> SettingPairs() const;

    // A running receiver follows the rig's receive frequency and transmit state.
    void FollowRig(std::int64_t ARxFreqHz, bool AIsTransmitting);
    // The newest frame the engine delivered (the stopped frame after a stop).
    const Model::Sdr::TSdrSpectrumFrame& PanFrame() const { return FPanFrame; }
    // The engine stops and is freed.
    void Release() noexcept;

private:
    void HandlePanFrame(const Model::Sdr::TSdrSpectrumFrame& AFrame);

    TRigTabPanadapterLinks FLinks;
    std::unique_ptr<Service::RigConsole::ISdrPlayPanadapterService> FPanService;
    int FPanColorScheme = 0;
    int FPanSensitivityPct = 60;
    bool FPanExpanded = false;
    double FSavedPanHeight = 224;
    int FPanSpan = 0;
    int FPanAnt = 0;
    int FPanGain = 0;
    int FPanRef = 0;
    QString FSavedSdrDeviceSerial;
    QString FSavedSdrDeviceName;
    bool FSavedSdrWasHardware = false;
    bool FSdrFollowsRigConnection = false;
    Model::Sdr::TSdrSpectrumFrame FPanFrame;
};

} // namespace View::RigControl
