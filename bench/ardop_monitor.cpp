// The receive-only monitor decoding a recording (-d): one core's CPU time for a
// 10-minute recording of every frame type, one after another with gaps, at S:N +10 dB
// in 3 kHz (the real-time factor, goal <= 0.1), and how many frames were reported
// decoded, with the data frames' good and failed counts by modulation (a frame whose
// type was not heard is in neither).
//   bench_ardop_monitor [minutes, default 10] [S:N dB, default 10]
#include "ArdopFrameCases.h"
#include "ArdopRxSupport.h"
#include "ardop_delivery.h"
#include "ardop_txframe.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>

namespace {

double ThreadCpuSeconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void BindCodecs(Ardop::TArdopContext& ACtx)
{
    ACtx.Messages.context = &ACtx.Log;
    ACtx.Messages.write = [](void* ALog, int ALevel, const char* ALine) {
        static_cast<Ardop::TArdopLog*>(ALog)->Write(ALevel, "", "%s", ALine);
    };
    Ardop::init_rs(ACtx.Rs, Ardop::ArdopRsLengths, Ardop::ArdopRsLengthCount, &ACtx.Messages);
}

// Every frame case once, as the sender records its transmissions.
std::vector<std::vector<std::int16_t>> EveryFrameAudio()
{
    using namespace ArdopTest;
    TConsoleContext c;
    TTempDir dir;
    BindCodecs(c.Ctx);
    c.Ctx.Sound.NoSound = true;
    c.Ctx.Cmd.WriteTxWav = 1;
    c.Ctx.Log.SetDirectory(dir.Path.string());
    c.Ctx.Host.Callsign = "K1AB";
    std::vector<std::vector<std::int16_t>> frames;
    for (const auto& fc : EveryFrameType()) {
        std::set<std::string> before;
        for (const auto& e : fs::directory_iterator(dir.Path))
            before.insert(e.path().string());
        Ardop::txframe(c.Ctx, "TXFRAME " + fc.Command);
        for (const auto& e : fs::directory_iterator(dir.Path))
            if (e.path().extension() == ".wav" && !before.count(e.path().string()))
                frames.push_back(ReadWavSamples(e.path().string()));
    }
    return frames;
}

} // namespace

int main(int AArgc, char** AArgv)
{
    using namespace ArdopTest;
    const int minutes = AArgc > 1 ? std::max(1, std::atoi(AArgv[1])) : 10;
    const double snr = AArgc > 2 ? std::atof(AArgv[2]) : 10;
    const auto frames = EveryFrameAudio();
    std::vector<std::int16_t> audio;
    const std::size_t total = std::size_t(minutes) * 60 * 12000;
    std::size_t sent = 0;
    while (audio.size() < total) {
        const auto& f = frames[sent++ % frames.size()];
        audio.insert(audio.end(), 6000, 0);
        audio.insert(audio.end(), f.begin(), f.end());
    }
    audio.resize(total);
    // The 4FSK tone's level sets the noise: S:N in 3 kHz of white noise at 12 kHz.
    const double signalRms = 28600.0 / std::sqrt(2.0);
    const double sigma = signalRms / std::sqrt(std::pow(10.0, snr / 10) * 0.5);
    const auto noise = GaussianNoise(audio.size(), sigma, 7);
    for (std::size_t i = 0; i < audio.size(); ++i)
        audio[i] = std::int16_t(std::clamp(int(audio[i]) + noise[i], -32768, 32767));
    TTempDir dir;
    const std::string wav = (dir.Path / "every_frame.wav").string();
    WriteWavSamples(wav, audio);

    TConsoleContext rx;
    BindCodecs(rx.Ctx);
    Ardop::BindFrameStages(rx.Ctx);
    Ardop::BindDelivery(rx.Ctx);
    rx.Ctx.Cmd.DecodeWav[rx.Ctx.Cmd.DecodeWavCount++] = wav;
    const double cpu0 = ThreadCpuSeconds();
    Ardop::decode_wav(rx.Ctx);
    const double cpu = ThreadCpuSeconds() - cpu0;
    const double seconds = double(audio.size()) / 12000;
    std::printf("monitor -d: %.0f s of audio (%zu frames of %zu types, S:N %+.0f dB) in %.3f s CPU: real-time factor "
                "%.4f (goal <= 0.1)\n",
                seconds, sent, frames.size(), snr, cpu, cpu / seconds);
    const Ardop::TDeliveryStats& st = rx.Ctx.Stats;
    std::printf("reported decoded: %zu frames; data frames good/failed: 4FSK %d/%d, PSK %d/%d, QAM %d/%d\n",
                rx.Count(" frame received OK."), st.intGoodFSKFrameDataDecodes, st.intFailedFSKFrameDataDecodes,
                st.intGoodPSKFrameDataDecodes, st.intFailedPSKFrameDataDecodes, st.intGoodQAMFrameDataDecodes,
                st.intFailedQAMFrameDataDecodes);
    return 0;
}
