#pragma once
// A small HTTP and WebSocket server for one thread: a listening socket and a fixed
// table of client slots, all non-blocking and served one event per poll from the
// caller's loop. Clients fetch registered in-memory documents or upgrade to a
// WebSocket on one URI and then exchange binary frames. The server knows nothing of
// its owner: binary payloads go back to the caller, and frames go out to one slot,
// to all, or to all but one.
//
// Slot 0 is the listener, slots 1..ws_max_clients are clients. Sends never wait:
// what a socket does not take is kept (for one slot at a time) and retried at the
// next poll or send, and a client that stays stuck past the retry limit is dropped.
#include "Base.Socket.h"

#include <poll.h>

#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Ardop {

// Report callbacks: printf-style, with the owner's pointer.
using TWsPrint = void (*)(void* AUser, const char* AFormat, va_list AArgs);
using TWsCloseNotify = void (*)(void* AUser, int ASlot);
void ws_default_print(void* AUser, const char* AFormat, va_list AArgs);

inline constexpr std::size_t KWsHttpRequestMax = 1023;
inline constexpr std::size_t KWsUriMax = 128;
inline constexpr std::size_t KWsPayloadMax = 65535;
inline constexpr std::size_t KWsHandshakeMax = 150;
inline constexpr int KWsBacklog = 10;
inline constexpr std::size_t KWsHttpTargetsMax = 20;

// Slot states.
enum : int { WsFree = -1, WsHttp = 0, WsOpen = 1, WsClosing = 2, WsListener = 3 };

// Close status codes the server sends for refused frames.
inline constexpr int KWsStatusProtocolError = 1002;
inline constexpr int KWsStatusTooBig = 1009;

struct TWsHttpTarget
{
    std::string uri, contenttype;
    const char* data = nullptr;
    std::size_t data_len = 0;
};

// The RFC 3174 digest and the RFC 4648 text the handshake needs.
std::array<std::uint8_t, 20> sha1_digest(const void* AData, std::size_t ALen);
std::string b64(const std::uint8_t* AData, std::size_t ALen);
// The Sec-WebSocket-Accept text for a client's key.
std::string ws_accept_key(const std::string& AKey);
// The header of an unmasked, final server frame; empty when ALen passes 65,535.
std::string ws_frame_header(std::uint8_t AFirstByte, std::size_t ALen);

class TWsServer
{
public:
    TWsServer() = default;
    TWsServer(const TWsServer&) = delete;
    TWsServer& operator=(const TWsServer&) = delete;

    // Settings (the value setters return 0, or -1 after an error report).
    int ws_set_max_clients(unsigned AClients);
    int ws_set_port(int APort);
    int ws_set_uri(const char* AUri);
    int ws_set_retry_limit(int ALimit);
    void ws_set_error(TWsPrint AHandler, void* AUser);
    void ws_set_debug(TWsPrint AHandler, void* AUser);
    void ws_set_close_notify(TWsCloseNotify ANotify, void* AUser);
    // The address the listener binds; loopback unless set before ws_init.
    void ws_set_bind_address(const std::string& AAddress) { FBindAddress = AAddress; }
    // The document stays the caller's and must live as long as the server.
    int ws_add_httptarget_data(const char* AUri, const char* AData, std::size_t ALen, const char* AContentType);
    TWsHttpTarget* ws_set_httptarget(const char* AUri, const char* AContentType);

    // 0 started, 1 already started, -1 failed.
    int ws_init();
    // Binary payload bytes placed in ABuffer from *AClient, 0 when nothing for the
    // caller, negative after a failure already handled and reported.
    int ws_poll(int* AClient, std::uint8_t* ABuffer, std::size_t ASize);
    // AClient > 0: that slot; 0: every open client; -n: every open client but slot n.
    // The number of clients the frame went to.
    int ws_send(int AClient, const void* AData, std::size_t ALen);
    int ws_close(int AClient, int AStatus);
    int ws_get_client_count(std::uint32_t* ABits) const;

    bool listening() const noexcept { return ws_listening; }
    std::uint16_t port() const noexcept { return FListener.Port(); }
    int slot_state(int ASlot) const { return ASlot >= 0 && std::size_t(ASlot) < state.size() ? state[std::size_t(ASlot)] : WsFree; }
    // Descriptors worth waiting on (the listener and open slots), for the owner's rest.
    void ws_fds(std::vector<int>& AOut) const;
    bool send_pending() const noexcept { return send_cnum >= 0; }

private:
    bool get_listener_socket();
    int open_new_connection();
    int process_http_req();
    int serve_http(const TWsHttpTarget& ATarget);
    int sendHttpErr(const char* AStatus, const char* AUri);
    int ws_handshake(const std::string& AKey, char* AOut, std::size_t ASize);
    int read_websocket_frame(std::uint8_t* ABuffer, std::size_t ASize);
    int read_pending_payload(std::uint8_t* ABuffer, std::size_t ASize);
    int process_ws_cframe(int AOpcode, const std::uint8_t* APayload, std::size_t ALen);
    int refuse_frame(int AStatus);
    int multicast_fr(int AClient, const std::string& AHeader, const void* AData, std::size_t ALen);
    long send_to_socket(int ASlot, const void* AData, std::size_t ALen);
    long retry_send_to_socket();
    void stop_retry_send();
    void ws_close_socket(int ASlot);
    bool origin_allowed(const std::string& ARequest) const;
    void ws_error(const char* AFormat, ...) __attribute__((format(printf, 2, 3)));
    void ws_debug(const char* AFormat, ...) __attribute__((format(printf, 2, 3)));

    // Settings.
    unsigned ws_max_clients = 10;
    std::string ws_port_str = "8088";
    std::string ws_uri = "/ws";
    int retry_limit = 10;
    std::string FBindAddress = Base::Socket::kLoopback;
    TWsPrint ws_error_handler = ws_default_print, ws_debug_handler = ws_default_print;
    void* FErrorUser = nullptr;
    void* FDebugUser = nullptr;
    TWsCloseNotify close_notify = nullptr;
    void* FCloseUser = nullptr;

    // The connection table.
    Base::Socket::TTcpListener FListener;
    std::vector<Base::Socket::TTcpSocket> FSockets;
    std::vector<pollfd> pfds;
    std::vector<int> state;
    int cnum = 0;
    bool ws_listening = false;

    // The pending send.
    int send_cnum = -1;
    std::string remaining_senddata;
    int send_retries = 0;
    bool retry_is_http = false;

    // The current frame's payload not yet read: handed to the caller, thrown away (a
    // refused frame), or gathered (a control frame, acted on once whole).
    enum class TPayloadUse { ToCaller, Discard, Control };
    std::size_t remaining_rcvlen = 0;
    int FRcvSlot = 0;
    TPayloadUse FRcvUse = TPayloadUse::ToCaller;
    int FCtlOpcode = 0;
    std::vector<std::uint8_t> FCtlPayload;
    std::array<std::uint8_t, 4> mask{};
    std::size_t FMaskPos = 0;

    std::vector<TWsHttpTarget> ws_http_targets;
};

} // namespace Ardop
