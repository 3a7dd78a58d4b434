#pragma once
// What the Modes console calls of its three tab controllers and of the services
// it hands them. The CW, FreeDV and ARQ tab controllers implement these
// interfaces when they arrive; the console is given a factory for each that
// exists and creates no controller without one, so the tab stays empty.
// Everything here is main-thread only.
#include "Model.FreeDvRigLock.h"
#include "Model.ModesCW.h"
#include "Model.ModesConsole.h"
#include "Model.ModesContact.h"
#include "Service.ConfigSeams.h"

#include <QString>
#include <Qt>

#include <functional>
#include <memory>

class QWidget;

namespace Service::RigControl {
class TRigControlService;
}
namespace Storage {
class TConfigStorage;
class TCwConversationStorage;
class TFreeDVStorage;
class TArqDataStorage;
} // namespace Storage

namespace View::Modes {

using Model::FreeDvRigLock::TFreeDvRigLockPolicy;
using Model::ModesContact::TContactRecord;
using Model::ModesContact::TCwLogQsoFunc;

// The program's callsign lookup service (LookupAsync: the answer or the error
// arrives later on the main thread).
using IFCCLookupService = Service::ConfigSeams::IFCCLookupService;

// The stores and services every controller is created with (none owned).
struct TModesDependencies
{
    Storage::TCwConversationStorage* CwStorage = nullptr;
    Storage::TConfigStorage* ConfigStorage = nullptr;
    IFCCLookupService* LookupService = nullptr;
    Service::RigControl::TRigControlService* RigService = nullptr;
    Storage::TFreeDVStorage* FreeDvStorage = nullptr;
    Storage::TArqDataStorage* ArqStorage = nullptr;
};

// One tab's page and its right-hand splitter, where the controller puts its controls.
struct TModesTabHost
{
    QWidget* Tab = nullptr;
    QWidget* Splitter = nullptr;
};

using TRigTelemetryState = Model::ModesConsole::TRigTelemetryState;

class IModesCwController
{
public:
    virtual ~IModesCwController() = default;
    virtual void ShutdownModem() = 0;
    virtual void ReloadConversations() = 0;
    virtual void ApplyResponsiveLayout() = 0;
    virtual void ApplyTheme(bool AIsDark) = 0;
    virtual void RefreshFromConfig() = 0;
    virtual void UpdateRigTelemetry(const TRigTelemetryState& AState) = 0;
    virtual bool HandleTabEscapeKey() = 0;
    virtual bool IsTextInputFocused() const = 0;
    virtual Model::ModesCW::TCwSignalTelemetry Telemetry() const = 0;
};

struct TCwControllerEvents
{
    TCwLogQsoFunc OnLogQso;
    std::function<void(bool AActive)> OnDecoderActiveChanged;
    std::function<void()> OnTelemetryChanged;
};

// What the FreeDV and the ARQ tab controllers share.
class IModesModemController
{
public:
    virtual ~IModesModemController() = default;
    virtual void ShutdownMode() = 0;
    virtual void StopModemOnly() = 0;
    virtual void ApplyResponsiveLayout() = 0;
    virtual void ApplyTheme(bool AIsDark) = 0;
    virtual void RefreshFromConfig() = 0;
    virtual void UpdateRigTelemetry(const TRigTelemetryState& AState) = 0;
    virtual bool HandleTabEscapeKey() = 0;
    virtual bool IsTextInputFocused() const = 0;
};

class IModesFreeDvController : public IModesModemController
{
public:
    virtual void EnsureAutoConnectReporter() = 0;
    // True when the tab consumed the key (it may clear AKey and AChar).
    virtual bool HandleTabKeyDown(int& AKey, QChar& AChar, Qt::KeyboardModifiers AShift) = 0;
    virtual Model::ModesConsole::TFreeDvPillTelemetry Telemetry() const = 0;
};

class IModesArqDataController : public IModesModemController
{
public:
    virtual Model::ModesConsole::TArqPillTelemetry Telemetry() const = 0;
};

struct TModemControllerEvents
{
    TCwLogQsoFunc OnLogQso;
    std::function<void()> OnRequestStopOtherModes;
    std::function<void(bool AActive, TFreeDvRigLockPolicy APolicy)> OnRigLockStateChanged;
    std::function<void()> OnTelemetryChanged;
    std::function<void(double AFreqKHz, const QString& ARigMode)> OnRequestQsy;
};

using TCwControllerFactory = std::function<std::unique_ptr<IModesCwController>(
    const TModesTabHost& AHost, const TModesDependencies& ADeps, TCwControllerEvents AEvents)>;
using TFreeDvControllerFactory = std::function<std::unique_ptr<IModesFreeDvController>(
    const TModesTabHost& AHost, const TModesDependencies& ADeps, TModemControllerEvents AEvents)>;
using TArqControllerFactory = std::function<std::unique_ptr<IModesArqDataController>(
    const TModesTabHost& AHost, const TModesDependencies& ADeps, TModemControllerEvents AEvents)>;

struct TModesControllerFactories
{
    TCwControllerFactory Cw;
    TFreeDvControllerFactory FreeDv;
    TArqControllerFactory Arq;
};

} // namespace View::Modes
