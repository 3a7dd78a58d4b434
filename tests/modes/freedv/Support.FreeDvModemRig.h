#pragma once
// What the modem service tests share: a fake sound system with the station's
// cards (and the awkward ones), the service over it with the build's codec
// libraries, and recorders for PTT requests and the own port's lines.
#include "Service.FreeDVModem.h"
#include "Support.FakeAudio.h"
#include "Support.FreeDvSignalTools.h"
#include "Support.Pump.h"

#include <QTemporaryDir>

#include <mutex>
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

} // namespace Support::FreeDvModemRig
