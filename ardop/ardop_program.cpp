#include "ardop_program.h"

#include "ardop_cmdline.h"
#include "ardop_fsk.h"
#include "ardop_context.h"
#include "ardop_host_commands.h"
#include "ardop_host_link.h"
#include "ardop_ptt.h"
#include "ardop_sound.h"
#include "ardop_text.h"
#include "ardop_wav.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <sys/time.h>

namespace Ardop {

namespace {

// The one process-wide value: a signal handler cannot reach the context. Atomic, not
// volatile: the handler may run on any thread, and the loop reads it on another.
std::atomic<int> GStopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only touch a lock-free atomic");

extern "C" void OnStopSignal(int ASignal)
{
    GStopSignal = ASignal;
}

// The loop's 10 ms rest. Host input ends it early, so a command is served at once
// instead of at the next tick; a signal ends it too, which is what a stop wants. In
// receive-only mode the host is not served, so its sockets cannot end the rest.
void RestBetweenPasses(TArdopContext& ACtx, int AMs)
{
    const THostLink& l = ACtx.Link;
    // A listener whose accept failed stays readable: it must not end every rest.
    if (ACtx.Host.ProtocolMode == RXO || l.AcceptFailed) {
        timespec ts{AMs / 1000, long(AMs % 1000) * 1000000L};
        ::nanosleep(&ts, nullptr);
        return;
    }
    // Without the data port a pass serves nothing after the command port's accept.
    const bool served = l.DataListenSock.IsListening();
    const int fds[] = {l.ListenSock.Fd(), served ? l.DataListenSock.Fd() : -1, served ? l.GUISock.Fd() : -1,
                       served && l.CONNECTED ? l.TCPControlSock.Fd() : -1,
                       served && l.DATACONNECTED ? l.TCPDataSock.Fd() : -1};
    Base::Socket::WaitAnyReadable(fds, AMs);
}

} // namespace

const char* StateName(std::int32_t AState)
{
    return AState >= 0 && AState < std::int32_t(ARDOPStates.size()) ? ARDOPStates[std::size_t(AState)] : "";
}

void InstallStopSignals()
{
    struct sigaction sa{};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
    struct sigaction ign{};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    ::sigaction(SIGPIPE, &ign, nullptr);
}

int StopSignal()
{
    return GStopSignal;
}

void ResetStopSignal()
{
    GStopSignal = 0;
}

bool ShouldStop(TArdopContext& ACtx)
{
    if (GStopSignal != 0 && !ACtx.Run.blnClosing) {
        if (GStopSignal == SIGINT) {
            std::printf("Ctrl-C event\n");
            std::fflush(stdout);
        }
        ACtx.Run.blnClosing = 1;
    }
    return ACtx.Run.blnClosing != 0;
}

void SetARDOPProtocolState(TArdopContext& ACtx, int AState)
{
    if (ACtx.Run.ProtocolState == AState)
        return;
    ACtx.Run.ProtocolState = AState;
    char line[64];
    std::snprintf(line, sizeof line, "NEWSTATE %s ", StateName(AState));
    QueueCommandToHost(ACtx, line);
    displayState(ACtx, StateName(AState));
}

void setProtocolMode(TArdopContext& ACtx, const char* AMode)
{
    const std::string_view mode(AMode ? AMode : "");
    if (mode == "ARQ" || mode == "RXO" || mode == "FEC") {
        ACtx.Host.ProtocolMode = mode == "ARQ" ? ARQ : mode == "RXO" ? RXO : FEC;
        ACtx.Log.Write(LOGINFO, "", "Setting ProtocolMode to %s.", AMode);
        // The memory-ARQ store and the web GUI are told here once they exist.
        return;
    }
    ACtx.Log.Write(LOGWARNING, "",
                   "WARNING: Invalid argument to setProtocolMode.  %s given, but expected one of ARQ, RXO, or FEC.  "
                   "Setting ProtocolMode to ARQ as a default.",
                   AMode ? AMode : "");
    ACtx.Host.ProtocolMode = ARQ;
}

void LostHost(TArdopContext& ACtx)
{
    const int s = ACtx.Run.ProtocolState;
    if (s == ISS || s == IRS || s == IDLE || s == IRStoISS)
        ACtx.Run.blnARQDisconnect = 1;
}

void MainLoopPass(TArdopContext& ACtx)
{
    TCommandLineSettings& c = ACtx.Cmd;
    // Start-up commands run one per pass, interleaved with audio and host polling.
    if (c.HostCommandsPos < c.HostCommands.size()) {
        const auto semi = c.HostCommands.find(';', c.HostCommandsPos);
        const std::size_t end = semi == std::string::npos ? c.HostCommands.size() : semi;
        const std::string piece = c.HostCommands.substr(c.HostCommandsPos, end - c.HostCommandsPos);
        c.HostCommandsPos = semi == std::string::npos ? c.HostCommands.size() : semi + 1;
        if (!piece.empty())
            ProcessCommandFromHost(ACtx, piece);
    }
    PollReceivedSamples(ACtx);
    // The web GUI is served here once it exists.
    PollHamlib(ACtx);
    if (ACtx.Host.ProtocolMode == RXO)
        return;
    // The protocol timers run here once they exist; until then the two-tone test is
    // served here.
    if (ACtx.Run.NeedTwoToneTest) {
        ACtx.Run.NeedTwoToneTest = 0;
        SendTwoToneTest(ACtx);
    }
    TCPHostPoll(ACtx);
    // The frame scheduler (FEC, ARQ) runs here once it exists.
}

void ardopmain(TArdopContext& ACtx)
{
    timeval tv{};
    ::gettimeofday(&tv, nullptr);
    ACtx.Random.seed(std::uint32_t(tv.tv_sec + tv.tv_usec));
    ACtx.Run.blnTimeoutTriggered = 0;
    SetARDOPProtocolState(ACtx, DISC);
    if (!InitSound(ACtx, true)) {
        ACtx.Log.Write(LOGFATAL, "", "Error in InitSound().  Stopping ardop.");
        return;
    }
    TCPHostInit(ACtx);
    ACtx.Run.tmrPollOBQueue = ACtx.NowMs() + 10000;
    setProtocolMode(ACtx, "ARQ");
    while (!ShouldStop(ACtx)) {
        MainLoopPass(ACtx);
        if (ShouldStop(ACtx))
            break;
        // The lockstep clock of two-station tests puts its own sleep in place. The
        // rest is a wait for host input, kept in NOSOUND mode too: an idle TNC
        // must not spin.
        if (ACtx.Sound.Sleep)
            PlatformSleep(ACtx, 10);
        else
            RestBetweenPasses(ACtx, 10);
    }
    // A stop may come at any point: the transmitter never stays keyed.
    ReleasePTT(ACtx);
    TCPHostClose(ACtx);
}

int ArdopRun(TArdopContext& ACtx, int AArgc, char** AArgv)
{
    ACtx.Messages.context = &ACtx.Log;
    ACtx.Messages.write = [](void* ALog, int ALevel, const char* ALine) {
        static_cast<TArdopLog*>(ALog)->Write(ALevel, "", "%s", ALine);
    };
    init_rs(ACtx.Rs, ArdopRsLengths, ArdopRsLengthCount, &ACtx.Messages);
    BindFrameStages(ACtx);
    ACtx.CommandLineText = JoinCommandLine(AArgc, AArgv);
    InstallStopSignals();
    if (const auto code = ParseCommandLine(ACtx, AArgc, AArgv)) {
        std::fflush(stdout);
        return *code;
    }
    ACtx.Log.Write(LOGINFO, "", "%s", "");
    ACtx.Log.Write(LOGINFO, "", "%s", "");
    ACtx.Log.Write(LOGINFO, "", "%s Version %s", ProductName, ProductVersion);
    ACtx.Log.Write(LOGDEBUG, "", "Command line: %s", ACtx.CommandLineText.c_str());
    if (ACtx.Cmd.DecodeWavCount > 0) {
        // Only the WAV files are decoded: no device, port or socket.
        decode_wav(ACtx);
        return 0;
    }
    if (!ACtx.Cmd.HostPort.empty())
        ACtx.Cmd.port = std::int32_t(LeadingNumber(ACtx.Cmd.HostPort));
    for (std::string* dev : {&ACtx.Cmd.CaptureDevice, &ACtx.Cmd.PlaybackDevice})
        for (char& ch : *dev)
            if (ch >= 'a' && ch <= 'z')
                ch = char(ch - 'a' + 'A');
    SetupPTT(ACtx);
    // Without sound no sound system is started at all.
    if (ACtx.Cmd.PlaybackDevice != "NOSOUND")
        GetSoundDevices(ACtx);
    if (::setpriority(PRIO_PROCESS, 0, -10) != 0)
        std::printf("Failed to set High Priority (%d)\n", errno);
    std::fflush(stdout);
    ardopmain(ACtx);
    ReleasePTT(ACtx);
    CloseSound(ACtx);
    ClosePTT(ACtx);
    return 0;
}

} // namespace Ardop
