// The demo peer's cost on one core, as a real-time factor (CPU seconds per second
// of audio, this thread's CPU clock, best of three runs): 60 s of the station's
// transmissions, a frame every 6 s (ping, connect, data, disconnect in turn, each
// in its own mode, at +10 dB over noise), go through the transmit tap into the
// peer's ticks (four demo decoders, the answers built) and the same audio through
// the station's own receive path (four more decoders, level, spectrum, busy
// detector), against the four bare codec2 decoders (the independent peer's loop,
// linked straight against the library) over the same audio.
// Goal: the peer's tick plus the receive path at most 2.2 × the bare decoders.
//   bench_arq_demo_peer
#include "BenchThreadCpu.h"
#include "Service.ArqModem.h"
#include "Support.FreeDvSignalTools.h"
#include "Support.NoiseChannel.h"

#include "Codec2RawPeer.h"
#include "Model.ArqFrames.h"
#include "Model.ArqStream.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

using namespace Service::ArqModem;
using namespace Model::ArqData;
namespace Frames = Model::ArqFrames;

namespace {

constexpr std::int32_t KModes[4] = {19, 18, 12, 10};
constexpr int KSeconds = 60;
constexpr int KSegmentSamples = 6 * KArqSampleRate;

std::unique_ptr<TArqModemService> Station()
{
    TArqModemEnvironment e;
    e.ProgramDir = Support::FreeDvSignal::Codec2Dir();
    e.SystemCodec2 = false;
    e.Clock = [] { return std::uint64_t(1000); }; // no beacons: the answers alone
    auto m = std::make_unique<TArqModemService>(std::move(e));
    m->SetManualBurstDrainForTest(true);
    auto s = m->GetSettings();
    s.Engine = aekCodec2Ofdm;
    s.TncServerMode = atsmOff;
    s.RxInputDevice = QStringLiteral("SIM_ARQ_DEMO");
    m->ApplySettings(s);
    return m;
}

// The frame of segment k and the mode it goes in.
std::pair<QByteArray, std::int32_t> StationFrame(int AK)
{
    switch (AK % 4) {
    case 0:
        return {Frames::BuildPingFrame(1, QStringLiteral("K1ABC"), QStringLiteral("W1AW"), QStringLiteral("FN42")),
                Frames::KArqModeDatac4};
    case 1:
        return {Frames::BuildConnectFrame(1, QStringLiteral("K1ABC"), QStringLiteral("Q9XYZ"), 2300, {}),
                Frames::KArqModeDatac4};
    case 2:
        return {Frames::BuildDataFrame(1, std::uint8_t(AK), Model::ArqStream::BuildChatRecord(QStringLiteral("hi"))),
                AK % 8 == 2 ? Frames::KArqModeDatac3 : Frames::KArqModeDatac1};
    default:
        return {Frames::BuildDisconnectFrame(1, QStringLiteral("K1ABC")), Frames::KArqModeDatac13};
    }
}

std::vector<std::int16_t> Transmissions(TArqModemService& AStation)
{
    std::vector<std::int16_t> clean(std::size_t(KSeconds * KArqSampleRate), 0);
    double power = 0;
    int n = 0;
    for (int k = 0; k < KSeconds / 6; ++k) {
        const auto [frame, mode] = StationFrame(k);
        const auto burst = AStation.EncodeRawDataBurst8k(mode, frame);
        std::copy(burst.begin(), burst.end(), clean.begin() + std::ptrdiff_t(k) * KSegmentSamples);
        power += Support::NoiseChannel::SignalPower(burst);
        ++n;
    }
    return Support::NoiseChannel::AddNoise(clean, 10.0, 77, power / n);
}

// The peer's ticks over the audio as the tap carries it, then the receive path
// over the same audio; AAirSamples: what the peer put on the air.
double PeerAndStation(const std::vector<std::int16_t>& AAudio, int& AFrames, std::size_t& AAirSamples)
{
    return Bench::BestCpuSecondsOf(3, [&] {
        auto m = Station();
        QString status;
        if (!m->StartModem(status)) {
            std::printf("no native modem: %s\n", qPrintable(status));
            std::exit(1);
        }
        AAirSamples = 0;
        for (std::size_t seg = 0; seg + KSegmentSamples <= AAudio.size(); seg += KSegmentSamples) {
            m->QueueTxBurst(std::vector<std::int16_t>(AAudio.begin() + std::ptrdiff_t(seg),
                                                      AAudio.begin() + std::ptrdiff_t(seg + KSegmentSamples)));
            (void)m->DrainPendingTxBurstForTest();
            for (int at = 0; at < KSegmentSamples; at += 2400)
                m->SimTickForTest();
            AAirSamples += m->TakeSimAirForTest().size();
            for (std::size_t at = seg; at < seg + KSegmentSamples; at += KArqBlockSamples)
                m->FeedRxSamples8k(AAudio.data() + at, KArqBlockSamples);
        }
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

} // namespace

int main(int AArgc, char** AArgv)
{
    QCoreApplication app(AArgc, AArgv);
    if (Support::FreeDvSignal::Codec2Dir().empty()) {
        std::printf("skipped: no codec2 1.2 (run scripts/setup)\n");
        return 0;
    }
    auto station = Station();
    const auto audio = Transmissions(*station);
    int ours = 0, bare = 0;
    std::size_t air = 0;
    const double peer = PeerAndStation(audio, ours, air) / KSeconds;
    const double ref = BareDecoders(audio, bare) / KSeconds;
    std::printf("%-34s %9s %9s %7s %s\n", "60 s, a station frame every 6 s", "peer+rx", "bare RTF", "ratio",
                "frames rx/bare, peer's air s");
    std::printf("%-34s %9.4f %9.4f %7.3f %d/%d, %.1f\n", "demo peer tick + receive path", peer, ref, peer / ref, ours,
                bare, double(air) / KArqSampleRate);
    std::printf("goal: ratio at most 2.2\n");
    return 0;
}
