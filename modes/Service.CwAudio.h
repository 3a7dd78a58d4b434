#pragma once
// The CW modem's sound cards on the program's audio layer: the device lists in the
// system's order, and 16 kHz mono capture and playback streams (the layer converts
// the rate for devices that refuse it). The modem's device numbers are positions
// in these lists; -1 is the system default of the direction.
#include "Service.CWModem.h"

#include <atomic>
#include <functional>
#include <memory>

namespace Platform::Audio {
class TAudioSystem;
}

namespace Service::CWModem {

// ASystem is not owned and must outlive the backend.
std::unique_ptr<ICwAudioBackend> CreateCwAudioBackend(Platform::Audio::TAudioSystem& ASystem);

// A backend that starts the sound system only when first activated: until then it
// lists no devices and opens none. The program activates it when the operator first
// needs a sound card (a device scan, the decoder, sending), so a start-up that never
// uses the CW tab never starts a sound server.
class TLazyCwAudioBackend : public ICwAudioBackend
{
public:
    using TMakeSystem = std::function<std::unique_ptr<Platform::Audio::TAudioSystem>()>;
    explicit TLazyCwAudioBackend(TMakeSystem AMakeSystem);
    ~TLazyCwAudioBackend() override;
    // Main thread; later calls do nothing.
    void Activate();
    bool IsActive() const { return FActive.load(); }

    QStringList InputDeviceNames() override;
    QStringList OutputDeviceNames() override;
    std::unique_ptr<ICwAudioInput> OpenInput(int ADevice) override;
    std::unique_ptr<ICwAudioOutput> OpenOutput(int ADevice) override;

private:
    TMakeSystem FMakeSystem;
    std::unique_ptr<Platform::Audio::TAudioSystem> FSystem;
    std::unique_ptr<ICwAudioBackend> FInner;
    std::atomic<bool> FActive{false};
};

} // namespace Service::CWModem
