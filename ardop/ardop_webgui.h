#pragma once
// The TNC's browser interface: it serves the page and its script from the web GUI
// port, streams the TNC's state to every open page as small length-prefixed
// messages, and takes a few requests back. Every sender does nothing while no page is
// connected, so an idle web GUI costs one non-blocking poll per loop pass.
//
// Framing, both ways: the body's length as a little-endian base-128 number, then the
// body: a type byte and "|" towards the browser, a type byte and "~" from it.
#include "ardop_ws.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Ardop {

struct TArdopContext;

inline constexpr int WG_SSIZE = 10000;
inline constexpr int WG_RSIZE = 512;
inline constexpr int KWgClients = 4;
inline constexpr int KWgRdataSize = 1024;
inline constexpr int MAX_AVGLEN = 10;
inline constexpr int KWgFftBins = 206;
inline constexpr int KWgNoSoundRetryLimit = 5000;

struct TWgRdata
{
    std::array<std::uint8_t, KWgRdataSize> buf{};
    std::int32_t len = 0;
    std::int32_t offset = 0;
};

struct TWebguiState
{
    TWsServer Ws;
    bool WebguiActive = false;
    int WebGuiNumConnected = 0;
    std::array<TWgRdata, KWgClients> wg_rdata{};
    int AvgLen = 1;
    std::array<std::array<float, KWgFftBins>, MAX_AVGLEN> oldmags{};
    int oldindex = 0;
    float lowerLimitdBfs = -80.0f;
    float upperLimitdBfs = -10.0f;
    // Where the page and script come from (the built-in texts unless a test says).
    std::string_view Html, Js;
};

// Bytes used, or -1 when AValue needs more than ASize bytes.
int encodeUvint(std::uint8_t* ABuffer, std::size_t ASize, std::uint32_t AValue);
// The value at the parse offset (which it advances), or -1 leaving it when the
// buffer ends inside the number.
long decodeUvint(TWgRdata& AData);
void condense(TWgRdata& AData);

void WebguiInit(TArdopContext& ACtx);
// Handles at most one server event.
void WebguiPoll(TArdopContext& ACtx);
// The server's close callback: empties that client's buffer and recounts.
void wg_reset_rdata(TArdopContext& ACtx, int AClient);

// The senders; AClient as in TWsServer::ws_send (0: every page).
int wg_send_msg(TArdopContext& ACtx, int AClient, const std::uint8_t* ABody, std::size_t ALen);
void wg_send_protocolmode(TArdopContext& ACtx, int AClient);
void wg_send_state(TArdopContext& ACtx, int AClient);
void wg_send_issled(TArdopContext& ACtx, int AClient, bool AOn);
void wg_send_irsled(TArdopContext& ACtx, int AClient, bool AOn);
void wg_send_pttled(TArdopContext& ACtx, int AClient, bool AOn);
void wg_send_busy(TArdopContext& ACtx, int AClient, bool AOn);
void wg_send_mycall(TArdopContext& ACtx, int AClient, const char* ACall);
void wg_send_rcall(TArdopContext& ACtx, int AClient, const char* ACall);
void wg_send_txframet(TArdopContext& ACtx, int AClient, const char* AName);
void wg_send_rxframet(TArdopContext& ACtx, int AClient, int AState, const char* AName);
void wg_send_alert(TArdopContext& ACtx, int AClient, const char* AFormat, ...) __attribute__((format(printf, 3, 4)));
void wg_send_hostmsg(TArdopContext& ACtx, int AClient, char AKind, const char* AText);
void wg_send_hostdatat(TArdopContext& ACtx, int AClient, const char* ATag, const std::uint8_t* AData, std::size_t ALen);
void wg_send_hostdatab(TArdopContext& ACtx, int AClient, const char* ATag, const std::uint8_t* AData, std::size_t ALen);
void wg_send_currentlevel(TArdopContext& ACtx, int AClient, std::uint8_t ALevel);
void wg_send_quality(TArdopContext& ACtx, int AClient, int AQuality, int ATotalErrors, int AMaxErrors);
void wg_send_bandwidth(TArdopContext& ACtx, int AClient);
void wg_send_drivelevel(TArdopContext& ACtx, int AClient);
void wg_send_avglen(TArdopContext& ACtx, int AClient);
void wg_send_pixels(TArdopContext& ACtx, int AClient, const std::uint8_t* APoints, std::size_t ALen);
void wg_send_fftdata(TArdopContext& ACtx, const float* APower, int ACount);

// A state change for the pages: the state name and the two direction tags.
void wg_send_state_change(TArdopContext& ACtx);

} // namespace Ardop
