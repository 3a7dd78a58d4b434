/*
 * Runs a small single-threaded server that answers plain HTTP requests and WebSocket connections
 * on one port, driven by repeated calls to ws_poll. A connection takes a slot, is read as HTTP
 * first, and either gets a document and is closed or is upgraded and from then on read as frames.
 * Slot numbers double as client numbers, and slot 0 is the listener. Sockets are not waited on:
 * one unsent remainder and one half-read payload are kept in members shared by all clients and are
 * taken up again by later calls. Limits, port and URI have to be set before ws_init.
 */
#include "ardop_ws.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Ardop {

namespace {

// The WebSocket standard fixes this text. Both ends append it to the client's key, so any change
// makes browsers reject the handshake.
constexpr const char* KWsGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
// These replies have no body and end in the blank line that closes an HTTP header. sendHttpErr
// counts on those last four characters when it trims the text for the log.
constexpr const char* KHttp400 = "HTTP/1.1 400 Bad Request\r\n\r\n";
constexpr const char* KHttp403 = "HTTP/1.1 403 Forbidden\r\n\r\n";
constexpr const char* KHttp404 = "HTTP/1.1 404 Not Found\r\n\r\n";
constexpr const char* KHttp405 = "HTTP/1.1 405 Method Not Allowed\r\n\r\n";
constexpr const char* KHttp414 = "HTTP/1.1 414 URI Too Long\r\n\r\n";

// Rotates left. ABits must be from 1 to 31, because 0 would shift by the full 32 bits, which C++
// leaves undefined; the callers pass 1, 5 and 30.
std::uint32_t Rol(std::uint32_t AValue, int ABits)
{
    return (AValue << ABits) | (AValue >> (32 - ABits));
}

// Folds one 64-byte block into the five-word running hash AH, which the caller must have seeded.
// Blocks must come in message order, since each result feeds the next.
void sha1_block(std::uint32_t* AH, const std::uint8_t* ABlock)
{
    std::uint32_t w[80];
    // SHA-1 reads its words big-endian, so the bytes are assembled by shifts and the result does
    // not depend on the host's byte order.
    for (int i = 0; i < 16; ++i)
        w[i] = std::uint32_t(ABlock[4 * i]) << 24 | std::uint32_t(ABlock[4 * i + 1]) << 16 |
               std::uint32_t(ABlock[4 * i + 2]) << 8 | ABlock[4 * i + 3];
    for (int i = 16; i < 80; ++i)
        w[i] = Rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    std::uint32_t a = AH[0], b = AH[1], c = AH[2], d = AH[3], e = AH[4];
    for (int i = 0; i < 80; ++i) {
        // The round function and constant change every 20 rounds: a bitwise choice, a parity, a
        // majority, then parity again with another constant.
        std::uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const std::uint32_t t = Rol(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = Rol(b, 30);
        b = a;
        a = t;
    }
    // The block's result is added to the old hash, not stored over it; this addition is what
    // chains the blocks.
    AH[0] += a;
    AH[1] += b;
    AH[2] += c;
    AH[3] += d;
    AH[4] += e;
}

// Tells a full or empty socket buffer from a real failure. Both names are tested because POSIX
// allows them to have different values.
bool IsWouldBlock(int AErrno)
{
    return AErrno == EAGAIN || AErrno == EWOULDBLOCK;
}

// Compares the prefix while ignoring case, as HTTP header names require. A text shorter than the
// prefix stops at its terminating zero and does not match. The casts matter because tolower is
// undefined for negative char values.
bool StartsWithNoCase(const char* AText, const char* APrefix)
{
    for (; *APrefix; ++AText, ++APrefix)
        if (*AText == 0 || std::tolower(static_cast<unsigned char>(*AText)) != std::tolower(static_cast<unsigned char>(*APrefix)))
            return false;
    return true;
}

} // namespace

// Matches the handler type taken by ws_set_error and ws_set_debug. It ignores the user pointer and
// adds the newline itself, so formats need none.
void ws_default_print(void*, const char* AFormat, va_list AArgs)
{
    std::vprintf(AFormat, AArgs);
    std::printf("\n");
}

// Hashes the whole 64-byte blocks straight from the input, then builds the padded end in a local
// buffer. ALen may be 0, which gives one block of padding.
std::array<std::uint8_t, 20> sha1_digest(const void* AData, std::size_t ALen)
{
    std::uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    const auto* p = static_cast<const std::uint8_t*>(AData);
    std::size_t left = ALen;
    for (; left >= 64; left -= 64, p += 64)
        sha1_block(h, p);
    // The tail, the 0x80 marker and the bit length fill one or two last blocks.
    std::uint8_t tail[128]{};
    std::memcpy(tail, p, left);
    tail[left] = 0x80;
    // Nine bytes must follow the data: the marker and an eight-byte length. With 55 bytes left, 55
    // + 9 = 64 fits one block; with 56 the length moves to a second block.
    const std::size_t blocks = left + 9 <= 64 ? 1 : 2;
    const std::uint64_t bits = std::uint64_t(ALen) * 8;
    // Writes the length in bits backwards from the last byte, which puts it big-endian at the very
    // end of the final block.
    for (int i = 0; i < 8; ++i)
        tail[blocks * 64 - 1 - std::size_t(i)] = std::uint8_t(bits >> (8 * i));
    for (std::size_t b = 0; b < blocks; ++b)
        sha1_block(h, tail + 64 * b);
    std::array<std::uint8_t, 20> out{};
    // Takes the bytes of each word from the top down: byte 0 is h[0] shifted right by 24, byte 3
    // is h[0] unshifted, byte 4 starts h[1].
    for (int i = 0; i < 20; ++i)
        out[std::size_t(i)] = std::uint8_t(h[i / 4] >> (24 - 8 * (i % 4)));
    return out;
}

// Encodes three bytes at a time into four characters, filling a short last group with '='. A
// 20-byte digest gives (20 + 2) / 3 * 4 = 28 characters, the last one '=' because the final group
// holds two bytes.
std::string b64(const std::uint8_t* AData, std::size_t ALen)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((ALen + 2) / 3 * 4);
    for (std::size_t i = 0; i < ALen; i += 3) {
        const std::uint32_t v = std::uint32_t(AData[i]) << 16 | (i + 1 < ALen ? std::uint32_t(AData[i + 1]) << 8 : 0) |
                                (i + 2 < ALen ? AData[i + 2] : 0);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < ALen ? kAlphabet[(v >> 6) & 63] : '=';
        out += i + 2 < ALen ? kAlphabet[v & 63] : '=';
    }
    return out;
}

// Proves to the browser that its upgrade request was understood: the key is hashed as the text it
// arrived as, not decoded from base64 first.
std::string ws_accept_key(const std::string& AKey)
{
    const std::string text = AKey + KWsGuid;
    const auto digest = sha1_digest(text.data(), text.size());
    return b64(digest.data(), digest.size());
}

// Builds an unmasked header, as the standard demands of frames from a server. Up to 125 the length
// is the second byte itself; above that the byte is 126 and two big-endian bytes follow, so 300
// becomes 126, 1, 44. A length over KWsPayloadMax yields an empty string, which ws_send reports as
// an error.
std::string ws_frame_header(std::uint8_t AFirstByte, std::size_t ALen)
{
    std::string h(1, char(AFirstByte));
    if (ALen <= 125) {
        h += char(ALen);
    } else if (ALen <= KWsPayloadMax) {
        h += char(126);
        h += char(ALen >> 8);
        h += char(ALen & 0xFF);
    } else {
        return {};
    }
    return h;
}

// ---- settings ----

void TWsServer::ws_error(const char* AFormat, ...)
{
    va_list ap;
    va_start(ap, AFormat);
    if (ws_error_handler)
        ws_error_handler(FErrorUser, AFormat, ap);
    va_end(ap);
}

void TWsServer::ws_debug(const char* AFormat, ...)
{
    va_list ap;
    va_start(ap, AFormat);
    if (ws_debug_handler)
        ws_debug_handler(FDebugUser, AFormat, ap);
    va_end(ap);
}

// Refused once listening, because ws_init sizes the slot tables from this number and does not
// resize them later.
int TWsServer::ws_set_max_clients(unsigned AClients)
{
    if (ws_listening) {
        ws_error("WS ERROR: Ignoring ws_set_max_clients() after ws_init()");
        return -1;
    }
    ws_max_clients = AClients;
    ws_debug("WS: WebSocket server will  allow up to %d simultaneous clients.", int(AClients));
    return 0;
}

int TWsServer::ws_set_port(int APort)
{
    if (ws_listening) {
        ws_error("WS ERROR: Ignoring ws_set_port() after ws_init()");
        return -1;
    }
    // Room for six characters. A longer number is cut to six digits, which is still above 65535,
    // so get_listener_socket refuses it; the range is not checked here.
    char text[7];
    std::snprintf(text, sizeof text, "%d", APort);
    ws_port_str = text;
    ws_debug("WS: WebSocket server port set to %s.", ws_port_str.c_str());
    return 0;
}

int TWsServer::ws_set_uri(const char* AUri)
{
    if (ws_listening) {
        ws_error("WS ERROR: Ignoring ws_set_uri() after ws_init()");
        return -1;
    }
    // The limit is exclusive: a URI of exactly KWsUriMax characters is refused and the old one
    // stays in force.
    if (std::strlen(AUri) >= KWsUriMax) {
        ws_error("WS ERROR: URI length must be less than %d.", int(KWsUriMax));
        return -1;
    }
    ws_uri = AUri;
    ws_debug("WS: URI set to '%s'.", AUri);
    return 0;
}

// May be changed while the server runs. Negative limits become 0, and with 0 the first retry
// already closes the client, since the counter is raised to 1 before it is compared.
int TWsServer::ws_set_retry_limit(int ALimit)
{
    retry_limit = ALimit < 0 ? 0 : ALimit;
    ws_debug("WS: retry_limit set to %d.", retry_limit);
    return 0;
}

void TWsServer::ws_set_error(TWsPrint AHandler, void* AUser)
{
    ws_error_handler = AHandler;
    FErrorUser = AUser;
}

void TWsServer::ws_set_debug(TWsPrint AHandler, void* AUser)
{
    ws_debug_handler = AHandler;
    FDebugUser = AUser;
}

// The callback is run from ws_close_socket, so it can arrive in the middle of a send as well as
// from ws_poll.
void TWsServer::ws_set_close_notify(TWsCloseNotify ANotify, void* AUser)
{
    close_notify = ANotify;
    FCloseUser = AUser;
}

// Finds or creates the entry for a URI and returns it without data, or null when a text is too
// long or the table is full. An entry with null data is passed over by process_http_req until data
// is attached.
TWsHttpTarget* TWsServer::ws_set_httptarget(const char* AUri, const char* AContentType)
{
    if (std::strlen(AUri) >= KWsUriMax) {
        ws_error("WS ERROR: HTTP URI length must be less than %d.", int(KWsUriMax));
        return nullptr;
    }
    if (std::strlen(AContentType) >= KWsUriMax) {
        ws_error("WS ERROR: contenttype length must be less than %d.", int(KWsUriMax));
        return nullptr;
    }
    // A known URI is reused before the table limit is checked, so content can still be replaced
    // when the table is full.
    for (auto& t : ws_http_targets)
        if (t.uri == AUri) {
            ws_debug("WS: Updating HTTP uri='%s' with new content and contenttype", AUri);
            t.contenttype = AContentType;
            t.data = nullptr;
            t.data_len = 0;
            return &t;
        }
    if (ws_http_targets.size() >= KWsHttpTargetsMax) {
        ws_error("WS ERROR: Limit (%d) to number of HTTP URIs has been reached (ignoring additional URIs).",
                 int(KWsHttpTargetsMax));
        return nullptr;
    }
    ws_http_targets.push_back({AUri, AContentType, nullptr, 0});
    return &ws_http_targets.back();
}

int TWsServer::ws_add_httptarget_data(const char* AUri, const char* AData, std::size_t ALen, const char* AContentType)
{
    // Checked before the entry is looked up, so a call with no data leaves an existing target as
    // it was.
    if (ALen == 0) {
        ws_error("WS ERROR: Invalid data for http target (data_len=0)");
        return -1;
    }
    TWsHttpTarget* t = ws_set_httptarget(AUri, AContentType);
    if (!t)
        return -1;
    // Just the pointer is stored. The caller's bytes must stay in place for as long as the target
    // can be served.
    t->data = AData;
    t->data_len = ALen;
    ws_debug("WS: Add HTTP uri='%s' with data_len=%ld and contenttype='%s'.", AUri, long(ALen), AContentType);
    return 0;
}

// ---- life ----

bool TWsServer::get_listener_socket()
{
    const long port = std::strtol(ws_port_str.c_str(), nullptr, 10);
    if (port < 0 || port > 65535 || !FListener.Listen(std::uint16_t(port), FBindAddress, KWsBacklog)) {
        ws_error("WS ERROR: %s\n", FListener.LastErrorText().c_str());
        ws_error("WS: Bind failure.");
        return false;
    }
    return true;
}

// Returns 0 when the server starts, 1 when it is already listening and -1 when the port cannot be
// opened. ws_listening is set last, so after a failure the settings can still be changed and the
// call repeated.
int TWsServer::ws_init()
{
    if (ws_listening) {
        ws_debug("WS: Duplicate call to ws_init() ignored.");
        return 1;
    }
    // One slot more than there are clients, for the listener at index 0. Four clients need five
    // slots, numbered 1 to 4 for the clients. FSockets, pfds and state share this index and must
    // change together.
    const std::size_t slots = std::size_t(ws_max_clients) + 1;
    FSockets.clear();
    FSockets.resize(slots);
    pfds.assign(slots, pollfd{-1, 0, 0});
    state.assign(slots, WsFree);
    if (!get_listener_socket()) {
        ws_error("WS ERROR: Unable to get listening socket");
        return -1;
    }
    pfds[0] = pollfd{FListener.Fd(), POLLIN, 0};
    state[0] = WsListener;
    ws_listening = true;
    return 0;
}

// Appends the listener's and clients' descriptors without clearing AOut, so a caller can gather
// them with its own. The set changes as clients come and go.
void TWsServer::ws_fds(std::vector<int>& AOut) const
{
    for (const auto& p : pfds)
        if (p.fd >= 0)
            AOut.push_back(p.fd);
}

// Counts upgraded clients; HTTP connections and closing clients are left out. Client 1 is bit 0,
// so clients 1 and 3 give a mask of 5. Clients above 32 are counted but have no bit, since
// shifting that far is undefined. ABits may be null.
int TWsServer::ws_get_client_count(std::uint32_t* ABits) const
{
    int n = 0;
    std::uint32_t bits = 0;
    for (std::size_t i = 1; i < state.size(); ++i)
        if (state[i] == WsOpen) {
            ++n;
            if (i <= 32)
                bits |= 1u << (i - 1);
        }
    if (ABits)
        *ABits = bits;
    return n;
}

// Frees a slot and drops whatever the shared send and receive state still holds for it. Slot 0 and
// numbers out of range are ignored, and closing a slot that is already free changes nothing, so
// error paths may call it twice.
void TWsServer::ws_close_socket(int ASlot)
{
    const auto s = std::size_t(ASlot);
    if (ASlot <= 0 || s >= state.size())
        return;
    const bool was_ws = state[s] == WsOpen || state[s] == WsClosing;
    // Slot first, then the owner: the owner's recount must not see this client.
    FSockets[s].Close();
    // poll() skips negative descriptors, so a free slot can stay in the array.
    pfds[s] = pollfd{-1, 0, 0};
    state[s] = WsFree;
    // The slot may soon go to another client, which must not receive the old client's leftover
    // bytes or have its input taken for the rest of the old payload.
    if (send_cnum == ASlot)
        stop_retry_send();
    if (FRcvSlot == ASlot) {
        remaining_rcvlen = 0;
        FRcvSlot = 0;
    }
    // Plain HTTP connections are closed without a notice, as the owner deals with upgraded
    // clients.
    if (was_ws && close_notify)
        close_notify(FCloseUser, ASlot);
}

// ---- sending ----

void TWsServer::stop_retry_send()
{
    send_cnum = -1;
    remaining_senddata.clear();
    remaining_senddata.shrink_to_fit();
    send_retries = 0;
    retry_is_http = false;
}

// Tries once to send the waiting remainder. Returns 0 when nothing is left, the number of bytes
// still waiting, or -1 after closing the client.
long TWsServer::retry_send_to_socket()
{
    if (send_cnum < 0)
        return 0;
    // Counts attempts, including those that move some bytes. With a limit of 5, the sixth attempt
    // closes the client without sending.
    ++send_retries;
    const int slot = send_cnum;
    if (send_retries > retry_limit) {
        ws_error("WS: Closing connection to client %d.", slot);
        stop_retry_send();
        ws_close_socket(slot);
        return -1;
    }
    auto& sock = FSockets[std::size_t(slot)];
    const auto n = sock.SendSome(remaining_senddata.data(), remaining_senddata.size());
    if (n < 0 && !IsWouldBlock(sock.LastSendError())) {
        ws_error("WS: send failed in retry_send_to_socket().");
        ws_error("WS: Closing connection to client %d.", slot);
        stop_retry_send();
        ws_close_socket(slot);
        return -1;
    }
    const std::size_t sent = n > 0 ? std::size_t(n) : 0;
    if (sent == remaining_senddata.size()) {
        // Read before stop_retry_send, which clears the flag.
        const bool http = retry_is_http;
        stop_retry_send();
        if (http) {
            ws_debug("WS: closing client (normally) after serving http (%d)", slot);
            ws_close_socket(slot);
        }
        return 0;
    }
    remaining_senddata.erase(0, sent);
    ws_debug("WS: retry_send_to_socket() unable to send all of data. %d bytes remain unsent after %d retries.",
             int(remaining_senddata.size()), send_retries);
    return long(remaining_senddata.size());
}

// Returns ALen when all was taken, a smaller count (possibly 0) when the rest was put aside for
// retry, or -1 when nothing was accepted. A short count is therefore no failure: the caller must
// not send those bytes again, and must append follow-up data to the remainder.
long TWsServer::send_to_socket(int ASlot, const void* AData, std::size_t ALen)
{
    // There is one remainder for all clients, so while any client's bytes are waiting no new send
    // can start, even to another client.
    if (send_cnum >= 0 && retry_send_to_socket() != 0)
        return -1;
    if (send_cnum >= 0)
        return -1;
    auto& sock = FSockets[std::size_t(ASlot)];
    if (!sock.IsOpen())
        return -1;
    const auto n = sock.SendSome(static_cast<const char*>(AData), ALen);
    if (n == std::ptrdiff_t(ALen))
        return long(ALen);
    if (n < 0 && !IsWouldBlock(sock.LastSendError())) {
        const int err = sock.LastSendError();
        ws_error("WS: send failed. errno=%d (%s). Closing connection to client %d.", err, std::strerror(err), ASlot);
        ws_close_socket(ASlot);
        return -1;
    }
    const std::size_t sent = n > 0 ? std::size_t(n) : 0;
    send_cnum = ASlot;
    send_retries = 0;
    retry_is_http = false;
    // The rest is copied, so the caller's buffer need not outlive the call.
    remaining_senddata.assign(static_cast<const char*>(AData) + sent, ALen - sent);
    ws_debug("WS: send_to_socket() unable to send all of data. %d of %d bytes remain unsent to cnum=%d, and will be "
             "retried by the next attempt to send or ws_poll().",
             int(ALen - sent), int(ALen), ASlot);
    return long(sent);
}

// Sends one frame to the upgraded clients that AClient selects: 0 means all, 3 means client 3, and
// -3 means all but client 3. Returns how many took the frame, counting one whose bytes are partly
// waiting for retry.
int TWsServer::multicast_fr(int AClient, const std::string& AHeader, const void* AData, std::size_t ALen)
{
    int count = 0;
    for (std::size_t i = 1; i < state.size(); ++i) {
        const int slot = int(i);
        if (state[i] != WsOpen)
            continue;
        if (AClient > 0 && slot != AClient)
            continue;
        if (AClient < 0 && slot == -AClient)
            continue;
        // A header that went out only in part leaves its rest pending, and the payload
        // must then wait behind it: it is appended to the pending rest.
        const long h = send_to_socket(slot, AHeader.data(), AHeader.size());
        if (h < 0) {
            ws_error("WS: Error sending frame header to client %d.", slot);
            break;
        }
        if (ALen > 0) {
            if (send_cnum == slot) {
                remaining_senddata.append(static_cast<const char*>(AData), ALen);
            } else if (send_to_socket(slot, AData, ALen) < 0) {
                ws_error("WS: Error sending frame payload to client %d.", slot);
                break;
            }
        }
        ++count;
    }
    return count;
}

int TWsServer::ws_send(int AClient, const void* AData, std::size_t ALen)
{
    if (!ws_listening) {
        ws_error("WS ERROR: ws_init() must be called before ws_send().");
        return 0;
    }
    // 0x82 marks a complete message (0x80) of binary type (2).
    const std::string header = ws_frame_header(0x82, ALen);
    if (header.empty()) {
        ws_error("WS: Error creating BINARY frame header.");
        return 0;
    }
    return multicast_fr(AClient, header, AData, ALen);
}

// Starts the closing handshake. The status goes out big-endian, so 1000 becomes 3, 232; status 0
// sends a close frame without a code.
int TWsServer::ws_close(int AClient, int AStatus)
{
    if (!ws_listening) {
        ws_error("WS ERROR: ws_init() must be called before ws_close().");
        return 0;
    }
    std::uint8_t code[2] = {std::uint8_t(AStatus >> 8), std::uint8_t(AStatus & 0xFF)};
    const std::size_t len = AStatus != 0 ? 2 : 0;
    const int n = multicast_fr(AClient, ws_frame_header(0x88, len), code, len);
    // The state is tested again because a failed send may have freed the slot. A closing client
    // gets no more frames from multicast_fr, and its slot is released when its own close frame
    // arrives.
    if (AClient > 0 && std::size_t(AClient) < state.size() && state[std::size_t(AClient)] == WsOpen)
        state[std::size_t(AClient)] = WsClosing;
    return n;
}

// ---- HTTP ----

int TWsServer::sendHttpErr(const char* AStatus, const char* AUri)
{
    const std::size_t len = std::strlen(AStatus);
    // An unsent part of the reply is given up, since the socket is closed next.
    if (send_to_socket(cnum, AStatus, len) != long(len) && send_cnum == cnum)
        stop_retry_send();
    ws_error("WS: Sending '%.*s' error for URI='%s'.", int(len - 4), AStatus, AUri);
    ws_close_socket(cnum);
    return -1;
}

int TWsServer::serve_http(const TWsHttpTarget& ATarget)
{
    ws_debug("WS: Serving data_len=%ld with contenttype='%s' for http uri='%s'.", long(ATarget.data_len),
             ATarget.contenttype.c_str(), ATarget.uri.c_str());
    // The fixed text takes 37 characters and ws_set_httptarget keeps the content type below
    // KWsUriMax, so the header and its terminating zero fit.
    char header[KWsUriMax + 64];
    const int hl = std::snprintf(header, sizeof header, "HTTP/1.1 200 OK\r\nContent-type: %s\r\n\r\n\r\n",
                                 ATarget.contenttype.c_str());
    const int slot = cnum;
    if (send_to_socket(slot, header, std::size_t(hl)) != hl) {
        if (send_cnum == slot)
            stop_retry_send();
        ws_close_socket(slot);
        return -1;
    }
    const long sent = send_to_socket(slot, ATarget.data, ATarget.data_len);
    // No length is announced in the header, so closing the connection is what tells the browser
    // that the document is complete.
    if (sent == long(ATarget.data_len)) {
        ws_debug("WS: closing client (normally) after serving http (%d)", slot);
        ws_close_socket(slot);
        return 0;
    }
    if (send_cnum == slot) {
        // The document is partly waiting. The flag makes retry_send_to_socket close the slot after
        // the last byte; closing it here would cut the document short.
        retry_is_http = true;
        return 0;
    }
    ws_close_socket(slot);
    return -1;
}

int TWsServer::ws_handshake(const std::string& AKey, char* AOut, std::size_t ASize)
{
    const int n = std::snprintf(AOut, ASize,
                                "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: "
                                "Upgrade\r\nSec-WebSocket-Accept: %s\r\n\r\n",
                                ws_accept_key(AKey).c_str());
    // snprintf returns the length it needed, so a result of ASize or more means the reply was cut
    // and must not be sent.
    return n >= 0 && std::size_t(n) < ASize ? n : -1;
}

// A browser always names the page's origin; only our own page (or a client that is no
// browser and sends none) may open the socket, so no other site in the operator's
// browser can reach the transmitter through it.
bool TWsServer::origin_allowed(const std::string& ARequest) const
{
    std::size_t at = std::string::npos;
    // Looks after each line break, so the request line itself is not examined and "Origin:" inside
    // another header's value does not match.
    for (std::size_t i = ARequest.find("\r\n"); i != std::string::npos; i = ARequest.find("\r\n", i + 2))
        if (StartsWithNoCase(ARequest.c_str() + i + 2, "Origin:")) {
            at = i + 2 + 7;
            break;
        }
    if (at == std::string::npos)
        return true;
    // HTTP allows blanks around a header value, and the comparison below is exact, so they are
    // stripped at both ends.
    while (at < ARequest.size() && (ARequest[at] == ' ' || ARequest[at] == '\t'))
        ++at;
    const std::size_t end = ARequest.find("\r\n", at);
    std::string origin = ARequest.substr(at, end - at);
    while (!origin.empty() && (origin.back() == ' ' || origin.back() == '\t'))
        origin.pop_back();
    // The port comes from the listener, and it is part of the origin: a page from another port on
    // the same machine does not match.
    const std::string port = std::to_string(FListener.Port());
    return origin == "http://127.0.0.1:" + port || origin == "http://localhost:" + port;
}

// Reads one request and either serves a target, upgrades the connection or refuses it. Returns 0
// on success, -2 when receiving failed and -1 otherwise. The order of tests decides which error
// the client sees.
int TWsServer::process_http_req()
{
    const int slot = cnum;
    auto& sock = FSockets[std::size_t(slot)];
    char buf[KWsHttpRequestMax + 1];
    const auto n = sock.Receive(buf, KWsHttpRequestMax);
    if (n <= 0) {
        ws_close_socket(slot);
        ws_error("WS: recv failed");
        return -2;
    }
    // The buffer has one byte beyond the read limit for this zero, which strstr and the log text
    // below depend on.
    buf[n] = 0;
    // Whatever else is waiting is read and thrown away. A client that closed its
    // sending side after a whole request (nc does) still gets its reply.
    long discarded = 0;
    bool peer_done = false;
    for (;;) {
        char scratch[4096];
        const auto d = sock.Receive(scratch, sizeof scratch);
        if (d > 0) {
            discarded += d;
            continue;
        }
        // A result of 0 means the peer finished sending; a negative one just means that nothing
        // more is waiting now.
        peer_done = d == 0;
        break;
    }
    if (peer_done && std::strstr(buf, "\r\n\r\n") == nullptr) {
        ws_close_socket(slot);
        ws_error("WS: recv failed while discarding");
        return -2;
    }
    if (discarded > 0)
        ws_error("WS: The last %d of %d bytes of http request were discarded because http buffer is only %d bytes "
                 "long.",
                 int(discarded), int(discarded + n), int(KWsHttpRequestMax));
    const std::string req(buf, std::size_t(n));
    if (req.find("\r\n\r\n") == std::string::npos) {
        ws_error("WS: Don't attempt to parse invalid or incomplete http.\n%s", buf);
        return -1;
    }
    if (req.compare(0, 3, "GET") != 0)
        return sendHttpErr(KHttp405, "N/A");
    // The search starts behind "GET ". In "GET / HTTP/1.1" it stops at index 5, so the URI is the
    // one character at index 4.
    const std::size_t end = req.find(" HTTP", 4);
    if (req.size() < 4 || end == std::string::npos)
        return sendHttpErr(KHttp404, "(malformed)");
    const std::string uri = req.substr(4, end - 4);
    if (uri.size() > KWsUriMax)
        return sendHttpErr(KHttp414, uri.c_str());
    // Stored documents are matched before the WebSocket URI, so a target under the same URI would
    // hide the socket.
    for (const auto& t : ws_http_targets)
        if (t.uri == uri && t.data)
            return serve_http(t);
    if (uri != ws_uri)
        return sendHttpErr(KHttp404, uri.c_str());
    static constexpr const char* kKeyHeader = "\r\nSec-WebSocket-Key: ";
    const std::size_t k = req.find(kKeyHeader);
    // Stays npos when the header is absent; the test below checks k before it does arithmetic with
    // this value.
    const std::size_t key_at = k == std::string::npos ? k : k + std::strlen(kKeyHeader);
    // The key is 16 bytes in base64, which is 22 characters and "==", followed by the line end.
    // That is why "==" is expected at offset 22 and 26 characters must be present.
    const bool ok = req.find("\r\nUpgrade: websocket\r\n") != std::string::npos &&
                    req.find("\r\nSec-WebSocket-Version: 13\r\n") != std::string::npos && k != std::string::npos &&
                    key_at + 26 <= req.size() && req.compare(key_at + 22, 4, "==\r\n") == 0;
    if (!ok)
        return sendHttpErr(KHttp400, uri.c_str());
    if (!origin_allowed(req))
        return sendHttpErr(KHttp403, uri.c_str());
    char reply[KWsHandshakeMax];
    const int rl = ws_handshake(req.substr(key_at, 24), reply, sizeof reply);
    if (rl < 0) {
        ws_error("WS: ws_handshake() buffer too small.");
        return sendHttpErr(KHttp400, uri.c_str());
    }
    // The reply must go out in one piece; a remainder is dropped together with the connection.
    if (send_to_socket(slot, reply, std::size_t(rl)) != rl) {
        if (send_cnum == slot)
            stop_retry_send();
        ws_close_socket(slot);
        ws_error("WS: Error sending handshake response.");
        return -1;
    }
    ws_debug("WS: Sent handshake response to Upgrade from HTTP to WebSocket (%d)", slot);
    // Set after the reply is sent, so multicast_fr cannot put a frame ahead of the handshake. From
    // here on, closing the slot also notifies the owner.
    state[std::size_t(slot)] = WsOpen;
    return 0;
}

// ---- frames ----

int TWsServer::refuse_frame(int AStatus)
{
    const int slot = cnum;
    ws_error("WS: Closing websocket connection %d.", slot);
    std::uint8_t code[2] = {std::uint8_t(AStatus >> 8), std::uint8_t(AStatus & 0xFF)};
    const std::string h = ws_frame_header(0x88, 2);
    // One best-effort try: the connection is dropped whatever the socket takes.
    auto& sock = FSockets[std::size_t(slot)];
    // With a remainder waiting, the client is still in the middle of an earlier frame and would
    // read these bytes as part of it.
    if (send_cnum != slot) {
        std::string frame = h + std::string(reinterpret_cast<const char*>(code), 2);
        (void)sock.SendSome(frame.data(), frame.size());
    }
    ws_close_socket(slot);
    return -1;
}

// Reads what has arrived of the payload announced by the last header, and unmasks it. Returns the
// number of bytes put into ABuffer, 0 when there is nothing for the caller, or -1 on failure. A
// payload larger than ASize is handed over in pieces by successive calls.
int TWsServer::read_pending_payload(std::uint8_t* ABuffer, std::size_t ASize)
{
    const int slot = FRcvSlot;
    if (std::size_t(slot) >= state.size() || (state[std::size_t(slot)] != WsOpen && state[std::size_t(slot)] != WsClosing)) {
        remaining_rcvlen = 0;
        return 0;
    }
    std::uint8_t scratch[512];
    std::uint8_t* into = ABuffer;
    std::size_t room = ASize;
    if (FRcvUse == TPayloadUse::Discard) {
        into = scratch;
        room = sizeof scratch;
    } else if (FRcvUse == TPayloadUse::Control) {
        into = scratch;
        room = sizeof scratch;
    }
    const std::size_t want = std::min(room, remaining_rcvlen);
    // A read of zero bytes would return 0 and be mistaken below for the peer closing the
    // connection.
    if (want == 0 && FRcvUse == TPayloadUse::ToCaller)
        return 0;
    auto& sock = FSockets[std::size_t(slot)];
    const auto n = sock.Receive(reinterpret_cast<char*>(into), want);
    if (n == 0) {
        ws_error("WS: payload recv failed");
        cnum = slot;
        ws_close_socket(slot);
        return -1;
    }
    if (n < 0)
        return IsWouldBlock(sock.LastRecvError()) ? 0 : -1;
    // The mask position runs on across calls. If the first read brought 5 bytes, the next one must
    // start with mask[1], or the rest would be garbled.
    for (std::ptrdiff_t i = 0; i < n; ++i)
        into[i] ^= mask[FMaskPos++ % 4];
    remaining_rcvlen -= std::size_t(n);
    switch (FRcvUse) {
    case TPayloadUse::ToCaller:
        return int(n);
    case TPayloadUse::Discard:
        return 0;
    case TPayloadUse::Control:
        FCtlPayload.insert(FCtlPayload.end(), into, into + n);
        if (remaining_rcvlen == 0) {
            // ws_poll gets here without choosing a client first, and process_ws_cframe acts on
            // cnum.
            cnum = slot;
            return process_ws_cframe(FCtlOpcode, FCtlPayload.data(), FCtlPayload.size());
        }
        return 0;
    }
    return 0;
}

// Reads one frame header, checks it and sets up the receive state before any payload is read. The
// payload's use is fixed here, because later calls to read_pending_payload have just the members
// to go by.
int TWsServer::read_websocket_frame(std::uint8_t* ABuffer, std::size_t ASize)
{
    const int slot = cnum;
    auto& sock = FSockets[std::size_t(slot)];
    std::uint8_t h[8];
    // Six bytes are the shortest frame a client can send: two of header and four of mask key.
    // Reading more could take bytes of the payload or of the next frame.
    const auto n = sock.Receive(reinterpret_cast<char*>(h), 6);
    if (n < 6) {
        if (n < 0 && IsWouldBlock(sock.LastRecvError()))
            return 0;
        ws_error("WS: head recv failed.");
        ws_error("WS: Closing websocket connection %d.", slot);
        ws_close_socket(slot);
        return -1;
    }
    const int opcode = h[0] & 0x0F;
    std::size_t len = h[1] & 0x7F;
    if (len == 127) {
        ws_error("WS: Payloads longer than 0xFFFF (64kB) are not supported.");
        return refuse_frame(KWsStatusTooBig);
    }
    // Reserved bits belong to extensions, and the handshake agrees to none. A client must mask its
    // frames.
    if ((h[0] & 0x70) != 0 || (h[1] & 0x80) == 0) {
        ws_error("WS: Invalid WebSocket header (RSV or MASK).");
        return refuse_frame(KWsStatusProtocolError);
    }
    const std::uint8_t* key = h + 2;
    if (len == 126) {
        // The six bytes read so far hold the long length and half the key. For 300 bytes, h is
        // 0x82, 0xFE, 0x01, 0x2C, then the key at h[4] to h[7].
        if (sock.Receive(reinterpret_cast<char*>(h + 6), 2) != 2) {
            ws_error("WS: extra head recv failed");
            ws_close_socket(slot);
            return -1;
        }
        len = std::size_t(h[2]) << 8 | h[3];
        key = h + 4;
    }
    std::memcpy(mask.data(), key, 4);
    FMaskPos = 0;
    FRcvSlot = slot;
    remaining_rcvlen = len;
    if (opcode != 2 && opcode != 8 && opcode != 9 && opcode != 10) {
        ws_error("WS: Received unsupported WebSocket opcode=%02X.", opcode);
        // Its payload is skipped, so it is never read as the next frame's header.
        FRcvUse = TPayloadUse::Discard;
        if (len > 0)
            read_pending_payload(ABuffer, ASize);
        // The connection stays open. Whatever part of the payload has not arrived yet is skipped
        // by later polls.
        return -1;
    }
    if (state[std::size_t(slot)] == WsClosing && opcode != 8) {
        ws_error("WS: Received other than a close frame from client after a close frame was sent.  Discarding.");
        FRcvUse = TPayloadUse::Discard;
        if (len > 0)
            read_pending_payload(ABuffer, ASize);
        return 0;
    }
    if (opcode != 2) {
        // Control frames are short by rule; they are acted on once whole.
        if (len > 125) {
            remaining_rcvlen = 0;
            return refuse_frame(KWsStatusProtocolError);
        }
        FRcvUse = TPayloadUse::Control;
        FCtlOpcode = opcode;
        // Clears the bytes of the previous control frame, as read_pending_payload appends.
        FCtlPayload.clear();
        if (len == 0)
            return process_ws_cframe(opcode, nullptr, 0);
        return read_pending_payload(ABuffer, ASize);
    }
    FRcvUse = TPayloadUse::ToCaller;
    if (len == 0)
        return 0;
    return read_pending_payload(ABuffer, ASize);
}

// Acts on a whole control frame for the client in cnum: a pong is ignored, a ping is answered with
// its own payload, and a close ends the connection.
int TWsServer::process_ws_cframe(int AOpcode, const std::uint8_t* APayload, std::size_t ALen)
{
    const int slot = cnum;
    if (AOpcode == 10) {
        ws_debug("WS: Received pong frame from client %i (do nothing).", slot);
        return 0;
    }
    if (AOpcode == 9) {
        ws_debug("WS: Received ping frame from client %i.  Respond with pong.", slot);
        const std::string h = ws_frame_header(0x8A, ALen);
        if (h.empty()) {
            ws_error("WS: Error creating PONG header.");
            return -1;
        }
        if (send_to_socket(slot, h.data(), h.size()) < 0) {
            ws_error("WS: Error sending PONG frame header.");
            ws_close_socket(slot);
            return -1;
        }
        if (ALen > 0) {
            if (send_cnum == slot) {
                // The header is still waiting, so the payload has to queue behind it. APayload is
                // copied and may be reused afterwards.
                remaining_senddata.append(reinterpret_cast<const char*>(APayload), ALen);
            } else if (send_to_socket(slot, APayload, ALen) < 0) {
                ws_error("WS: Error sending PONG frame payload.");
                ws_close_socket(slot);
                return -1;
            }
        }
        return 0;
    }
    // Close.
    if (state[std::size_t(slot)] == WsClosing) {
        ws_debug("WS: Received close confirmation frame.");
    } else {
        ws_debug("WS: Received close frame from client.  Responding.");
        // Echoes the client's status, so 3, 232 is answered with 1000. A close frame without a
        // code gets 1000, the standard's normal closure.
        const int status = ALen >= 2 ? (APayload[0] << 8 | APayload[1]) : 1000;
        std::uint8_t code[2] = {std::uint8_t(status >> 8), std::uint8_t(status & 0xFF)};
        const std::string frame = ws_frame_header(0x88, 2) + std::string(reinterpret_cast<char*>(code), 2);
        if (send_cnum != slot)
            (void)send_to_socket(slot, frame.data(), frame.size());
    }
    ws_close_socket(slot);
    return 0;
}

// ---- poll ----

int TWsServer::open_new_connection()
{
    Base::Socket::TTcpSocket client = FListener.Accept(std::chrono::milliseconds(0));
    if (!client.IsOpen()) {
        ws_error("WS: accept() failed");
        return -1;
    }
    std::size_t slot = 0;
    for (std::size_t i = 1; i < state.size(); ++i)
        if (state[i] == WsFree) {
            slot = i;
            break;
        }
    if (slot == 0) {
        ws_error("WS: Don't accept new connection.  Limit reached.");
        return -1;
    }
    std::string address;
    std::uint16_t port = 0;
    client.PeerEndpoint(address, port);
    // The descriptor is copied before the socket object is moved into its slot.
    pfds[slot] = pollfd{client.Fd(), POLLIN, 0};
    state[slot] = WsHttp;
    FSockets[slot] = std::move(client);
    ws_debug("WS: New connection (%d) from %s port %hu", int(slot), address.c_str(), port);
    return 0;
}

// Does at most one piece of receiving work per call and does not wait. Returns the number of
// payload bytes in ABuffer, 0 when there is nothing to deliver, or a negative value on failure.
// AClient may be set even when the result is 0, so the result has to be looked at first.
int TWsServer::ws_poll(int* AClient, std::uint8_t* ABuffer, std::size_t ASize)
{
    if (!ws_listening) {
        ws_error("WS ERROR: ws_init() must be called before ws_poll().");
        return -1;
    }
    // Unsent bytes go first, because they block new sends to all clients. A remainder that is
    // still waiting does not stop receiving.
    if (retry_send_to_socket() < 0)
        return -1;
    // An unfinished payload is continued before poll() is asked; otherwise its bytes would be read
    // as a new frame header. Other clients wait until it is complete.
    if (remaining_rcvlen > 0) {
        const int slot = FRcvSlot;
        const int n = read_pending_payload(ABuffer, ASize);
        if (n > 0 && AClient)
            *AClient = slot;
        return n;
    }
    for (auto& p : pfds)
        p.revents = 0;
    const int ready = ::poll(pfds.data(), nfds_t(pfds.size()), 0);
    if (ready < 0) {
        if (errno == EINTR)
            return 0;
        ws_error("WS: WSAPoll() failed");
        return -1;
    }
    if (ready == 0)
        return 0;
    // Clients come before the listener, lowest slot first. The function returns after the first
    // one handled; the others still show as ready in the next call, because poll() reports a state
    // and not a change.
    for (std::size_t i = 1; i < pfds.size(); ++i) {
        if (pfds[i].fd < 0 || (pfds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
            continue;
        cnum = int(i);
        if (AClient)
            *AClient = cnum;
        if (state[i] == WsHttp)
            return process_http_req();
        return read_websocket_frame(ABuffer, ASize);
    }
    if (pfds[0].revents & POLLIN)
        return open_new_connection();
    return 0;
}

} // namespace Ardop
