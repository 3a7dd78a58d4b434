/*
 * Serves a control page to browsers and trades short typed messages with it over a websocket.
 * WebguiInit starts the server and hooks the senders into the signal chain; after that WebguiPoll
 * has to be called again and again, since one call takes at most one read from one client.
 * Received bytes gather in a buffer for each client until a message is complete, and HandleMessage
 * then acts on it. A message is a uvint length, a type byte, a separator ('~' from the page, '|'
 * to it) and the contents. Outgoing messages go through wg_send_msg, which drops them while no
 * client is connected.
 */
#include "ardop_webgui.h"

#include "ardop_context.h"
#include "ardop_frames.h"
#include "ardop_host_commands.h"
#include "ardop_webgui_page.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Ardop {

namespace {

// AUser is the context that WebguiInit registered together with the server's callbacks.
TArdopContext* CtxOf(void* AUser)
{
    return static_cast<TArdopContext*>(AUser);
}

void LogAt(TArdopContext& ACtx, int ALevel, const char* AFormat, va_list AArgs)
{
    // Checked before formatting, so a message at a disabled level costs almost nothing.
    if (!ACtx.Log.Enabled(ALevel))
        return;
    char text[1024];
    std::vsnprintf(text, sizeof text, AFormat, AArgs);
    // The finished text goes through "%s", so a percent sign in it is not taken for a conversion.
    ACtx.Log.Write(ALevel, "", "%s", text);
}

void WsError(void* AUser, const char* AFormat, va_list AArgs)
{
    LogAt(*CtxOf(AUser), LOGERROR, AFormat, AArgs);
}

void WsDebug(void* AUser, const char* AFormat, va_list AArgs)
{
    LogAt(*CtxOf(AUser), LOGDEBUG, AFormat, AArgs);
}

void WsClosed(void* AUser, int ASlot)
{
    // Half a message from the old connection must not end up in front of the bytes of a later
    // client with the same number.
    wg_reset_rdata(*CtxOf(AUser), ASlot);
}

// Until the server has started and a client is counted, the senders have nobody to write to.
bool Active(const TArdopContext& ACtx)
{
    return ACtx.Web.WebguiActive && ACtx.Web.WebGuiNumConnected > 0;
}

// A body of a type byte, "|" and a text.
void SendText(TArdopContext& ACtx, int AClient, char AType, std::string_view AText)
{
    // An empty text leaves the two bytes of type and '|', the shortest body wg_send_msg accepts.
    std::string body;
    body += AType;
    body += '|';
    body += AText;
    wg_send_msg(ACtx, AClient, reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
}

void SendByte(TArdopContext& ACtx, int AClient, std::uint8_t AType, std::uint8_t AValue)
{
    const std::uint8_t body[3] = {AType, '|', AValue};
    wg_send_msg(ACtx, AClient, body, sizeof body);
}

void SendHostData(TArdopContext& ACtx, int AClient, std::uint8_t AType, const char* ATag, const std::uint8_t* AData,
                  std::size_t ALen, const char* AName)
{
    // Host traffic is shown in developer mode only; otherwise the call does nothing.
    if (!ACtx.Cmd.WG_DevMode || !Active(ACtx))
        return;
    constexpr std::size_t kMax = WG_SSIZE - 7;
    if (ALen > kMax - 1) {
        ACtx.Log.Write(LOGWARNING, "", "WARNING: datalen (%d) in %s() too big.  Truncated data sent.", int(ALen), AName);
        ALen = kMax;
    }
    std::string body;
    body += char(AType);
    body += '|';
    body.append(ATag, std::min<std::size_t>(3, std::strlen(ATag)));
    // The tag takes exactly three places, cut or padded with blanks, so the data starts at offset
    // 5: the tag "AB" gives "h|AB " and then the data.
    body.resize(5, ' ');
    body.append(reinterpret_cast<const char*>(AData), ALen);
    wg_send_msg(ACtx, AClient, reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
}

// Besides answering, this tells the client why, so a caller has only to return when the result is
// true.
bool TransmitRefused(TArdopContext& ACtx, int AClient)
{
    if (ACtx.Host.ProtocolMode == RXO) {
        wg_send_alert(ACtx, AClient, "Cannot transmit in RXO ProtocolMode.");
        return true;
    }
    return false;
}

// Acts on one complete message. WebguiPoll has already made sure that ALen is at least 2 and that
// ABody[1] is '~'. ABody points into the receive buffer and has no terminating zero, so text in it
// must be taken with ALen.
void HandleMessage(TArdopContext& ACtx, int AClient, const std::uint8_t* ABody, int ALen)
{
    TWebguiState& w = ACtx.Web;
    const std::uint8_t type = ABody[0];
    switch (type) {
    case '0': {
        if (ALen != 2) {
            ACtx.Log.Write(LOGWARNING, "",
                           "WARNING: Invalid msglen=%d received from cnum=%d with type='0' (Client "
                           "connected/reconnected).  Expected msglen=2.  Ignoring.",
                           ALen, AClient);
            return;
        }
        // Counted anew before the replies, because wg_send_msg drops them while the count is zero.
        w.WebGuiNumConnected = w.Ws.ws_get_client_count(nullptr);
        // The replies go to the client that reported in and bring its display up to the present
        // state.
        wg_send_protocolmode(ACtx, AClient);
        wg_send_state(ACtx, AClient);
        wg_send_drivelevel(ACtx, AClient);
        wg_send_avglen(ACtx, AClient);
        wg_send_bandwidth(ACtx, AClient);
        wg_send_busy(ACtx, AClient, ACtx.Run.blnBusyStatus != 0);
        if (!ACtx.Host.Callsign.empty())
            wg_send_mycall(ACtx, AClient, ACtx.Host.Callsign.c_str());
        // The remote call while a session is pending or up: the session's own record
        // will hold it; until then the call being called stands for it.
        const int s = ACtx.Run.ProtocolState;
        if (!ACtx.Run.ConnectToCall.empty() && (s == ISS || s == IRS || s == IDLE || s == IRStoISS))
            wg_send_rcall(ACtx, AClient, ACtx.Run.ConnectToCall.c_str());
        // The two-byte message 'D' is how the page learns that developer mode is on; it is sent in
        // no other case.
        if (ACtx.Cmd.WG_DevMode) {
            const std::uint8_t d[2] = {'D', '|'};
            wg_send_msg(ACtx, AClient, d, 2);
        }
        return;
    }
    case '2':
        if (TransmitRefused(ACtx, AClient))
            return;
        if (ACtx.Host.Callsign.empty()) {
            wg_send_alert(ACtx, AClient, "Cannot send Two Tone Test.  Callsign not set.");
            return;
        }
        if (ACtx.Run.ProtocolState != DISC) {
            wg_send_alert(ACtx, AClient, "Cannot send Two Tone Test from ProtocolState = %s.",
                          StateName(ACtx.Run.ProtocolState));
            return;
        }
        // Only a request is noted here; the test is not transmitted from inside this handler. The
        // ID request below works the same way.
        ACtx.Run.NeedTwoToneTest = 1;
        return;
    case 'I':
        if (TransmitRefused(ACtx, AClient))
            return;
        if (ACtx.Run.ProtocolState != DISC) {
            wg_send_alert(ACtx, AClient, "Cannot send ID from ProtocolState = %s.", StateName(ACtx.Run.ProtocolState));
            return;
        }
        if (ACtx.Host.Callsign.empty()) {
            wg_send_alert(ACtx, AClient, "Cannot send ID.  Callsign not set.");
            return;
        }
        ACtx.Run.NeedID = 1;
        return;
    case 'H': {
        // A host command can change any setting the host can, so it is taken from the page in
        // developer mode only.
        if (!ACtx.Cmd.WG_DevMode) {
            ACtx.Log.Write(LOGWARNING, "",
                           "Host commands from Webgui are not supported when velmora and the Webgui are not in Dev "
                           "Mode.");
            return;
        }
        // Everything behind the type and '~' is the command. ALen is at least 2, so the length
        // cannot go negative; a message without contents gives an empty line.
        const std::string line(reinterpret_cast<const char*>(ABody) + 2, std::size_t(ALen - 2));
        ACtx.Log.Write(LOGDEBUG, "", "Host command (from Webgui): '%s'", line.c_str());
        ProcessCommandFromHost(ACtx, line);
        return;
    }
    case 0x8D:
        if (ALen != 3) {
            ACtx.Log.Write(LOGWARNING, "",
                           "WARNING: Invalid msglen=%d received from cnum=%d with type=0x8D (Change DriveLevel).  "
                           "Expected msglen=3.  Ignoring.",
                           ALen, AClient);
            return;
        }
        // The byte is unsigned, so only the upper limit needs a check.
        if (ABody[2] > 100) {
            ACtx.Log.Write(LOGWARNING, "",
                           "WARNING: Invalid value=%d received from cnum=%d with type=0x8D (Change DriveLevel).  "
                           "Expected 0 <= value <= 100.  Ignoring.",
                           ABody[2], AClient);
            return;
        }
        ACtx.Host.DriveLevel = ABody[2];
        ACtx.Log.Write(LOGWARNING, "", "DriveLevel changed to %d by Webgui client cnum=%d", ACtx.Host.DriveLevel,
                       AClient);
        wg_send_drivelevel(ACtx, -AClient);
        return;
    case 0x9A:
        if (ALen != 3) {
            ACtx.Log.Write(LOGWARNING, "",
                           "WARNING: Invalid msglen=%d received from cnum=%d with type=0x9A (Change AvgLen).  "
                           "Expected msglen=3.  Ignoring.",
                           ALen, AClient);
            return;
        }
        // wg_send_fftdata divides by AvgLen and reads that many rows of a ring of MAX_AVGLEN, so
        // zero or a larger value must not get through.
        if (ABody[2] < 1 || ABody[2] > MAX_AVGLEN) {
            ACtx.Log.Write(LOGWARNING, "",
                           "WARNING: Invalid value=%d received from cnum=%d with type=0x9A (Change AvgLen).  "
                           "Expected 1 <= value <= %d.  Ignoring.",
                           ABody[2], AClient, MAX_AVGLEN);
            return;
        }
        w.AvgLen = ABody[2];
        wg_send_avglen(ACtx, -AClient);
        return;
    default:
        break;
    }
    // Reached only for types without a case above; the handled ones have returned by now.
    ACtx.Log.Write(LOGWARNING, "",
                   "WARNING: Received an unexpected message of type=%d and length=%d from Webgui client number %d.",
                   type, ALen, AClient);
    if (!ACtx.Log.Enabled(LOGDEBUG))
        return;
    // The type byte alone decides between text and hex. The precision in "%.*s" ends the output at
    // ALen, as the body has no terminator.
    if (type >= 0x20 && type <= 0x7D) {
        ACtx.Log.Write(LOGDEBUG, "", "message (text): %.*s", ALen, reinterpret_cast<const char*>(ABody));
    } else {
        std::string hex;
        // At most 42 bytes are shown, which keeps the log line short for a long binary message.
        for (int i = 0; i < ALen && i < 42; ++i) {
            char two[4];
            std::snprintf(two, sizeof two, "%02X ", ABody[i]);
            hex += two;
        }
        ACtx.Log.Write(LOGDEBUG, "", "message (hex): %s...", hex.c_str());
    }
}

// Closes a client whose stream broke the framing.
void DropClient(TArdopContext& ACtx, int AClient)
{
    // The close comes first, so that wg_reset_rdata reads the client count after it.
    ACtx.Web.Ws.ws_close(AClient, 0);
    wg_reset_rdata(ACtx, AClient);
}

} // namespace

// ---- uvint ----

int encodeUvint(std::uint8_t* ABuffer, std::size_t ASize, std::uint32_t AValue)
{
    // Seven bits go into a byte, lowest first, and the top bit says that more follow: 300 becomes
    // AC 02. Zero still takes one byte, hence the do loop. When ASize is too small the result is
    // -1, with the bytes that did fit already written.
    std::size_t n = 0;
    do {
        if (n >= ASize)
            return -1;
        std::uint8_t b = AValue & 0x7F;
        AValue >>= 7;
        if (AValue)
            b |= 0x80;
        ABuffer[n++] = b;
    } while (AValue);
    return int(n);
}

// Reads the number at offset and moves offset behind it. When the bytes run out first the result
// is -1, and for a number longer than five bytes it is -2; in both cases offset stays where it
// was, so the caller can try again once more data has come.
long decodeUvint(TWgRdata& AData)
{
    std::uint32_t value = 0;
    int shift = 0;
    for (std::int32_t i = AData.offset; i < AData.len; ++i) {
        const std::uint8_t b = AData.buf[std::size_t(i)];
        // The shifts 0, 7, 14, 21 and 28 belong to five bytes; a sixth would shift by 35, past the
        // width of value.
        if (shift > 28)
            return -2;
        value |= std::uint32_t(b & 0x7F) << shift;
        shift += 7;
        if ((b & 0x80) == 0) {
            AData.offset = i + 1;
            return long(value);
        }
    }
    return -1;
}

// Moves the unread bytes to the front to make room for the next read. With len 10 and offset 6,
// four bytes move, len becomes 4 and offset 0.
void condense(TWgRdata& AData)
{
    const std::int32_t rest = AData.len - AData.offset;
    // Source and target may overlap, for example when 8 bytes move by 2, which memcpy does not
    // allow.
    if (rest > 0 && AData.offset > 0)
        std::memmove(AData.buf.data(), AData.buf.data() + AData.offset, std::size_t(rest));
    AData.len = rest > 0 ? rest : 0;
    AData.offset = 0;
}

// ---- life ----

void wg_reset_rdata(TArdopContext& ACtx, int AClient)
{
    TWebguiState& w = ACtx.Web;
    // A number outside the table clears nothing, but the client count below is still brought up to
    // date.
    if (AClient >= 1 && AClient <= KWgClients)
        w.wg_rdata[std::size_t(AClient - 1)] = TWgRdata{};
    w.WebGuiNumConnected = w.Ws.ws_get_client_count(nullptr);
    // The busy detector keeps its own copy of this, so both have to change together, here and in
    // WebguiPoll.
    ACtx.Busy.WebGuiClients = w.WebGuiNumConnected > 0;
}

void WebguiInit(TArdopContext& ACtx)
{
    TWebguiState& w = ACtx.Web;
    const int port = ACtx.Cmd.wg_port;
    // Port 0 turns the page off: nothing is started and no hooks are set.
    if (port == 0)
        return;
    TWsServer& s = w.Ws;
    // The callbacks are registered before ws_init, so that trouble while starting can already be
    // logged.
    s.ws_set_error(WsError, &ACtx);
    s.ws_set_debug(WsDebug, &ACtx);
    s.ws_set_max_clients(KWgClients);
    s.ws_set_port(port);
    s.ws_set_uri("/ws");
    // The address the host link binds (loopback unless the operator chose another).
    s.ws_set_bind_address(ACtx.Link.BindAddress);
    s.ws_set_close_notify(WsClosed, &ACtx);
    if (ACtx.Cmd.CaptureDevice == "NOSOUND" && ACtx.Cmd.PlaybackDevice == "NOSOUND")
        s.ws_set_retry_limit(KWgNoSoundRetryLimit);
    // Contents put into Html or Js beforehand are kept; the built-in page only fills empty ones.
    if (w.Html.empty())
        w.Html = webgui_html;
    if (w.Js.empty())
        w.Js = webgui_js;
    s.ws_add_httptarget_data("/", w.Html.data(), w.Html.size(), "text/html");
    s.ws_add_httptarget_data("/webgui.js", w.Js.data(), w.Js.size(), "text/javascript");
    if (s.ws_init() < 0) {
        ACtx.Log.Write(LOGERROR, "", "Webgui start failure.");
        return;
    }
    // Set only after ws_init has succeeded. On failure the hooks below stay unset and Active keeps
    // the senders silent.
    w.WebguiActive = true;
    w.WebGuiNumConnected = 0;
    // The signal chain's hooks.
    ACtx.Busy.WebBusy = [&ACtx](bool ABusy) { wg_send_busy(ACtx, 0, ABusy); };
    // The hooks hold ACtx by reference, so the context must stay at its address for as long as
    // they can be called.
    ACtx.Busy.WebFftData = [&ACtx](const float* APower, int ACount) { wg_send_fftdata(ACtx, APower, ACount); };
    ACtx.Dec.WebRxFrame = [&ACtx](int AState, const char* AText) { wg_send_rxframet(ACtx, 0, AState, AText); };
    ACtx.Dec.WebQuality = [&ACtx](int AQ, int AErr, int AMax) { wg_send_quality(ACtx, 0, AQ, AErr, AMax); };
    ACtx.Mod.WebTxFrame = [&ACtx](const char* AText) { wg_send_txframet(ACtx, 0, AText); };
    ACtx.Mod.WebCwId = [&ACtx](const char* AText) { wg_send_txframet(ACtx, 0, AText); };
    ACtx.Log.Write(LOGINFO, "", "Webgui available at port %d.", port);
}

void WebguiPoll(TArdopContext& ACtx)
{
    TWebguiState& w = ACtx.Web;
    if (!w.WebguiActive)
        return;
    std::uint8_t data[WG_RSIZE];
    int client = 0;
    const int n = w.Ws.ws_poll(&client, data, sizeof data);
    // A handshake or a close changes the count.
    w.WebGuiNumConnected = w.Ws.ws_get_client_count(nullptr);
    ACtx.Busy.WebGuiClients = w.WebGuiNumConnected > 0;
    // The client number becomes an index next, so it is checked even when bytes have arrived.
    if (n <= 0 || client < 1 || client > KWgClients)
        return;
    TWgRdata& r = w.wg_rdata[std::size_t(client - 1)];
    // A page never sends more than two messages' worth at once; a stream that would
    // overflow the buffer is not ours.
    if (r.len + n > KWgRdataSize) {
        ACtx.Log.Write(LOGERROR, "",
                       "Webgui protocol error.  Receive buffer overflow.  Closing this client connection (cnum=%d).",
                       client);
        DropClient(ACtx, client);
        return;
    }
    // Appended behind what earlier polls left over, as a message may arrive in several pieces.
    std::memcpy(r.buf.data() + r.len, data, std::size_t(n));
    r.len += n;
    for (;;) {
        // Remembers where the length begins, so that an incomplete message can be read again from
        // there.
        const std::int32_t start = r.offset;
        const long len = decodeUvint(r);
        // The length itself is not complete yet, or nothing is left; offset has not moved.
        if (len == -1)
            break;
        // r.offset - start is the size of the length prefix, so the limit covers prefix and body
        // together. The -2 of an overlong number ends here as well.
        if (len < 0 || len > WG_RSIZE - (r.offset - start)) {
            ACtx.Log.Write(LOGERROR, "",
                           "Webgui protocol error.  Message length %ld is over the limit of %d bytes.  Closing this "
                           "client connection (cnum=%d).",
                           len, WG_RSIZE, client);
            DropClient(ACtx, client);
            return;
        }
        // A zero length carries no type and is passed over; offset already stands behind it.
        if (len == 0)
            continue;
        if (r.len - r.offset < len) {
            // If 20 bytes are announced and 12 are here, offset goes back to the length, and the
            // next poll reads both again.
            r.offset = start;
            break;
        }
        const std::uint8_t* body = r.buf.data() + r.offset;
        if (len < 2 || body[1] != '~') {
            ACtx.Log.Write(LOGERROR, "",
                           "Webgui protocol error.  All messages sent by Webgui clients are expected to begin with a "
                           "variable length unsigned integer, followed by a one byte message type indicator, followed "
                           "by a tilde '~' character.  No tilde was found.  Closing this client connection (cnum=%d).",
                           client);
            DropClient(ACtx, client);
            return;
        }
        // Moved on before the handler runs: a close inside it resets r, and nothing may be added
        // to the fresh offset afterwards.
        r.offset += std::int32_t(len);
        HandleMessage(ACtx, client, body, int(len));
        // A handler may have closed this client (a host command, say).
        if (w.Ws.slot_state(client) != WsOpen)
            return;
    }
    // The tail that is left, if any, becomes the start of the next poll's data.
    condense(r);
}

// ---- senders ----

int wg_send_msg(TArdopContext& ACtx, int AClient, const std::uint8_t* ABody, std::size_t ALen)
{
    // The result is 0 when the message was dropped, otherwise what ws_send returns for the body.
    if (!Active(ACtx))
        return 0;
    if (ALen < 2 || ABody[1] != '|') {
        ACtx.Log.Write(LOGERROR, "", "ERROR: Invalid message to send of length %u.  Msg begins with %02hhx %02hhx",
                       unsigned(ALen), ALen > 0 ? ABody[0] : 0, ALen > 1 ? ABody[1] : 0);
        return 0;
    }
    // 16383 is the largest number two uvint bytes can hold, so encodeUvint cannot fail on the
    // two-byte prefix below.
    if (ALen > 16383)
        return 0;
    std::uint8_t prefix[2];
    const int pl = encodeUvint(prefix, sizeof prefix, std::uint32_t(ALen));
    // The limit counts the prefix too: a body of 200 bytes gets C8 01 in front and needs 202.
    if (std::size_t(pl) + ALen > std::size_t(WG_SSIZE)) {
        ACtx.Log.Write(LOGWARNING, "", "Data to send to Webgui client is too big.  Discarding.");
        return 0;
    }
    // Prefix and body are sent separately, so the receiver has to find the message by its length
    // and not by the piece it arrived in.
    ACtx.Web.Ws.ws_send(AClient, prefix, std::size_t(pl));
    return ACtx.Web.Ws.ws_send(AClient, ABody, ALen);
}

void wg_send_protocolmode(TArdopContext& ACtx, int AClient)
{
    const int m = ACtx.Host.ProtocolMode;
    // An unknown mode is logged and not sent, so the page keeps showing the last one.
    if (m != FEC && m != ARQ && m != RXO) {
        ACtx.Log.Write(LOGWARNING, "", "Unexpected ProtocolMode=%d.  Unable to send to Webgui Client.", m);
        return;
    }
    SendText(ACtx, AClient, 'm', m == FEC ? "FEC" : m == ARQ ? "ARQ" : "RXO");
}

void wg_send_state(TArdopContext& ACtx, int AClient)
{
    SendText(ACtx, AClient, 't', StateName(ACtx.Run.ProtocolState));
}

// The case of the type letter carries the state, 'S' for on and 's' for off, with no contents. The
// next three senders follow the same pattern.
void wg_send_issled(TArdopContext& ACtx, int AClient, bool AOn)
{
    SendText(ACtx, AClient, AOn ? 'S' : 's', "");
}

void wg_send_irsled(TArdopContext& ACtx, int AClient, bool AOn)
{
    SendText(ACtx, AClient, AOn ? 'R' : 'r', "");
}

void wg_send_pttled(TArdopContext& ACtx, int AClient, bool AOn)
{
    SendText(ACtx, AClient, AOn ? 'P' : 'p', "");
}

void wg_send_busy(TArdopContext& ACtx, int AClient, bool AOn)
{
    SendText(ACtx, AClient, AOn ? 'B' : 'b', "");
}

void wg_send_mycall(TArdopContext& ACtx, int AClient, const char* ACall)
{
    // A call longer than ten characters is dropped with a warning and not shortened, since a cut
    // call would be a different one.
    if (std::strlen(ACall) > 10) {
        ACtx.Log.Write(LOGWARNING, "", "My callsign (%s) too long for wg_send_mycall().", ACall);
        return;
    }
    SendText(ACtx, AClient, 'C', ACall);
}

void wg_send_rcall(TArdopContext& ACtx, int AClient, const char* ACall)
{
    if (std::strlen(ACall) > 10) {
        ACtx.Log.Write(LOGWARNING, "", "Remote callsign (%s) too long for wg_send_rcall().", ACall);
        return;
    }
    SendText(ACtx, AClient, 'c', ACall);
}

void wg_send_txframet(TArdopContext& ACtx, int AClient, const char* AName)
{
    if (std::strlen(AName) >= 62) {
        ACtx.Log.Write(LOGWARNING, "", "Frame type (%s) too long for wg_send_txframe().", AName);
        return;
    }
    SendText(ACtx, AClient, 'F', AName);
}

void wg_send_rxframet(TArdopContext& ACtx, int AClient, int AState, const char* AName)
{
    if (std::strlen(AName) >= 62) {
        ACtx.Log.Write(LOGWARNING, "", "Frame type (%s) too long for wg_send_rxframe().", AName);
        return;
    }
    // Checked before it indexes "POF"; a 3 would pick the terminating zero.
    if (AState < 0 || AState > 2) {
        ACtx.Log.Write(LOGWARNING, "", "Invalid state arument for wg_send_rxframe().");
        return;
    }
    // The state letter goes in front of the name: state 1 with the name X gives "f|OX".
    std::string text(1, "POF"[AState]);
    text += AName;
    SendText(ACtx, AClient, 'f', text);
}

void wg_send_alert(TArdopContext& ACtx, int AClient, const char* AFormat, ...)
{
    // Longer alerts are cut to 1021 characters.
    char text[1022];
    va_list ap;
    va_start(ap, AFormat);
    std::vsnprintf(text, sizeof text, AFormat, ap);
    va_end(ap);
    SendText(ACtx, AClient, 'a', text);
}

void wg_send_hostmsg(TArdopContext& ACtx, int AClient, char AKind, const char* AText)
{
    if (!ACtx.Cmd.WG_DevMode)
        return;
    std::string text(1, AKind);
    // The text is cut to 253 characters, to which the kind byte and the type with its '|' are
    // added.
    text.append(AText, std::min<std::size_t>(253, std::strlen(AText)));
    SendText(ACtx, AClient, 'H', text);
}

void wg_send_hostdatat(TArdopContext& ACtx, int AClient, const char* ATag, const std::uint8_t* AData, std::size_t ALen)
{
    SendHostData(ACtx, AClient, 'h', ATag, AData, ALen, "wg_send_hostdatat");
}

void wg_send_hostdatab(TArdopContext& ACtx, int AClient, const char* ATag, const std::uint8_t* AData, std::size_t ALen)
{
    SendHostData(ACtx, AClient, 0x8F, ATag, AData, ALen, "wg_send_hostdatab");
}

void wg_send_currentlevel(TArdopContext& ACtx, int AClient, std::uint8_t ALevel)
{
    SendByte(ACtx, AClient, 0x81, ALevel);
}

void wg_send_quality(TArdopContext& ACtx, int AClient, int AQuality, int ATotalErrors, int AMaxErrors)
{
    // Seven bytes are the most this can need: three fixed and two for each count. A quality of 85
    // with counts 3 and 200 gives 8A 7C 55 03 C8 01.
    std::uint8_t body[7] = {0x8A, '|', std::uint8_t(std::clamp(AQuality, 0, 100))};
    int n = 3;
    // A count past two uvint bytes is sent as the largest that fits, so the page
    // still shows the frame.
    for (const auto& [value, what] : {std::pair{ATotalErrors, "totalRSErrors"}, std::pair{AMaxErrors, "maxRSErrors"}}) {
        // A negative count is sent as 0; converted as it is, it would turn into a huge number.
        int used = encodeUvint(body + n, 2, std::uint32_t(std::max(value, 0)));
        if (used < 0) {
            ACtx.Log.Write(LOGERROR, "", "ERROR: Failure encoding %s=%d for Webgui.", what, value);
            used = encodeUvint(body + n, 2, 16383);
        }
        n += used;
    }
    wg_send_msg(ACtx, AClient, body, std::size_t(n));
}

void wg_send_bandwidth(TArdopContext& ACtx, int AClient)
{
    const int code = ACtx.Host.ARQBandwidth;
    // A code outside the table gives 0 and does not read past its end.
    const int hz = code >= 0 && code < ArqBandwidthCount ? ExtractARQBandwidth(ARQBandwidths[code].name) : 0;
    // Sent in units of 10 Hz to fit one byte: 2000 Hz goes out as 200.
    SendByte(ACtx, AClient, 0x8B, std::uint8_t(hz / 10));
}

void wg_send_drivelevel(TArdopContext& ACtx, int AClient)
{
    SendByte(ACtx, AClient, 0x8D, std::uint8_t(ACtx.Host.DriveLevel));
}

void wg_send_avglen(TArdopContext& ACtx, int AClient)
{
    SendByte(ACtx, AClient, 0x9A, std::uint8_t(ACtx.Web.AvgLen));
}

void wg_send_pixels(TArdopContext& ACtx, int AClient, const std::uint8_t* APoints, std::size_t ALen)
{
    if (!Active(ACtx))
        return;
    if (ALen > std::size_t(WG_SSIZE)) {
        ACtx.Log.Write(LOGWARNING, "", "WARNING: Too much pixel data (%lu bytes) provided to wg_send_pixels()",
                       static_cast<unsigned long>(ALen));
        ALen = WG_SSIZE - 2;
    }
    // The prefix takes two bytes of the message's room.
    ALen = std::min<std::size_t>(ALen, WG_SSIZE - 4);
    std::string body;
    body += char(0x8E);
    body += '|';
    body.append(reinterpret_cast<const char*>(APoints), ALen);
    wg_send_msg(ACtx, AClient, reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
}

void wg_send_fftdata(TArdopContext& ACtx, const float* APower, int ACount)
{
    TWebguiState& w = ACtx.Web;
    if (!Active(ACtx))
        return;
    // The loops and the message size below are built for exactly this many bins, so any other
    // count is refused.
    if (ACount != KWgFftBins) {
        ACtx.Log.Write(LOGWARNING, "", "wg_send_fftdata() expects 206 values, but received %d,", ACount);
        return;
    }
    // The reference is an amplitude, hence 20 times the logarithm; the bins are powers and take 10
    // times.
    const float ref = 20.0f * std::log10(ACtx.Busy.wS1 * 0.5f * 32768.0f);
    // oldmags is a ring of the latest spectra, and oldindex marks the newest row.
    w.oldindex = (w.oldindex + 1) % MAX_AVGLEN;
    std::copy(APower, APower + KWgFftBins, w.oldmags[std::size_t(w.oldindex)].begin());
    std::uint8_t body[105] = {0x8C, '|'};
    float runmax = -200.0f, runmin = 0.0f;
    std::uint8_t levels[KWgFftBins];
    const float lower = w.lowerLimitdBfs, upper = w.upperLimitdBfs;
    for (int i = 0; i < KWgFftBins; ++i) {
        float sum = 0;
        // Goes back from the newest row. Adding MAX_AVGLEN keeps the index from going negative:
        // oldindex 1 with k = 3 gives MAX_AVGLEN - 2.
        for (int k = 0; k < w.AvgLen; ++k)
            sum += w.oldmags[std::size_t((w.oldindex - k + MAX_AVGLEN) % MAX_AVGLEN)][std::size_t(i)];
        const float mean = sum / float(w.AvgLen);
        // The average is taken over powers, before the logarithm; the added 1 keeps the logarithm
        // finite for a silent bin.
        const float db = 10.0f * std::log10(mean + 1.0f) - ref;
        if (db > runmax)
            runmax = db;
        else if (db < runmin)
            runmin = db;
        const float c = std::clamp(db, lower, upper);
        // Scales the range between the limits to 16 steps: lower gives 0, upper 15, and the
        // middle, 7.5, rounds to 8.
        levels[i] = std::uint8_t(std::clamp(std::lround(15.0f * (c - lower) / (upper - lower)), 0L, 15L));
    }
    // Two bins share a byte, the even one in the high half: levels 12 and 3 give C3. The 206 bins
    // thus fill 103 bytes behind the two of the header.
    for (int k = 0; k < 103; ++k)
        body[2 + k] = std::uint8_t(levels[2 * k] << 4 | levels[2 * k + 1]);
    // The lower limit moves 2 percent of the way to its target and takes effect on the next call.
    // From -60, with a runmin of -50 and AvgLen 1, the target is -41 and the new limit -59.62.
    w.lowerLimitdBfs = lower + 0.02f * ((runmin + 10.0f - float(w.AvgLen)) - lower);
    wg_send_msg(ACtx, 0, body, 105);
}

void wg_send_state_change(TArdopContext& ACtx)
{
    if (!Active(ACtx))
        return;
    const int s = ACtx.Run.ProtocolState;
    wg_send_state(ACtx, 0);
    // IDLE counts as the sending side and IRStoISS still as the receiving one, so at most one of
    // the two lamps is switched on. DISC turns both off, and other states leave them as they are.
    if (s == ISS || s == IDLE)
        wg_send_issled(ACtx, 0, true);
    else if (s == IRS || s == IRStoISS || s == DISC)
        wg_send_issled(ACtx, 0, false);
    if (s == IRS || s == IRStoISS)
        wg_send_irsled(ACtx, 0, true);
    else if (s == ISS || s == IDLE || s == DISC)
        wg_send_irsled(ACtx, 0, false);
}

} // namespace Ardop
