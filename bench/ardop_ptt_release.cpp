// On the real-audio path (a private PulseAudio daemon, PortAudio through ALSA's pulse
// plugin): the delay from the last sample leaving the playback device to PTT released,
// seen as the CAT unkey bytes arriving on the far end of a socat pty pair.
//
// When the last sample left is read from the sink's monitor, recorded by parec at the
// sink's own rate (no resampler delay) with each read stamped on the steady clock: the
// monitor's sample n was rendered no later than the read that brought it, so the
// earliest (stamp - n / rate) over the reads around a transmission places the monitor's
// time line, however late some reads came while the sound server stalled. The
// sound layer's own reckoning right after the last write (now plus the stream's delay)
// is printed beside it for comparison. p50/p99 over the transmissions; goal p99 <= 20
// ms, and never negative (released before the last sample: a fault).
//   bench_ardop_ptt_release [transmissions, default 100]
#include "ArdopStationSupport.h"
#include "Support.PulseAudio.h"
#include "ardop_ptt.h"
#include "ardop_sound.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <poll.h>
#include <sys/resource.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr int KMonitorRate = 48000;

double SteadyMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// parec's output as it comes: the samples, and after each read the count so far and
// when the read returned.
class TMonitorRecorder
{
public:
    explicit TMonitorRecorder(int AFd) : FFd(AFd), FThread([this] { Run(); }) {}
    ~TMonitorRecorder()
    {
        FStop = true;
        FThread.join();
    }
    std::size_t Count()
    {
        std::lock_guard<std::mutex> g(FLock);
        return FSamples.size();
    }
    // The index after the last sample of at least AAbove from AFrom on; 0 when none.
    std::size_t EndOfSound(std::size_t AFrom, int AAbove)
    {
        std::lock_guard<std::mutex> g(FLock);
        for (std::size_t i = FSamples.size(); i > AFrom; --i)
            if (std::abs(int(FSamples[i - 1])) >= AAbove)
                return i;
        return 0;
    }
    // When monitor sample AIndex was rendered: the earliest placing of the time line
    // by the reads within 2 s of it.
    double RenderedMs(std::size_t AIndex)
    {
        std::lock_guard<std::mutex> g(FLock);
        double base = 1e300;
        const double window = 2.0 * KMonitorRate;
        for (const auto& [count, ms] : FReads)
            if (std::abs(double(count) - double(AIndex)) <= window)
                base = std::min(base, ms - 1000.0 * double(count) / KMonitorRate);
        return base + 1000.0 * double(AIndex) / KMonitorRate;
    }

    // When the read that brought sample AIndex returned: it was rendered no later.
    double DeliveredMs(std::size_t AIndex)
    {
        std::lock_guard<std::mutex> g(FLock);
        for (const auto& [count, ms] : FReads)
            if (count > AIndex)
                return ms;
        return 1e300;
    }

private:
    void Run()
    {
        std::vector<std::int16_t> carry;
        std::uint8_t odd = 0;
        bool haveOdd = false;
        while (!FStop) {
            pollfd p{FFd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            std::uint8_t buf[8192];
            const ssize_t n = ::read(FFd, buf, sizeof buf);
            const double at = SteadyMs();
            if (n <= 0)
                return;
            carry.clear();
            ssize_t i = 0;
            if (haveOdd) {
                carry.push_back(std::int16_t(odd | buf[0] << 8));
                i = 1;
                haveOdd = false;
            }
            for (; i + 1 < n; i += 2)
                carry.push_back(std::int16_t(buf[i] | buf[i + 1] << 8));
            if (i < n)
                odd = buf[i], haveOdd = true;
            std::lock_guard<std::mutex> g(FLock);
            FSamples.insert(FSamples.end(), carry.begin(), carry.end());
            FReads.emplace_back(FSamples.size(), at);
        }
    }

    int FFd;
    std::atomic<bool> FStop{false};
    std::mutex FLock;
    std::vector<std::int16_t> FSamples;
    std::vector<std::pair<std::size_t, double>> FReads;
    std::thread FThread;
};

double Percentile(std::vector<double> AValues, double AQ)
{
    std::sort(AValues.begin(), AValues.end());
    return AValues[std::min(AValues.size() - 1, std::size_t(AQ * double(AValues.size())))];
}

} // namespace

int main(int AArgc, char** AArgv)
{
    QCoreApplication app(AArgc, AArgv);
    const int count = AArgc > 1 ? std::max(1, std::atoi(AArgv[1])) : 100;
    Support::TPrivatePulseAudio pulse;
    QString why;
    if (!pulse.Start({QStringLiteral("a"), QStringLiteral("b")}, why)) {
        std::printf("skipped: no private PulseAudio daemon: %s\n", why.toUtf8().constData());
        return 0;
    }
    ArdopTest::TPtyPair pty;
    std::string reason;
    if (!pty.Start(reason)) {
        std::printf("skipped: %s\n", reason.c_str());
        return 0;
    }
    QString err;
    auto parec = pulse.StartClient(QStringLiteral("parec"),
                                   {QStringLiteral("--device=b.monitor"), QStringLiteral("--rate=48000"),
                                    QStringLiteral("--channels=1"), QStringLiteral("--format=s16le"),
                                    QStringLiteral("--raw"), QStringLiteral("--latency-msec=5")},
                                   err);
    if (!parec) {
        std::printf("failed: parec: %s\n", err.toUtf8().constData());
        return 1;
    }
    TMonitorRecorder monitor(parec->OutFd());
    // The priority the program asks for at start (where the system grants it).
    const bool raised = ::setpriority(PRIO_PROCESS, 0, -10) == 0;
    ArdopTest::TConsoleContext c;
    Ardop::TArdopContext& x = c.Ctx;
    x.Sound.System = Base::Audio::TAudioSystem::CreateDefault();
    x.Cmd.CaptureDevice = "QH_A_MONITOR";
    x.Cmd.PlaybackDevice = "QH_B";
    x.Cmd.CATPort = pty.Radio;
    x.Cmd.PTTOnCmd[0] = 0x01, x.Cmd.PTTOnCmdLen = 1;
    x.Cmd.PTTOffCmd[0] = 0x02, x.Cmd.PTTOffCmdLen = 1;
    x.Cmd.PTTMode = Ardop::PTTCAT;
    Ardop::SetupPTT(x);
    if (!Ardop::InitSound(x, true) || !x.Sound.Out) {
        std::printf("failed: %s\n", c.Text().c_str());
        return 1;
    }
    // The monitor runs once the daemon has sent its first fragments.
    for (int i = 0; i < 200 && monitor.Count() < std::size_t(KMonitorRate / 10); ++i)
        std::this_thread::sleep_for(10ms);
    std::vector<double> delays, reckoned;
    int negative = 0, unheard = 0;
    for (int i = 0; i < count; ++i) {
        const std::size_t from = monitor.Count();
        Ardop::KeyPTT(x, true);
        pty.ReadPeer(5);
        std::int16_t* b = Ardop::SoundInit(x);
        for (int blk = 0; blk < 3; ++blk) {
            for (int n = 0; n < 1200; ++n)
                b[n] = std::int16_t(8000 * std::sin(ArdopTest::KTwoPi * 1000 * n / 12000.0));
            b = Ardop::SendtoCard(x, 1200);
        }
        const double lastOut = SteadyMs() + x.Sound.Out->DelayNowMs();
        x.Sound.Number = 0;
        Ardop::SoundFlush(x);
        // The off bytes are written and drained: what is left is socat's relay.
        const double flushed = SteadyMs();
        pollfd p{pty.PeerFd, POLLIN, 0};
        ::poll(&p, 1, 1000);
        const double released = SteadyMs();
        pty.ReadPeer(5);
        // Long enough for the monitor to bring the end of the tone and some silence.
        std::this_thread::sleep_for(150ms);
        const std::size_t end = monitor.EndOfSound(from, 4000);
        if (end == 0) {
            ++unheard;
            continue;
        }
        const double d = released - monitor.RenderedMs(end - 1);
        negative += d < 0;
        delays.push_back(d);
        reckoned.push_back(released - lastOut);
        if (d > 20 || d < 0)
            std::printf("transmission %d: %.2f ms after the monitor's last sample (%.2f ms after the reckoning, %.2f "
                        "ms after the monitor delivered it; the unkey written and drained %.2f ms after the last "
                        "sample)\n",
                        i, d, released - lastOut, released - monitor.DeliveredMs(end - 1),
                        flushed - monitor.RenderedMs(end - 1));
    }
    if (delays.empty()) {
        std::printf("failed: the monitor heard none of the %d transmissions\n", count);
        return 1;
    }
    std::printf("PTT release after the last sample, %zu transmissions (%d not heard on the monitor): p50 %.2f ms, "
                "p99 %.2f ms, min %.2f ms (goal p99 <= 20 ms, never negative: %d negative); against the layer's "
                "reckoning at the last write: p50 %.2f ms, p99 %.2f ms%s\n",
                delays.size(), unheard, Percentile(delays, 0.5), Percentile(delays, 0.99),
                Percentile(delays, 0.0), negative, Percentile(reckoned, 0.5), Percentile(reckoned, 0.99),
                raised ? "" : " (at normal priority: the program's -10 was refused)");
    return 0;
}
