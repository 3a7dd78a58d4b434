/*
 * Puts a QString face on the std::string audio code of Base::Audio. TAudioSystem and TAudioStream
 * hold the matching Base::Audio object, forward each call to it and convert names and error texts
 * on the way. Below them sit two mirrored pairs of adapters: one lets a QString backend run under
 * the Base::Audio system, the other shows a Base::Audio backend as a QString one. ToBaseBackend
 * picks between wrapping and unwrapping when a TAudioSystem is built. Each wrapper owns what it
 * wraps, and a backend wrapper also wraps the streams it opens.
 */
#include "Platform.Audio.h"

#include "Platform.Audio.PortAudio.h"

#include <string>
#include <utility>

namespace Platform::Audio {

namespace {

// Device names and error texts cross as UTF-8; nothing here runs on an audio thread.
std::string ToBase(const QString& AText)
{
    return AText.toStdString();
}

QString FromBase(const std::string& AText)
{
    // Bytes that are not valid UTF-8 become replacement characters here, so such a name does not
    // convert back to the same bytes.
    return QString::fromStdString(AText);
}

// Inside a class derived from a ground-floor interface its name means that interface.
using TQtBackend = IAudioBackend;
using TQtStream = IAudioBackendStream;

// A QString backend (a test's fake, a simulator) under the ground floor's system.
class TBaseStreamOverQt final : public Base::Audio::IAudioBackendStream
{
public:
    // Takes ownership of the stream and uses it without a null test; OpenStream below checks for
    // null before it wraps.
    explicit TBaseStreamOverQt(std::unique_ptr<TQtStream> AStream) : FStream(std::move(AStream)) {}
    bool Start(std::string& AError) override
    {
        QString error;
        const bool ok = FStream->Start(error);
        // Copied on success as well, so whatever AError held before the call is always replaced.
        AError = ToBase(error);
        return ok;
    }
    void Stop() noexcept override { FStream->Stop(); }
    bool IsAlive() const noexcept override { return FStream->IsAlive(); }
    double LatencySeconds() const noexcept override { return FStream->LatencySeconds(); }
    double DeviceEdgeSeconds() const noexcept override { return FStream->DeviceEdgeSeconds(); }

private:
    std::unique_ptr<TQtStream> FStream;
};

// Carries a QString backend into the Base::Audio system. Only texts are converted: device indexes,
// requests and results pass through unchanged, so both sides number the devices alike.
class TBaseBackendOverQt final : public Base::Audio::IAudioBackend
{
public:
    explicit TBaseBackendOverQt(std::unique_ptr<TQtBackend> ABackend) : FBackend(std::move(ABackend)) {}
    bool Initialize(std::string& AError) override
    {
        QString error;
        const bool ok = FBackend->Initialize(error);
        AError = ToBase(error);
        return ok;
    }
    void Terminate() noexcept override { FBackend->Terminate(); }
    int DeviceCount() const override { return FBackend->DeviceCount(); }
    std::optional<Base::Audio::TBackendDeviceInfo> DeviceInfo(int AIndex) const override
    {
        const std::optional<Platform::Audio::TBackendDeviceInfo> info = FBackend->DeviceInfo(AIndex);
        if (!info)
            return std::nullopt;
        // Trimmed the Qt way (all Unicode white space), as the program has always named devices.
        return Base::Audio::TBackendDeviceInfo{ToBase(info->Name.trimmed()), info->MaxInputChannels,
                                               info->MaxOutputChannels, info->DefaultSampleRate};
    }
    int DefaultDevice(TAudioDirection ADirection) const override { return FBackend->DefaultDevice(ADirection); }
    bool IsFormatSupported(const TBackendStreamRequest& ARequest) const override
    {
        return FBackend->IsFormatSupported(ARequest);
    }
    // The sink is handed on as it is, so the wrapped backend talks to it directly and this adapter
    // adds no step to the audio path. AError is written only when no stream comes back; after a
    // success it keeps its old content, unlike in Start and Initialize.
    std::unique_ptr<Base::Audio::IAudioBackendStream> OpenStream(const TBackendStreamRequest& ARequest,
                                                                 IAudioStreamSink* ASink, std::string& AError) override
    {
        QString error;
        std::unique_ptr<TQtStream> stream = FBackend->OpenStream(ARequest, ASink, error);
        if (!stream) {
            AError = ToBase(error);
            return nullptr;
        }
        return std::make_unique<TBaseStreamOverQt>(std::move(stream));
    }

private:
    std::unique_ptr<TQtBackend> FBackend;
};

// The ground floor's PortAudio backend with the QString face.
class TQtStreamOverBase final : public IAudioBackendStream
{
public:
    explicit TQtStreamOverBase(std::unique_ptr<Base::Audio::IAudioBackendStream> AStream)
        : FStream(std::move(AStream))
    {
    }
    bool Start(QString& AError) override
    {
        std::string error;
        const bool ok = FStream->Start(error);
        AError = FromBase(error);
        return ok;
    }
    void Stop() noexcept override { FStream->Stop(); }
    bool IsAlive() const noexcept override { return FStream->IsAlive(); }
    double LatencySeconds() const noexcept override { return FStream->LatencySeconds(); }
    double DeviceEdgeSeconds() const noexcept override { return FStream->DeviceEdgeSeconds(); }

private:
    std::unique_ptr<Base::Audio::IAudioBackendStream> FStream;
};

class TQtBackendOverBase final : public IAudioBackend
{
public:
    explicit TQtBackendOverBase(std::unique_ptr<Base::Audio::IAudioBackend> ABackend) : FBackend(std::move(ABackend))
    {
    }
    // Leaves this object without a backend, and the other methods use FBackend without a null
    // test. Nothing may be called on it afterwards except the destructor.
    std::unique_ptr<Base::Audio::IAudioBackend> TakeBase() { return std::move(FBackend); }

    bool Initialize(QString& AError) override
    {
        std::string error;
        const bool ok = FBackend->Initialize(error);
        AError = FromBase(error);
        return ok;
    }
    void Terminate() noexcept override { FBackend->Terminate(); }
    int DeviceCount() const override { return FBackend->DeviceCount(); }
    std::optional<TBackendDeviceInfo> DeviceInfo(int AIndex) const override
    {
        const std::optional<Base::Audio::TBackendDeviceInfo> info = FBackend->DeviceInfo(AIndex);
        if (!info)
            return std::nullopt;
        // The name is not trimmed here; TAudioSystem::EnumerateDevices does that for the lists it
        // returns.
        return TBackendDeviceInfo{FromBase(info->Name), info->MaxInputChannels, info->MaxOutputChannels,
                                  info->DefaultSampleRate};
    }
    int DefaultDevice(TAudioDirection ADirection) const override { return FBackend->DefaultDevice(ADirection); }
    bool IsFormatSupported(const TBackendStreamRequest& ARequest) const override
    {
        return FBackend->IsFormatSupported(ARequest);
    }
    std::unique_ptr<IAudioBackendStream> OpenStream(const TBackendStreamRequest& ARequest, IAudioStreamSink* ASink,
                                                    QString& AError) override
    {
        std::string error;
        std::unique_ptr<Base::Audio::IAudioBackendStream> stream = FBackend->OpenStream(ARequest, ASink, error);
        if (!stream) {
            AError = FromBase(error);
            return nullptr;
        }
        return std::make_unique<TQtStreamOverBase>(std::move(stream));
    }

private:
    std::unique_ptr<Base::Audio::IAudioBackend> FBackend;
};

// Consumes ABackend either way. When the inner backend is taken out, the emptied face is destroyed
// with the parameter as the function returns, so nobody can call it again.
std::unique_ptr<Base::Audio::IAudioBackend> ToBaseBackend(std::unique_ptr<IAudioBackend> ABackend)
{
    // The ground floor's own backend in its QString face goes under the system as it is,
    // so PortAudio's callbacks take no detour.
    if (auto* face = dynamic_cast<TQtBackendOverBase*>(ABackend.get()))
        return face->TakeBase();
    return std::make_unique<TBaseBackendOverQt>(std::move(ABackend));
}

} // namespace

// A caller can use the result directly as a QString backend. Given to a TAudioSystem, it loses
// this wrapper again in ToBaseBackend.
std::unique_ptr<IAudioBackend> CreatePortAudioBackend()
{
    return std::make_unique<TQtBackendOverBase>(Base::Audio::CreatePortAudioBackend());
}

// ---------------------------------------------------------------- TAudioSystem

TAudioSystem::TAudioSystem(std::unique_ptr<IAudioBackend> ABackend)
    : FBase(std::make_unique<Base::Audio::TAudioSystem>(ToBaseBackend(std::move(ABackend))))
{
}

TAudioSystem::~TAudioSystem() = default;

std::unique_ptr<TAudioSystem> TAudioSystem::CreateDefault()
{
    return std::make_unique<TAudioSystem>(CreatePortAudioBackend());
}

bool TAudioSystem::IsAvailable() const
{
    return FBase->IsAvailable();
}

QString TAudioSystem::InitError() const
{
    return FromBase(FBase->InitError());
}

// The list can be shorter than the one from FBase, so a device must be identified by its DeviceId
// and not by its position. Trimming is done again with Qt's rules: a name with a leading no-break
// space loses it, and one made only of such spaces is left out.
std::vector<TAudioDeviceItem> TAudioSystem::EnumerateDevices(TAudioDirection ADirection)
{
    std::vector<TAudioDeviceItem> list;
    for (const Base::Audio::TAudioDeviceItem& item : FBase->EnumerateDevices(ADirection)) {
        const QString name = FromBase(item.DisplayName).trimmed();
        if (!name.isEmpty())
            list.push_back({item.DeviceId, name});
    }
    return list;
}

// Enumerates again on each call and compares whole names, so " usb codec " finds "USB Codec" but
// "usb" does not. If several devices share a name, the first in the enumeration wins.
std::optional<std::int32_t> TAudioSystem::FindDeviceIdByName(TAudioDirection ADirection, const QString& AName)
{
    // Unicode case folding, which the ground floor (ASCII only) does not do.
    const QString wanted = AName.trimmed();
    // A blank name means no device, and is answered without enumerating.
    if (wanted.isEmpty())
        return std::nullopt;
    for (const TAudioDeviceItem& item : EnumerateDevices(ADirection))
        if (item.DisplayName.compare(wanted, Qt::CaseInsensitive) == 0)
            return item.DeviceId;
    return std::nullopt;
}

bool TAudioSystem::Rescan(QString& AError)
{
    std::string error;
    const bool ok = FBase->Rescan(error);
    // Set on success too, so the return value and not the old text tells how the rescan went.
    AError = FromBase(error);
    return ok;
}

int TAudioSystem::OpenStreamCount() const
{
    return FBase->OpenStreamCount();
}

// A null result means failure, and only then is AError written. On success it keeps what the
// caller had in it, so test the pointer and not the text.
std::unique_ptr<TAudioStream> TAudioSystem::OpenStream(const TAudioStreamRequest& ARequest, QString& AError)
{
    std::string error;
    std::unique_ptr<Base::Audio::TAudioStream> stream = FBase->OpenStream(ARequest, error);
    if (!stream) {
        AError = FromBase(error);
        return nullptr;
    }
    return std::unique_ptr<TAudioStream>(new TAudioStream(std::move(stream)));
}

// ---------------------------------------------------------------- TAudioStream

TAudioStream::~TAudioStream() = default;

// Fetched and converted anew on each call, so it gives the stream's text as of now.
QString TAudioStream::ErrorText() const
{
    return FromBase(FBase->ErrorText());
}

} // namespace Platform::Audio
