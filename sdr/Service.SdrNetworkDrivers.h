#pragma once
// The network receiver drivers behind ISdrHardwareDriver: an rtl_tcp client, a
// SpyServer client and a Hermes-Lite 2 board over openHPSDR protocol 1, all on the
// platform socket layer. The wire formats are pure functions at the top of this
// header, tested byte for byte; the drivers only move their bytes.
//
// Threads: the engine's control path makes every call except GetStreamHealth (the
// engine's DSP thread); each driver's receive thread calls the sink.
// Lock: one per driver, FLock, held only around a command send, the per-block stamp
// and sink copy, and the hand-over of the socket on stop. The sink is called with it
// released; no join, wait or connect happens under it.
#include "Base.Clock.h"
#include "Model.Sdr.h"
#include "Platform.Socket.Udp.h"
#include "Service.SdrReceiveChain.h"

#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Service::SdrNetworkDrivers {

using Model::Sdr::ISdrHardwareDriver;
using Model::Sdr::TSdrAdapterConfig;
using Model::Sdr::TSdrBackendKind;
using Model::Sdr::TSdrDriverCapabilities;
using Model::Sdr::TSdrEnumeratedDevice;
using Model::Sdr::TSdrIqPushProc;

// ---------------------------------------------------------------- rtl_tcp wire

inline constexpr std::uint16_t kRtlTcpDefaultPort = 1234;
inline constexpr std::size_t kRtlTcpGreetingBytes = 12;

using TRtlTcpCommand = std::array<std::uint8_t, 5>;

// Code, then the value big-endian; a negative value as its two's complement.
TRtlTcpCommand EncodeRtlTcpCommand(std::uint8_t ACode, std::int64_t AValue);
// The rate to the nearest integer, clamped to 250 000 .. 2 560 000.
std::uint32_t RtlTcpRateValue(double ASampleRateHz);
// Clamped to 100 000 .. 2 200 000 000.
std::uint32_t RtlTcpCenterValue(std::int64_t AHardwareCenterHz);
// The 0x03/0x04 commands of a gain preset, in sending order.
std::vector<TRtlTcpCommand> RtlTcpGainCommands(std::int32_t AGainPresetIdx, bool AIsTransmitting);
// True when the 12 bytes begin with "RTL0"; ATunerType gets the value at offset 4.
bool ParseRtlTcpGreeting(const std::uint8_t* AGreeting, std::size_t ASize, std::uint32_t& ATunerType);

// ---------------------------------------------------------------- Hermes-Lite 2 wire

inline constexpr std::uint16_t kHl2Port = 1024;
inline constexpr std::size_t kHl2PacketBytes = 1032;
inline constexpr std::int64_t kHl2MinFreqHz = 100000;
inline constexpr std::int64_t kHl2MaxFreqHz = 38400000;

// EF FE 02 and 60 zero bytes.
std::array<std::uint8_t, 63> Hl2DiscoveryRequest();
// EF FE 04, 01 (start) or 00 (stop), 60 zero bytes.
std::array<std::uint8_t, 64> Hl2StartStopPacket(bool AStart);

struct THl2DiscoveryReply
{
    std::array<std::uint8_t, 6> Mac{};
    std::uint8_t Firmware = 0;
    std::uint8_t BoardId = 0;
};
// At least 11 bytes, EF FE, then 2 or 3.
bool ParseHl2DiscoveryReply(const std::uint8_t* AData, std::size_t ASize, THl2DiscoveryReply& AReply);
// "Hermes-Lite 2" for 6, the openHPSDR names for 0, 1, 4, 5, "OpenHPSDR SDR" else.
QString Hl2BoardName(std::uint8_t ABoardId);

struct THl2Registers
{
    std::uint32_t RxFreqHz = 14074000;
    std::uint8_t SpeedBits = 3;
    std::uint8_t LnaGainCode = 32;
};
// The 1032-byte control packet: sequence number, then two frames carrying the
// groups APhase and APhase + 1 of the four-group rotation; APhase advances by two.
void BuildHl2ControlPacket(std::int32_t ASequence, int& APhase, const THl2Registers& ARegs,
                           std::array<std::uint8_t, kHl2PacketBytes>& APacket);
// The pairs of an IQ packet (EF FE 01 06) written to ADst (room for 252 floats):
// 63 from each frame that begins 7F 7F 7F, 24-bit values over 2^23; 0 otherwise.
int ParseHl2IqPacket(const std::uint8_t* AData, std::size_t ASize, bool ASwapIQ, float* ADst) noexcept;
// 3 from 300 000, 2 from 150 000, 1 from 80 000, else 0.
std::uint8_t Hl2SpeedBits(double ASampleRateHz);
std::uint8_t Hl2LnaGainCode(std::int32_t AGainPresetIdx, bool AIsTransmitting);

// IQ older than this is a stalled stream.
inline constexpr std::uint64_t kNetStallLimitMs = 2500;
// The wait for each part of the greeting.
inline constexpr int kNetGreetingWaitMs = 1500;
// The receive thread's poll, which bounds how long a stop waits for it.
inline constexpr int kNetPollMs = 250;
// Connect bound: OpenAndStart runs on the main thread, so a dead host must not hang it.
inline constexpr int kNetConnectTimeoutMs = 2000;


// ---------------------------------------------------------------- SpyServer wire

inline constexpr std::uint16_t kSpyServerDefaultPort = 5555;
inline constexpr std::size_t kSpyServerHeaderBytes = 20;
// A larger body ends the connection before anything is allocated for it.
inline constexpr std::uint32_t kSpyServerMaxBody = 16777216;

// Command id, body length and body, every word little-endian.
std::vector<std::uint8_t> EncodeSpyServerCommand(std::uint32_t AId, const std::vector<std::uint8_t>& ABody);
// Command 0: version 0x02000678 and "Quillhaven" (a 14-byte body).
std::vector<std::uint8_t> SpyServerHello();
// Command 2: setting id and value.
std::vector<std::uint8_t> SpyServerSetting(std::uint32_t ASetting, std::uint32_t AValue);
std::uint32_t SpyServerGainValue(std::int32_t AGainPresetIdx, bool AIsTransmitting);
// Clamped to 9 000 .. 1 800 000 000.
std::uint32_t SpyServerCenterValue(std::int64_t AHardwareCenterHz);
// The message type (low 16 bits of the word at 4) and the body size (word at 16).
bool ParseSpyServerHeader(const std::uint8_t* AHeader, std::size_t ASize, std::uint32_t& AType,
                          std::uint32_t& ABodySize);
// A device-information body of at least 28 bytes: the maximum rate (word at 8) and
// the lowest decimation stage (word at 16).
bool ParseSpyServerDeviceInfo(const std::uint8_t* ABody, std::size_t ASize, std::uint32_t& AMaxRateHz,
                              std::uint32_t& AMinStage);
// The highest stage from AMinStage up to 10 whose rate still reaches the request.
std::uint32_t SpyServerDecimationStage(std::uint32_t ADeviceRateHz, std::uint32_t AMinStage, double ARequestedHz);
// The endpoint with the SpyServer default port; the adapter default "127.0.0.1:1234"
// (the rtl_tcp address) means 127.0.0.1:5555.
bool ParseSpyServerEndpoint(const QString& AText, QString& AHost, std::uint16_t& APort);

// ---------------------------------------------------------------- TCP client pattern

// What the two TCP clients share: one connection, a receive thread, the sink and
// swap flag, the time of the last IQ block, and a stop that wakes the thread.
class TSdrNetTcpDriverBase : public ISdrHardwareDriver
{
public:
    // For the tests of the lock rule: asked from inside the sink.
    bool IsLockHeldByCallingThread() const { return FLock.IsHeldByCallingThread(); }

protected:
    explicit TSdrNetTcpDriverBase(Base::Clock::TMsClock AClock) : FClock(std::move(AClock)) {}

    // Connects within kNetConnectTimeoutMs; false with the socket layer's reason.
    bool ConnectTo(const QString& AHost, std::uint16_t APort, QString& AReason);
    // Reads exactly ACount bytes, each wait at most AWaitMs. A wait that times out
    // fails when AFailOnTimeout, else waits again; a stop or a closed peer fails.
    bool ReceiveExact(std::uint8_t* ABuffer, std::size_t ACount, int AWaitMs, bool AFailOnTimeout);
    // Closes the socket of a start that failed before the thread ran.
    void DropConnection();
    // Marks the link up with this sink and swap flag, stamps now.
    void MarkConnected(TSdrIqPushProc ASink, bool ASwapIQ);
    void StartWorker();
    // Sends under FLock while connected; a failed send is ignored.
    void SendBytes(const std::uint8_t* AData, std::size_t ASize);
    // Wakes and shuts down the socket, joins the thread, closes the socket, drops the sink.
    void StopConnection() noexcept;
    // Stamps a block and copies the swap flag and the sink.
    std::shared_ptr<const TSdrIqPushProc> TakeBlock(bool& ASwapIQ);
    void SetSwapIQ(bool ASwap);
    bool LinkHealth(const QString& ADisconnected, const QString& AStalled, QString& AWarningText);
    bool Stopping() const { return FStopping.load(); }
    bool Connected() const { return FConnected.load(); }

    virtual void ReadLoop() = 0;

    // The receive thread's view of the socket (it never changes while the thread runs).
    Platform::Socket::TTcpSocket& Sock() { return *FSock; }
    // A wait the stop's wake event cuts short.
    Platform::Socket::TWaitResult WaitData(int AMs) { return FSock->WaitReadable(Platform::Socket::TMs(AMs), &FWake); }

private:
    mutable Service::SdrReceiveChain::TSdrTrackedMutex FLock;
    // Replaced on every open; the receive thread reads it, stop shuts it down first
    // so a blocked read returns, and closes it only after the join.
    std::unique_ptr<Platform::Socket::TTcpSocket> FSock;
    Platform::Socket::TWakeEvent FWake;
    std::thread FWorker;
    std::atomic<bool> FStopping{false};
    std::atomic<bool> FConnected{false};
    bool FSwapIQ = false;
    // Shared, so the receive thread takes it by reference count, never a copy.
    std::shared_ptr<const TSdrIqPushProc> FIqSink;
    std::uint64_t FLastPacketTick = 0;
    Base::Clock::TMsClock FClock;
};

// ---------------------------------------------------------------- rtl_tcp driver

// One TCP connection to an rtl_tcp server, the 5-byte commands and a receive
// thread turning the unsigned 8-bit stream into float pairs. A byte left over from
// an odd-sized chunk is carried into the next one, so no pair is shifted.
class TRtlTcpHardwareDriver final : public TSdrNetTcpDriverBase
{
public:
    // AClock: the stall check's clock (tests drive it).
    explicit TRtlTcpHardwareDriver(Base::Clock::TMsClock AClock = {});
    ~TRtlTcpHardwareDriver() override;

    TSdrBackendKind GetBackendKind() const override { return Model::Sdr::sbkRtlTcp; }
    bool IsDriverAvailable() override { return true; }
    std::vector<TSdrEnumeratedDevice> EnumerateDevices(const TSdrAdapterConfig& AGlobalCfg) override;
    TSdrDriverCapabilities GetCapabilities(const QString& ADeviceId) override;
    bool ChooseSampleRateForSpan(const QString& ADeviceId, double ADesiredSpanHz, std::int32_t APortIdx,
                                 double& AActualRateHz, std::int32_t& ADecim) override;
    bool OpenAndStart(const QString& ADeviceId, std::int64_t AHardwareCenterHz, double ASampleRateHz,
                      std::int32_t ADecim, std::int32_t AGainPresetIdx, std::int32_t APortIdx,
                      const TSdrAdapterConfig& AAdapterCfg, TSdrIqPushProc AIqSink, QString& AErrorMsg) override;
    // Returns within the receive thread's 250 ms poll (a wake event cuts it short).
    void StopAndClose() noexcept override;
    void RetuneHardware(std::int64_t AHardwareCenterHz) override;
    void ApplyGainPreset(std::int32_t AGainPresetIdx, bool AIsTransmitting) override;
    void ApplyPortSelection(std::int32_t APortIdx) override;
    void ApplyAdapterLiveOptions(const TSdrAdapterConfig& AAdapterCfg) override;
    bool GetStreamHealth(QString& AWarningText) override;

    std::uint32_t TunerType() const { return FTunerType.load(); }

private:
    void SendCommand(std::uint8_t ACode, std::int64_t AValue);
    void ReadLoop() override;

    std::atomic<std::uint32_t> FTunerType{0};
};


// ---------------------------------------------------------------- SpyServer driver

// A SpyServer client: the hello and settings, then framed messages; the server
// decimates at the stage chosen from its device information, and IQ comes as
// 8-bit, 16-bit or float, whichever format was last asked for.
class TSpyServerHardwareDriver final : public TSdrNetTcpDriverBase
{
public:
    explicit TSpyServerHardwareDriver(Base::Clock::TMsClock AClock = {});
    ~TSpyServerHardwareDriver() override;

    TSdrBackendKind GetBackendKind() const override { return Model::Sdr::sbkSpyServer; }
    bool IsDriverAvailable() override { return true; }
    std::vector<TSdrEnumeratedDevice> EnumerateDevices(const TSdrAdapterConfig& AGlobalCfg) override;
    TSdrDriverCapabilities GetCapabilities(const QString& ADeviceId) override;
    bool ChooseSampleRateForSpan(const QString& ADeviceId, double ADesiredSpanHz, std::int32_t APortIdx,
                                 double& AActualRateHz, std::int32_t& ADecim) override;
    bool OpenAndStart(const QString& ADeviceId, std::int64_t AHardwareCenterHz, double ASampleRateHz,
                      std::int32_t ADecim, std::int32_t AGainPresetIdx, std::int32_t APortIdx,
                      const TSdrAdapterConfig& AAdapterCfg, TSdrIqPushProc AIqSink, QString& AErrorMsg) override;
    // Sends setting 0 ← 0 first while connected.
    void StopAndClose() noexcept override;
    void RetuneHardware(std::int64_t AHardwareCenterHz) override;
    void ApplyGainPreset(std::int32_t AGainPresetIdx, bool AIsTransmitting) override;
    void ApplyPortSelection(std::int32_t APortIdx) override;
    void ApplyAdapterLiveOptions(const TSdrAdapterConfig& AAdapterCfg) override;
    bool GetStreamHealth(QString& AWarningText) override;

    std::uint32_t MaxDeviceRateHz() const { return FMaxDeviceRateHz.load(); }
    // The capacity of the receive thread's body buffer after its last message.
    std::size_t BodyCapacity() const { return FBodyCapacity.load(); }

private:
    void SetSetting(std::uint32_t ASetting, std::uint32_t AValue);
    void ReadLoop() override;

    std::atomic<bool> FUse8BitFormat{false};
    std::atomic<std::uint32_t> FMaxDeviceRateHz{2000000};
    std::atomic<std::uint32_t> FMinDecimStage{0};
    std::atomic<double> FRequestedRateHz{192000};
    std::atomic<std::size_t> FBodyCapacity{0};
};


// ---------------------------------------------------------------- Hermes-Lite 2 driver

// The first receiver of an openHPSDR protocol-1 board over UDP. The receive thread
// sends a control packet every 35 ms (the register rotation) and parses IQ packets
// from the board's address only; it never transmits.
class THermesLite2HardwareDriver final : public ISdrHardwareDriver
{
public:
    // ABroadcastTarget: where discovery broadcasts (empty: nowhere, only the
    // unicast to the configured endpoint); AClock: the stream-lost check's clock.
    explicit THermesLite2HardwareDriver(QString ABroadcastTarget = QStringLiteral("255.255.255.255"),
                                        Base::Clock::TMsClock AClock = {});
    ~THermesLite2HardwareDriver() override;

    TSdrBackendKind GetBackendKind() const override { return Model::Sdr::sbkHermesLite2; }
    bool IsDriverAvailable() override { return true; }
    // Listens 180 ms for replies when discovery is on; sends nothing when it is off.
    std::vector<TSdrEnumeratedDevice> EnumerateDevices(const TSdrAdapterConfig& AGlobalCfg) override;
    TSdrDriverCapabilities GetCapabilities(const QString& ADeviceId) override;
    bool ChooseSampleRateForSpan(const QString& ADeviceId, double ADesiredSpanHz, std::int32_t APortIdx,
                                 double& AActualRateHz, std::int32_t& ADecim) override;
    bool OpenAndStart(const QString& ADeviceId, std::int64_t AHardwareCenterHz, double ASampleRateHz,
                      std::int32_t ADecim, std::int32_t AGainPresetIdx, std::int32_t APortIdx,
                      const TSdrAdapterConfig& AAdapterCfg, TSdrIqPushProc AIqSink, QString& AErrorMsg) override;
    void StopAndClose() noexcept override;
    void RetuneHardware(std::int64_t AHardwareCenterHz) override;
    void ApplyGainPreset(std::int32_t AGainPresetIdx, bool AIsTransmitting) override;
    void ApplyPortSelection(std::int32_t APortIdx) override;
    void ApplyAdapterLiveOptions(const TSdrAdapterConfig& AAdapterCfg) override;
    bool GetStreamHealth(QString& AWarningText) override;

    THl2Registers Registers() const;
    bool IsLockHeldByCallingThread() const { return FLock.IsHeldByCallingThread(); }

private:
    void SendControlPacket();
    void SendStartStop(bool AStart);
    void ReadLoop() noexcept;

    mutable Service::SdrReceiveChain::TSdrTrackedMutex FLock;
    std::unique_ptr<Platform::Socket::TUdpSocket> FSock;
    Platform::Socket::TWakeEvent FWake;
    std::thread FWorker;
    std::atomic<bool> FStopping{false};
    std::atomic<bool> FOpen{false};
    bool FSwapIQ = false;
    std::string FTargetHost;
    std::uint16_t FTargetPort = kHl2Port;
    THl2Registers FRegs;
    std::int32_t FEp2Seq = 0;
    int FC0Phase = 0;
    std::shared_ptr<const TSdrIqPushProc> FIqSink;
    std::uint64_t FLastPacketTick = 0;
    QString FBroadcastTarget;
    Base::Clock::TMsClock FClock;
};

inline constexpr std::uint64_t kHl2StreamLostMs = 2000;

} // namespace Service::SdrNetworkDrivers
