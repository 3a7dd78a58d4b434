#include "ardop_program.h"

#include "ardop_arq.h"
#include "ardop_cmdline.h"
#include "ardop_fsk.h"
#include "ardop_context.h"
#include "ardop_host_commands.h"
#include "ardop_host_link.h"
#include "ardop_ptt.h"
#include "ardop_sound.h"
#include "ardop_text.h"
#include "ardop_wav.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

namespace Ardop {

namespace {

// The one process-wide value: a signal handler cannot reach the context. Atomic, not
// volatile: the handler may run on any thread, and the loop reads it on another.
std::atomic<int> GStopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only touch a lock-free atomic");
// The handler also writes a byte here, so a rest that began just before the signal, or
// that waits on another thread than the one the signal hit, ends at once.
int GStopPipe[2] = {-1, -1};

extern "C" void OnStopSignal(int ASignal)
{
    GStopSignal = ASignal;
    if (GStopPipe[1] >= 0) {
        const int saved = errno;
        const char one = 1;
        [[maybe_unused]] const auto w = ::write(GStopPipe[1], &one, 1);
        errno = saved;
    }
}

} // namespace

int NextPassDueMs(TArdopContext& ACtx)
{
    const std::uint64_t now = ACtx.NowMs();
    std::int64_t due = ACtx.Run.LongestRestMs;
    const auto until = [&](std::uint64_t AAt) { due = std::min<std::int64_t>(due, std::int64_t(AAt - now)); };
    const TCommandLineSettings& c = ACtx.Cmd;
    if (c.HostCommandsPos < c.HostCommands.size())
        return 0;
    // The protocol's requests and deadlines.
    if (ACtx.Host.ProtocolMode != RXO)
        due = ProtocolDueMs(ACtx, int(due));
    if (due == 0)
        return 0;
    const TSoundState& s = ACtx.Sound;
    if (!s.NoSound && s.In) {
        // The next capture block: it is read as soon as it is whole.
        const int have = s.In->BufferedFrames();
        if (have >= KCaptureBlock)
            return 0;
        due = std::min<std::int64_t>(due, ((KCaptureBlock - have) * 1000 + KSoundRate - 1) / KSoundRate);
    }
    if (s.PKTLEDTimer != 0)
        until(s.PKTLEDTimer);
    const THostLink& l = ACtx.Link;
    if (l.GUIActive)
        until(l.LastGUITime + KGuiSilenceMs);
    // What a socket could not take yet, and a failed accept, are tried again soon: the
    // wait watches neither.
    if (l.AcceptFailed || !l.ControlBacklog.empty() || !l.DataBacklog.empty() || ACtx.Web.Ws.send_pending())
        due = std::min<std::int64_t>(due, 10);
    return int(std::clamp<std::int64_t>(due, 0, ACtx.Run.LongestRestMs));
}

namespace {

// The loop's rest: a wait on everything that can bring work (host connections and
// listeners, the display port, the CAT port while a host is there to hear it,
// rigctld's answers, a stop signal) up to the next thing that is due. In receive-only
// mode the host is not served, so its sockets cannot end the rest.
void RestBetweenPasses(TArdopContext& ACtx)
{
    const int timeout = NextPassDueMs(ACtx);
    if (timeout == 0)
        return;
    THostLink& l = ACtx.Link;
    TPttState& p = ACtx.Ptt;
    const bool host = ACtx.Host.ProtocolMode != RXO;
    // Without the data port a pass serves nothing after the command port's accept, and
    // a listener whose accept failed stays readable: neither may end every rest.
    const bool served = host && l.DataListenSock.IsListening();
    const int cat = served && l.CONNECTED && !p.CatHungUp ? p.hCATDevice : -1;
    std::vector<int> fds = {GStopPipe[0],
                       host && !l.AcceptFailed ? l.ListenSock.Fd() : -1,
                       served && !l.AcceptFailed ? l.DataListenSock.Fd() : -1,
                       served ? l.GUISock.Fd() : -1,
                       served && l.CONNECTED ? l.TCPControlSock.Fd() : -1,
                       served && l.DATACONNECTED ? l.TCPDataSock.Fd() : -1,
                       p.Hamlib.IsOpen() ? p.Hamlib.Fd() : -1,
                       cat};
    // The web GUI's sockets end the rest too, so a page's request is served at once.
    ACtx.Web.Ws.ws_fds(fds);
    const std::uint32_t ready = Base::Socket::WaitReadableMask(fds, timeout);
    // A CAT port whose far end is gone reports a hang-up for ever: it is read by the
    // passes as before, but no longer ends a rest.
    if (cat >= 0 && (ready & (1u << 7)) != 0) {
        pollfd one{cat, POLLIN, 0};
        if (::poll(&one, 1, 0) == 1 && (one.revents & POLLIN) == 0)
            p.CatHungUp = true;
    }
    UpdateRxLed(ACtx);
}

} // namespace

const char* StateName(std::int32_t AState)
{
    return AState >= 0 && AState < std::int32_t(ARDOPStates.size()) ? ARDOPStates[std::size_t(AState)] : "";
}

void InstallStopSignals()
{
    if (GStopPipe[0] < 0 && ::pipe2(GStopPipe, O_NONBLOCK | O_CLOEXEC) != 0)
        GStopPipe[0] = GStopPipe[1] = -1;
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
    char drain[64];
    while (GStopPipe[0] >= 0 && ::read(GStopPipe[0], drain, sizeof drain) > 0) {
    }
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
    displayState(ACtx, StateName(AState));
    ArqStateEntered(ACtx, AState);
    char line[64];
    std::snprintf(line, sizeof line, "NEWSTATE %s ", StateName(AState));
    QueueCommandToHost(ACtx, line);
    wg_send_state_change(ACtx);
}

void setProtocolMode(TArdopContext& ACtx, const char* AMode)
{
    const std::string_view mode(AMode ? AMode : "");
    if (mode == "ARQ" || mode == "RXO" || mode == "FEC") {
        ACtx.Host.ProtocolMode = mode == "ARQ" ? ARQ : mode == "RXO" ? RXO : FEC;
        ACtx.Log.Write(LOGINFO, "", "Setting ProtocolMode to %s.", AMode);
        // The memory-ARQ store is reset here once it exists.
        wg_send_protocolmode(ACtx, 0);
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
    ACtx.Run.Passes.fetch_add(1, std::memory_order_relaxed);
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
    WebguiPoll(ACtx);
    PollHamlib(ACtx);
    if (ACtx.Host.ProtocolMode == RXO)
        return;
    CheckTimers(ACtx);
    TCPHostPoll(ACtx);
    // The frame scheduler: nothing new while a frame plays or waits for its repeat.
    const TRunState& r = ACtx.Run;
    if (r.SoundIsPlaying || r.blnEnbARQRpt || r.blnDISCRepeating)
        return;
    const int s = r.ProtocolState;
    if (ACtx.Host.ProtocolMode == FEC || s == FECSEND) {
        if (s == DISC || s == FECSEND || s == FECRCV)
            GetNextFECFrame(ACtx);
    } else if (ACtx.Host.ProtocolMode == ARQ) {
        GetNextARQFrame(ACtx);
    }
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
    WebguiInit(ACtx);
    ACtx.Run.tmrPollOBQueue = ACtx.NowMs() + 10000;
    setProtocolMode(ACtx, "ARQ");
    while (!ShouldStop(ACtx)) {
        MainLoopPass(ACtx);
        if (ShouldStop(ACtx))
            break;
        // The lockstep clock of two-station tests puts its own sleep in place. The
        // rest is a wait for work, kept in NOSOUND mode too: an idle TNC must not spin.
        if (ACtx.Sound.Sleep)
            PlatformSleep(ACtx, 10);
        else
            RestBetweenPasses(ACtx);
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
    BindDelivery(ACtx);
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
