// On the real-audio path (a private PulseAudio daemon, PortAudio through ALSA's pulse
// plugin): the delay from the last sample leaving the playback device to PTT released,
// seen as the CAT unkey bytes arriving on the far end of a socat pty pair. The last
// sample's time is the sound layer's own reckoning right after the last block was
// written (now plus the stream's delay). p50/p99 over the transmissions; goal p99 <=
// 20 ms, and never negative (released before the last sample: a fault).
//   bench_ardop_ptt_release [transmissions, default 100]
#include "ArdopStationSupport.h"
#include "Support.PulseAudio.h"
#include "ardop_ptt.h"
#include "ardop_sound.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <poll.h>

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
    std::vector<double> delays;
    int negative = 0;
    for (int i = 0; i < count; ++i) {
        Ardop::KeyPTT(x, true);
        pty.ReadPeer(5);
        std::int16_t* b = Ardop::SoundInit(x);
        for (int blk = 0; blk < 3; ++blk) {
            for (int n = 0; n < 1200; ++n)
                b[n] = std::int16_t(8000 * std::sin(ArdopTest::KTwoPi * 1000 * n / 12000.0));
            b = Ardop::SendtoCard(x, 1200);
        }
        // The last block is queued now: when its last sample will have left the device.
        const double lastOut = std::chrono::duration<double, std::milli>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count() +
                               x.Sound.Out->DelayNowMs();
        x.Sound.Number = 0;
        Ardop::SoundFlush(x);
        pollfd p{pty.PeerFd, POLLIN, 0};
        ::poll(&p, 1, 1000);
        const double released =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
        pty.ReadPeer(5);
        const double d = released - lastOut;
        negative += d < 0;
        delays.push_back(d);
        if (d > 20 || d < 0)
            std::printf("transmission %d: %.2f ms\n", i, d);
        Ardop::txSleep(x, 50);
    }
    std::sort(delays.begin(), delays.end());
    auto pct = [&](double AQ) { return delays[std::min(delays.size() - 1, std::size_t(AQ * double(delays.size())))]; };
    std::printf("PTT release after the last sample, %d transmissions: p50 %.2f ms, p99 %.2f ms, min %.2f ms "
                "(goal p99 <= 20 ms, never negative: %d negative)\n",
                count, pct(0.5), pct(0.99), delays.front(), negative);
    return 0;
}
