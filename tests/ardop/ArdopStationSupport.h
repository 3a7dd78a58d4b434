#pragma once
// What the sound and PTT tests share: a TNC context whose console the test reads, a
// socat pseudo-terminal pair standing in for the radio's CAT port, and measures of a
// tone (frequency by phase slope, level and S:N by a fit at a known frequency), and a
// TNC context in the test process with a host connected to its ports.
#include "ArdopTestSupport.h"
#include "ardop_context.h"
#include "ardop_host_link.h"

#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace ArdopTest {

// A context with files off and its console in memory.
struct TConsoleContext
{
    Ardop::TArdopContext Ctx;
    char* Buf = nullptr;
    std::size_t Len = 0;
    std::FILE* Console = nullptr;

    TConsoleContext()
    {
        Console = ::open_memstream(&Buf, &Len);
        Ctx.Log.SetConsole(Console);
        Ctx.Log.Start(false);
    }
    ~TConsoleContext()
    {
        Ardop::CloseSound(Ctx);
        Ardop::ClosePTT(Ctx);
        Ctx.Log.SetConsole(stdout);
        std::fclose(Console);
        std::free(Buf);
    }
    std::string Text()
    {
        std::fflush(Console);
        return std::string(Buf, Len);
    }
    std::size_t Count(const std::string& ANeedle)
    {
        const std::string t = Text();
        std::size_t n = 0;
        for (auto at = t.find(ANeedle); at != std::string::npos; at = t.find(ANeedle, at + 1))
            ++n;
        return n;
    }
};

// socat joins two ptys: the TNC opens Radio, the test reads and writes Peer.
class TPtyPair
{
public:
    bool Start(std::string& AReason)
    {
        Radio = (Dir.Path / "radio").string();
        const std::string peer = (Dir.Path / "peer").string();
        pid_t pid = 0;
        std::vector<std::string> args{"socat", "pty,raw,echo=0,link=" + Radio, "pty,raw,echo=0,link=" + peer};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid, "socat", nullptr, nullptr, argv.data(), environ) != 0) {
            AReason = "socat cannot start";
            return false;
        }
        FPid = pid;
        for (int i = 0; i < 300 && !(fs::exists(Radio) && fs::exists(peer)); ++i)
            std::this_thread::sleep_for(10ms);
        PeerFd = ::open(peer.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (PeerFd < 0) {
            AReason = "socat's ptys did not appear";
            return false;
        }
        return true;
    }
    ~TPtyPair()
    {
        if (PeerFd >= 0)
            ::close(PeerFd);
        if (FPid > 0) {
            ::kill(FPid, SIGTERM);
            int st = 0;
            ::waitpid(FPid, &st, 0);
        }
    }
    // What the TNC wrote so far: waits up to AMs for the first byte, then until the
    // line has been quiet for 50 ms (socat may relay a write in pieces).
    std::string ReadPeer(int AMs = 200)
    {
        std::string got;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(AMs);
        for (;;) {
            char buf[256];
            const ssize_t n = ::read(PeerFd, buf, sizeof buf);
            if (n > 0) {
                got.append(buf, std::size_t(n));
                end = std::chrono::steady_clock::now() + 50ms;
                continue;
            }
            if (std::chrono::steady_clock::now() >= end)
                return got;
            std::this_thread::sleep_for(2ms);
        }
    }
    bool WritePeer(const std::string& ABytes) { return ::write(PeerFd, ABytes.data(), ABytes.size()) == ssize_t(ABytes.size()); }

    TTempDir Dir;
    std::string Radio;
    int PeerFd = -1;

private:
    pid_t FPid = -1;
};

inline constexpr double KTwoPi = 6.283185307179586;

// The tone's frequency near AF0 from the phase advance of 100 ms blocks.
inline double MeasureFrequency(const std::vector<std::int16_t>& AX, std::size_t AFrom, std::size_t ATo, double AF0,
                               int ARate = 12000)
{
    const std::size_t block = std::size_t(ARate / 10);
    double prev = 0, sum = 0;
    int count = 0;
    for (std::size_t b = AFrom; b + block <= ATo; b += block) {
        std::complex<double> c;
        for (std::size_t n = b; n < b + block; ++n)
            c += double(AX[n]) * std::polar(1.0, -KTwoPi * AF0 * double(n) / ARate);
        const double ph = std::arg(c);
        if (b != AFrom) {
            double d = ph - prev;
            while (d > KTwoPi / 2)
                d -= KTwoPi;
            while (d < -KTwoPi / 2)
                d += KTwoPi;
            sum += d;
            ++count;
        }
        prev = ph;
    }
    return AF0 + (count ? sum / count : 0) / (KTwoPi * double(block) / ARate);
}

struct TToneFit
{
    double Amplitude = 0;
    double SnrDb3k = 0; // the rest taken as white noise over 0..6 kHz, referred to 3 kHz
};

inline TToneFit FitTone(const std::vector<std::int16_t>& AX, std::size_t AFrom, std::size_t ATo, double AF,
                        int ARate = 12000)
{
    std::complex<double> c;
    double total = 0;
    for (std::size_t n = AFrom; n < ATo; ++n) {
        c += double(AX[n]) * std::polar(1.0, -KTwoPi * AF * double(n) / ARate);
        total += double(AX[n]) * double(AX[n]);
    }
    const double len = double(ATo - AFrom);
    TToneFit f;
    f.Amplitude = 2.0 * std::abs(c) / len;
    const double ps = f.Amplitude * f.Amplitude / 2;
    const double pn = total / len - ps;
    f.SnrDb3k = 10 * std::log10(ps / (pn * 3000.0 / (ARate / 2.0)));
    return f;
}

// A TNC in this process, polled by the test, with a host connected.
struct TInProcess
{
    Ardop::TArdopContext Ctx;
    THostClient Host;

    bool Start()
    {
        Ctx.Log.SetConsole(nullptr);
        Ctx.Log.Start(false);
        Ctx.Cmd.port = FreePortPair();
        Ardop::TCPHostInit(Ctx);
        std::thread connect([this] { Host.Connect(Ctx.Cmd.port); });
        for (int i = 0; i < 500 && !(Ctx.Link.CONNECTED && Ctx.Link.DATACONNECTED); ++i) {
            Ardop::TCPHostPoll(Ctx);
            std::this_thread::sleep_for(2ms);
        }
        connect.join();
        return Ctx.Link.CONNECTED && Ctx.Link.DATACONNECTED;
    }
    void Poll(int APasses = 20)
    {
        for (int i = 0; i < APasses; ++i) {
            Ardop::TCPHostPoll(Ctx);
            std::this_thread::sleep_for(2ms);
        }
    }
    ~TInProcess() { Ardop::TCPHostClose(Ctx); }
};


// An in-process TNC without sound (a frame plays at once), its codecs ready and its
// log (debug level) kept for the test to read.
struct TInProcessTnc : TInProcess
{
    char* Buf = nullptr;
    std::size_t Len = 0;
    std::FILE* Console = nullptr;

    bool Open()
    {
        if (!Start())
            return false;
        Console = ::open_memstream(&Buf, &Len);
        Ctx.Log.SetConsole(Console);
        Ctx.Log.SetLevelConsole(Ardop::LOGDEBUG);
        Ctx.Messages.context = &Ctx.Log;
        Ctx.Messages.write = [](void* ALog, int ALevel, const char* ALine) {
            static_cast<Ardop::TArdopLog*>(ALog)->Write(ALevel, "", "%s", ALine);
        };
        Ardop::init_rs(Ctx.Rs, Ardop::ArdopRsLengths, Ardop::ArdopRsLengthCount, &Ctx.Messages);
        Ctx.Sound.NoSound = true;
        Ctx.Host.Callsign = "K1AB";
        return true;
    }
    ~TInProcessTnc()
    {
        Ctx.Log.SetConsole(nullptr);
        if (Console)
            std::fclose(Console);
        std::free(Buf);
    }
    std::string Log()
    {
        std::fflush(Console);
        return std::string(Buf, Len);
    }
    // The host's lines up to the command's answer (its echo or a FAULT).
    std::vector<std::string> Command(const std::string& ALine)
    {
        Host.SendLine(ALine);
        std::vector<std::string> lines;
        for (int i = 0; i < 200; ++i) {
            Poll(1);
            while (auto l = Host.ReadLine(2ms)) {
                lines.push_back(*l);
                if (l->rfind("FAULT", 0) == 0 || l->rfind("TXFRAME", 0) == 0)
                    return lines;
            }
        }
        lines.push_back("<timeout>");
        return lines;
    }
    const std::uint8_t* Frame() const { return Ctx.Mod.Encoded.bytEncodedBytes; }
};

} // namespace ArdopTest
