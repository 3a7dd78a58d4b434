#pragma once
// The host link: a TCP command port P, a TCP data port P+1 and a UDP port P for the
// legacy display, all on 127.0.0.1 and all polled without waiting from the main
// loop. A descriptor is -1 when none; a connection taken over by a newer one is
// closed. Sends never wait: what the socket does not take now waits in a bounded
// backlog, and a line that would pass it is dropped whole (and logged), so a host
// that stops reading never stalls the loop and never receives half a line.
#include "Base.Socket.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Ardop {

struct TArdopContext;

inline constexpr std::size_t KHostBufferSize = 8192;
inline constexpr std::size_t KMaxHostLine = 1022;
inline constexpr std::size_t KMaxHostDataIn = KHostBufferSize - 2;
inline constexpr std::size_t KMaxTaggedData = 1499;
inline constexpr std::size_t KGuiPayloadMax = 16000;
inline constexpr std::uint64_t KGuiSilenceMs = 15001;
inline constexpr std::size_t KMaxPixels = 3036;
// Bytes a connection may hold unsent before further lines are dropped.
inline constexpr std::size_t KSendBacklog = 64 * 1024;
// Reads of the data port in one pass at most.
inline constexpr int KDataReadsPerPass = 16;

struct THostLink
{
    // The address every listener binds.
    std::string BindAddress = Base::Socket::kLoopback;
    Base::Socket::TTcpListener ListenSock, DataListenSock;
    Base::Socket::TUdpSocket GUISock;
    Base::Socket::TTcpSocket TCPControlSock, TCPDataSock;
    bool CONNECTED = false, DATACONNECTED = false;
    std::array<char, KHostBufferSize> ARDOPBuffer{};
    std::size_t InputLen = 0;
    std::array<char, KHostBufferSize> ARDOPDataBuffer{};
    std::size_t DataInputLen = 0;
    bool InReceiveProcess = false;
    // The last pass could not accept a pending connection.
    bool AcceptFailed = false;
    // What the TCP sockets have not taken yet.
    std::string ControlBacklog, DataBacklog;
    // Lines for the command port wait in its backlog for one write (a data pass).
    bool CorkControl = false;
    std::uint64_t DroppedSends = 0;

    // The legacy display.
    std::string GUIHostAddress;
    std::uint16_t GUIHostPort = 0;
    bool GUIActive = false;
    std::uint64_t LastGUITime = 0;
    bool WaterfallActive = false, SpectrumActive = false;
    std::uint64_t DroppedForeignDatagrams = 0;

    bool LogFEC = true;
    std::array<std::uint8_t, 8> Leds{};
    std::vector<std::uint8_t> Pixels; // three bytes a point
};

// Opens the three sockets on ACtx.Cmd.port (0: none).
void TCPHostInit(TArdopContext& ACtx);
// One service pass; never waits.
void TCPHostPoll(TArdopContext& ACtx);
// Closes the command and data connections.
void TCPHostClose(TArdopContext& ACtx);

// A line and its carriage return to the command connection; the trace line when
// CommandTrace is on (not for the quiet form). Cut at 1022 characters.
void TCPSendCommandToHost(TArdopContext& ACtx, std::string_view AText);
void TCPSendCommandToHostQuiet(TArdopContext& ACtx, std::string_view AText);
// One tagged data message ("ARQ", "FEC", "ERR", "IDF"), sent only while the data
// connection is up; FEC data is also appended to the day's FEC log.
void AddTagToDataAndSendToHost(TArdopContext& ACtx, const std::uint8_t* AData, const char* ATag, std::size_t ALen);
// The message bytes: length N + 3 (big-endian), the tag, at most 1499 data bytes.
std::string BuildTaggedData(const std::uint8_t* AData, const char* ATag, std::size_t ALen);
std::string FecLogFileName(const TArdopContext& ACtx, std::int64_t AUtcMs);

// Only loopback senders may drive the display port: a datagram from anywhere else
// could key the transmitter (SENDID, TWOTONETEST, SENDCWID).
bool AcceptGuiSender(std::string_view AAddress);
// Acts on one legacy-display text (already cut to 255 bytes).
void ProcessGuiDatagram(TArdopContext& ACtx, std::string_view AText);

// Legacy display datagrams: the type byte and the payload; empty when the payload
// passes 16000 bytes.
std::string BuildGuiDatagram(char AType, const void* APayload, std::size_t ALen);
// Sends one datagram to the display while it is active.
void SendtoGUI(TArdopContext& ACtx, char AType, const void* APayload, std::size_t ALen);
void displayState(TArdopContext& ACtx, const char* AState);
void displayCall(TArdopContext& ACtx, char ADirection, const char* ACall);
void DrawTXMode(TArdopContext& ACtx, const char* AText);
void DrawTXFrame(TArdopContext& ACtx, const char* AText);
void DrawRXFrame(TArdopContext& ACtx, std::uint8_t AState, const char* AText);
void SetLED(TArdopContext& ACtx, int AIndex, int AValue);
void mySetPixel(TArdopContext& ACtx, std::uint8_t AX, std::uint8_t AY, std::uint8_t AColour);
void clearDisplay(TArdopContext& ACtx);
void DrawAxes(TArdopContext& ACtx, int AQuality, const char* AFrameText);

} // namespace Ardop
