// The TNC's sound layer on real audio: a private PulseAudio daemon with sinks "a" and
// "b", reached by PortAudio through ALSA's pulse plugin. A tone played into sink a
// with pacat reaches the capture path; what SendtoCard plays comes back from sink b's
// monitor through parec; frames the program plays are decoded here.
#include "ArdopFrameCases.h"
#include "ArdopStationSupport.h"
#include "Support.PulseAudio.h"
#include "ardop_delivery.h"
#include "ardop_program.h"
#include "ardop_ptt.h"
#include "ardop_sound.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <poll.h>

using namespace ArdopTest;

namespace {

struct TPulseTnc
{
    Support::TPrivatePulseAudio Pulse;
    std::optional<TConsoleContext> C;
    THostClient Host;
    std::vector<std::int16_t> Received;
    QString Reason;

    bool Start()
    {
        if (!Pulse.Start({QStringLiteral("a"), QStringLiteral("b")}, Reason))
            return false;
        C.emplace();
        Ardop::TArdopContext& x = C->Ctx;
        // The sound system starts after the daemon, with its ALSA configuration.
        x.Sound.System = Base::Audio::TAudioSystem::CreateDefault();
        x.Cmd.CaptureDevice = "QH_A_MONITOR";
        x.Cmd.PlaybackDevice = "QH_B";
        x.Sound.Receive = [this](const std::int16_t* AS, int AN) { Received.insert(Received.end(), AS, AS + AN); };
        x.Cmd.port = FreePortPair();
        Ardop::TCPHostInit(x);
        return Host.Connect(x.Cmd.port, false);
    }
    ~TPulseTnc()
    {
        if (C)
            Ardop::TCPHostClose(C->Ctx);
    }
    void Loop(int AMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(AMs);
        while (std::chrono::steady_clock::now() < end) {
            Ardop::MainLoopPass(C->Ctx);
            Ardop::PlatformSleep(C->Ctx, 10);
        }
    }
};

void WriteAllFd(int AFd, const std::vector<std::int16_t>& ASamples)
{
    const char* p = reinterpret_cast<const char*>(ASamples.data());
    std::size_t left = ASamples.size() * 2;
    while (left > 0) {
        const ssize_t n = ::write(AFd, p, left);
        if (n <= 0)
            return;
        p += n;
        left -= std::size_t(n);
    }
}

std::vector<std::int16_t> ReadFor(int AFd, int AMs)
{
    std::vector<char> bytes;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(AMs);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{AFd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = ::read(AFd, buf, sizeof buf);
        if (n <= 0)
            break;
        bytes.insert(bytes.end(), buf, buf + n);
    }
    std::vector<std::int16_t> s(bytes.size() / 2);
    if (!s.empty())
        std::memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
}

std::vector<std::int16_t> Tone(double AHz, double AAmp, std::size_t AN)
{
    std::vector<std::int16_t> x(AN);
    for (std::size_t n = 0; n < AN; ++n)
        x[n] = std::int16_t(std::lround(AAmp * std::sin(KTwoPi * AHz * double(n) / 12000.0)));
    return x;
}

// Medians over 100 ms windows, so one glitch of the sound server (a moment lost or
// repeated) does not move the result: the tone's frequency near AF0 and its amplitude.
double MedianOf(std::vector<double> AValues)
{
    std::sort(AValues.begin(), AValues.end());
    return AValues.empty() ? 0 : AValues[AValues.size() / 2];
}

double MedianFrequency(const std::vector<std::int16_t>& AX, std::size_t AFrom, std::size_t ATo, double AF0)
{
    std::vector<double> f;
    for (std::size_t b = AFrom; b + 2400 <= ATo; b += 1200)
        f.push_back(MeasureFrequency(AX, b, b + 2400, AF0));
    return MedianOf(f);
}

double MedianAmplitude(const std::vector<std::int16_t>& AX, std::size_t AFrom, std::size_t ATo, double AF)
{
    std::vector<double> a;
    for (std::size_t b = AFrom; b + 1200 <= ATo; b += 1200)
        a.push_back(FitTone(AX, b, b + 1200, AF).Amplitude);
    return MedianOf(a);
}

// The longest stretch where the tone stands without a pause (a sound server may
// stall a moment): its start and length, in whole 10 ms windows.
std::pair<std::size_t, std::size_t> LongestStretch(const std::vector<std::int16_t>& AX, double AAbove)
{
    std::size_t bestFrom = 0, bestLen = 0, from = 0;
    bool on = false;
    for (std::size_t k = 0; k + 120 <= AX.size(); k += 120) {
        int peak = 0;
        for (std::size_t i = k; i < k + 120; ++i)
            peak = std::max(peak, std::abs(int(AX[i])));
        const bool loud = peak > AAbove && k + 240 <= AX.size();
        if (loud && !on)
            from = k, on = true;
        if (!loud && on) {
            on = false;
            if (k - from > bestLen)
                bestFrom = from, bestLen = k - from;
        }
    }
    return {bestFrom, bestLen};
}

} // namespace

TEST(ArdopPulse, AToneIntoSinkAArrivesAtItsFrequencyAndLevelAndRaisesInputPeaks)
{
    TPulseTnc t;
    if (!t.Start())
        GTEST_SKIP() << "no private PulseAudio daemon: " << t.Reason.toStdString();
    Ardop::TArdopContext& x = t.C->Ctx;
    // At DEBUG the peaks go to the host whatever the level.
    x.Log.SetLevelConsole(Ardop::LOGDEBUG);
    ASSERT_TRUE(Ardop::InitSound(x, true));
    ASSERT_TRUE(x.Sound.In && x.Sound.Out) << t.C->Text();
    EXPECT_NE(t.C->Text().find("Opened WaveIn Device qh_a_monitor"), std::string::npos) << t.C->Text();
    EXPECT_NE(t.C->Text().find("Opened WaveOut Device qh_b"), std::string::npos);
    QString err;
    auto pacat = t.Pulse.StartClient(QStringLiteral("pacat"),
                                     {QStringLiteral("--playback"), QStringLiteral("--device=a"),
                                      QStringLiteral("--rate=12000"), QStringLiteral("--channels=1"),
                                      QStringLiteral("--format=s16le"), QStringLiteral("--raw")},
                                     err);
    ASSERT_TRUE(pacat) << err.toStdString();
    const double amp = 16000;
    WriteAllFd(pacat->InFd(), Tone(1000, amp, 12000 * 4));
    pacat->CloseInput();
    t.Loop(4500);
    const auto [start, len] = LongestStretch(t.Received, amp / 2);
    ASSERT_GT(len, 12000u) << "captured " << t.Received.size();
    // Away from the stretch's edges.
    const std::size_t from = start + 1200, to = start + len - 1200;
    const double f = MedianFrequency(t.Received, from, to, 1000);
    EXPECT_NEAR(f, 1000, 1.0);
    EXPECT_NEAR(20 * std::log10(MedianAmplitude(t.Received, from, to, f) / amp), 0.0, 0.5);
    // Our own ring never overflowed: the loop kept up with the device.
    EXPECT_EQ(x.Sound.In->OverrunFrames(), 0u);
    // A second tone, and the peaks report made due while it plays.
    pacat = t.Pulse.StartClient(QStringLiteral("pacat"),
                                {QStringLiteral("--playback"), QStringLiteral("--device=a"),
                                 QStringLiteral("--rate=12000"), QStringLiteral("--channels=1"),
                                 QStringLiteral("--format=s16le"), QStringLiteral("--raw")},
                                err);
    ASSERT_TRUE(pacat);
    WriteAllFd(pacat->InFd(), Tone(1000, amp, 12000 * 2));
    pacat->CloseInput();
    t.Loop(800);
    x.Sound.lastlevelreport = x.NowMs() - 20000;
    x.Sound.lastlevelGUI = x.NowMs() - 5000;
    t.Loop(200);
    std::optional<std::string> peaks;
    while (auto l = t.Host.ReadLine(500ms))
        if (l->rfind("INPUTPEAKS ", 0) == 0)
            peaks = *l;
    ASSERT_TRUE(peaks);
    int lo = 0, hi = 0;
    ASSERT_EQ(std::sscanf(peaks->c_str(), "INPUTPEAKS %d %d", &lo, &hi), 2);
    // Peaks are extremes: a glitch of the sound server may overshoot them, never lower them.
    EXPECT_GE(hi, amp * 0.94);
    EXPECT_LE(hi, amp * 1.3);
    EXPECT_LE(lo, -amp * 0.94);
    EXPECT_GE(lo, -amp * 1.3);
}

TEST(ArdopPulse, ABlockPlayedBySendtoCardComesBackFromTheMonitorAtItsRate)
{
    TPulseTnc t;
    if (!t.Start())
        GTEST_SKIP() << "no private PulseAudio daemon: " << t.Reason.toStdString();
    Ardop::TArdopContext& x = t.C->Ctx;
    ASSERT_TRUE(Ardop::InitSound(x, true));
    ASSERT_TRUE(x.Sound.Out);
    QString err;
    auto parec = t.Pulse.StartClient(QStringLiteral("parec"),
                                     {QStringLiteral("--device=b.monitor"), QStringLiteral("--rate=12000"),
                                      QStringLiteral("--channels=1"), QStringLiteral("--format=s16le"),
                                      QStringLiteral("--raw")},
                                     err);
    ASSERT_TRUE(parec) << err.toStdString();
    ReadFor(parec->OutFd(), 300);
    // 2 s of a 700 Hz tone in 1200-sample blocks, the modulator's way.
    const double amp = 12000;
    const auto tone = Tone(700, amp, 24000);
    Ardop::KeyPTT(x, true);
    std::int16_t* b = Ardop::SoundInit(x);
    for (std::size_t at = 0; at < tone.size(); at += 1200) {
        std::copy(tone.begin() + std::ptrdiff_t(at), tone.begin() + std::ptrdiff_t(at + 1200), b);
        b = Ardop::SendtoCard(x, 1200);
    }
    x.Sound.Number = 0;
    Ardop::SoundFlush(x);
    const auto heard = ReadFor(parec->OutFd(), 1500);
    // The block came back: the tone's energy is about that of 24000 samples (a sound
    // server under load may drop a moment of its monitor, hence the margin).
    double energy = 0;
    for (const std::int16_t v : heard)
        energy += double(v) * double(v);
    EXPECT_NEAR(energy / (amp * amp / 2), 24000.0, 2400.0);
    // The longest stretch without a pause keeps the tone's frequency: the rate is exact.
    const auto [bestFrom, bestLen] = LongestStretch(heard, amp / 2);
    ASSERT_GT(bestLen, 4800u) << "recorded " << heard.size();
    EXPECT_NEAR(MedianFrequency(heard, bestFrom + 240, bestFrom + bestLen - 240, 700), 700, 0.05);
    EXPECT_FALSE(x.Ptt.blnLastPTT);
}

// The program keyed by CAT bytes on a pty, five seconds of two-tone test playing on a
// real sound server, then SIGTERM: the off bytes come and the program ends with 0, both
// well before the main program's 500 ms grace runs out.
TEST(ArdopPulse, SigtermDuringATransmissionReleasesPttAndExitsWithZero)
{
    Support::TPrivatePulseAudio pulse;
    QString reason;
    if (!pulse.Start({QStringLiteral("a"), QStringLiteral("b")}, reason))
        GTEST_SKIP() << "no private PulseAudio daemon: " << reason.toStdString();
    TPtyPair pty;
    std::string why;
    if (!pty.Start(why))
        GTEST_SKIP() << why;
    // The program's sound system finds the daemon through the environment it inherits.
    TTnc tnc({"QH_A_MONITOR", "QH_B", "-c", pty.Radio + ":9600", "-k", "FEFE01FD", "-u", "FEFE00FD"});
    THostClient host;
    ASSERT_TRUE(host.Connect(tnc.Port));
    host.SendLine("MYCALL K1AB");
    host.SendLine("TWOTONETEST");
    EXPECT_EQ(pty.ReadPeer(3000), std::string("\xFE\xFE\x01\xFD", 4)) << tnc.Child->Out();
    // Well inside the five seconds.
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(tnc.Alive());
    EXPECT_EQ(pty.ReadPeer(20), "");
    const auto sent = std::chrono::steady_clock::now();
    tnc.Child->Signal(SIGTERM);
    pollfd p{pty.PeerFd, POLLIN, 0};
    ::poll(&p, 1, 3000);
    const auto released = std::chrono::steady_clock::now();
    EXPECT_EQ(tnc.Child->Wait(5s), 0) << tnc.Child->Out();
    const auto exited = std::chrono::steady_clock::now();
    EXPECT_EQ(pty.ReadPeer(1000), std::string("\xFE\xFE\x00\xFD", 4));
    using Ms = std::chrono::duration<double, std::milli>;
    RecordProperty("release_ms", std::to_string(Ms(released - sent).count()));
    RecordProperty("exit_ms", std::to_string(Ms(exited - sent).count()));
    EXPECT_LT(released - sent, 500ms);
    EXPECT_LT(exited - sent, 500ms);
}

// Without a radio of its own to key, the host is told: "PTT TRUE" as the transmission
// starts and "PTT FALSE" when SIGTERM stops it, before the connection closes.
TEST(ArdopPulse, SigtermDuringATransmissionTellsTheHostPttFalse)
{
    Support::TPrivatePulseAudio pulse;
    QString reason;
    if (!pulse.Start({QStringLiteral("a"), QStringLiteral("b")}, reason))
        GTEST_SKIP() << "no private PulseAudio daemon: " << reason.toStdString();
    TTnc tnc({"QH_A_MONITOR", "QH_B"});
    THostClient host;
    ASSERT_TRUE(host.Connect(tnc.Port));
    host.SendLine("MYCALL K1AB");
    host.SendLine("TWOTONETEST");
    EXPECT_EQ(host.ReadUntil("PTT TRUE").back(), "PTT TRUE") << tnc.Child->Out();
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(tnc.Alive());
    tnc.Child->Signal(SIGTERM);
    EXPECT_EQ(host.ReadLine(), "PTT FALSE");
    EXPECT_EQ(tnc.Child->Wait(5s), 0) << tnc.Child->Out();
}

// The on-air format over real audio: the program plays TXFRAME frames into sink a; a
// receive-only TNC here captures sink a's monitor and reports each frame byte-exact.
// One frame of each modulation family and the call frames, since real audio runs in
// real time.
TEST(ArdopPulse, FramesThroughTheSoundServerAreReportedByteExact)
{
    Support::TPrivatePulseAudio pulse;
    QString reason;
    if (!pulse.Start({QStringLiteral("a"), QStringLiteral("b")}, reason))
        GTEST_SKIP() << "no private PulseAudio daemon: " << reason.toStdString();
    std::vector<TFrameCase> cases;
    for (const auto& c : EveryFrameType())
        for (const char* pick : {"4FSK.200.50S.E ", "4FSK.500.100.O ", "4PSK.500.100.E ", "8PSK.1000.100.O ",
                                 "16QAM.2000.100.E ", "4FSK.2000.600.E ", "DataACK ", "ConReq500M ", "IDFrame "})
            if (c.Command.rfind(pick, 0) == 0)
                cases.push_back(c);
    ASSERT_EQ(cases.size(), 9u);
    TConsoleContext b;
    Ardop::TArdopContext& x = b.Ctx;
    x.Sound.System = Base::Audio::TAudioSystem::CreateDefault();
    x.Cmd.CaptureDevice = "QH_A_MONITOR";
    x.Cmd.PlaybackDevice = "QH_B";
    x.Host.ProtocolMode = Ardop::RXO;
    x.Messages.context = &x.Log;
    x.Messages.write = [](void* ALog, int ALevel, const char* ALine) {
        static_cast<Ardop::TArdopLog*>(ALog)->Write(ALevel, "", "%s", ALine);
    };
    Ardop::init_rs(x.Rs, Ardop::ArdopRsLengths, Ardop::ArdopRsLengthCount, &x.Messages);
    Ardop::BindFrameStages(x);
    Ardop::BindDelivery(x);
    ASSERT_TRUE(Ardop::InitSound(x, true)) << b.Text();
    TTnc a({"QH_B_MONITOR", "QH_A"}, SoundSystemEnv());
    THostClient host;
    ASSERT_TRUE(host.Connect(a.Port));
    host.SendLine("MYCALL K1AB");
    const auto listen = [&](int AMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(AMs);
        while (std::chrono::steady_clock::now() < end) {
            Ardop::MainLoopPass(x);
            Ardop::PlatformSleep(x, 10);
        }
    };
    for (const auto& c : cases) {
        host.SendLine("TXFRAME " + c.Command);
        // B keeps listening while A plays; A's answer comes once its frame has played.
        bool done = false;
        for (int i = 0; i < 1500 && !done; ++i) {
            listen(10);
            if (host.Cmd.WaitReadable(0ms) != Base::Socket::TWaitResult::wrReady)
                continue;
            while (auto l = host.ReadLine(5ms))
                done = done || l->rfind("TXFRAME", 0) == 0 || l->rfind("FAULT", 0) == 0;
        }
        ASSERT_TRUE(done) << a.Child->Out();
        listen(800);
    }
    EXPECT_EQ(a.Stop(), 0);
    const std::string log = b.Text();
    std::size_t at = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Command.substr(0, 40));
        std::size_t next = at;
        for (const auto& want : c.Reports) {
            const auto found = log.find(want, at);
            EXPECT_NE(found, std::string::npos) << want;
            if (found != std::string::npos)
                next = std::max(next, found + 1);
        }
        at = next;
    }
}

namespace {

// A host's lines as they come, searched in order: each wait goes on from the last line
// it found.
struct THostLines
{
    explicit THostLines(THostClient& AHost) : Host(AHost) {}

    THostClient& Host;
    std::vector<std::string> All;
    std::size_t Next = 0;

    // True once a line beginning with APrefix arrives within ATimeout.
    bool WaitFor(const std::string& APrefix, std::chrono::milliseconds ATimeout)
    {
        const auto end = std::chrono::steady_clock::now() + ATimeout;
        for (;;) {
            for (; Next < All.size(); ++Next)
                if (All[Next].rfind(APrefix, 0) == 0) {
                    ++Next;
                    return true;
                }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            if (auto l = Host.ReadLine(std::min(left, std::chrono::milliseconds(200))))
                All.push_back(*l);
        }
    }
    std::string Text() const
    {
        std::string t;
        for (const auto& l : All)
            t += l + " | ";
        return t;
    }
    // Every "PTT TRUE" was followed by its "PTT FALSE".
    bool PttPaired() const
    {
        int on = 0, off = 0;
        for (const auto& l : All) {
            on += l == "PTT TRUE";
            off += l == "PTT FALSE";
            if (off > on || on > off + 1)
                return false;
        }
        return on == off && on > 0;
    }
};

} // namespace

// Two programs on the sound server, each playing into the sink the other one captures:
// K1AB pings K2CD, calls it, and ends the session; both hosts hear what a host client
// relies on, in order.
TEST(ArdopPulse, TwoProgramsPingConnectAndDisconnectOverTheSoundServer)
{
    Support::TPrivatePulseAudio pulse;
    QString reason;
    if (!pulse.Start({QStringLiteral("a"), QStringLiteral("b")}, reason))
        GTEST_SKIP() << "no private PulseAudio daemon: " << reason.toStdString();
    TTnc a({"QH_B_MONITOR", "QH_A"}, SoundSystemEnv());
    TTnc b({"QH_A_MONITOR", "QH_B"}, SoundSystemEnv());
    THostClient hostA, hostB;
    ASSERT_TRUE(hostA.Connect(a.Port));
    ASSERT_TRUE(hostB.Connect(b.Port));
    THostLines la(hostA), lb(hostB);
    hostA.SendLine("MYCALL K1AB");
    hostB.SendLine("MYCALL K2CD");
    ASSERT_TRUE(la.WaitFor("MYCALL now K1AB", 5s)) << la.Text();
    ASSERT_TRUE(lb.WaitFor("MYCALL now K2CD", 5s)) << lb.Text();

    // The ping: answered once, then the pinged station identifies itself.
    hostA.SendLine("PING K2CD 3");
    ASSERT_TRUE(la.WaitFor("PINGACK ", 20s)) << la.Text() << a.Child->Out();
    ASSERT_TRUE(lb.WaitFor("PING K1AB>K2CD ", 1s)) << lb.Text();
    ASSERT_TRUE(lb.WaitFor("PINGREPLY", 5s)) << lb.Text();
    ASSERT_TRUE(lb.WaitFor("PTT TRUE", 10s)) << lb.Text();
    ASSERT_TRUE(lb.WaitFor("PTT FALSE", 10s)) << lb.Text();

    // The call: both sides report the session with the same bandwidth.
    hostA.SendLine("ARQCALL K2CD 5");
    ASSERT_TRUE(la.WaitFor("NEWSTATE ISS ", 10s)) << la.Text();
    ASSERT_TRUE(lb.WaitFor("TARGET K2CD", 30s)) << lb.Text() << b.Child->Out();
    ASSERT_TRUE(lb.WaitFor("NEWSTATE IRS ", 5s)) << lb.Text();
    ASSERT_TRUE(la.WaitFor("CONNECTED K2CD ", 30s)) << la.Text() << a.Child->Out();
    ASSERT_TRUE(lb.WaitFor("CONNECTED K1AB ", 10s)) << lb.Text();
    const std::string bwA = la.All[la.Next - 1].substr(15), bwB = lb.All[lb.Next - 1].substr(15);
    EXPECT_EQ(bwA, bwB);
    // The caller has nothing to send: the session idles until the host ends it.
    ASSERT_TRUE(la.WaitFor("NEWSTATE IDLE ", 10s)) << la.Text();

    hostA.SendLine("DISCONNECT");
    ASSERT_TRUE(la.WaitFor("DISCONNECTED", 30s)) << la.Text();
    ASSERT_TRUE(lb.WaitFor("DISCONNECTED", 30s)) << lb.Text();
    EXPECT_TRUE(la.WaitFor("NEWSTATE DISC ", 10s)) << la.Text();
    EXPECT_TRUE(lb.WaitFor("NEWSTATE DISC ", 10s)) << lb.Text();
    // The hang-up was acknowledged, not timed out.
    const auto notEnded = [](const THostLines& AL) {
        return std::none_of(AL.All.begin(), AL.All.end(), [](const std::string& AS) {
            return AS.find("END NOT RECEIVED") != std::string::npos || AS.find("Timeout") != std::string::npos;
        });
    };
    EXPECT_TRUE(notEnded(la)) << la.Text();
    EXPECT_TRUE(notEnded(lb)) << lb.Text();
    // Let the final IDs play out, then every transmission has ended.
    la.WaitFor("<none>", 5s);
    lb.WaitFor("<none>", 1s);
    EXPECT_TRUE(la.PttPaired()) << la.Text();
    EXPECT_TRUE(lb.PttPaired()) << lb.Text();
    EXPECT_EQ(a.Stop(), 0);
    EXPECT_EQ(b.Stop(), 0);
}

// FEC spacing on real audio: with one repeat, each frame's copy follows 400 ms after
// the end of the transmission before it and the next frame 800 ms after its last copy
// (the repeat timer's call that finds the repeats done, then the 400 ms wait). The gaps
// are read from what the program played, as sink b's monitor gives it back; medians,
// since a sound server under load may stretch one gap.
TEST(ArdopPulse, FecFramesAreSpacedFromTheEndOfTheLastTransmission)
{
    Support::TPrivatePulseAudio pulse;
    QString reason;
    if (!pulse.Start({QStringLiteral("a"), QStringLiteral("b")}, reason))
        GTEST_SKIP() << "no private PulseAudio daemon: " << reason.toStdString();
    QString err;
    auto parec = pulse.StartClient(QStringLiteral("parec"),
                                   {QStringLiteral("--device=b.monitor"), QStringLiteral("--rate=12000"),
                                    QStringLiteral("--channels=1"), QStringLiteral("--format=s16le"),
                                    QStringLiteral("--raw")},
                                   err);
    ASSERT_TRUE(parec) << err.toStdString();
    TTnc tnc({"QH_A_MONITOR", "QH_B"}, SoundSystemEnv());
    THostClient host;
    ASSERT_TRUE(host.Connect(tnc.Port));
    for (const char* l : {"MYCALL K1AB", "PROTOCOLMODE FEC", "FECMODE 4FSK.500.100", "FECREPEATS 1"})
        host.SendLine(l);
    host.SendData(std::string(3 * 64, 'Q'));
    ASSERT_EQ(host.ReadUntil("BUFFER 192").back(), "BUFFER 192") << tnc.Child->Out();
    std::atomic<bool> done{false};
    std::vector<std::int16_t> heard;
    std::thread rec([&] {
        while (!done) {
            const auto s = ReadFor(parec->OutFd(), 100);
            heard.insert(heard.end(), s.begin(), s.end());
        }
    });
    host.SendLine("FECSEND TRUE");
    const auto lines = host.ReadUntil("NEWSTATE DISC ", 30000ms);
    std::this_thread::sleep_for(500ms);
    done = true;
    rec.join();
    ASSERT_EQ(lines.back(), "NEWSTATE DISC ") << tnc.Child->Out();
    EXPECT_EQ(tnc.Stop(), 0);
    // Transmissions in 5 ms windows; a pause shorter than 150 ms is a moment the sound
    // server lost, not a gap between transmissions.
    std::vector<std::pair<std::size_t, std::size_t>> bursts;
    for (std::size_t k = 0; k + 60 <= heard.size(); k += 60) {
        int peak = 0;
        for (std::size_t i = k; i < k + 60; ++i)
            peak = std::max(peak, std::abs(int(heard[i])));
        if (peak < 2000)
            continue;
        if (!bursts.empty() && k - bursts.back().second < 1800)
            bursts.back().second = k + 60;
        else
            bursts.push_back({k, k + 60});
    }
    ASSERT_EQ(bursts.size(), 6u) << "recorded " << heard.size() << " samples";
    std::vector<double> repeatGaps, frameGaps;
    for (std::size_t i = 1; i < bursts.size(); ++i)
        (i % 2 ? repeatGaps : frameGaps).push_back(double(bursts[i].first - bursts[i - 1].second) / 12.0);
    RecordProperty("repeat_gap_ms", std::to_string(MedianOf(repeatGaps)));
    RecordProperty("frame_gap_ms", std::to_string(MedianOf(frameGaps)));
    // The sound path's own latency lengthens every gap alike (it delays the start of a
    // transmission, not the TNC's view of its end): never shorter than 400 ms, and the
    // frame gaps exactly 400 ms longer than the repeat gaps.
    EXPECT_GE(MedianOf(repeatGaps), 390);
    EXPECT_LT(MedianOf(repeatGaps), 600);
    EXPECT_NEAR(MedianOf(frameGaps) - MedianOf(repeatGaps), 400, 50);
}
