#pragma once
// What the rig console needs of services of later subsystems: the panadapter
// engine and the solar-weather service (the rig tab), and the repeater directory
// fetch (the memory window). The providers implement these when they exist; until
// then the console is given none and shows its idle state (the memory window's
// directory button stays disabled). Main thread only, like the windows that call them.
#include "Model.Config.h"
#include "Model.RigControl.Fwd.h"
#include "Model.SdrFrame.h"
#include "Model.SdrPanadapter.h"
#include "Model.SolarReport.h"

#include <QList>
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace Service::RigConsole {

using Model::Sdr::TSdrAdapterConfig;
using Model::Sdr::TSdrBandSpotOverlay;
using Model::Sdr::TSdrDeviceEntry;
using Model::Sdr::TSdrDriverCapabilities;
using Model::Sdr::TSdrSpectrumFrame;

// The panadapter engine as the rig tab drives it: main thread only.
class ISdrPlayPanadapterService
{
public:
    virtual ~ISdrPlayPanadapterService() = default;
    // Enumerates the receivers again and returns the new list (the simulator is
    // always in it) with the engine's status text.
    virtual std::vector<TSdrDeviceEntry> ScanDevices(QString& AStatusMsg) = 0;
    virtual std::vector<TSdrDeviceEntry> GetDevices() const = 0;
    // A list entry's capabilities; the SDRplay defaults outside the list.
    virtual TSdrDriverCapabilities GetDeviceCapabilities(int ADeviceIndex) const = 0;
    // Streams list entry ADeviceIndex (clamped into the list), stopping first;
    // AStatusMsg says what runs or why nothing does.
    virtual bool Start(int ADeviceIndex, QString& AStatusMsg) = 0;
    virtual bool IsRunning() const = 0;
    // Safe when not running; the handler sees the "Panadapter Stopped" frame
    // before it returns.
    virtual void Stop() = 0;
    // Called on the main thread with each frame, only ever the newest; an empty
    // handler clears it.
    virtual void SetOnFrame(std::function<void(const TSdrSpectrumFrame&)> AHandler) = 0;
    // The rig's receive frequency (the call is ignored when <= 0) and transmit state.
    virtual void NotifyRigState(std::int64_t AVfoAHz, bool AIsTransmitting) = 0;
    // The spots drawn over the spectrum.
    virtual void SetBandSpots(const std::vector<TSdrBandSpotOverlay>& ASpots) = 0;
    // The displayed span.
    virtual std::int64_t ViewStartHz() const = 0;
    virtual std::int64_t ViewEndHz() const = 0;
    // Engine settings restored from the tab's settings; the presets are the
    // ordinals of the panadapter card's combos.
    virtual int SpanPreset() const = 0;
    virtual void SetSpanPreset(int APreset) = 0;
    virtual void SetGainPreset(int APreset) = 0;
    virtual void SetPortOptionIndex(int AIndex) = 0;
    virtual void SetSensitivityPct(int APct) = 0;
    virtual void SetTrackRig(bool ATrack) = 0;
    // Adapter settings: a device's profile (else the global one), by list index
    // (outside the list: the global one), and the global discovery settings.
    virtual TSdrAdapterConfig GetAdapterConfig(const QString& ADeviceId) const = 0;
    virtual TSdrAdapterConfig GetDeviceAdapterConfig(int ADeviceIndex) const = 0;
    virtual void SetDeviceAdapterConfig(int ADeviceIndex, const TSdrAdapterConfig& ACfg) = 0;
    virtual TSdrAdapterConfig GetGlobalDiscoveryConfig() const = 0;
    virtual void ImportAdapterConfigsJson(const QString& AJson) = 0;
    virtual QString ExportAdapterConfigsJson() const = 0;
};

using Model::SolarReport::TSolarBandCondition;
using Model::SolarReport::TSolarWeatherReport;

class ISolarWeatherService
{
public:
    virtual ~ISolarWeatherService() = default;
    // Asks for a fresh report unless one is being fetched.
    virtual void RefreshAsync() = 0;
    virtual void TickOneSecond() = 0;
    virtual TSolarWeatherReport GetLatestReport() const = 0;
    virtual bool IsBusy() const = 0;
    virtual int SecondsUntilRefresh() const = 0;
    virtual QString LastError() const = 0;
    // Called on the main thread with the current report; an empty handler clears it.
    virtual void SetOnUpdated(std::function<void(const TSolarWeatherReport&)> AHandler) = 0;
};

// The repeater directory fetch of the logbook's outside-service client.
class IExternalServiceClient
{
public:
    using TRepeaterBookResult = std::function<void(bool AOk, const QString& AMessage,
                                                   const QList<Model::RigControl::TRigMemoryPreset>& APresets)>;

    virtual ~IExternalServiceClient() = default;
    // Queries the directory with copies of the inputs on a worker and returns at
    // once. AOnResult runs exactly once, later, on the main thread, unless AContext
    // (a main-thread object) has been destroyed by then: the result is then dropped
    // unrun, so a window that is freed while its fetch runs is never called. AOk is
    // true only with at least one preset (at most 35, nearest first); AMessage never
    // holds a secret. AMaxRadiusMiles 0 means no distance limit.
    virtual void FetchRepeaterBookPresetsAsync(const Model::Config::TExternalServiceConfig& ACfg,
                                               const QString& AOperatorEmail,
                                               const Model::Config::TTransmitLocation& AActiveLoc,
                                               const QString& AQueryText, double AMaxRadiusMiles, QObject* AContext,
                                               TRepeaterBookResult AOnResult) = 0;
};

} // namespace Service::RigConsole
