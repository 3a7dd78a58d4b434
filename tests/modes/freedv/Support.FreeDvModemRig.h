#pragma once
// What the modem service tests share: a fake sound system with the station's
// cards (and the awkward ones), the service over it with the build's codec
// libraries, recorders for PTT requests and the own port's lines, and for real
// sound devices a station's backend with a microphone that speaks a recording
// and receivers whose blocks are timed.
#include "Service.FreeDVModem.h"
#include "Support.FakeAudio.h"
#include "Support.FreeDvSignalTools.h"
#include "Support.Pump.h"

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <string>
#include <vector>

namespace Support::FreeDvModemRig {

using Model::CwSignal::TCwSerialLine;
using Service::FreeDVModem::TFreeDVModemService;
using Service::FreeDVModem::TFreeDvModemEnvironment;

inline const QString KRadioRxCard = QStringLiteral("Radio Rx Card");
inline const QString KOperatorMic = QStringLiteral("Operator Mic");
inline const QString KSpeakers = QStringLiteral("Speakers (USB Audio CODEC)");
inline const QString KRadioTxCard = QStringLiteral("Radio Tx Card");
inline const QString KOnly48kCard = QStringLiteral("Only 48k Card");
inline const QString KBusyCard = QStringLiteral("Busy Card");
inline const QString KVanishingCard = QStringLiteral("Vanishing Headset");

inline std::vector<Support::TFakeAudioDevice> StationCards()
{
    std::vector<Support::TFakeAudioDevice> d(7);
    d[0].Name = KRadioRxCard;
    d[0].OutputChannels = 0;
    d[1].Name = KOperatorMic;
    d[1].OutputChannels = 0;
    d[2].Name = KSpeakers;
    d[2].InputChannels = 0;
    d[3].Name = KRadioTxCard;
    d[3].InputChannels = 0;
    d[4].Name = KOnly48kCard;
    d[4].Rates = {48000};
    d[5].Name = KBusyCard;
    d[5].RefuseOpen = true;
    d[6].Name = KVanishingCard;
    d[6].Rates = {48000};
    d[6].VanishAfterFrames = 48000; // one second
    return d;
}

// PTT requests in the order they came, from any thread.
class TPttRecorder
{
public:
    void Add(bool AOn)
    {
        std::lock_guard guard(FLock);
        FSeen.push_back(AOn);
    }
    std::vector<bool> Seen() const
    {
        std::lock_guard guard(FLock);
        return FSeen;
    }
    bool Last(bool AIfNone = false) const
    {
        std::lock_guard guard(FLock);
        return FSeen.empty() ? AIfNone : FSeen.back();
    }
    void Clear()
    {
        std::lock_guard guard(FLock);
        FSeen.clear();
    }

private:
    mutable std::mutex FLock;
    std::vector<bool> FSeen;
};

// The own port's lines as calls: "open /dev/x", "rts 1", "dtr 0", "close".
class TRecordingKeyLines : public Service::CWModem::ISerialKeyLines
{
public:
    explicit TRecordingKeyLines(std::shared_ptr<std::vector<std::string>> ALog) : FLog(std::move(ALog)) {}
    bool Open(const QString& APath) override
    {
        FLog->push_back("open " + APath.toStdString());
        return true;
    }
    void SetLine(TCwSerialLine ALine, bool AHigh) override
    {
        FLog->push_back(std::string(ALine == Model::CwSignal::cslRts ? "rts " : "dtr ") + (AHigh ? "1" : "0"));
    }
    void Close() override { FLog->push_back("close"); }

private:
    std::shared_ptr<std::vector<std::string>> FLog;
};

// A fake sound system running in real time, and where the libraries are.
struct TModemBench
{
    TModemBench()
    {
        World = Support::TFakeAudioWorld::Create();
        World->SetDevices(StationCards(), 0, 2);
        System = std::make_unique<Platform::Audio::TAudioSystem>(World->MakeBackend());
        Audio = Service::ModemAudio::CreateModemAudioBackend(*System);
        World->SetRealtime(true);
    }
    ~TModemBench() { World->SetRealtime(false); }

    static QString RadeDir()
    {
#ifdef QH_RADE_LIBRARY_DIR
        return QStringLiteral(QH_RADE_LIBRARY_DIR);
#else
        return {};
#endif
    }
    static bool HaveLibraries() { return !RadeDir().isEmpty() && !Support::FreeDvSignal::Codec2Dir().empty(); }

    // Both libraries found: RADE in the custom folder, codec2 in the program's.
    TFreeDvModemEnvironment Environment() const
    {
        TFreeDvModemEnvironment e;
        e.Audio = Audio.get();
        e.ProgramDir = Support::FreeDvSignal::Codec2Dir();
        e.SystemCodec2 = false;
        return e;
    }
    std::unique_ptr<TFreeDVModemService> MakeService(TFreeDvModemEnvironment AEnv) const
    {
        auto s = std::make_unique<TFreeDVModemService>(RadeDir(), std::move(AEnv));
        auto settings = s->GetSettings();
        settings.RadioRxInputDevice = KRadioRxCard;
        settings.MicInputDevice = KOperatorMic;
        settings.SpeakerOutputDevice = QStringLiteral("usb audio");
        settings.RadioTxOutputDevice = KRadioTxCard;
        s->ApplySettings(settings);
        return s;
    }
    std::unique_ptr<TFreeDVModemService> MakeService() const { return MakeService(Environment()); }

    std::shared_ptr<Support::TFakeAudioWorld> World;
    std::unique_ptr<Platform::Audio::TAudioSystem> System;
    std::unique_ptr<Service::ModemAudio::IModemAudioBackend> Audio;
};

// A voice-like test signal: two tones, about -12 dBFS.
inline std::int16_t SpeechLikeSample(std::int64_t AFrame, int, int ARate)
{
    const double t = double(AFrame) / ARate;
    return std::int16_t(4000 * std::sin(2 * M_PI * 440 * t) + 4000 * std::sin(2 * M_PI * 1130 * t));
}

// What a station's receivers heard: each block with the moment its first sample
// came in at the device and its peak.
struct TAirHeard
{
    using TClock = std::chrono::steady_clock;
    struct TBlock
    {
        TClock::time_point At;
        int Peak = 0;
        int Samples = 0;
    };
    std::mutex Lock;
    std::vector<TBlock> Blocks;

    void Clear()
    {
        std::lock_guard g(Lock);
        Blocks.clear();
    }
    // The first moment a block louder than APeak came in and the end of the last
    // such block; empty when none was.
    std::optional<std::pair<TClock::time_point, TClock::time_point>> LoudSpan(int APeak)
    {
        std::lock_guard g(Lock);
        std::optional<std::pair<TClock::time_point, TClock::time_point>> span;
        for (const TBlock& b : Blocks)
            if (b.Peak > APeak) {
                const auto end = b.At + std::chrono::microseconds(std::int64_t(b.Samples) * 1000000 / 16000);
                span = span ? std::make_pair(span->first, end) : std::make_pair(b.At, end);
            }
        return span;
    }
};

// A sound system's devices with one more input at the end of the list: a
// microphone that plays ASpeech at the pace of real time from the moment it is
// opened (once, then silence; or over and over with ALoop), and every other
// input timed into AHeard.
class TStationBackend : public Service::ModemAudio::IModemAudioBackend
{
public:
    TStationBackend(IModemAudioBackend& AInner, std::vector<std::int16_t> ASpeech, TAirHeard& AHeard, bool ALoop = false,
                    QString AMicName = QStringLiteral("Speech Mic"))
        : MicName(std::move(AMicName)), FInner(AInner), FSpeech(std::move(ASpeech)), FHeard(AHeard), FLoop(ALoop)
    {
    }
    QStringList InputDeviceNames() override { return FInner.InputDeviceNames() << MicName; }
    QStringList OutputDeviceNames() override { return FInner.OutputDeviceNames(); }
    std::unique_ptr<Service::ModemAudio::IModemAudioInput> OpenInput(int ADevice) override
    {
        return OpenShapedInput(ADevice, {});
    }
    std::unique_ptr<Service::ModemAudio::IModemAudioOutput> OpenOutput(int ADevice) override
    {
        return FInner.OpenOutput(ADevice);
    }
    std::unique_ptr<Service::ModemAudio::IModemAudioInput>
    OpenShapedInput(int ADevice, const Service::ModemAudio::TModemStreamShape& AShape) override
    {
        if (ADevice == int(FInner.InputDeviceNames().size()))
            return std::make_unique<TSpeech>(FSpeech, FLoop);
        auto in = FInner.OpenShapedInput(ADevice, AShape);
        return in ? std::make_unique<TTimed>(std::move(in), FHeard) : nullptr;
    }
    std::unique_ptr<Service::ModemAudio::IModemAudioOutput>
    OpenShapedOutput(int ADevice, const Service::ModemAudio::TModemStreamShape& AShape) override
    {
        return FInner.OpenShapedOutput(ADevice, AShape);
    }

    const QString MicName;

private:
    using TClock = TAirHeard::TClock;
    struct TSpeech : Service::ModemAudio::IModemAudioInput
    {
        TSpeech(const std::vector<std::int16_t>& ASpeech, bool ALoop) : Speech(ASpeech), Loop(ALoop), Next(TClock::now()) {}
        int Read(std::int16_t* ABuffer, int AMax, int ATimeoutMs) override
        {
            const int n = std::min(AMax, 512);
            const auto due = Next + std::chrono::microseconds(std::int64_t(n) * 1000000 / 16000);
            if (due > TClock::now() + std::chrono::milliseconds(ATimeoutMs)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(ATimeoutMs));
                return 0;
            }
            std::this_thread::sleep_until(due);
            Next = due;
            for (int i = 0; i < n; ++i, ++Pos) {
                if (Loop && Pos >= Speech.size())
                    Pos = 0;
                ABuffer[i] = Pos < Speech.size() ? Speech[Pos] : 0;
            }
            return n;
        }
        const std::vector<std::int16_t>& Speech;
        const bool Loop;
        std::size_t Pos = 0;
        TClock::time_point Next;
    };
    struct TTimed : Service::ModemAudio::IModemAudioInput
    {
        TTimed(std::unique_ptr<IModemAudioInput> AIn, TAirHeard& AHeard) : In(std::move(AIn)), Heard(AHeard) {}
        int Read(std::int16_t* ABuffer, int AMax, int ATimeoutMs) override
        {
            const int n = In->Read(ABuffer, AMax, ATimeoutMs);
            if (n > 0) {
                int peak = 0;
                for (int i = 0; i < n; ++i)
                    peak = std::max(peak, std::abs(int(ABuffer[i])));
                // The block's first sample came in at the device a block's time
                // before the oldest sample still waiting in the stream.
                const auto at = TClock::now() - std::chrono::microseconds(std::int64_t(n) * 1000000 / 16000) -
                                std::chrono::microseconds(std::int64_t(In->DelayNowMs() * 1000));
                std::lock_guard g(Heard.Lock);
                Heard.Blocks.push_back({at, peak, n});
            }
            return n;
        }
        double DelayNowMs() const override { return In->DelayNowMs(); }
        std::unique_ptr<IModemAudioInput> In;
        TAirHeard& Heard;
    };

    IModemAudioBackend& FInner;
    std::vector<std::int16_t> FSpeech;
    TAirHeard& FHeard;
    const bool FLoop;
};

} // namespace Support::FreeDvModemRig
