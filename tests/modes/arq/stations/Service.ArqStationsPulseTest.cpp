// Two native ARQ stations on the air in real time: each service runs its own audio
// threads on a private PulseAudio daemon, A playing into the sink "a2b" and hearing
// the monitor of "b2a", B the reverse, PTT by a recording CAT handler. White noise
// from sox, played into both sinks by pacat, sets the channel at +10 dB in 3000 Hz
// against the modem's drive. A connects, a chat line goes each way, a 2 kB file goes
// A to B and lands in B's downloads folder whole, A disconnects, and both
// transmitters end released. Skips with the reason when the daemon, sox or pacat
// cannot start.
#include "Service.ArqModem.h"
#include "Model.ArqFrames.h"
#include "Platform.Audio.h"
#include "Support.NoiseChannel.h"
#include "Support.PulseAudio.h"
#include "Support.Pump.h"
#include "Support.Python.h"
#include "Support.TempDataDir.h"
#include "Support.TempFolder.h"
#include "../../freedv/Support.FreeDvModemRig.h"
#include "../../freedv/Support.FreeDvSignalTools.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <random>
#include <thread>
#include <unistd.h>

using namespace Service::ArqModem;
using namespace Model::ArqData;
using Support::FreeDvModemRig::TPttRecorder;
using namespace std::chrono_literals;

namespace {

using P = Support::TPrivatePulseAudio;

// sox's white noise piped into pacat on one sink, both started through the
// daemon's client runner; a thread of ours carries the bytes between them, so
// both programs are ours to stop and reap.
class TNoiseIntoSink
{
public:
    bool Start(const P& APulse, const QString& ASink, double AVol, QString& AError)
    {
        FSox = APulse.StartClient(QStringLiteral("sox"),
                                  {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("8000"), QStringLiteral("-c"),
                                   QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-t"),
                                   QStringLiteral("raw"), QStringLiteral("-"), QStringLiteral("synth"),
                                   QStringLiteral("600"), QStringLiteral("whitenoise"), QStringLiteral("vol"),
                                   QString::number(AVol, 'g', 8)},
                                  AError);
        if (!FSox)
            return false;
        FPacat = APulse.StartClient(QStringLiteral("pacat"),
                                    {QStringLiteral("--raw"), QStringLiteral("--rate=8000"), QStringLiteral("--channels=1"),
                                     QStringLiteral("--format=s16le"), QStringLiteral("--device=") + ASink},
                                    AError);
        if (!FPacat)
            return false;
        FThread = std::thread([this] { Carry(); });
        return true;
    }
    ~TNoiseIntoSink()
    {
        FStop = true;
        if (FThread.joinable())
            FThread.join();
        if (FPacat)
            FPacat->Stop();
        if (FSox)
            FSox->Stop();
    }
    std::int64_t Carried() const { return FCarried.load(); }

private:
    void Carry()
    {
        // A write into a pacat that went away fails here instead of ending the test.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        char buf[4096];
        while (!FStop) {
            pollfd in{FSox->OutFd(), POLLIN, 0};
            if (::poll(&in, 1, 100) <= 0)
                continue;
            const ssize_t n = ::read(FSox->OutFd(), buf, sizeof buf);
            if (n <= 0)
                return;
            for (ssize_t at = 0; at < n && !FStop;) {
                pollfd out{FPacat->InFd(), POLLOUT, 0};
                if (::poll(&out, 1, 100) <= 0)
                    continue;
                const ssize_t w = ::write(FPacat->InFd(), buf + at, std::size_t(n - at));
                if (w <= 0)
                    return;
                at += w;
                FCarried += w;
            }
        }
    }

    std::unique_ptr<Support::TPulseClientProcess> FSox, FPacat;
    std::thread FThread;
    std::atomic<bool> FStop{false};
    std::atomic<std::int64_t> FCarried{0};
};

// The variance (in 16-bit units) of two seconds of sox's white noise at vol 1: the
// generator's own level, measured rather than assumed.
double SoxNoiseVarianceAtFullVolume(QString& AError)
{
    QProcess sox;
    sox.start(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("8000"), QStringLiteral("-c"),
                                      QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-t"),
                                      QStringLiteral("raw"), QStringLiteral("-"), QStringLiteral("synth"),
                                      QStringLiteral("2"), QStringLiteral("whitenoise"), QStringLiteral("vol"),
                                      QStringLiteral("1")});
    if (!sox.waitForStarted(5000) || !sox.waitForFinished(20000) || sox.exitCode() != 0) {
        AError = QStringLiteral("sox did not run (Debian sox)");
        return 0;
    }
    const QByteArray raw = sox.readAllStandardOutput();
    const auto* s = reinterpret_cast<const std::int16_t*>(raw.constData());
    const std::size_t n = std::size_t(raw.size()) / 2;
    double sum = 0, sq = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sum += s[i];
        sq += double(s[i]) * double(s[i]);
    }
    if (n < 8000) {
        AError = QStringLiteral("sox gave no noise");
        return 0;
    }
    const double mean = sum / double(n);
    return sq / double(n) - mean * mean;
}

struct TStation
{
    std::unique_ptr<TArqModemService> M;
    TPttRecorder Ptt;
    QStringList Log;
    std::vector<std::pair<bool, QString>> Chats;
    std::vector<std::pair<QString, std::int64_t>> Files; // saved path, original size
    // Log lines and PTT changes with their times (the PTT handler runs on the
    // transmit thread): what a failure shows of the turn-taking.
    std::chrono::steady_clock::time_point Start; // shared by both stations
    mutable std::mutex TimelineLock;
    std::vector<std::string> Timeline;

    void Note(const std::string& AWhat)
    {
        char at[32];
        std::snprintf(at, sizeof at, "%8.3f s  ",
                      std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count());
        std::lock_guard g(TimelineLock);
        Timeline.push_back(at + AWhat);
    }

    void Make(IModemAudioBackend& ABackend, const char* ACall, const QString& AGrid, const QString& ARx,
              const QString& ATx, const QString& ADownloads, std::chrono::steady_clock::time_point AStart)
    {
        Start = AStart;
        TArqModemEnvironment e;
        e.Audio = &ABackend;
        e.ProgramDir = Support::FreeDvSignal::Codec2Dir();
        e.SystemCodec2 = false;
        M = std::make_unique<TArqModemService>(std::move(e));
        M->OnSetRigPtt = [this](bool AOn) {
            Ptt.Add(AOn);
            Note(AOn ? "PTT on" : "PTT off");
        };
        // The other events reach the test's thread as they reach the tab.
        M->OnLogLine = [this](const QString& l) {
            Log << l;
            Note(l.toStdString());
        };
        M->OnChatMessage = [this](bool in, const QString&, const QString& t) { Chats.emplace_back(in, t); };
        M->OnFileReceived = [this](const QString&, const QString&, const QString& p, std::int64_t n) {
            Files.emplace_back(p, n);
        };
        M->SetStationIdentity(QString::fromLatin1(ACall), AGrid);
        M->SetDownloadsDir(ADownloads);
        auto s = M->GetSettings();
        s.Engine = aekCodec2Ofdm;
        s.TncServerMode = atsmOff;
        s.PttMethod = Model::FreeDV::fdvPttCat;
        s.ListenEnabled = true;
        s.Bandwidth = abw2300;
        s.RxInputDevice = ARx;
        s.TxOutputDevice = ATx;
        M->ApplySettings(s);
    }
    TArqLinkState State() const { return M->GetTelemetry().LinkState; }
    std::string Trace() const
    {
        std::lock_guard g(TimelineLock);
        std::string out;
        for (const std::string& l : Timeline)
            out += l + '\n';
        // The frames it decoded last (type/session/sequence) and its stream counts.
        out += "decoded:";
        for (const TArqDecodedFrame& f : M->TakeDecodedFramesForTest())
            if (f.Bytes.size() >= 4)
                out += " " + std::to_string(int(std::uint8_t(f.Bytes[1]))) + "/" +
                       std::to_string(int(std::uint8_t(f.Bytes[2]))) + "/" + std::to_string(int(std::uint8_t(f.Bytes[3])));
        const TArqTelemetry t = M->GetTelemetry();
        out += "\nsent " + std::to_string(t.TxBytesTotal) + " B, received " + std::to_string(t.RxBytesTotal) + " B\n";
        return out + "(" + std::to_string(M->RxSamplesFed()) + " samples heard)";
    }
};

QByteArray FileBytes(const QString& APath)
{
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Python's zlib.crc32 of a file: a reckoning apart from ours.
QString PythonCrc32(const QString& APath)
{
    QProcess py;
    py.start(Support::Python3(), {QStringLiteral("-c"),
                                  QStringLiteral("import sys, zlib; print(zlib.crc32(open(sys.argv[1], 'rb').read()))"),
                                  APath});
    if (!py.waitForFinished(20000) || py.exitCode() != 0)
        return QStringLiteral("(python failed)");
    return QString::fromLatin1(py.readAllStandardOutput()).trimmed();
}

// Over the sound server's own short latency, turn-taking is what this exercises: a
// station that answers as soon as it has decoded a frame keys while the caller is
// still in its burst's trailing silence and PTT tail, deaf, and the caller never
// hears the answer.
TEST(ArqStationsPulse, ChatEachWayAndAFileThroughNoiseOverRealAudio)
{
    if (Support::FreeDvSignal::Codec2Dir().empty())
        GTEST_SKIP() << "the build has no codec2 1.2 (run scripts/setup)";
    if (QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty())
        GTEST_SKIP() << "sox is not installed (Debian sox)";
    Support::TTempDataDir data;
    Support::TTempFolder folder;
    QString why;
    const double soxVariance = SoxNoiseVarianceAtFullVolume(why);
    if (soxVariance <= 0)
        GTEST_SKIP() << why.toStdString();
    Support::TPrivatePulseAudio pulse;
    const QString a2b = QStringLiteral("a2b"), b2a = QStringLiteral("b2a");
    if (!pulse.Start({a2b, b2a}, why))
        GTEST_SKIP() << "no private PulseAudio daemon: " << why.toStdString();
    std::unique_ptr<Platform::Audio::TAudioSystem> system = Platform::Audio::TAudioSystem::CreateDefault();
    ASSERT_TRUE(system->IsAvailable()) << system->InitError().toStdString();
    auto devices = Service::ModemAudio::CreateModemAudioBackend(*system);

    const auto t0 = std::chrono::steady_clock::now();
    TStation st[2];
    st[0].Make(*devices, "Q9AAA", QStringLiteral("FN31"), P::MonitorPcm(b2a), P::PlaybackPcm(a2b),
               folder.Path() + QStringLiteral("/a"), t0);
    st[1].Make(*devices, "Q9BBB", QStringLiteral("JO62"), P::MonitorPcm(a2b), P::PlaybackPcm(b2a),
               folder.Path() + QStringLiteral("/b"), t0);

    // The noise against the power of the modem's own burst at its drive, in the
    // data mode this bandwidth and SNR bring (the mean over the burst, silences
    // left out): the noise's power in 3000 Hz is a tenth of it, so the whole
    // noise, flat over 4000 Hz, has 4/3 of that.
    const float drive = st[0].M->GetSettings().TxDriveDb;
    const auto burst = st[0].M->BuildRawDataBurstForTest(Model::ArqFrames::KArqModeDatac1, QByteArray(100, 'x'), drive);
    ASSERT_FALSE(burst.empty());
    const double burstPower = Support::NoiseChannel::SignalPower(burst);
    const double sigma = Support::NoiseChannel::NoiseSigma(burstPower, 10.0);
    const double vol = sigma / std::sqrt(soxVariance);
    std::printf("burst %.1f dBFS at drive %.0f dB, noise sigma %.1f, sox vol %.5f\n",
                10 * std::log10(burstPower / (32768.0 * 32768.0)), double(drive), sigma, vol);
    TNoiseIntoSink noise[2];
    for (int i = 0; i < 2; ++i)
        if (!noise[i].Start(pulse, i == 0 ? a2b : b2a, vol, why))
            GTEST_SKIP() << "the noise source cannot start: " << why.toStdString();

    const auto mark = [&](const char* AWhat) {
        std::printf("%6.1f s  %s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), AWhat);
        std::fflush(stdout);
    };
    QString status;
    for (TStation& s : st)
        ASSERT_TRUE(s.M->StartModem(status)) << status.toStdString();
    ASSERT_TRUE(Support::PumpUntil(
        [&] { return st[0].M->RxSamplesFed() >= 8 * KArqBlockSamples && st[1].M->RxSamplesFed() >= 8 * KArqBlockSamples; },
        10s))
        << "both monitors are read";
    ASSERT_TRUE(Support::PumpUntil([&] { return noise[0].Carried() > 16000 && noise[1].Carried() > 16000; }, 10s))
        << "the noise plays";

    ASSERT_TRUE(st[0].M->ConnectPeer(QStringLiteral("Q9BBB"), status)) << status.toStdString();
    ASSERT_TRUE(
        Support::PumpUntil([&] { return st[0].State() == alsConnected && st[1].State() == alsConnected; }, 60s))
        << st[0].Trace() << "\n--\n" << st[1].Trace();
    mark("connected");

    const QString hello = QStringLiteral("Grüße aus FN31 — 73"), back = QStringLiteral("Привет из JO62, 599");
    ASSERT_TRUE(st[0].M->SendChatMessage(hello, status)) << status.toStdString();
    ASSERT_TRUE(st[1].M->SendChatMessage(back, status)) << status.toStdString();
    const auto incoming = [](const TStation& s) {
        return std::count_if(s.Chats.begin(), s.Chats.end(), [](const auto& c) { return c.first; });
    };
    ASSERT_TRUE(Support::PumpUntil([&] { return incoming(st[0]) >= 1 && incoming(st[1]) >= 1; }, 90s))
        << st[0].Trace() << "\n--\n" << st[1].Trace();
    mark("chat lines both ways");
    const std::vector<std::pair<bool, QString>> chatsA{{false, hello}, {true, back}}, chatsB{{false, back}, {true, hello}};
    EXPECT_EQ(st[0].Chats, chatsA);
    EXPECT_EQ(st[1].Chats, chatsB);

    std::mt19937 rng(107);
    QByteArray bytes(2048, '\0');
    for (auto& c : bytes)
        c = char(rng() & 0xFF);
    const QString source = folder.Path() + QStringLiteral("/log-extract.bin");
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    ASSERT_TRUE(st[0].M->SendFileTransfer(source, status)) << status.toStdString();
    // The modem reads this path's SNR near the 6 dB where 2300 Hz steps down to
    // level 2 (120 B a frame): the file may need 18 exchanges of some 8 s.
    ASSERT_TRUE(Support::PumpUntil([&] { return !st[1].Files.empty(); }, 300s))
        << st[0].Trace() << "\n--\n" << st[1].Trace();
    mark("file saved");
    ASSERT_EQ(st[1].Files.size(), 1u);
    const QString saved = st[1].Files[0].first;
    EXPECT_EQ(saved, st[1].M->DownloadsDir() + QStringLiteral("/log-extract.bin"));
    EXPECT_EQ(st[1].Files[0].second, 2048);
    EXPECT_EQ(QCryptographicHash::hash(FileBytes(saved), QCryptographicHash::Sha256).toHex(),
              QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    const QString crcSent = PythonCrc32(source), crcSaved = PythonCrc32(saved);
    EXPECT_EQ(crcSaved.toStdString(), crcSent.toStdString());
    EXPECT_FALSE(crcSent.startsWith('('));

    st[0].M->DisconnectPeer();
    ASSERT_TRUE(
        Support::PumpUntil([&] { return st[0].State() == alsListening && st[1].State() == alsListening; }, 60s))
        << st[0].Trace() << "\n--\n" << st[1].Trace();
    mark("disconnected");
    // Each transmitter let go after its last burst, before the modems stop.
    for (TStation& s : st)
        EXPECT_TRUE(Support::PumpUntil([&] { return !s.Ptt.Last(true) && !s.M->GetTelemetry().Transmitting; }, 10s));
    for (TStation& s : st)
        s.M->StopModem();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "station A" : "station B");
        const std::vector<bool> seen = st[i].Ptt.Seen();
        ASSERT_FALSE(seen.empty()) << "it transmitted";
        EXPECT_FALSE(seen.back());
        const auto on = std::count(seen.begin(), seen.end(), true);
        EXPECT_EQ(on, std::count(seen.begin(), seen.end(), false));
        for (std::size_t k = 1; k < seen.size(); ++k)
            ASSERT_NE(seen[k], seen[k - 1]) << "PTT changes alternate, at change " << k;
        std::printf("station %c keyed %ld times, %lld retries\n", i == 0 ? 'A' : 'B', long(on),
                    static_cast<long long>(st[i].Log.filter(QStringLiteral("[ARQ] Retry")).size()));
        EXPECT_EQ(st[i].M->LiveThreads(), 0);
    }
}

} // namespace
