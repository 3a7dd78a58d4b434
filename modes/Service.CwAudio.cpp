#include "Service.CwAudio.h"

#include "Platform.Audio.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

namespace Service::CWModem {

namespace {

using Platform::Audio::TAudioDirection;
using Platform::Audio::TAudioIoResult;
using Platform::Audio::TAudioStream;
using Platform::Audio::TAudioSystem;

constexpr int KRate = 16000;
constexpr int KBlock = 320; // 20 ms
// The devices' own buffering: CW gains nothing from a shorter one, and a stream
// served late by a busy machine keeps running instead of breaking up. The tone
// is keyed against what has been played, so its delay costs no timing.
constexpr int KCaptureLatencyMs = 100;
constexpr int KPlaybackLatencyMs = 250;

class TInput : public ICwAudioInput
{
public:
    explicit TInput(std::unique_ptr<TAudioStream> AStream) : FStream(std::move(AStream)) {}
    int Read(std::int16_t* ABuffer, int AMax, int ATimeoutMs) override
    {
        // Whole blocks while the caller has room for one, else what it asks.
        const int want = std::max(1, std::min(AMax, KBlock));
        switch (FStream->Read(ABuffer, want, ATimeoutMs)) {
        case TAudioIoResult::airOk:
            return want;
        case TAudioIoResult::airTimeout:
            return 0;
        default:
            return -1;
        }
    }

private:
    std::unique_ptr<TAudioStream> FStream;
};

class TOutput : public ICwAudioOutput
{
public:
    explicit TOutput(std::unique_ptr<TAudioStream> AStream) : FStream(std::move(AStream)) {}
    int Write(const std::int16_t* ASamples, int ACount, int ATimeoutMs) override
    {
        int written = 0;
        const TAudioIoResult r = FStream->Write(ASamples, ACount, ATimeoutMs, &written);
        return r == TAudioIoResult::airError ? -1 : written;
    }
    // Played out: the queue empty and the device's own buffer run through since.
    bool Drained() override
    {
        const auto now = std::chrono::steady_clock::now();
        if (FStream->QueuedFrames() > 0) {
            FEmptySince.reset();
            return false;
        }
        if (!FEmptySince)
            FEmptySince = now;
        return now - *FEmptySince >= std::chrono::milliseconds(FStream->DeviceLatencyMs());
    }
    bool Failed() override { return FStream->HasFailed(); }

private:
    std::unique_ptr<TAudioStream> FStream;
    std::optional<std::chrono::steady_clock::time_point> FEmptySince;
};

class TBackend : public ICwAudioBackend
{
public:
    explicit TBackend(TAudioSystem& ASystem) : FSystem(ASystem) {}

    QStringList InputDeviceNames() override { return Names(TAudioDirection::adCapture, FInputIds); }
    QStringList OutputDeviceNames() override { return Names(TAudioDirection::adPlayback, FOutputIds); }
    std::unique_ptr<ICwAudioInput> OpenInput(int ADevice) override
    {
        auto s = Open(TAudioDirection::adCapture, ADevice, FInputIds);
        return s ? std::make_unique<TInput>(std::move(s)) : nullptr;
    }
    std::unique_ptr<ICwAudioOutput> OpenOutput(int ADevice) override
    {
        auto s = Open(TAudioDirection::adPlayback, ADevice, FOutputIds);
        return s ? std::make_unique<TOutput>(std::move(s)) : nullptr;
    }

private:
    QStringList Names(TAudioDirection ADirection, std::vector<std::int32_t>& AIds)
    {
        QStringList out;
        AIds.clear();
        for (const auto& d : FSystem.EnumerateDevices(ADirection)) {
            out << d.DisplayName;
            AIds.push_back(d.DeviceId);
        }
        return out;
    }
    std::unique_ptr<TAudioStream> Open(TAudioDirection ADirection, int ADevice, std::vector<std::int32_t>& AIds)
    {
        if (ADevice >= 0 && AIds.empty())
            Names(ADirection, AIds);
        std::int32_t id = -1;
        if (ADevice >= 0) {
            if (ADevice >= int(AIds.size()))
                return nullptr;
            id = AIds[std::size_t(ADevice)];
        }
        Platform::Audio::TAudioStreamRequest r;
        r.DeviceId = id;
        r.Direction = ADirection;
        r.SampleRate = KRate;
        r.Channels = 1;
        r.FramesPerBlock = KBlock;
        // Capture keeps 0.64 s of slack for a decoder thread a busy machine runs
        // late; playback queues little, so an abort silences it at once.
        r.BlockCount = ADirection == TAudioDirection::adCapture ? 32 : 8;
        r.LatencyMs = ADirection == TAudioDirection::adCapture ? KCaptureLatencyMs : KPlaybackLatencyMs;
        QString error;
        return FSystem.OpenStream(r, error);
    }

    TAudioSystem& FSystem;
    std::vector<std::int32_t> FInputIds;
    std::vector<std::int32_t> FOutputIds;
};

} // namespace

std::unique_ptr<ICwAudioBackend> CreateCwAudioBackend(TAudioSystem& ASystem)
{
    return std::make_unique<TBackend>(ASystem);
}

TLazyCwAudioBackend::TLazyCwAudioBackend(TMakeSystem AMakeSystem) : FMakeSystem(std::move(AMakeSystem)) {}

TLazyCwAudioBackend::~TLazyCwAudioBackend() = default;

void TLazyCwAudioBackend::Activate()
{
    if (FActive.load() || !FMakeSystem)
        return;
    FSystem = FMakeSystem();
    if (FSystem)
        FInner = CreateCwAudioBackend(*FSystem);
    FActive = true;
}

QStringList TLazyCwAudioBackend::InputDeviceNames()
{
    return FActive.load() && FInner ? FInner->InputDeviceNames() : QStringList();
}

QStringList TLazyCwAudioBackend::OutputDeviceNames()
{
    return FActive.load() && FInner ? FInner->OutputDeviceNames() : QStringList();
}

std::unique_ptr<ICwAudioInput> TLazyCwAudioBackend::OpenInput(int ADevice)
{
    return FActive.load() && FInner ? FInner->OpenInput(ADevice) : nullptr;
}

std::unique_ptr<ICwAudioOutput> TLazyCwAudioBackend::OpenOutput(int ADevice)
{
    return FActive.load() && FInner ? FInner->OpenOutput(ADevice) : nullptr;
}

} // namespace Service::CWModem
