// ARQ throughput on the lockstep clock: 99,999 queued bytes (the queue's limit) sent
// over a 200MAX, 500MAX, 1000MAX and 2000MAX session at +25, +10, 0 and -5 dB S:N in
// 3 kHz, as payload bytes acknowledged per second of channel time (from the session's
// first data frame to the last acknowledgement, or to the time limit), and as a ratio
// to the raw rate of the session's fastest data mode (its data bytes per frame over the
// keyed time of one such frame, measured in the +25 dB run); goal at +25 dB: >= 0.5.
// Then FEC throughput the same way: the same bytes broadcast in that fastest mode with
// no repeats, as payload bytes the receiver passed to its host (read back from its FEC
// log) per second of channel time (from the start of the broadcast to its end, the
// 400 ms spacing between frames included), and as a ratio to the same raw rate.
//   bench_ardop_arq_throughput
#include "ArdopStationSupport.h"
#include "Support.ArdopChannel.h"
#include "ardop_arq.h"
#include "ardop_delivery.h"
#include "ardop_frames.h"
#include "ardop_host_commands.h"
#include "ardop_program.h"
#include "ardop_sound.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using Support::TTwoStationChannel;

constexpr std::size_t KBytes = 99999;
constexpr std::uint64_t KLimitMs = 1800000;
// The slowest broadcast (16QAM.200.100) takes about an hour.
constexpr std::uint64_t KFecLimitMs = 5400000;

struct TStation
{
    ArdopTest::TConsoleContext C;
    int Id = -1;
    // Keyed time and count by the type of the frame on the air.
    std::map<int, std::pair<std::uint64_t, int>> Keyed;
    int Playing = -1;

    void Setup(const char* ACall, int ABandwidth)
    {
        Ardop::TArdopContext& x = C.Ctx;
        Ardop::init_rs(x.Rs, Ardop::ArdopRsLengths, Ardop::ArdopRsLengthCount, &x.Messages);
        Ardop::BindFrameStages(x);
        Ardop::BindDelivery(x);
        x.Host.Callsign = ACall;
        x.Host.ARQBandwidth = ABandwidth;
        x.Mod.WebTxFrame = [this](const char*) {
            Playing = C.Ctx.Mod.Encoded.bytEncodedBytes[0];
            ++Keyed[Playing].second;
        };
    }
    void Bind(Support::TLockstepClock& AClock, TTwoStationChannel& ACh, TTwoStationChannel::TStation AWho)
    {
        Id = AClock.Join();
        AClock.Bind(C.Ctx, Id, ACh, AWho);
        auto inner = C.Ctx.Sound.Sleep;
        C.Ctx.Sound.Sleep = [this, inner](int AMs) {
            if (C.Ctx.Ptt.blnLastPTT && Playing >= 0)
                Keyed[Playing].first += std::uint64_t(AMs);
            inner(AMs);
        };
    }
};

struct TResult
{
    double BytesPerS = 0;
    int FastestType = 0;
    double FastestFrameMs = 0;
    std::size_t Acked = 0;
};

void SetPaths(TTwoStationChannel& ACh, double ASnrDb)
{
    for (auto who : {TTwoStationChannel::stA, TTwoStationChannel::stB}) {
        Support::TChannelPath p;
        p.SnrDb = ASnrDb;
        p.DelaySamples = 120;
        p.Seed = 9 + unsigned(who);
        ACh.SetPath(who, p);
    }
}

TResult Run(int ABandwidth, double ASnrDb)
{
    auto ch = TTwoStationChannel::Create();
    SetPaths(*ch, ASnrDb);
    Support::TLockstepClock clock([&](int AMs) { ch->Advance(AMs * 12); });
    TStation a, b;
    a.Setup("K1AB", ABandwidth);
    b.Setup("W1XY", ABandwidth);
    a.Bind(clock, *ch, TTwoStationChannel::stA);
    b.Bind(clock, *ch, TTwoStationChannel::stB);
    TResult res;
    if (!Ardop::InitSound(a.C.Ctx, false) || !Ardop::InitSound(b.C.Ctx, false))
        return res;
    const std::vector<std::uint8_t> data(KBytes, 0xA5);
    std::uint64_t firstData = 0, lastAck = 0;
    std::atomic<bool> aDone{false};
    std::thread ta([&] {
        Ardop::TArdopContext& x = a.C.Ctx;
        Ardop::AddDataToDataToSend(x, data.data(), data.size());
        x.Run.ConnectToCall = "W1XY";
        x.Run.NeedConReq = 1;
        std::size_t left = KBytes;
        while (x.NowMs() < KLimitMs && left > 0) {
            Ardop::MainLoopPass(x);
            if (!firstData && x.Arq.blnLastFrameSentData)
                firstData = x.NowMs();
            // Only acknowledgements empty the queue while connected (a failed call clears it).
            if (x.Ftd.blnARQConnected && x.bytDataToSendLength() < left) {
                left = x.bytDataToSendLength();
                lastAck = x.NowMs();
            }
            if (x.Arq.bytFrameTypesForBWLength > 0)
                res.FastestType = x.Arq.bytFrameTypesForBW[std::size_t(x.Arq.bytFrameTypesForBWLength - 1)];
            Ardop::PlatformSleep(x, 10);
        }
        res.Acked = KBytes - left;
        aDone = true;
        clock.Leave(a.Id);
    });
    std::thread tb([&] {
        Ardop::TArdopContext& x = b.C.Ctx;
        while (!aDone && x.NowMs() < KLimitMs) {
            Ardop::MainLoopPass(x);
            Ardop::PlatformSleep(x, 10);
        }
        clock.Leave(b.Id);
    });
    ta.join();
    tb.join();
    if (firstData && lastAck > firstData)
        res.BytesPerS = double(res.Acked) / (double(lastAck - firstData) / 1000.0);
    for (int t : {res.FastestType, res.FastestType | 1}) {
        const auto it = a.Keyed.find(t);
        if (it != a.Keyed.end() && it->second.second > 0) {
            res.FastestFrameMs = double(it->second.first) / it->second.second;
            break;
        }
    }
    return res;
}

struct TFecResult
{
    double BytesPerS = 0;
    double FrameMs = 0;
    std::size_t Delivered = 0;
    int Frames = 0, Lost = 0;
    bool Exact = false;
};

// The payload of the "FEC" messages in a receiver's FEC log, in order.
std::string FecLogged(const std::filesystem::path& ADir, int& AFrames)
{
    std::string all, out;
    for (const auto& e : std::filesystem::directory_iterator(ADir))
        if (e.path().filename().string().rfind("ARDOPFECLog_", 0) == 0) {
            std::ifstream in(e.path(), std::ios::binary);
            all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    for (std::size_t at = 0; at + 5 <= all.size();) {
        const std::size_t n = (std::size_t(std::uint8_t(all[at])) << 8 | std::uint8_t(all[at + 1])) - 3;
        if (all.compare(at + 2, 3, "FEC") == 0) {
            out.append(all, at + 5, n);
            ++AFrames;
        }
        at += 5 + n;
    }
    return out;
}

TFecResult RunFec(const std::string& AMode, double ASnrDb)
{
    TFecResult res;
    auto ch = TTwoStationChannel::Create();
    SetPaths(*ch, ASnrDb);
    Support::TLockstepClock clock([&](int AMs) { ch->Advance(AMs * 12); });
    TStation a, b;
    a.Setup("K1AB", 7);
    b.Setup("W1XY", 7);
    a.Bind(clock, *ch, TTwoStationChannel::stA);
    b.Bind(clock, *ch, TTwoStationChannel::stB);
    std::string tmpl = (std::filesystem::temp_directory_path() / "qh_fec_bench_XXXXXX").string();
    const std::filesystem::path dir = ::mkdtemp(tmpl.data());
    b.C.Ctx.Log.SetDirectory(dir.string());
    b.C.Ctx.Log.SetLevelFile(Ardop::LOGFATAL);
    b.C.Ctx.Log.Start(true);
    for (TStation* s : {&a, &b})
        s->C.Ctx.Host.ProtocolMode = Ardop::FEC;
    if (!Ardop::InitSound(a.C.Ctx, false) || !Ardop::InitSound(b.C.Ctx, false))
        return res;
    std::vector<std::uint8_t> data(KBytes);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = std::uint8_t(i * 7 + i / 251);
    std::uint64_t start = 0, end = 0;
    std::atomic<bool> aDone{false};
    std::thread ta([&] {
        Ardop::TArdopContext& x = a.C.Ctx;
        Ardop::AddDataToDataToSend(x, data.data(), data.size());
        start = x.NowMs();
        if (Ardop::StartFEC(x, nullptr, 0, AMode, 0, false))
            while (x.NowMs() < KFecLimitMs && x.Run.ProtocolState == Ardop::FECSEND) {
                Ardop::MainLoopPass(x);
                Ardop::PlatformSleep(x, 10);
            }
        end = x.NowMs();
        aDone = true;
        clock.Leave(a.Id);
    });
    std::thread tb([&] {
        Ardop::TArdopContext& x = b.C.Ctx;
        // The last frame still has to be decoded once the sender is done.
        std::uint64_t stop = KFecLimitMs;
        while (x.NowMs() < stop) {
            if (aDone && stop == KFecLimitMs)
                stop = x.NowMs() + 3000;
            Ardop::MainLoopPass(x);
            Ardop::PlatformSleep(x, 10);
        }
        clock.Leave(b.Id);
    });
    ta.join();
    tb.join();
    const std::string got = FecLogged(dir, res.Frames);
    std::filesystem::remove_all(dir);
    res.Delivered = got.size();
    res.Exact = got == std::string(data.begin(), data.end());
    const int type = Ardop::FrameCode((AMode + ".E").c_str());
    const int perFrame = Ardop::FrameSize[std::size_t(type)];
    res.Lost = int((KBytes + std::size_t(perFrame) - 1) / std::size_t(perFrame)) - res.Frames;
    if (end > start)
        res.BytesPerS = double(res.Delivered) / (double(end - start) / 1000.0);
    std::uint64_t keyed = 0;
    int frames = 0;
    for (int t : {type, type | 1}) {
        const auto it = a.Keyed.find(t);
        if (it != a.Keyed.end()) {
            keyed += it->second.first;
            frames += it->second.second;
        }
    }
    if (frames > 0)
        res.FrameMs = double(keyed) / frames;
    return res;
}

} // namespace

int main()
{
    bool allMet = true;
    for (int bw = 4; bw <= 7; ++bw) {
        double raw = 0;
        for (const double snr : {25.0, 10.0, 0.0, -5.0}) {
            const TResult r = Run(bw, snr);
            if (snr == 25.0 && r.FastestFrameMs > 0)
                raw = Ardop::FrameSize[std::size_t(r.FastestType & 0xFF)] / (r.FastestFrameMs / 1000.0);
            const double ratio = raw > 0 ? r.BytesPerS / raw : 0;
            if (snr == 25.0)
                allMet = allMet && ratio >= 0.5;
            std::printf("%-8s %+4.0f dB  %6zu bytes acknowledged  %8.1f bytes/s  fastest %s %.1f bytes/s  ratio %.2f%s\n",
                        Ardop::ARQBandwidths[bw].name, snr, r.Acked, r.BytesPerS,
                        r.FastestType ? Ardop::Name(std::uint8_t(r.FastestType)) : "(no session)", raw, ratio, snr == 25.0 ? " (goal >= 0.5)" : "");
            std::fflush(stdout);
        }
    }
    // FEC in each bandwidth's fastest mode: its raw rate is measured from the broadcast's
    // own frames.
    for (int bw = 4; bw <= 7; ++bw) {
        Ardop::TArdopContext x;
        std::array<std::uint8_t, Ardop::KMaxDataModes> modes{}, thresholds{};
        const int n = Ardop::GetDataModes(x, Ardop::ARQBandwidths[bw].hz, modes, thresholds);
        std::string mode = Ardop::Name(modes[std::size_t(n - 1)]);
        mode.resize(mode.size() - 2);
        double raw = 0;
        for (const double snr : {25.0, 10.0, 0.0, -5.0}) {
            const TFecResult r = RunFec(mode, snr);
            if (snr == 25.0 && r.FrameMs > 0)
                raw = Ardop::FrameSize[std::size_t(modes[std::size_t(n - 1)])] / (r.FrameMs / 1000.0);
            const double ratio = raw > 0 ? r.BytesPerS / raw : 0;
            std::printf("FEC %-15s %+4.0f dB  %6zu bytes received in %d frames (%d lost)%s  %8.1f bytes/s  raw %.1f bytes/s  "
                        "ratio %.2f\n",
                        mode.c_str(), snr, r.Delivered, r.Frames, r.Lost, r.Exact ? ", byte-exact" : "", r.BytesPerS,
                        raw, ratio);
            std::fflush(stdout);
        }
    }
    return allMet ? 0 : 2;
}
