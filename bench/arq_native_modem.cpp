// The native ARQ modem's cost on one core, as a real-time factor (CPU seconds per
// second of audio, this thread's CPU clock, best of three runs):
//  - receive: FeedRxSamples8k in 400-sample blocks with all four slots open, over
//    60 s of noise and over 60 s carrying a frame every 6 s (the four modes in turn,
//    at +10 dB), against the four bare codec2 decoders (the independent peer's loop,
//    linked straight against the library) run over the same audio in this process.
//    Goal: our path at most 1.1 × the bare decoders. After each frame the path
//    closes and opens the other three decoders, which then search afresh: the bare
//    decoders stepped by that same rule are measured too, and the last table shows
//    what the close and open alone cost.
//  - transmit: BuildRawDataBurst per mode (drive 0 dB) against the peer's bare
//    transmit of the same frame, time per burst. Goal: at most 1.2 ×.
//   bench_arq_native_modem
#include "BenchThreadCpu.h"
#include "Service.ArqModem.h"
#include "Support.FreeDvSignalTools.h"
#include "Support.NoiseChannel.h"

#include "Codec2RawPeer.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <random>

using namespace Service::ArqModem;
using namespace Model::ArqData;

namespace {

constexpr std::int32_t KModes[4] = {19, 18, 12, 10};
constexpr const char* KNames[4] = {"DATAC13", "DATAC4", "DATAC3", "DATAC1"};
constexpr int KSeconds = 60;

std::unique_ptr<TArqModemService> Station()
{
    TArqModemEnvironment e;
    e.ProgramDir = Support::FreeDvSignal::Codec2Dir();
    e.SystemCodec2 = false;
    auto m = std::make_unique<TArqModemService>(std::move(e));
    m->SetManualBurstDrainForTest(true);
    auto s = m->GetSettings();
    s.Engine = aekCodec2Ofdm;
    s.TncServerMode = atsmOff;
    m->ApplySettings(s);
    return m;
}

std::vector<std::int16_t> Noise(std::uint32_t ASeed)
{
    std::vector<std::int16_t> out(std::size_t(KSeconds * KArqSampleRate), 0);
    return Support::NoiseChannel::AddNoise(out, 0.0, ASeed, 1000.0 * 1000.0);
}

std::vector<std::int16_t> WithFrames(TArqModemService& AStation)
{
    std::vector<std::int16_t> clean(std::size_t(KSeconds * KArqSampleRate), 0);
    double power = 0;
    int n = 0;
    for (int k = 0; k < KSeconds / 6; ++k) {
        const auto burst = AStation.EncodeRawDataBurst8k(KModes[k % 4], QByteArray("frame ") + QByteArray::number(k));
        std::copy(burst.begin(), burst.end(), clean.begin() + std::ptrdiff_t(k) * 6 * KArqSampleRate);
        power += Support::NoiseChannel::SignalPower(burst);
        ++n;
    }
    return Support::NoiseChannel::AddNoise(clean, 10.0, 77, power / n);
}

double OurPath(const std::vector<std::int16_t>& AAudio, int& AFrames)
{
    return Bench::BestCpuSecondsOf(3, [&] {
        auto m = Station();
        QString status;
        if (!m->StartModem(status)) {
            std::printf("no native modem: %s\n", qPrintable(status));
            std::exit(1);
        }
        for (std::size_t at = 0; at + KArqBlockSamples <= AAudio.size(); at += KArqBlockSamples)
            m->FeedRxSamples8k(AAudio.data() + at, KArqBlockSamples);
        AFrames = int(m->TakeDecodedFramesForTest().size());
        m->StopModem();
    });
}

double BareDecoders(const std::vector<std::int16_t>& AAudio, int& AFrames)
{
    return Bench::BestCpuSecondsOf(3, [&] {
        AFrames = 0;
        for (std::int32_t mode : KModes)
            AFrames += qh_peer_decode(mode, AAudio.data(), AAudio.size(), nullptr, nullptr);
    });
}

// The bare decoders stepped the way the receive path steps them: 400-sample blocks,
// and after a frame the other three closed and opened again and the later slots
// skipping the block. No spectrum, level, lock or event: what the re-open rule
// itself costs.
double BareWithReopens(const std::vector<std::int16_t>& AAudio, int& AFrames)
{
    Api::FreeDV::TCodec2ApiLibrary lib({}, Support::FreeDvSignal::Codec2Dir());
    lib.SetSystemSearch(false);
    std::string msg;
    if (!lib.TryLoad(msg))
        return 0;
    return Bench::BestCpuSecondsOf(3, [&] {
        AFrames = 0;
        Api::FreeDV::TFreeDvHandle h[4];
        std::vector<std::int16_t> ring[4];
        std::size_t len[4] = {};
        const auto open = [&](int i) {
            h[i] = lib.Open(KModes[i]);
            lib.SetFramesPerBurst(h[i], 1);
            len[i] = 0;
        };
        for (int i = 0; i < 4; ++i) {
            open(i);
            ring[i].resize(65536);
        }
        std::vector<std::uint8_t> frame(4096);
        for (std::size_t at = 0; at + KArqBlockSamples <= AAudio.size(); at += KArqBlockSamples)
            for (int i = 0; i < 4; ++i) {
                std::copy_n(AAudio.begin() + std::ptrdiff_t(at), KArqBlockSamples, ring[i].begin() + std::ptrdiff_t(len[i]));
                len[i] += KArqBlockSamples;
                bool got = false;
                for (int nin = lib.Nin(h[i]); nin >= 1 && std::size_t(nin) <= len[i]; nin = lib.Nin(h[i])) {
                    const int r = lib.RawDataRx(h[i], frame.data(), ring[i].data());
                    std::copy(ring[i].begin() + nin, ring[i].begin() + std::ptrdiff_t(len[i]), ring[i].begin());
                    len[i] -= std::size_t(nin);
                    if (r < 3)
                        continue;
                    ++AFrames;
                    got = true;
                    for (int j = 0; j < 4; ++j)
                        if (j != i) {
                            lib.Close(h[j]);
                            open(j);
                        }
                }
                if (got)
                    break;
            }
        for (auto* x : h)
            lib.Close(x);
    });
}

} // namespace

int main(int AArgc, char** AArgv)
{
    QCoreApplication app(AArgc, AArgv);
    if (Support::FreeDvSignal::Codec2Dir().empty()) {
        std::printf("skipped: no codec2 1.2 (run scripts/setup)\n");
        return 0;
    }
    auto station = Station();
    const std::vector<std::int16_t> noise = Noise(5), frames = WithFrames(*station);

    std::printf("%-24s %9s %9s %7s %13s %7s %s\n", "receive, 60 s of audio", "ours RTF", "bare RTF", "ratio",
                "bare+reopen", "ratio", "frames ours/bare/bare+reopen");
    for (const auto& [name, audio] : {std::pair<const char*, const std::vector<std::int16_t>*>{"noise", &noise},
                                      {"a frame every 6 s", &frames}}) {
        int ourFrames = 0, bareFrames = 0, reopenFrames = 0;
        const double ours = OurPath(*audio, ourFrames) / KSeconds;
        const double bare = BareDecoders(*audio, bareFrames) / KSeconds;
        const double reopen = BareWithReopens(*audio, reopenFrames) / KSeconds;
        std::printf("%-24s %9.4f %9.4f %7.3f %13.4f %7.3f %d/%d/%d\n", name, ours, bare, ours / bare, reopen,
                    ours / reopen, ourFrames, bareFrames, reopenFrames);
    }

    std::printf("\n%-32s %10s %10s %7s\n", "transmit, one burst", "ours ms", "peer ms", "ratio");
    constexpr int KBursts = 20;
    for (int i = 0; i < 4; ++i) {
        const QByteArray payload(64, 'x'); // cut to each mode's capacity
        const double ours = Bench::BestCpuSecondsOf(3, [&] {
                                for (int k = 0; k < KBursts; ++k)
                                    (void)station->BuildRawDataBurstForTest(KModes[i], payload, 0.0f);
                            }) / KBursts;
        const double peer = Bench::BestCpuSecondsOf(3, [&] {
                                for (int k = 0; k < KBursts; ++k) {
                                    std::size_t count = 0;
                                    std::free(qh_peer_burst(KModes[i], reinterpret_cast<const std::uint8_t*>(payload.data()),
                                                            std::size_t(payload.size()), 0, &count));
                                }
                            }) / KBursts;
        std::printf("%-32s %10.3f %10.3f %7.3f\n", KNames[i], ours * 1e3, peer * 1e3, ours / peer);
    }

    // What a frame costs the receive path besides decoding: the other three slots
    // are closed and opened again.
    Api::FreeDV::TCodec2ApiLibrary lib({}, Support::FreeDvSignal::Codec2Dir());
    lib.SetSystemSearch(false);
    std::string msg;
    if (lib.TryLoad(msg)) {
        std::printf("\n%-32s %10s\n", "decoder close and open", "ms");
        for (int i = 0; i < 4; ++i) {
            const double t = Bench::BestCpuSecondsOf(3, [&] {
                                 for (int k = 0; k < 10; ++k)
                                     lib.Close(lib.Open(KModes[i]));
                             }) / 10;
            std::printf("%-32s %10.3f\n", KNames[i], t * 1e3);
        }
    }
    return 0;
}
