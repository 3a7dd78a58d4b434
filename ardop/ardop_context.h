#pragma once
// The TNC's state: one record that main owns and passes to every routine, so two
// TNCs can run in one test process. The settings keep the names the protocol
// documents use; texts have the capacities given beside them (a longer value is cut to
// capacity - 1 characters). Each subsystem adds its own record here beside the
// others.
#include "Base.Clock.h"
#include "ardop_arq.h"
#include "ardop_busy.h"
#include "ardop_decode.h"
#include "ardop_delivery.h"
#include "ardop_frametype.h"
#include "ardop_fsk.h"
#include "ardop_host_link.h"
#include "ardop_leader.h"
#include "ardop_log.h"
#include "ardop_messages.h"
#include "ardop_modulator.h"
#include "ardop_psk.h"
#include "ardop_ptt.h"
#include "ardop_receive.h"
#include "ardop_rs.h"
#include "ardop_sound.h"
#include "ardop_wav.h"
#include "ardop_webgui.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace Ardop {

inline constexpr const char* ProductName = "velmora";
inline constexpr const char* ProductVersion = "1.0.4.1.3";

// Capacities (including the terminating NUL of the original byte strings).
inline constexpr std::size_t KDeviceTextCap = 80;
inline constexpr std::size_t KDecodeWavCap = 256;
inline constexpr std::size_t KDecodeWavSlots = 5;
inline constexpr std::size_t KHostCommandsCap = 3000;
inline constexpr std::size_t KPttCmdCap = 64;
inline constexpr std::size_t KFecModeCap = 16;
inline constexpr std::size_t KAuxCallsCap = 10;
inline constexpr int KDefaultPort = 8515;

// PTTMode bits.
enum : std::int32_t { PTTRTS = 1, PTTDTR = 2, PTTCAT = 4, PTTCM108 = 8, PTTHAMLIB = 16 };

// ProtocolMode values.
enum : std::int32_t { FEC = 1, ARQ = 2, RXO = 3 };

// ProtocolState values and names.
enum TProtocolState : std::int32_t { OFFLINE, DISC, ISS, IRS, IDLE, IRStoISS, FECSEND, FECRCV };
inline constexpr std::array<const char*, 8> ARDOPStates = {"OFFLINE", "DISC",    "ISS",    "IRS",
                                                           "IDLE",    "IRStoISS", "FECSEND", "FECRCV"};
const char* StateName(std::int32_t AState);

// Settings from the command line.
struct TCommandLineSettings
{
    std::string HostPort;              // 80
    std::int32_t port = KDefaultPort;
    std::string CaptureDevice = "0";   // 80
    std::string PlaybackDevice = "0";  // 80
    std::string CATPort;               // 80
    std::int32_t CATBAUD = 19200;
    std::string PTTPort;               // 80
    std::int32_t PTTBAUD = 19200;
    std::array<std::uint8_t, KPttCmdCap> PTTOnCmd{};
    std::uint8_t PTTOnCmdLen = 0;
    std::array<std::uint8_t, KPttCmdCap> PTTOffCmd{};
    std::uint8_t PTTOffCmdLen = 0;
    std::int32_t PTTMode = PTTRTS;
    std::int32_t RadioControl = 0;
    std::int32_t pttGPIOPin = -1;
    std::int32_t FixTiming = 1;
    std::int32_t UseLeftRX = 1, UseRightRX = 1;
    std::int32_t UseLeftTX = 1, UseRightTX = 1;
    std::int32_t wg_port = 0;
    std::int32_t WG_DevMode = 0;
    std::int32_t WriteRxWav = 0, WriteTxWav = 0;
    std::int32_t UseSDFT = 0;
    std::array<std::string, KDecodeWavSlots> DecodeWav; // 256 each
    std::size_t DecodeWavCount = 0;
    std::string HostCommands; // 3000
    // Where the next -H piece starts.
    std::size_t HostCommandsPos = 0;
};

// Settings from host commands.
struct THostSettings
{
    std::int32_t ProtocolMode = ARQ;
    std::int32_t ARQBandwidth = 7;
    std::int32_t CallBandwidth = 8;
    std::int32_t ARQTimeout = 120;
    std::int32_t ARQConReqRepeats = 5;
    std::int32_t AutoBreak = 1;
    std::int32_t BusyBlock = 0;
    std::int32_t BusyDet = 5;
    std::int32_t CommandTrace = 1;
    std::int32_t wantCWID = 0, CWOnOff = 0;
    std::int32_t DriveLevel = 100;
    std::int32_t EnablePingAck = 1;
    std::int32_t extraDelay = 0;
    std::int32_t FECId = 0;
    std::int32_t fastStart = 1;
    std::string strFECMode = "4FSK.500.100"; // 16
    std::int32_t FECRepeats = 0;
    std::int32_t FSKOnly = 0;
    // The station texts as the station codec normalised them (empty: none).
    std::string GridSquare;
    std::vector<std::string> AuxCalls; // at most 10
    std::string Callsign;
    std::int32_t LeaderLength = 240, intARQDefaultDlyMs = 240;
    std::int32_t blnListen = 1;
    std::int32_t Monitor = 1;
    std::int32_t Squelch = 5;
    std::int32_t TrailerLength = 20;
    std::int32_t TuningRange = 100;
    std::int32_t Use600Modes = 0;
    std::int16_t InputNoiseStdDev = 0;
    std::int32_t EnableHostCATRX = 0;
};

// Run-time flags of the program and the requests host commands leave for the
// protocol's timer pass and scheduler to act on.
struct TRunState
{
    std::int32_t blnClosing = 0;
    std::int32_t blnTimeoutTriggered = 0;
    std::int32_t ProtocolState = DISC;
    std::int32_t SoundIsPlaying = 0;
    std::int32_t blnEnbARQRpt = 0;
    std::int32_t blnDISCRepeating = 0;
    std::int32_t blnARQDisconnect = 0;
    std::int32_t blnAbort = 0;
    std::int32_t blnBREAKCmd = 0;
    std::int32_t NeedID = 0, NeedTwoToneTest = 0, NeedCWID = 0;
    std::int32_t NeedConReq = 0, NeedPing = 0;
    std::int32_t PingCount = 0;
    // A ping is being repeated until its answer comes; a frame waits for its repeat.
    std::int32_t blnPINGrepeating = 0, blnFramePending = 0;
    std::string ConnectToCall;
    // Timer of the outbound queue poll (0: off).
    std::uint64_t tmrPollOBQueue = 0;
    // The count of FEC frames sent, reset by FECMODE.
    std::int32_t FECFramesSent = 0;
    // The busy detector's state, cleared by LISTEN.
    std::int32_t blnBusyStatus = 0;
    // Set by the serial layer once the CAT port is open.
    bool CatPortOpen = false;
    // When a pending repeat is sent next, and the repeat interval (ms).
    std::uint64_t dttNextPlay = 0;
    std::int32_t intFrameRepeatInterval = 2000;
    // When the station ID was last sent; 0 until the first transmission starts it.
    std::uint64_t LastIDFrameTime = 0;
    // The longest rest of the main loop (ms), and the passes it made.
    int LongestRestMs = 1000;
    // (Atomic: a test reads it from another thread.)
    std::atomic<std::uint64_t> Passes{0};
};

// The outbound data queue: never more than KMaxQueued bytes.
inline constexpr std::size_t KDataToSendCap = 100000;
inline constexpr std::size_t KMaxQueued = KDataToSendCap - 1;

struct TArdopContext
{
    TCommandLineSettings Cmd;
    THostSettings Host;
    TRunState Run;
    TArdopLog Log;
    THostLink Link;
    TSoundState Sound;
    TPttState Ptt;
    TModulatorState Mod;
    TWavState Wav;
    TReceiveState Rx;
    TLeaderState Ldr;
    TBusyState Busy;
    TFrameTypeState Ftd;
    TFskDecodeState Fsk;
    TPskDemodState Psk;
    TMemoryArq Mem;
    TFrameDecodeState Dec;
    TArqLink Arq;
    TDeliveryStats Stats;
    TWebguiState Web;

    std::vector<std::uint8_t> bytDataToSend; // holds bytDataToSendLength bytes
    std::size_t bytDataToSendLength() const noexcept { return bytDataToSend.size(); }

    // The device names the sound layer lists (empty until it does).
    std::vector<std::string> CaptureDevices, PlaybackDevices;

    // Milliseconds since start on the monotonic clock, never 0; empty = the system's.
    Base::Clock::TMsClock Clock;
    std::uint64_t NowMs() const { return Base::Clock::Read(Clock); }

    std::minstd_rand Random;
    // The Reed-Solomon tables, registered once at start.
    RsCodec Rs;
    // Where the codec units' lines go: this context's log (bound by ArdopRun).
    MessageSink Messages;
    // The line for the log: every word of the command line and a blank (3000).
    std::string CommandLineText;
};

// True once the TNC is to stop: the CLOSE command or a stop signal.
bool ShouldStop(TArdopContext& ACtx);

} // namespace Ardop
