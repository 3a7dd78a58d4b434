/*
 * Runs the program's link to a host over two TCP ports and to a GUI over UDP. TCPHostInit opens
 * the sockets, after which TCPHostPoll has to be called repeatedly: a pass accepts clients,
 * flushes held output and reads what has arrived. Lines ending in a carriage return go to
 * ProcessCommandFromHost, length-prefixed blocks to AddDataToDataToSend, and GUI datagrams set
 * flags. Output that a TCP socket will not take at once waits in a backlog per connection. The
 * shared state is ACtx.Link, whose InReceiveProcess flag keeps a nested pass from reading while a
 * command or block is being handled.
 */
#include "ardop_host_link.h"

#include "ardop_ptt.h"

#include "ardop_context.h"
#include "ardop_host_commands.h"
#include "ardop_program.h"
#include "ardop_ptt.h"
#include "ardop_station_seam.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace Ardop {

using Base::Socket::TTcpListener;
using Base::Socket::TTcpSocket;

namespace {

bool OpenListener(TArdopContext& ACtx, TTcpListener& AListener, int APort)
{
    // The range is checked before the narrowing cast. With a command port of 65535 the data port
    // would be 65536, which the cast would turn into 0.
    if (APort <= 0 || APort > 65535)
        return false;
    // A backlog of 4: one host, a reconnect and a takeover.
    if (!AListener.Listen(std::uint16_t(APort), ACtx.Link.BindAddress, 4)) {
        ACtx.Log.Write(LOGINFO, "", "bind(sock) failed port %d Error %d", APort, AListener.LastErrno());
        return false;
    }
    return true;
}

// Sends what the socket takes now; the rest waits in ABacklog. A message that would
// pass the backlog is dropped whole.
void SendOn(TArdopContext& ACtx, TTcpSocket& ASocket, std::string& ABacklog, const char* AData, std::size_t ALen,
            const char* AWhat)
{
    if (!ASocket.IsOpen())
        return;
    // Older bytes go first. While any of them remain, the new message may only queue behind them,
    // or the two would reach the host out of order.
    if (!ABacklog.empty()) {
        const auto n = ASocket.SendSome(ABacklog.data(), ABacklog.size());
        if (n > 0)
            ABacklog.erase(0, std::size_t(n));
    }
    if (ABacklog.empty()) {
        // If the socket takes 4 bytes of a 10-byte message, the other 6 become the backlog. A
        // result of 0 puts the whole message there.
        const auto n = ASocket.SendSome(AData, ALen);
        if (n < 0)
            return; // a failed send is ignored: the peer is gone and the next read says so
        if (std::size_t(n) == ALen)
            return;
        // The tail of a message that is partly out must follow it, or the framing breaks.
        ABacklog.append(AData + n, ALen - std::size_t(n));
        return;
    }
    if (ABacklog.size() + ALen > KSendBacklog) {
        ++ACtx.Link.DroppedSends;
        ACtx.Log.Write(LOGWARNING, "", "Host %s connection is not reading: %zu bytes dropped", AWhat, ALen);
        return;
    }
    ABacklog.append(AData, ALen);
}

// Retries held bytes without adding new ones. ServeConnection calls it on each pass, so a backlog
// drains even when nothing more is sent; a failed send leaves the backlog as it was.
void Flush(TTcpSocket& ASocket, std::string& ABacklog)
{
    if (ABacklog.empty() || !ASocket.IsOpen())
        return;
    const auto n = ASocket.SendSome(ABacklog.data(), ABacklog.size());
    if (n > 0)
        ABacklog.erase(0, std::size_t(n));
}

// Resets everything tied to one command session. The half-read line and the unsent replies go with
// the socket, so the next host neither has its first command joined to old bytes nor receives
// another session's output. LostHost is left to the caller: the read paths call it, a takeover and
// TCPHostClose do not.
void CloseControl(TArdopContext& ACtx)
{
    THostLink& l = ACtx.Link;
    l.CONNECTED = false;
    l.TCPControlSock.Close();
    l.InputLen = 0;
    l.ControlBacklog.clear();
}

// The data port's counterpart of CloseControl. A partial block left behind would make the next
// session's first bytes be read at the wrong offset, and its length prefix would be lost.
void CloseData(TArdopContext& ACtx)
{
    THostLink& l = ACtx.Link;
    l.DATACONNECTED = false;
    l.TCPDataSock.Close();
    l.DataInputLen = 0;
    l.DataBacklog.clear();
}

// Matches the first three letters in either case: setting bit 0x20 turns 'R' (0x52) into 'r'
// (0x72). ReadCommandLines discards lines that begin this way without processing them.
bool BeginsRdy(const char* AData, std::size_t ALen)
{
    return ALen >= 3 && (AData[0] | 0x20) == 'r' && (AData[1] | 0x20) == 'd' && (AData[2] | 0x20) == 'y';
}

// Does one read per call, then handles each complete line it can find. The unfinished rest stays
// at the front of ARDOPBuffer and InputLen says where the next read continues.
void ReadCommandLines(TArdopContext& ACtx)
{
    THostLink& l = ACtx.Link;
    if (l.InReceiveProcess)
        return;
    const std::size_t space = KHostBufferSize - l.InputLen;
    const auto n = space ? l.TCPControlSock.Receive(l.ARDOPBuffer.data() + l.InputLen, space) : 0;
    // Having nothing to read is not a loss. Any other error, or a result of 0, ends the session.
    if (n < 0 && (l.TCPControlSock.LastRecvError() == EAGAIN || l.TCPControlSock.LastRecvError() == EWOULDBLOCK))
        return;
    if (n <= 0) {
        ACtx.Log.Write(LOGDEBUG, "", "TCP Control Connection lost");
        CloseControl(ACtx);
        LostHost(ACtx);
        return;
    }
    l.InputLen += std::size_t(n);
    while (l.InputLen >= 4) {
        char* buf = l.ARDOPBuffer.data();
        char* cr = static_cast<char*>(std::memchr(buf, '\r', l.InputLen));
        if (!cr)
            break;
        const std::size_t len = std::size_t(cr - buf);
        // The line is copied out and the buffer closed up before the command runs. A command that
        // leads to CloseControl can then set InputLen to 0 and the loop simply ends, with no
        // pointer into the old contents still in use.
        const std::string line(buf, len);
        l.InputLen -= len + 1;
        std::memmove(buf, cr + 1, l.InputLen);
        l.InReceiveProcess = true;
        if (!BeginsRdy(line.data(), line.size()))
            ProcessCommandFromHost(ACtx, line);
        l.InReceiveProcess = false;
    }
    // A line that fills the whole buffer can never end: the connection goes.
    if (l.InputLen == KHostBufferSize && l.CONNECTED) {
        ACtx.Log.Write(LOGDEBUG, "", "TCP Control Connection lost");
        CloseControl(ACtx);
        LostHost(ACtx);
    }
}

// Reads blocks framed by a two-byte length, high byte first, which does not count itself. Unlike
// the command reader it may read several times per call.
void ReadDataMessages(TArdopContext& ACtx)
{
    THostLink& l = ACtx.Link;
    if (l.InReceiveProcess)
        return;
    // A host that sends fast finds several messages waiting: they are taken in one pass,
    // as many reads as the buffer needs (a bounded number, so the command port is not
    // kept waiting), and their BUFFER notices leave in one write at the end.
    l.CorkControl = true;
    for (int reads = 0; reads < KDataReadsPerPass; ++reads) {
        const std::size_t space = KHostBufferSize - l.DataInputLen;
        const auto n = space ? l.TCPDataSock.Receive(l.ARDOPDataBuffer.data() + l.DataInputLen, space) : 0;
        if (n < 0 && (l.TCPDataSock.LastRecvError() == EAGAIN || l.TCPDataSock.LastRecvError() == EWOULDBLOCK))
            break;
        if (n <= 0) {
            ACtx.Log.Write(LOGDEBUG, "", "TCP Data Connection lost");
            CloseData(ACtx);
            LostHost(ACtx);
            break;
        }
        l.DataInputLen += std::size_t(n);
        const auto* buf = reinterpret_cast<const std::uint8_t*>(l.ARDOPDataBuffer.data());
        std::size_t at = 0;
        // Walks the complete blocks by offset and moves the buffer only once afterwards. With 10
        // bytes held and a first prefix of 00 05, that block takes 7 bytes, at becomes 7, and the
        // last 3 bytes move to the front as the start of the next block.
        while (l.DataInputLen - at > 2) {
            const std::size_t len = std::size_t(buf[at]) << 8 | buf[at + 1];
            if (l.DataInputLen - at < len + 2)
                break;
            // Nested passes read nothing while the block is handled, so it stays in place.
            l.InReceiveProcess = true;
            AddDataToDataToSend(ACtx, buf + at + 2, len);
            l.InReceiveProcess = false;
            at += len + 2;
        }
        l.DataInputLen -= at;
        std::memmove(l.ARDOPDataBuffer.data(), l.ARDOPDataBuffer.data() + at, l.DataInputLen);
        // A message above 8190 bytes can never complete.
        if (l.DataInputLen == KHostBufferSize && l.DATACONNECTED) {
            ACtx.Log.Write(LOGDEBUG, "", "TCP Data Connection lost");
            CloseData(ACtx);
            LostHost(ACtx);
            break;
        }
        // A read that did not fill the space took all there was.
        if (std::size_t(n) < space)
            break;
    }
    // The loop is left only by break, even when the data connection is lost, so the cork always
    // comes off here. A return from inside the loop would leave later command replies held in the
    // backlog.
    l.CorkControl = false;
    Flush(l.TCPControlSock, l.ControlBacklog);
}

// Accepts a client that AReady says is pending; false ends the pass (accept failed).
bool AcceptOn(TArdopContext& ACtx, TTcpListener& AListener, TTcpSocket& ASocket, bool& AConnected, bool AReady,
              const char* AConnectedText, bool AControl)
{
    if (!AReady)
        return true;
    // The zero time-out fits because the pass's wait has already reported a client. The accept
    // comes before the old socket is closed, so the two descriptors have different numbers, which
    // TCPHostPoll relies on to notice a new connection.
    TTcpSocket client = AListener.Accept(std::chrono::milliseconds(0));
    if (!client.IsOpen()) {
        ACtx.Log.Write(LOGDEBUG, "", "accept() failed error %d", AListener.LastErrno());
        ACtx.Link.AcceptFailed = true;
        return false;
    }
    // A newer host takes over; the older connection is closed, so its descriptor is
    // never written to after the system hands the number to something else.
    if (AControl)
        CloseControl(ACtx);
    else
        CloseData(ACtx);
    ACtx.Log.Write(LOGINFO, "", "%s", AConnectedText);
    ASocket = std::move(client);
    AConnected = true;
    return true;
}

// Services one connection that the pass's wait found readable (or that was just
// accepted: a read of a socket with nothing yet finds nothing).
void ServeConnection(TArdopContext& ACtx, TTcpSocket& ASocket, std::string& ABacklog, bool AReady, bool AControl)
{
    Flush(ASocket, ABacklog);
    if (AReady)
        AControl ? ReadCommandLines(ACtx) : ReadDataMessages(ACtx);
}

// Handles at most one datagram per pass. A GUI has no connection to lose, so it counts as gone
// once KGuiSilenceMs has passed since its last accepted datagram.
void PollGui(TArdopContext& ACtx, bool AReady)
{
    THostLink& l = ACtx.Link;
    char buf[256];
    std::string address;
    std::uint16_t port = 0;
    const auto n = AReady ? l.GUISock.ReceiveFrom(buf, sizeof buf - 1, address, port) : -1;
    const std::uint64_t now = ACtx.NowMs();
    if (n < 0) {
        if (now - l.LastGUITime >= KGuiSilenceMs) {
            if (l.GUIActive)
                ACtx.Log.Write(LOGDEBUG, "", "GUI Connection lost");
            l.GUIActive = false;
        }
        return;
    }
    // The sender is checked before any address or time is stored, so a foreign datagram can
    // neither redirect the GUI output nor keep a silent GUI marked active.
    if (!AcceptGuiSender(address)) {
        ++l.DroppedForeignDatagrams;
        return;
    }
    const std::size_t used = std::min<std::size_t>(std::size_t(n), sizeof buf - 1);
    // The text ends at the first NUL or at the datagram's end, so a command matches whether or not
    // the GUI sends a terminator.
    const std::string text(buf, ::strnlen(buf, used));
    l.GUIHostAddress = address;
    l.GUIHostPort = port;
    l.LastGUITime = now;
    if (!l.GUIActive) {
        ACtx.Log.Write(LOGDEBUG, "", "GUI Connected from Address %s", address.c_str());
        l.GUIActive = true;
    }
    ProcessGuiDatagram(ACtx, text);
}

// Logs the bytes as hex and, when they are valid UTF-8, again as text. The level is tested first
// because the formatting would otherwise be done for nothing.
void LogBytes(TArdopContext& ACtx, const char* APrefix, const char* ATag, const std::uint8_t* AData, std::size_t ALen)
{
    if (!ACtx.Log.Enabled(LOGVERBOSE))
        return;
    char line[3000];
    int at = std::snprintf(line, sizeof line, "%s%s] %d bytes as hex values: ", APrefix, ATag, int(ALen));
    // Each byte needs three characters plus the terminator, so the loop stops while those four
    // still fit. Longer data is cut in the hex dump, though the count printed before it is the
    // full length.
    for (std::size_t i = 0; i < ALen && at > 0 && std::size_t(at) + 3 < sizeof line; ++i)
        at += std::snprintf(line + at, sizeof line - std::size_t(at), "%02X ", AData[i]);
    ACtx.Log.Write(LOGVERBOSE, "", "%s", line);
    if (StationSeam::IsUtf8(AData, ALen))
        ACtx.Log.Write(LOGVERBOSE, "", "%s%s] %d bytes as utf8 text: '%.*s'", APrefix, ATag, int(ALen), int(ALen),
                       reinterpret_cast<const char*>(AData));
}

} // namespace

// Opens the command listener on the configured port, the data listener on the next one, and the
// GUI's UDP socket on the command port's number. A failure is logged and the rest still open;
// TCPHostPoll checks which ones are up.
void TCPHostInit(TArdopContext& ACtx)
{
    THostLink& l = ACtx.Link;
    const int p = ACtx.Cmd.port;
    ACtx.Log.Write(LOGINFO, "", "%s listening on port %d", ProductName, p);
    OpenListener(ACtx, l.ListenSock, p);
    OpenListener(ACtx, l.DataListenSock, p + 1);
    if (p > 0 && p <= 65535 && !l.GUISock.Bind(std::uint16_t(p), l.BindAddress))
        ACtx.Log.Write(LOGINFO, "", "bind(sock) failed port %d Error %d", p, l.GUISock.LastErrno());
}

// Ends the two host sessions but leaves the listeners and the GUI socket open.
void TCPHostClose(TArdopContext& ACtx)
{
    CloseControl(ACtx);
    CloseData(ACtx);
}

// One pass of the link, without blocking. A failed accept ends the pass early and leaves
// AcceptFailed set until the next pass clears it.
void TCPHostPoll(TArdopContext& ACtx)
{
    THostLink& l = ACtx.Link;
    l.AcceptFailed = false;
    RelayCatToHost(ACtx);
    // One wait with no time-out over every socket of the pass, instead of one each.
    const bool data = l.DataListenSock.IsListening();
    // A socket's place in this array is its bit in the ready mask: command listener 1, data
    // listener 2, command 4, data 8, GUI 16. Reordering the array means changing the tests below.
    // An entry of -1 stands for a socket that is not waited on.
    const int fds[] = {l.ListenSock.Fd(), l.DataListenSock.Fd(), data && l.CONNECTED ? l.TCPControlSock.Fd() : -1,
                       data && l.DATACONNECTED ? l.TCPDataSock.Fd() : -1, data ? l.GUISock.Fd() : -1};
    int err = 0;
    const std::uint32_t ready = Base::Socket::WaitReadableMask(fds, 0, &err);
    if (err != 0) {
        // Nothing is read this pass; the connections stay as they are.
        ACtx.Log.Write(LOGDEBUG, "", "%d ", err);
        std::fprintf(stderr, "%s: %s\n", "listen select", std::strerror(err));
    }
    // Noted before the accept: a different number afterwards means a client was just taken. It was
    // not in the wait, so its ready bit says nothing about it and it is read anyway.
    const int control = l.TCPControlSock.Fd();
    if (l.ListenSock.IsListening() && !AcceptOn(ACtx, l.ListenSock, l.TCPControlSock, l.CONNECTED, (ready & 1u) != 0,
                                                "Host Control Session Connected", true))
        return;
    if (!data)
        return;
    const int dataFd = l.TCPDataSock.Fd();
    if (!AcceptOn(ACtx, l.DataListenSock, l.TCPDataSock, l.DATACONNECTED, (ready & 2u) != 0,
                  "Host Data Session Connected", false))
        return;
    if (l.CONNECTED)
        ServeConnection(ACtx, l.TCPControlSock, l.ControlBacklog, (ready & 4u) != 0 || l.TCPControlSock.Fd() != control,
                        true);
    if (l.DATACONNECTED)
        ServeConnection(ACtx, l.TCPDataSock, l.DataBacklog, (ready & 8u) != 0 || l.TCPDataSock.Fd() != dataFd, false);
    if (l.GUISock.IsOpen())
        PollGui(ACtx, (ready & 16u) != 0);
}

// Sends one line with its carriage return, cut to KMaxHostLine characters before that. Without a
// command connection the line is discarded, not kept for the next host.
void TCPSendCommandToHostQuiet(TArdopContext& ACtx, std::string_view AText)
{
    THostLink& l = ACtx.Link;
    if (!l.CONNECTED)
        return;
    const std::string_view text = AText.substr(0, std::min(AText.size(), KMaxHostLine));
    if (l.CorkControl) {
        // Held for one write at the end of the data pass; the same bytes in the same order.
        if (l.ControlBacklog.size() + text.size() + 1 > KSendBacklog) {
            ++l.DroppedSends;
            ACtx.Log.Write(LOGWARNING, "", "Host %s connection is not reading: %zu bytes dropped", "command",
                           text.size() + 1);
            return;
        }
        // Appending behind an existing backlog keeps the order, and ReadDataMessages flushes it
        // when its loop ends.
        l.ControlBacklog.append(text);
        l.ControlBacklog += '\r';
        return;
    }
    std::string line(text);
    line += '\r';
    SendOn(ACtx, l.TCPControlSock, l.ControlBacklog, line.data(), line.size(), "command");
}

void TCPSendCommandToHost(TArdopContext& ACtx, std::string_view AText)
{
    TCPSendCommandToHostQuiet(ACtx, AText);
    if (ACtx.Host.CommandTrace) {
        // The copy supplies the terminator that %s needs, which a string_view does not promise.
        const std::string text(AText.substr(0, std::min(AText.size(), KMaxHostLine)));
        ACtx.Log.Write(LOGDEBUG, "", " Command Trace TO Host %s", text.c_str());
    }
}

// Frames data for the data port: a two-byte length, high byte first, then the three-character tag
// and the data. The length counts the tag but not itself, so 300 bytes give 303, sent as 01 2F,
// and a message of 305 bytes. Data beyond KMaxTaggedData is cut. ATag must hold at least three
// characters.
std::string BuildTaggedData(const std::uint8_t* AData, const char* ATag, std::size_t ALen)
{
    const std::size_t n = std::min(ALen, KMaxTaggedData);
    std::string msg;
    msg.reserve(n + 5);
    msg += char((n + 3) >> 8);
    msg += char((n + 3) & 0xFF);
    msg.append(ATag, 3);
    msg.append(reinterpret_cast<const char*>(AData), n);
    return msg;
}

// Names the file by UTC date, so a new one begins at midnight UTC whatever the local time zone.
std::string FecLogFileName(const TArdopContext& ACtx, std::int64_t AUtcMs)
{
    const std::time_t t = std::time_t(AUtcMs / 1000);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char name[48];
    std::snprintf(name, sizeof name, "ARDOPFECLog_%04d%02d%02d.log", (tm.tm_year + 1900) % 10000, tm.tm_mon + 1,
                  tm.tm_mday);
    std::string dir = ACtx.Log.Directory();
    return dir.empty() ? std::string(name) : dir + "/" + name;
}

// Passes one received block to the log, the web GUI, the data connection and, for FEC tags, a
// daily file. The web GUI gets it even when no host is connected, as text if it is valid UTF-8 and
// as binary otherwise.
void AddTagToDataAndSendToHost(TArdopContext& ACtx, const std::uint8_t* AData, const char* ATag, std::size_t ALen)
{
    LogBytes(ACtx, "[RX Data: Send To Host with TAG=", ATag, AData, ALen);
    if (ACtx.Host.CommandTrace)
        ACtx.Log.Write(LOGDEBUG, "", "[AddTagToDataAndSendToHost] bytes=%d Tag %s", int(ALen), ATag);
    if (StationSeam::IsUtf8(AData, ALen))
        wg_send_hostdatat(ACtx, 0, ATag, AData, ALen);
    else
        wg_send_hostdatab(ACtx, 0, ATag, AData, ALen);
    const std::string msg = BuildTaggedData(AData, ATag, ALen);
    THostLink& l = ACtx.Link;
    // Only to a data connection that is up: a closed descriptor's number may be reused.
    if (l.DATACONNECTED)
        SendOn(ACtx, l.TCPDataSock, l.DataBacklog, msg.data(), msg.size(), "data");
    // -m writes no files at all, the FEC log included.
    if (std::strncmp(ATag, "FEC", 3) == 0 && l.LogFEC && ACtx.Log.FilesEnabled() && ACtx.Log.EnsureDirectory()) {
        const std::string path = FecLogFileName(ACtx, ACtx.Log.UtcNowMs());
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd >= 0) {
            // The file receives the framed message, length prefix and tag included, so its blocks
            // can be told apart. The result is ignored because the log is a side copy and the
            // host's delivery does not depend on it.
            [[maybe_unused]] const auto w = ::write(fd, msg.data(), msg.size());
            ::close(fd);
        }
    }
    // The web GUI's mirror in developer mode comes with the web GUI.
}

bool AcceptGuiSender(std::string_view AAddress)
{
    return Base::Socket::IsLoopbackIPv4(AAddress);
}

// Compares the whole text exactly, case included. The two display modes exclude each other, and
// the three transmit requests only set a flag here. Those need a callsign and the DISC state;
// otherwise they are dropped without a reply.
void ProcessGuiDatagram(TArdopContext& ACtx, std::string_view AText)
{
    THostLink& l = ACtx.Link;
    const bool canSend = !ACtx.Host.Callsign.empty() && ACtx.Run.ProtocolState == DISC;
    if (AText == "Waterfall")
        l.WaterfallActive = true, l.SpectrumActive = false;
    else if (AText == "Spectrum")
        l.WaterfallActive = false, l.SpectrumActive = true;
    else if (AText == "Disable")
        l.WaterfallActive = false, l.SpectrumActive = false;
    else if (AText == "SENDID" && canSend)
        ACtx.Run.NeedID = 1;
    else if (AText == "TWOTONETEST" && canSend)
        ACtx.Run.NeedTwoToneTest = 1;
    else if (AText == "SENDCWID" && canSend)
        ACtx.Run.NeedCWID = 1;
}

// Puts the type character before the payload. An oversized payload gives an empty string, which
// cannot be mistaken for a datagram because a real one holds at least its type.
std::string BuildGuiDatagram(char AType, const void* APayload, std::size_t ALen)
{
    if (ALen > KGuiPayloadMax)
        return {};
    std::string d(1, AType);
    d.append(static_cast<const char*>(APayload), ALen);
    return d;
}

// The common way out for the display functions below. It sends nothing until PollGui has accepted
// a datagram, since only that supplies the address and port. Oversized payloads are dropped whole.
void SendtoGUI(TArdopContext& ACtx, char AType, const void* APayload, std::size_t ALen)
{
    THostLink& l = ACtx.Link;
    if (ALen > KGuiPayloadMax || !l.GUIActive || !l.GUISock.IsOpen())
        return;
    const std::string d = BuildGuiDatagram(AType, APayload, ALen);
    l.GUISock.SendTo(l.GUIHostAddress, l.GUIHostPort, d);
}

namespace {

// ANul adds the string's own terminator to the payload, so "ISS" goes out as four bytes after the
// type.
void SendText(TArdopContext& ACtx, char AType, const char* AText, bool ANul)
{
    SendtoGUI(ACtx, AType, AText, std::strlen(AText) + (ANul ? 1 : 0));
}

} // namespace

void displayState(TArdopContext& ACtx, const char* AState)
{
    SendText(ACtx, 'S', AState, true);
}

// The payload is the direction character followed by the call, with no terminator; the datagram's
// length marks its end.
void displayCall(TArdopContext& ACtx, char ADirection, const char* ACall)
{
    std::string p(1, ADirection);
    p += ACall;
    SendtoGUI(ACtx, 'I', p.data(), p.size());
}

void DrawTXMode(TArdopContext& ACtx, const char* AText)
{
    SendText(ACtx, 'T', AText, true);
}

void DrawTXFrame(TArdopContext& ACtx, const char* AText)
{
    SendText(ACtx, 'T', AText, true);
}

// AState travels as one raw byte before the text, again without a terminator.
void DrawRXFrame(TArdopContext& ACtx, std::uint8_t AState, const char* AText)
{
    std::string p(1, char(AState));
    p += AText;
    SendtoGUI(ACtx, 'R', p.data(), p.size());
}

// Stores one value and then sends the whole array, so a lost datagram is made good by the next
// change. An index outside the array is ignored.
void SetLED(TArdopContext& ACtx, int AIndex, int AValue)
{
    if (AIndex < 0 || AIndex >= int(ACtx.Link.Leds.size()))
        return;
    ACtx.Link.Leds[std::size_t(AIndex)] = std::uint8_t(AValue);
    SendtoGUI(ACtx, 'D', ACtx.Link.Leds.data(), ACtx.Link.Leds.size());
}

// Adds a point as three bytes to the list that DrawAxes sends. Nothing is sent here.
void mySetPixel(TArdopContext& ACtx, std::uint8_t AX, std::uint8_t AY, std::uint8_t AColour)
{
    auto& px = ACtx.Link.Pixels;
    if (px.size() >= KMaxPixels * 3)
        px.resize(px.size() - 3); // a full list: the new point takes the last one's place
    px.insert(px.end(), {AX, AY, AColour});
}

void clearDisplay(TArdopContext& ACtx)
{
    ACtx.Link.Pixels.clear();
}

// Finishes a plot: the points collected by mySetPixel go to both GUIs, then the list is emptied
// for the next plot. Calling it before the points are set would send them with the following
// frame's quality.
void DrawAxes(TArdopContext& ACtx, int AQuality, const char* AFrameText)
{
    auto& px = ACtx.Link.Pixels;
    SendtoGUI(ACtx, 'C', px.data(), px.size());
    wg_send_pixels(ACtx, 0, px.data(), px.size());
    if (ACtx.Log.Enabled(LOGVERBOSE)) {
        std::string hex = "CPLOT ";
        // The prefix takes 6 of the 10000 characters allowed, so at most 4997 bytes are logged.
        for (std::size_t i = 0; i < px.size() && hex.size() + 2 <= 10000; ++i) {
            char two[3];
            std::snprintf(two, sizeof two, "%02X", px[i]);
            hex += two;
        }
        ACtx.Log.Write(LOGVERBOSE, "", "%s", hex.c_str());
    }
    px.clear();
    char q[200];
    // A long frame text is cut to fit the buffer, which also takes the quality off the end.
    std::snprintf(q, sizeof q, "%s Quality: %d", AFrameText, AQuality);
    SendText(ACtx, 'Q', q, true);
}

} // namespace Ardop
