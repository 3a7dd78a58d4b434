/*
 * Talks to three kinds of networked radio receiver: rtl_tcp and SpyServer servers over TCP, and
 * Hermes-Lite 2 boards over UDP. Free functions encode the commands and parse the replies without
 * touching a socket, and the drivers combine them with a connection and a receive thread.
 * OpenAndStart closes the old stream, opens the socket, sends the settings and starts a ReadLoop
 * that turns received samples into float I/Q pairs for the sink. The TCP drivers share one base
 * for socket, thread and health check; the Hermes driver has its own. The sink, the swap flag, the
 * last-packet time and the socket pointer change under FLock, but the sink is called with no lock
 * held. StopAndClose joins the receive thread before closing the socket, so no block reaches the
 * sink after it returns.
 */
#include "Service.SdrNetworkDrivers.h"

#include "Model.Numbers.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace Service::SdrNetworkDrivers {

using namespace Model::Sdr;
using Model::Numbers::RoundHalfEven;
using Platform::Socket::TMs;
using Platform::Socket::TWaitResult;

namespace {

// A command or control send from the main thread must not hang on a peer that
// stopped reading.
constexpr TMs kNetSendTimeout{500};

// Builds the value byte by byte, so neither the host's byte order nor the alignment of AData
// matters. The caller guarantees four readable bytes.
std::uint32_t BigEndian32(const std::uint8_t* AData)
{
    return (std::uint32_t(AData[0]) << 24) | (std::uint32_t(AData[1]) << 16) | (std::uint32_t(AData[2]) << 8) |
           std::uint32_t(AData[3]);
}

} // namespace

// ---------------------------------------------------------------- rtl_tcp wire

TRtlTcpCommand EncodeRtlTcpCommand(std::uint8_t ACode, std::int64_t AValue)
{
    // The cast keeps the low 32 bits, so a negative value travels as two's complement: a PPM
    // correction of -3 becomes FF FF FF FD.
    const auto v = std::uint32_t(AValue);
    return {ACode, std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}

// The first clamp keeps the double in a range that rounding to 64 bits can hold, the second
// applies the limits of the wire value. A rate of 1024000 passes unchanged, 100000 is raised to
// 250000.
std::uint32_t RtlTcpRateValue(double ASampleRateHz)
{
    const std::int64_t r = RoundHalfEven(std::clamp(ASampleRateHz, 0.0, 1e10));
    return std::uint32_t(std::clamp<std::int64_t>(r, 250000, 2560000));
}

// The upper limit of 2.2 GHz does not fit a signed 32-bit integer but does fit an unsigned one, so
// the clamp must stay in 64 bits and come before the cast.
std::uint32_t RtlTcpCenterValue(std::int64_t AHardwareCenterHz)
{
    return std::uint32_t(std::clamp<std::int64_t>(AHardwareCenterHz, 100000, 2200000000LL));
}

// Command 0x03 selects manual (1) or automatic (0) gain and 0x04 sets the manual gain, so the mode
// goes out ahead of the value. Transmitting overrides the preset with manual gain 0.
std::vector<TRtlTcpCommand> RtlTcpGainCommands(std::int32_t AGainPresetIdx, bool AIsTransmitting)
{
    if (AIsTransmitting)
        return {EncodeRtlTcpCommand(0x03, 1), EncodeRtlTcpCommand(0x04, 0)};
    // Automatic gain needs no value, so this preset yields one command where the others yield two.
    if (AGainPresetIdx == 0)
        return {EncodeRtlTcpCommand(0x03, 0)};
    // Tenths of a dB for presets 1..3; preset 4 and anything else get the lowest.
    constexpr std::array<std::int32_t, 3> kGains{445, 297, 166};
    // Preset 2 reads kGains[1], which is 297 or 29.7 dB, and goes out as 04 00 00 01 29. The range
    // test also keeps a negative or oversized preset from indexing outside the table.
    const std::int32_t gain = (AGainPresetIdx >= 1 && AGainPresetIdx <= 3) ? kGains[std::size_t(AGainPresetIdx - 1)] : 77;
    return {EncodeRtlTcpCommand(0x03, 1), EncodeRtlTcpCommand(0x04, gain)};
}

// The greeting starts with the four characters RTL0, followed by the tuner type as a big-endian
// word. ATunerType is written on success alone, so a caller must check the result before using it.
bool ParseRtlTcpGreeting(const std::uint8_t* AGreeting, std::size_t ASize, std::uint32_t& ATunerType)
{
    if (!AGreeting || ASize < kRtlTcpGreetingBytes || std::memcmp(AGreeting, "RTL0", 4) != 0)
        return false;
    ATunerType = BigEndian32(AGreeting + 4);
    return true;
}

// ---------------------------------------------------------------- SpyServer wire

namespace {

// Appends the low byte first whatever the host's byte order is; 0x0102 is appended as 02 01 00 00.
void PutLe32(std::vector<std::uint8_t>& AOut, std::uint32_t AValue)
{
    for (int i = 0; i < 4; ++i)
        AOut.push_back(std::uint8_t(AValue >> (8 * i)));
}

std::uint32_t Le32(const std::uint8_t* AData)
{
    return std::uint32_t(AData[0]) | (std::uint32_t(AData[1]) << 8) | (std::uint32_t(AData[2]) << 16) |
           (std::uint32_t(AData[3]) << 24);
}

constexpr std::uint32_t kSpyServerProtocolVersion = 0x02000678;
// SpyServerHello sends these characters without the terminating zero; the receiver learns their
// number from the command's body size.
constexpr char kSpyServerClientName[] = "Quillhaven";
const QString kSpyServerDefaultHost = QStringLiteral("127.0.0.1");

} // namespace

// A command is its id, the body size and the body, both numbers little-endian. The size leaves out
// the 8 bytes in front of the body, so a setting with its 8-byte body gives 16 bytes on the wire
// with 8 in the size field.
std::vector<std::uint8_t> EncodeSpyServerCommand(std::uint32_t AId, const std::vector<std::uint8_t>& ABody)
{
    std::vector<std::uint8_t> out;
    out.reserve(8 + ABody.size());
    PutLe32(out, AId);
    PutLe32(out, std::uint32_t(ABody.size()));
    out.insert(out.end(), ABody.begin(), ABody.end());
    return out;
}

std::vector<std::uint8_t> SpyServerHello()
{
    std::vector<std::uint8_t> body;
    PutLe32(body, kSpyServerProtocolVersion);
    // The - 1 drops the string's terminating zero. With ten characters of name the body is 4 + 10
    // = 14 bytes and the whole command 22.
    body.insert(body.end(), kSpyServerClientName, kSpyServerClientName + sizeof kSpyServerClientName - 1);
    return EncodeSpyServerCommand(0, body);
}

// Command 2 carries a setting number and one value. The driver's tuning, gain, format, decimation
// and streaming switch all go through this form.
std::vector<std::uint8_t> SpyServerSetting(std::uint32_t ASetting, std::uint32_t AValue)
{
    std::vector<std::uint8_t> body;
    PutLe32(body, ASetting);
    PutLe32(body, AValue);
    return EncodeSpyServerCommand(2, body);
}

// The result is a gain index, not decibels. Preset 0 has no case of its own, so it shares 14 with
// preset 2's unlisted neighbours such as 5 or -1, and transmitting forces index 0 before the
// preset is looked at.
std::uint32_t SpyServerGainValue(std::int32_t AGainPresetIdx, bool AIsTransmitting)
{
    if (AIsTransmitting)
        return 0;
    switch (AGainPresetIdx) {
    case 1: return 18;
    case 2: return 13;
    case 3: return 8;
    case 4: return 3;
    default: return 14;
    }
}

// Limits the centre to 9 kHz through 1.8 GHz while it is still 64 bits wide; a negative frequency
// would otherwise wrap to a large unsigned one.
std::uint32_t SpyServerCenterValue(std::int64_t AHardwareCenterHz)
{
    return std::uint32_t(std::clamp<std::int64_t>(AHardwareCenterHz, 9000, 1800000000));
}

// Picks two of the header's little-endian words: the message type at byte 4 and the body size at
// byte 16. The size is returned as received, so the caller must bound it before allocating or
// reading, as ReadLoop does.
bool ParseSpyServerHeader(const std::uint8_t* AHeader, std::size_t ASize, std::uint32_t& AType,
                          std::uint32_t& ABodySize)
{
    if (!AHeader || ASize < kSpyServerHeaderBytes)
        return false;
    // The type is the low 16 bits of this word. The upper half is masked off, because any bit set
    // there would make the comparisons in ReadLoop fail.
    AType = Le32(AHeader + 4) & 0xFFFF;
    ABodySize = Le32(AHeader + 16);
    return true;
}

// Demands 28 bytes although the last one read is byte 19, so a shorter body is refused as a whole
// and the outputs keep their old values.
bool ParseSpyServerDeviceInfo(const std::uint8_t* ABody, std::size_t ASize, std::uint32_t& AMaxRateHz,
                              std::uint32_t& AMinStage)
{
    if (!ABody || ASize < 28)
        return false;
    AMaxRateHz = Le32(ABody + 8);
    AMinStage = Le32(ABody + 16);
    return true;
}

// Finds the deepest decimation stage whose rate still covers the request, where each stage halves
// the device rate. For a 10 MHz device, minimum stage 0 and 625000 Hz requested, the halvings 5
// MHz, 2.5 MHz, 1.25 MHz and 625 kHz all suffice and 312.5 kHz does not, so the result is 4.
std::uint32_t SpyServerDecimationStage(std::uint32_t ADeviceRateHz, std::uint32_t AMinStage, double ARequestedHz)
{
    // Starting at the device's minimum means a request above what that stage delivers still
    // returns the minimum. The cap of 10 bounds the shift in the loop and also applies to a larger
    // reported minimum.
    std::uint32_t stage = std::min<std::uint32_t>(AMinStage, 10);
    while (stage < 10 && ARequestedHz <= double(ADeviceRateHz) / double(1u << (stage + 1)))
        ++stage;
    return stage;
}

bool ParseSpyServerEndpoint(const QString& AText, QString& AHost, std::uint16_t& APort)
{
    if (!TryParseSdrHostPort(AText, kSpyServerDefaultHost, kSpyServerDefaultPort, AHost, APort))
        return false;
    if (APort == 1234 && AText.trimmed().compare(QLatin1String("127.0.0.1:1234"), Qt::CaseInsensitive) == 0)
        APort = kSpyServerDefaultPort;
    return true;
}

// ---------------------------------------------------------------- Hermes-Lite 2 wire

std::array<std::uint8_t, 63> Hl2DiscoveryRequest()
{
    std::array<std::uint8_t, 63> p{};
    p[0] = 0xEF;
    p[1] = 0xFE;
    p[2] = 0x02;
    return p;
}

// Shares the EF FE prefix with the other packets; byte 2 marks a start or stop command and byte 3
// tells which of the two.
std::array<std::uint8_t, 64> Hl2StartStopPacket(bool AStart)
{
    std::array<std::uint8_t, 64> p{};
    p[0] = 0xEF;
    p[1] = 0xFE;
    p[2] = 0x04;
    p[3] = AStart ? 0x01 : 0x00;
    return p;
}

// Accepts status 2 (idle) and status 3 (already streaming) alike and does not store which it was,
// so a board in use elsewhere is listed like a free one. Bytes 3 to 8 hold the MAC address, 9 the
// firmware and 10 the board id.
bool ParseHl2DiscoveryReply(const std::uint8_t* AData, std::size_t ASize, THl2DiscoveryReply& AReply)
{
    if (!AData || ASize < 11 || AData[0] != 0xEF || AData[1] != 0xFE || (AData[2] != 2 && AData[2] != 3))
        return false;
    std::copy(AData + 3, AData + 9, AReply.Mac.begin());
    AReply.Firmware = AData[9];
    AReply.BoardId = AData[10];
    return true;
}

// An id without a case gets a general name, so a board that answers discovery is listed even when
// its model is not known here.
QString Hl2BoardName(std::uint8_t ABoardId)
{
    switch (ABoardId) {
    case 0: return QStringLiteral("OpenHPSDR Metis");
    case 1: return QStringLiteral("OpenHPSDR Hermes");
    case 4: return QStringLiteral("OpenHPSDR Angelia");
    case 5: return QStringLiteral("OpenHPSDR Orion");
    case 6: return QStringLiteral("Hermes-Lite 2");
    default: return QStringLiteral("OpenHPSDR SDR");
    }
}

// Fills one host-to-board packet: an 8-byte header, then two 512-byte frames of three sync bytes,
// five control bytes and zeroed sample space. Each frame carries one of four register groups,
// chosen by APhase. The phase lives with the caller because one packet holds half the cycle:
// starting from 0, the first packet sends groups 0 and 1, the second groups 2 and 3.
void BuildHl2ControlPacket(std::int32_t ASequence, int& APhase, const THl2Registers& ARegs,
                           std::array<std::uint8_t, kHl2PacketBytes>& APacket)
{
    // Everything not written below must be zero: the unused control bytes and the transmit
    // samples, which would otherwise repeat the buffer's earlier contents.
    APacket.fill(0);
    APacket[0] = 0xEF;
    APacket[1] = 0xFE;
    APacket[2] = 0x01;
    APacket[3] = 0x02;
    // The counter goes out high byte first. The unsigned cast makes the shifts well defined even
    // once the signed counter has become negative.
    const auto seq = std::uint32_t(ASequence);
    for (int i = 0; i < 4; ++i)
        APacket[std::size_t(4 + i)] = std::uint8_t(seq >> (24 - 8 * i));
    const std::uint32_t f = ARegs.RxFreqHz;
    for (std::size_t frame = 0; frame < 2; ++frame) {
        std::uint8_t* c = APacket.data() + 8 + 512 * frame;
        c[0] = c[1] = c[2] = 0x7F;
        // r[0] selects the register group and r[1] to r[4] are its data. The lowest bit of r[0] is
        // the transmit request in this protocol; the values used here, 0x00, 0x02, 0x04 and 0x14,
        // all leave it clear.
        std::uint8_t* r = c + 3;
        switch (APhase & 3) {
        case 0:
            r[0] = 0x00;
            r[1] = ARegs.SpeedBits & 3;
            break;
        // Phases 1 and 2 write the same frequency to two registers, the transmit one (0x02) and
        // the receiver's (0x04), in big-endian order.
        case 1:
        case 2:
            r[0] = (APhase & 3) == 1 ? 0x02 : 0x04;
            r[1] = std::uint8_t(f >> 24);
            r[2] = std::uint8_t(f >> 16);
            r[3] = std::uint8_t(f >> 8);
            r[4] = std::uint8_t(f);
            break;
        default:
            r[0] = 0x14;
            // The gain code is limited to six bits so that it cannot disturb bit 6, which is set
            // in every gain word. Code 30 (0x1E) gives 0x5E.
            r[4] = std::uint8_t((ARegs.LnaGainCode & 0x3F) | 0x40);
            break;
        }
        // Advances per frame, not per packet, and wraps from 3 to 0.
        APhase = (APhase + 1) & 3;
    }
}

// Decodes a board packet into interleaved floats and returns the number of pairs: 0, 63 or 126.
// ADst must hold 252 floats, for two frames of 63 pairs. A packet that is too short or has another
// prefix returns 0 and leaves ADst untouched.
int ParseHl2IqPacket(const std::uint8_t* AData, std::size_t ASize, bool ASwapIQ, float* ADst) noexcept
{
    if (!AData || !ADst || ASize < kHl2PacketBytes || AData[0] != 0xEF || AData[1] != 0xFE || AData[2] != 0x01 ||
        AData[3] != 0x06)
        return 0;
    // Divides by 2 to the 23rd, the magnitude of the lowest 24-bit value, which puts the samples
    // in the range from -1 up to just under 1.
    constexpr float kScale = 1.0f / 8388608.0f;
    int pairs = 0;
    for (std::size_t frame = 0; frame < 2; ++frame) {
        const std::uint8_t* f = AData + 8 + 512 * frame;
        // A frame without its sync bytes is skipped by itself; the other frame of the packet is
        // still used.
        if (f[0] != 0x7F || f[1] != 0x7F || f[2] != 0x7F)
            continue;
        // The samples follow 3 sync and 5 control bytes. A sample takes 8 bytes, 3 of I, 3 of Q
        // and 2 not read here, so 8 + 63 * 8 fills the 512-byte frame exactly.
        const std::uint8_t* s = f + 8;
        for (int k = 0; k < 63; ++k, s += 8) {
            // Sign-extend the 24-bit values through the top byte of a 32-bit word.
            const auto i = std::int32_t((std::uint32_t(s[0]) << 24) | (std::uint32_t(s[1]) << 16) |
                                        (std::uint32_t(s[2]) << 8)) >> 8;
            // Bytes 80 00 00 become -8388608 after the arithmetic shift, which scales to -1.0; 40
            // 00 00 becomes 4194304 and scales to 0.5.
            const auto q = std::int32_t((std::uint32_t(s[3]) << 24) | (std::uint32_t(s[4]) << 16) |
                                        (std::uint32_t(s[5]) << 8)) >> 8;
            // Indexing by pairs instead of by frame keeps the output gapless: when the first frame
            // was skipped, the second one's samples start at ADst[0].
            ADst[2 * pairs] = float(ASwapIQ ? q : i) * kScale;
            ADst[2 * pairs + 1] = float(ASwapIQ ? i : q) * kScale;
            ++pairs;
        }
    }
    return pairs;
}

// The codes 0 to 3 stand for 48, 96, 192 and 384 kHz. The thresholds lie between those rates, so a
// slightly inexact value still finds its code: 191999 gives 2.
std::uint8_t Hl2SpeedBits(double ASampleRateHz)
{
    return ASampleRateHz >= 300000 ? 3 : ASampleRateHz >= 150000 ? 2 : ASampleRateHz >= 80000 ? 1 : 0;
}

// Presets 0 and 2 both end in the default of 30. Transmitting gives the lowest code, 0, whatever
// the preset.
std::uint8_t Hl2LnaGainCode(std::int32_t AGainPresetIdx, bool AIsTransmitting)
{
    if (AIsTransmitting)
        return 0;
    switch (AGainPresetIdx) {
    case 1: return 44;
    case 3: return 20;
    case 4: return 6;
    default: return 30;
    }
}

// ---------------------------------------------------------------- TCP client pattern

bool TSdrNetTcpDriverBase::ConnectTo(const QString& AHost, std::uint16_t APort, QString& AReason)
{
    auto sock = std::make_unique<Platform::Socket::TTcpSocket>();
    // StopConnection leaves the event signalled and the flag set, and OpenAndStart has just called
    // it. With the flag still set, ReceiveExact would give up before its first read.
    FWake.Reset();
    FStopping.store(false);
    if (!sock->Connect(AHost, APort, TMs(kNetConnectTimeoutMs), &FWake)) {
        AReason = sock->LastErrorText();
        return false;
    }
    sock->SetSendTimeout(kNetSendTimeout);
    std::lock_guard lock(FLock);
    FSock = std::move(sock);
    return true;
}

// Gathers ACount bytes across as many reads as it takes, since TCP does not keep message
// boundaries. AWaitMs limits each wait, not the whole call. A time-out fails the greeting but is
// merely another turn for a stream header. A stop, a wake, an error or the peer's close returns
// false, possibly with part of the buffer filled. FSock is used without the lock because it is
// replaced only while no receive thread runs.
bool TSdrNetTcpDriverBase::ReceiveExact(std::uint8_t* ABuffer, std::size_t ACount, int AWaitMs, bool AFailOnTimeout)
{
    std::size_t have = 0;
    while (have < ACount && !FStopping.load()) {
        const TWaitResult w = FSock->WaitReadable(TMs(AWaitMs), &FWake);
        if (w == TWaitResult::wrTimeout && !AFailOnTimeout)
            continue;
        if (w != TWaitResult::wrReady)
            return false;
        const std::ptrdiff_t n = FSock->Receive(reinterpret_cast<char*>(ABuffer + have), ACount - have);
        // Zero means the peer closed the connection, so it ends the read just as an error does.
        if (n <= 0)
            return false;
        have += std::size_t(n);
    }
    return have == ACount;
}

// For an open that fails after connecting but before StartWorker, so there is no thread to join.
// The socket leaves its field under the lock and is closed outside it.
void TSdrNetTcpDriverBase::DropConnection()
{
    std::unique_ptr<Platform::Socket::TTcpSocket> dead;
    {
        std::lock_guard lock(FLock);
        FConnected.store(false);
        dead.swap(FSock);
    }
    if (dead)
        dead->Close();
}

// Must come before the first setting is sent, because SendBytes checks FConnected. The tick starts
// at now; an old one would make LinkHealth report a stall before any data could arrive.
void TSdrNetTcpDriverBase::MarkConnected(TSdrIqPushProc ASink, bool ASwapIQ)
{
    // The shared pointer lets the receive thread keep the sink alive during a call while
    // StopConnection clears the field. An unassigned sink becomes a null pointer, which the read
    // loops test for.
    auto sink = ASink ? std::make_shared<const TSdrIqPushProc>(std::move(ASink)) : nullptr;
    std::lock_guard lock(FLock);
    FIqSink = std::move(sink);
    FSwapIQ = ASwapIQ;
    FLastPacketTick = Base::Clock::Read(FClock);
    FConnected.store(true);
}

void TSdrNetTcpDriverBase::StartWorker()
{
    {
        std::lock_guard lock(FLock);
        // Restarted here because sending the settings after MarkConnected may already have used up
        // part of the stall limit.
        FLastPacketTick = Base::Clock::Read(FClock);
    }
    // An exception leaving a thread function would end the process, so it is swallowed and treated
    // like the loop's normal end. Either way FConnected turns false, and LinkHealth reports the
    // lost link while the socket waits for StopConnection.
    FWorker = std::thread([this] {
        try {
            ReadLoop();
        } catch (...) {
        }
        std::lock_guard lock(FLock);
        FConnected.store(false);
    });
}

// Holding the lock across the send keeps the socket in place and the bytes of one command
// together; SpyServer sends from both the main and the receive thread. Without a connection the
// data is dropped, and a failed send is not reported to the caller.
void TSdrNetTcpDriverBase::SendBytes(const std::uint8_t* AData, std::size_t ASize)
{
    std::lock_guard lock(FLock);
    if (FConnected.load() && FSock)
        FSock->SendAll(reinterpret_cast<const char*>(AData), ASize);
}

// Flag and wake event first, then the shutdown, so that a waiting or reading receive thread comes
// out and the join can finish. Must not be called from the sink: that runs on the receive thread,
// which would then join itself. A second call finds neither thread nor socket and changes nothing
// more.
void TSdrNetTcpDriverBase::StopConnection() noexcept
{
    FStopping.store(true);
    FWake.Signal();
    {
        std::lock_guard lock(FLock);
        FConnected.store(false);
        // Shut down, not closed: the receive thread may still be polling the
        // descriptor, and a closed number is reused at once.
        if (FSock)
            FSock->Shutdown();
    }
    // Joined with the lock released, because the ending thread takes FLock to clear FConnected.
    if (FWorker.joinable())
        FWorker.join();
    std::unique_ptr<Platform::Socket::TTcpSocket> sock;
    // Holds the old sink until the function returns, so whatever its destruction runs does not run
    // under FLock.
    std::shared_ptr<const TSdrIqPushProc> oldSink;
    {
        std::lock_guard lock(FLock);
        sock.swap(FSock);
        oldSink.swap(FIqSink);
    }
    if (sock)
        sock->Close();
}

// Called once for each block of samples: it marks the stream as alive and returns the sink with
// the swap flag that belongs to this block. The caller's own reference allows calling the sink
// without the lock.
std::shared_ptr<const TSdrIqPushProc> TSdrNetTcpDriverBase::TakeBlock(bool& ASwapIQ)
{
    std::lock_guard lock(FLock);
    FLastPacketTick = Base::Clock::Read(FClock);
    ASwapIQ = FSwapIQ;
    return FIqSink;
}

void TSdrNetTcpDriverBase::SetSwapIQ(bool ASwap)
{
    std::lock_guard lock(FLock);
    FSwapIQ = ASwap;
}

// A broken link is reported ahead of a stalled one. On success the text is empty, so an earlier
// warning does not linger.
bool TSdrNetTcpDriverBase::LinkHealth(const QString& ADisconnected, const QString& AStalled, QString& AWarningText)
{
    AWarningText.clear();
    std::uint64_t last;
    {
        std::lock_guard lock(FLock);
        if (!FConnected.load()) {
            AWarningText = ADisconnected;
            return false;
        }
        last = FLastPacketTick;
    }
    const std::uint64_t now = Base::Clock::Read(FClock);
    // The first test guards the unsigned subtraction: a clock reading before the last packet's
    // time would wrap to a huge gap. A gap exactly at the limit still counts as healthy.
    if (now > last && now - last > kNetStallLimitMs) {
        AWarningText = AStalled;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- rtl_tcp driver

namespace {
constexpr std::size_t kRtlTcpRecvBytes = 32768;
// Enough for a full receive: 32768 bytes are 16384 pairs and so 32768 floats. A carried odd byte
// makes 32769 bytes, which is still 16384 pairs.
constexpr std::size_t kRtlTcpInitialFloats = 32768;
const QString kRtlTcpDefaultHost = QStringLiteral("127.0.0.1");
} // namespace

TRtlTcpHardwareDriver::TRtlTcpHardwareDriver(Base::Clock::TMsClock AClock) : TSdrNetTcpDriverBase(std::move(AClock))
{
}

// The stop belongs in this destructor, not the base's: the receive thread runs this class's
// ReadLoop and must be gone before the derived part is destroyed.
TRtlTcpHardwareDriver::~TRtlTcpHardwareDriver()
{
    StopAndClose();
}

// Lists one entry without contacting the server, so being listed does not mean it can be reached.
// Endpoint text that cannot be parsed shows the default address here, whereas OpenAndStart refuses
// it.
std::vector<TSdrEnumeratedDevice> TRtlTcpHardwareDriver::EnumerateDevices(const TSdrAdapterConfig& AGlobalCfg)
{
    QString host;
    std::uint16_t port = 0;
    if (!TryParseSdrHostPort(AGlobalCfg.NetworkEndpoint, kRtlTcpDefaultHost, kRtlTcpDefaultPort, host, port)) {
        host = kRtlTcpDefaultHost;
        port = kRtlTcpDefaultPort;
    }
    TSdrEnumeratedDevice d;
    d.DeviceId = QStringLiteral("RTLTCP://NET");
    d.DisplayLabel = QStringLiteral("Network: rtl_tcp (%1:%2)").arg(host).arg(port);
    d.SerialText = QStringLiteral("%1:%2").arg(host).arg(port);
    d.Backend = sbkRtlTcp;
    return {d};
}

// The answer depends on the tuner seen in the last valid greeting, so it can change once a server
// has been opened.
TSdrDriverCapabilities TRtlTcpHardwareDriver::GetCapabilities(const QString& /*ADeviceId*/)
{
    TSdrDriverCapabilities caps = TSdrDriverCapabilities::CreateDefault(sbkRtlTcp);
    // Tuner type 1 is the E4000, whose DC spike the plan steps around.
    if (FTunerType.load() == 1)
        caps.NeedsLoOffsetAvoidDc = true;
    return caps;
}

// Takes the lower rate up to a span of 1.15 MHz, then doubles the decimation while the next
// halving keeps a 15 % margin over the span. For 200 kHz the margin asks for 230 kHz: 512 and 256
// kHz pass, 128 kHz does not, so the result is 1024000 with decimation 4. Sixteen is the limit for
// narrow spans.
bool TRtlTcpHardwareDriver::ChooseSampleRateForSpan(const QString& /*ADeviceId*/, double ADesiredSpanHz,
                                                    std::int32_t /*APortIdx*/, double& AActualRateHz,
                                                    std::int32_t& ADecim)
{
    const double rate = ADesiredSpanHz > 1150000 ? 2048000.0 : 1024000.0;
    std::int32_t decim = 1;
    while (decim < 16 && rate / (2.0 * decim) >= 1.15 * ADesiredSpanHz)
        decim *= 2;
    AActualRateHz = rate;
    ADecim = decim;
    return true;
}

bool TRtlTcpHardwareDriver::OpenAndStart(const QString& /*ADeviceId*/, std::int64_t AHardwareCenterHz,
                                         double ASampleRateHz, std::int32_t /*ADecim*/, std::int32_t AGainPresetIdx,
                                         std::int32_t APortIdx, const TSdrAdapterConfig& AAdapterCfg,
                                         TSdrIqPushProc AIqSink, QString& AErrorMsg)
{
    AErrorMsg.clear();
    StopAndClose();

    QString host;
    std::uint16_t port = 0;
    if (!TryParseSdrHostPort(AAdapterCfg.NetworkEndpoint, kRtlTcpDefaultHost, kRtlTcpDefaultPort, host, port)) {
        AErrorMsg = QStringLiteral("Invalid rtl_tcp Host:Port in SDR Config.");
        return false;
    }
    QString reason;
    if (!ConnectTo(host, port, reason)) {
        AErrorMsg = QStringLiteral("rtl_tcp connect failed (%1:%2): %3").arg(host).arg(port).arg(reason);
        return false;
    }

    std::array<std::uint8_t, kRtlTcpGreetingBytes> greeting{};
    std::uint32_t tuner = 0;
    // The server speaks first, so the greeting is read before anything is sent. Here a time-out
    // counts as failure, which stops a silent peer from holding up the open.
    if (!ReceiveExact(greeting.data(), greeting.size(), kNetGreetingWaitMs, true) ||
        !ParseRtlTcpGreeting(greeting.data(), greeting.size(), tuner)) {
        DropConnection();
        AErrorMsg = QStringLiteral("No valid RTL0 handshake from %1:%2.").arg(host).arg(port);
        return false;
    }

    FTunerType.store(tuner);
    // From here on commands go out; a SendCommand placed earlier would be dropped without notice.
    MarkConnected(std::move(AIqSink), AAdapterCfg.SwapIQ);

    // Turns off the demodulator's own gain control, which is separate from the tuner gain set by
    // ApplyGainPreset.
    SendCommand(0x08, 0);
    SendCommand(0x02, RtlTcpRateValue(ASampleRateHz));
    // The configuration gives the direct sampling mode, but port option 1 or 2 replaces it. With
    // option 0 a configured mode of 2 is still sent as 2.
    std::int32_t direct = std::int32_t(AAdapterCfg.RtlDirectSampling);
    if (APortIdx == 1 || APortIdx == 2)
        direct = APortIdx;
    SendCommand(0x09, direct);
    // Offset tuning is requested for this tuner type alone, the same one for which GetCapabilities
    // asks for the tuning offset.
    if (tuner == 1)
        SendCommand(0x0A, 1);
    ApplyAdapterLiveOptions(AAdapterCfg);
    RetuneHardware(AHardwareCenterHz);
    ApplyGainPreset(AGainPresetIdx, false);

    StartWorker();
    return true;
}

// Receives raw 8-bit I/Q in chunks that may end in the middle of a pair, and carries the odd byte
// over. Five bytes give two pairs and leave byte 4, which moves to the front; three more bytes
// then make four, again two pairs. Returning, on an error or a closed peer, is what marks the link
// as disconnected.
void TRtlTcpHardwareDriver::ReadLoop()
{
    // A full receive is written behind the carried byte, so the buffer must be larger than the
    // receive size.
    std::vector<std::uint8_t> buf(kRtlTcpRecvBytes + 2);
    std::vector<float> floats(kRtlTcpInitialFloats);
    std::size_t carried = 0;
    while (!Stopping()) {
        const TWaitResult w = WaitData(kNetPollMs);
        if (w == TWaitResult::wrTimeout)
            continue;
        if (w != TWaitResult::wrReady)
            return;
        const std::ptrdiff_t n = Sock().Receive(reinterpret_cast<char*>(buf.data() + carried), kRtlTcpRecvBytes);
        if (n <= 0)
            return;
        const std::size_t total = std::size_t(n) + carried;
        const int pairs = int(total / 2);
        // Happens when a single byte arrives with nothing carried. It already lies at the front,
        // so remembering the count is enough.
        if (pairs == 0) {
            carried = total;
            continue;
        }
        bool swap = false;
        const auto sink = TakeBlock(swap);
        if (sink && *sink && !Stopping()) {
            if (floats.size() < std::size_t(pairs) * 2)
                floats.resize(std::size_t(pairs) * 2);
            ConvertU8IqToFloat(buf.data(), pairs, swap, floats.data());
            (*sink)(floats.data(), pairs);
        }
        // The odd byte is the I of the next chunk's first pair.
        carried = total % 2;
        // Moved after the conversion, which still needed the original buf[0] for its first pair.
        if (carried)
            buf[0] = buf[total - 1];
    }
}

void TRtlTcpHardwareDriver::StopAndClose() noexcept
{
    StopConnection();
}

void TRtlTcpHardwareDriver::SendCommand(std::uint8_t ACode, std::int64_t AValue)
{
    const TRtlTcpCommand cmd = EncodeRtlTcpCommand(ACode, AValue);
    SendBytes(cmd.data(), cmd.size());
}

void TRtlTcpHardwareDriver::RetuneHardware(std::int64_t AHardwareCenterHz)
{
    SendCommand(0x01, RtlTcpCenterValue(AHardwareCenterHz));
}

// Goes through SendBytes once for each command, in the order given, so the gain mode is in place
// before its value.
void TRtlTcpHardwareDriver::ApplyGainPreset(std::int32_t AGainPresetIdx, bool AIsTransmitting)
{
    for (const TRtlTcpCommand& c : RtlTcpGainCommands(AGainPresetIdx, AIsTransmitting))
        SendBytes(c.data(), c.size());
}

void TRtlTcpHardwareDriver::ApplyPortSelection(std::int32_t APortIdx)
{
    SendCommand(0x09, std::clamp(APortIdx, 0, 2));
}

// The swap is applied locally to the next block taken; the frequency correction and the bias tee
// are commands to the server and need a connection. OpenAndStart uses this too, after
// MarkConnected.
void TRtlTcpHardwareDriver::ApplyAdapterLiveOptions(const TSdrAdapterConfig& AAdapterCfg)
{
    SetSwapIQ(AAdapterCfg.SwapIQ);
    SendCommand(0x05, AAdapterCfg.PpmCorrection);
    SendCommand(0x0E, AAdapterCfg.BiasTeeEnabled ? 1 : 0);
}

bool TRtlTcpHardwareDriver::GetStreamHealth(QString& AWarningText)
{
    return LinkHealth(QStringLiteral("RTL_TCP DISCONNECTED"), QStringLiteral("RTL_TCP NETWORK STREAM STALLED"),
                      AWarningText);
}


// ---------------------------------------------------------------- SpyServer driver

namespace {
constexpr std::size_t kSpyServerInitialBody = 65536;
constexpr std::size_t kSpyServerInitialFloats = 65536;
// A header waits in steps so a stop is seen; a quiet server is not an error.
constexpr int kSpyServerWaitStepMs = 500;
} // namespace

TSpyServerHardwareDriver::TSpyServerHardwareDriver(Base::Clock::TMsClock AClock)
    : TSdrNetTcpDriverBase(std::move(AClock))
{
}

// Stops the thread while this class's members, which ReadLoop uses, still exist.
TSpyServerHardwareDriver::~TSpyServerHardwareDriver()
{
    StopAndClose();
}

// No server is contacted. ParseSpyServerEndpoint also replaces the shared rtl_tcp default port, so
// the label shows the address that an open would use.
std::vector<TSdrEnumeratedDevice> TSpyServerHardwareDriver::EnumerateDevices(const TSdrAdapterConfig& AGlobalCfg)
{
    QString host;
    std::uint16_t port = 0;
    if (!ParseSpyServerEndpoint(AGlobalCfg.NetworkEndpoint, host, port)) {
        host = kSpyServerDefaultHost;
        port = kSpyServerDefaultPort;
    }
    TSdrEnumeratedDevice d;
    d.DeviceId = QStringLiteral("SPYSERVER://NET");
    d.DisplayLabel = QStringLiteral("Network: Airspy SpyServer (%1:%2)").arg(host).arg(port);
    d.SerialText = QStringLiteral("%1:%2").arg(host).arg(port);
    d.Backend = sbkSpyServer;
    return {d};
}

TSdrDriverCapabilities TSpyServerHardwareDriver::GetCapabilities(const QString& /*ADeviceId*/)
{
    return TSdrDriverCapabilities::CreateDefault(sbkSpyServer);
}

// The steps leave at least a quarter more rate than span up to 500 kHz: 250 kHz gets 312.5 kHz and
// 500 kHz gets 625 kHz. Decimation is 1 because the server reduces the rate, by the stage that
// ReadLoop chooses.
bool TSpyServerHardwareDriver::ChooseSampleRateForSpan(const QString& /*ADeviceId*/, double ADesiredSpanHz,
                                                       std::int32_t /*APortIdx*/, double& AActualRateHz,
                                                       std::int32_t& ADecim)
{
    AActualRateHz = ADesiredSpanHz > 500000 ? 1250000.0 : ADesiredSpanHz > 250000 ? 625000.0 : 312500.0;
    ADecim = 1;
    return true;
}

bool TSpyServerHardwareDriver::OpenAndStart(const QString& /*ADeviceId*/, std::int64_t AHardwareCenterHz,
                                            double ASampleRateHz, std::int32_t /*ADecim*/,
                                            std::int32_t AGainPresetIdx, std::int32_t APortIdx,
                                            const TSdrAdapterConfig& AAdapterCfg, TSdrIqPushProc AIqSink,
                                            QString& AErrorMsg)
{
    AErrorMsg.clear();
    StopAndClose();

    QString host;
    std::uint16_t port = 0;
    if (!ParseSpyServerEndpoint(AAdapterCfg.NetworkEndpoint, host, port)) {
        AErrorMsg = QStringLiteral("Invalid SpyServer Host:Port in SDR Config.");
        return false;
    }
    QString reason;
    if (!ConnectTo(host, port, reason)) {
        AErrorMsg = QStringLiteral("SpyServer connect failed (%1:%2): %3").arg(host).arg(port).arg(reason);
        return false;
    }
    FUse8BitFormat.store(APortIdx == 1);
    // ReadLoop reads this when the device information arrives. The floor of 192 kHz keeps a small
    // request from choosing a deeper stage than that rate needs.
    FRequestedRateHz.store(std::max(192000.0, ASampleRateHz));
    // Has to precede the hello, since SendBytes discards data while the link is not marked
    // connected.
    MarkConnected(std::move(AIqSink), AAdapterCfg.SwapIQ);

    // The hello opens the conversation and so goes ahead of every setting.
    const auto hello = SpyServerHello();
    SendBytes(hello.data(), hello.size());
    SetSetting(1, 1);
    // Format 1 asks for 8-bit and 2 for 16-bit samples, which arrive as message types 100 and 101.
    SetSetting(100, FUse8BitFormat.load() ? 1 : 2);
    // A provisional stage: the device's rate is not known yet. ReadLoop sends the computed one
    // when the device information comes in.
    SetSetting(102, 2);
    RetuneHardware(AHardwareCenterHz);
    ApplyGainPreset(AGainPresetIdx, false);
    // Streaming is switched on after format, frequency and gain, so that the first samples are
    // already produced with them.
    SetSetting(0, 1);

    StartWorker();
    return true;
}

// Reads header and body in turn. The body is consumed even when its type is of no interest,
// because the next header starts right behind it. The buffers grow when needed and do not shrink,
// so a steady stream settles without further allocation.
void TSpyServerHardwareDriver::ReadLoop()
{
    std::vector<std::uint8_t> body(kSpyServerInitialBody);
    std::vector<float> floats(kSpyServerInitialFloats);
    std::array<std::uint8_t, kSpyServerHeaderBytes> header{};
    while (!Stopping()) {
        if (!ReceiveExact(header.data(), header.size(), kSpyServerWaitStepMs, false))
            return;
        std::uint32_t type = 0, size = 0;
        ParseSpyServerHeader(header.data(), header.size(), type, size);
        // Checked before the buffer grows, so that a corrupt size cannot demand a huge allocation.
        // The stream's position is lost with such a header, so the connection is given up instead
        // of skipping the message.
        if (size > kSpyServerMaxBody)
            return;
        if (body.size() < size)
            body.resize(size);
        FBodyCapacity.store(body.capacity());
        if (size > 0 && !ReceiveExact(body.data(), size, kSpyServerWaitStepMs, false))
            return;

        if (type == 0) {
            std::uint32_t rate = 0, minStage = 0;
            // A short or implausible report is ignored and the provisional stage stays in force.
            if (!ParseSpyServerDeviceInfo(body.data(), size, rate, minStage) || rate < 48000)
                continue;
            FMaxDeviceRateHz.store(rate);
            FMinDecimStage.store(minStage);
            // Sent from the receive thread, which is why SendBytes has to hold the lock. A 10 MHz
            // device and a 1.25 MHz request give stage 3.
            SetSetting(102, SpyServerDecimationStage(rate, minStage, FRequestedRateHz.load()));
            continue;
        }
        // Bytes for one I/Q pair: two 8-bit, two 16-bit or two 32-bit float values. Zero marks a
        // type that carries no samples used here.
        const std::uint32_t bytesPerPair = type == 100 ? 2 : type == 101 ? 4 : type == 103 ? 8 : 0;
        if (bytesPerPair == 0)
            continue;
        bool swap = false;
        // Reached by sample messages alone, so a server that sends nothing but other messages
        // still counts as stalled.
        const auto sink = TakeBlock(swap);
        // The division drops an incomplete pair at the end: 10 bytes of 16-bit data give 2 pairs.
        // Nothing is carried over, because the next message begins a new body.
        const int pairs = int(size / bytesPerPair);
        if (!sink || !*sink || pairs == 0 || Stopping())
            continue;
        if (floats.size() < std::size_t(pairs) * 2)
            floats.resize(std::size_t(pairs) * 2);
        if (type == 100)
            ConvertU8IqToFloat(body.data(), pairs, swap, floats.data());
        else if (type == 101)
            ConvertS16IqToFloat(reinterpret_cast<const std::int16_t*>(body.data()), pairs, swap, floats.data());
        else
            CopyFloatIq(reinterpret_cast<const float*>(body.data()), pairs, swap, floats.data());
        (*sink)(floats.data(), pairs);
    }
}

void TSpyServerHardwareDriver::StopAndClose() noexcept
{
    // The server stops streaming before the connection goes.
    if (Connected())
        SetSetting(0, 0);
    // Runs after the stop setting, since it clears FConnected and later sends would be dropped. It
    // also joins a thread that ended by itself.
    StopConnection();
}

void TSpyServerHardwareDriver::SetSetting(std::uint32_t ASetting, std::uint32_t AValue)
{
    const auto cmd = SpyServerSetting(ASetting, AValue);
    SendBytes(cmd.data(), cmd.size());
}

void TSpyServerHardwareDriver::RetuneHardware(std::int64_t AHardwareCenterHz)
{
    SetSetting(101, SpyServerCenterValue(AHardwareCenterHz));
}

void TSpyServerHardwareDriver::ApplyGainPreset(std::int32_t AGainPresetIdx, bool AIsTransmitting)
{
    SetSetting(2, SpyServerGainValue(AGainPresetIdx, AIsTransmitting));
}

// Can be used on a running stream: ReadLoop chooses the conversion by each message's own type, so
// blocks still on their way in the old format are decoded correctly.
void TSpyServerHardwareDriver::ApplyPortSelection(std::int32_t APortIdx)
{
    FUse8BitFormat.store(APortIdx == 1);
    SetSetting(100, APortIdx == 1 ? 1 : 2);
}

void TSpyServerHardwareDriver::ApplyAdapterLiveOptions(const TSdrAdapterConfig& AAdapterCfg)
{
    SetSwapIQ(AAdapterCfg.SwapIQ);
}

bool TSpyServerHardwareDriver::GetStreamHealth(QString& AWarningText)
{
    return LinkHealth(QStringLiteral("SPYSERVER DISCONNECTED"), QStringLiteral("SPYSERVER STREAM STALLED"),
                      AWarningText);
}


// ---------------------------------------------------------------- Hermes-Lite 2 driver

namespace {
constexpr int kHl2DiscoveryListenMs = 180;
// One wait is shorter than the whole listening time, so the scan waits several times and can
// collect replies from more than one board.
constexpr int kHl2DiscoveryWaitMs = 60;
// More than this since the last control packet: send the next one.
constexpr std::uint64_t kHl2ControlGapMs = 34;
constexpr int kHl2RecvWaitMs = 25;
constexpr std::size_t kHl2RecvBytes = 2048;
const QString kHl2DefaultHost = QStringLiteral("127.0.0.1");

// Writes two hexadecimal digits for each byte with colons between them, keeping leading zeros:
// byte 0A is shown as 0A and not as A.
QString MacText(const std::array<std::uint8_t, 6>& AMac)
{
    QString t;
    for (std::size_t i = 0; i < AMac.size(); ++i)
        t += QStringLiteral("%1%2").arg(i ? QStringLiteral(":") : QString()).arg(AMac[i], 2, 16, QLatin1Char('0'));
    return t.toUpper();
}
} // namespace

THermesLite2HardwareDriver::THermesLite2HardwareDriver(QString ABroadcastTarget, Base::Clock::TMsClock AClock)
    : FBroadcastTarget(std::move(ABroadcastTarget)), FClock(std::move(AClock))
{
}

// A thread object destroyed while still joinable ends the process, so the receive thread is joined
// here.
THermesLite2HardwareDriver::~THermesLite2HardwareDriver()
{
    StopAndClose();
}

// Asks the configured address and the broadcast target, then gathers replies until the listening
// time is over, blocking the caller for about 180 ms. With discovery switched off, or without a
// socket, the list is empty.
std::vector<TSdrEnumeratedDevice> THermesLite2HardwareDriver::EnumerateDevices(const TSdrAdapterConfig& AGlobalCfg)
{
    std::vector<TSdrEnumeratedDevice> found;
    if (!AGlobalCfg.EnableHermesDiscovery)
        return found;
    Platform::Socket::TUdpSocket sock;
    if (!sock.Bind(0, QStringLiteral("0.0.0.0")))
        return found;
    const auto request = Hl2DiscoveryRequest();
    const QByteArray req(reinterpret_cast<const char*>(request.data()), qsizetype(request.size()));
    QString host;
    std::uint16_t port = 0;
    if (TryParseSdrHostPort(AGlobalCfg.NetworkEndpoint, kHl2DefaultHost, kHl2Port, host, port)) {
        // The shared adapter default is the rtl_tcp address, not a board's.
        if (port == 1234 && host == kHl2DefaultHost)
            port = kHl2Port;
        // A host name is passed over here; OpenAndStart likewise accepts dotted addresses only.
        if (Platform::Socket::IsIPv4Literal(host))
            sock.SendTo(host, port, req);
    }
    if (!FBroadcastTarget.isEmpty() && sock.EnableBroadcast())
        sock.SendTo(FBroadcastTarget, kHl2Port, req);

    // Uses the real monotonic clock and not FClock, so a substituted clock cannot prolong or
    // freeze the scan.
    const std::uint64_t start = Base::Clock::MonotonicMs();
    std::array<char, kHl2RecvBytes> buf{};
    for (;;) {
        const std::uint64_t elapsed = Base::Clock::MonotonicMs() - start;
        if (elapsed >= std::uint64_t(kHl2DiscoveryListenMs))
            break;
        // The last wait is cut to the time left: after 150 ms it is 30 and not 60.
        const int wait = std::min<int>(kHl2DiscoveryWaitMs, int(kHl2DiscoveryListenMs - elapsed));
        const TWaitResult w = sock.WaitReadable(TMs(wait));
        if (w == TWaitResult::wrTimeout)
            continue;
        if (w != TWaitResult::wrReady)
            break;
        QString from;
        std::uint16_t fromPort = 0;
        const std::ptrdiff_t n = sock.ReceiveFrom(buf.data(), buf.size(), from, fromPort);
        if (n < 0)
            break;
        THl2DiscoveryReply reply;
        if (!ParseHl2DiscoveryReply(reinterpret_cast<const std::uint8_t*>(buf.data()),
                                    std::min<std::size_t>(std::size_t(n), buf.size()), reply))
            continue;
        const QString key = QStringLiteral("%1:%2").arg(from).arg(fromPort);
        // A board can answer both the direct and the broadcast request, so a second reply from the
        // same address and port is dropped.
        if (std::any_of(found.begin(), found.end(),
                        [&](const TSdrEnumeratedDevice& d) { return d.SerialText.compare(key, Qt::CaseInsensitive) == 0; }))
            continue;
        TSdrEnumeratedDevice d;
        // OpenAndStart removes this four-character prefix and uses the rest as the address, so the
        // two must stay in step.
        d.DeviceId = QStringLiteral("HL2:") + key;
        d.DisplayLabel = QStringLiteral("%1 (%2 / FW %3)").arg(Hl2BoardName(reply.BoardId), key).arg(reply.Firmware);
        d.SerialText = key;
        d.Backend = sbkHermesLite2;
        d.HwIndex = std::int32_t(found.size());
        d.SubTag = MacText(reply.Mac);
        found.push_back(std::move(d));
    }
    return found;
}

TSdrDriverCapabilities THermesLite2HardwareDriver::GetCapabilities(const QString& /*ADeviceId*/)
{
    return TSdrDriverCapabilities::CreateDefault(sbkHermesLite2);
}

// Port options 1 and 2 fix the rate whatever the span. Otherwise the smallest of three rates is
// taken that leaves some margin at the edges: a 100 kHz span is above 80 and below 165, so it gets
// 192 kHz.
bool THermesLite2HardwareDriver::ChooseSampleRateForSpan(const QString& /*ADeviceId*/, double ADesiredSpanHz,
                                                         std::int32_t APortIdx, double& AActualRateHz,
                                                         std::int32_t& ADecim)
{
    if (APortIdx == 1)
        AActualRateHz = 192000;
    else if (APortIdx == 2)
        AActualRateHz = 96000;
    else
        AActualRateHz = ADesiredSpanHz <= 80000 ? 96000 : ADesiredSpanHz <= 165000 ? 192000 : 384000;
    ADecim = 1;
    return true;
}

// A listed device brings its address in its id; any other id falls back to the configured
// endpoint. UDP has no connection, so true means that the socket was bound and the start was sent,
// not that a board answered. A missing board shows up later through GetStreamHealth.
bool THermesLite2HardwareDriver::OpenAndStart(const QString& ADeviceId, std::int64_t AHardwareCenterHz,
                                              double ASampleRateHz, std::int32_t /*ADecim*/,
                                              std::int32_t AGainPresetIdx, std::int32_t /*APortIdx*/,
                                              const TSdrAdapterConfig& AAdapterCfg, TSdrIqPushProc AIqSink,
                                              QString& AErrorMsg)
{
    AErrorMsg.clear();
    StopAndClose();

    const QString text = ADeviceId.startsWith(QLatin1String("HL2:"), Qt::CaseInsensitive) ? ADeviceId.mid(4)
                                                                                            : AAdapterCfg.NetworkEndpoint;
    QString host;
    std::uint16_t port = 0;
    // The board is addressed by its dotted IPv4 address only.
    if (!TryParseSdrHostPort(text, kHl2DefaultHost, kHl2Port, host, port) || !Platform::Socket::IsIPv4Literal(host)) {
        AErrorMsg = QStringLiteral("Invalid Hermes-Lite 2 endpoint: ") + text;
        return false;
    }
    auto sock = std::make_unique<Platform::Socket::TUdpSocket>();
    if (!sock->Bind(0, QStringLiteral("0.0.0.0"))) {
        AErrorMsg = QStringLiteral("Hermes-Lite 2 UDP bind failed: ") + sock->LastErrorText();
        return false;
    }
    FWake.Reset();
    {
        std::lock_guard lock(FLock);
        FSock = std::move(sock);
        FTargetHost = host.toStdString();
        FTargetPort = port;
        FIqSink = AIqSink ? std::make_shared<const TSdrIqPushProc>(std::move(AIqSink)) : nullptr;
        FSwapIQ = AAdapterCfg.SwapIQ;
        // Sequence and register cycle begin anew with each open, so the two packets sent below
        // cover the complete cycle.
        FEp2Seq = 0;
        FC0Phase = 0;
        FRegs.SpeedBits = Hl2SpeedBits(ASampleRateHz);
        // Clamped before the cast, as a negative or too large frequency would wrap in 32 bits.
        FRegs.RxFreqHz = std::uint32_t(std::clamp(AHardwareCenterHz, kHl2MinFreqHz, kHl2MaxFreqHz));
    }
    // Called between the locked blocks because it takes FLock itself.
    ApplyGainPreset(AGainPresetIdx, false);
    FStopping.store(false);
    {
        std::lock_guard lock(FLock);
        FLastPacketTick = Base::Clock::Read(FClock);
    }
    // Set after the tick has been renewed; otherwise GetStreamHealth could measure from the
    // previous stream's last packet and report a loss.
    FOpen.store(true);
    // Two packets carry four frames, one full cycle of speed, both frequencies and gain, so the
    // board has been sent its settings before the start command.
    SendControlPacket();
    SendControlPacket();
    SendStartStop(true);
    // Started after the sends above, because the cycle phase is not guarded by the lock and may be
    // used by one thread at a time.
    FWorker = std::thread([this] { ReadLoop(); });
    return true;
}

// Takes a consistent copy of the registers under the lock, then builds and sends without it, so
// the setters do not wait on the network. FC0Phase and the target are used unlocked: by the
// opening thread until the worker starts, by the worker afterwards. A lost packet is made good as
// the cycle repeats.
void THermesLite2HardwareDriver::SendControlPacket()
{
    THl2Registers regs;
    std::int32_t seq;
    {
        std::lock_guard lock(FLock);
        regs = FRegs;
        seq = FEp2Seq++;
    }
    std::array<std::uint8_t, kHl2PacketBytes> packet;
    BuildHl2ControlPacket(seq, FC0Phase, regs, packet);
    FSock->Base::Socket::TUdpSocket::SendTo(FTargetHost, FTargetPort,
                                            std::span<const char>(reinterpret_cast<const char*>(packet.data()), packet.size()));
}

void THermesLite2HardwareDriver::SendStartStop(bool AStart)
{
    if (!FSock)
        return;
    const auto packet = Hl2StartStopPacket(AStart);
    FSock->Base::Socket::TUdpSocket::SendTo(FTargetHost, FTargetPort,
                                            std::span<const char>(reinterpret_cast<const char*>(packet.data()), packet.size()));
}

// Alternates between sending control packets and receiving samples. The steady control packets are
// also the way a changed frequency, gain or speed reaches the board.
void THermesLite2HardwareDriver::ReadLoop() noexcept
{
    std::array<char, kHl2RecvBytes> buf{};
    // Two frames of 63 pairs with two floats each make 252, the most that ParseHl2IqPacket writes.
    std::array<float, 252> floats{};
    std::string from;
    // Room for a dotted IPv4 address, at most 15 characters, so the string need not allocate for
    // each datagram.
    from.reserve(32);
    std::uint64_t lastControl = Base::Clock::MonotonicMs();
    while (!FStopping.load()) {
        try {
            const std::uint64_t now = Base::Clock::MonotonicMs();
            // Tested once per pass, and a pass waits up to 25 ms. On a silent link the test fails
            // at about 25 ms and succeeds at about 50; with samples arriving it runs at each
            // datagram and stays closer to 34.
            if (now - lastControl > kHl2ControlGapMs) {
                SendControlPacket();
                lastControl = now;
            }
            // Time-out, wake and error all lead back to the loop's test, where a requested stop is
            // seen.
            if (FSock->WaitReadable(TMs(kHl2RecvWaitMs), &FWake) != TWaitResult::wrReady)
                continue;
            std::uint16_t fromPort = 0;
            const std::ptrdiff_t n = FSock->Base::Socket::TUdpSocket::ReceiveFrom(buf.data(), buf.size(), from, fromPort);
            // Only the board's own datagrams count.
            if (n < std::ptrdiff_t(kHl2PacketBytes) || fromPort != FTargetPort || from != FTargetHost)
                continue;
            const auto* data = reinterpret_cast<const std::uint8_t*>(buf.data());
            if (data[0] != 0xEF || data[1] != 0xFE || data[2] != 0x01 || data[3] != 0x06)
                continue;
            bool swap;
            std::shared_ptr<const TSdrIqPushProc> sink;
            {
                std::lock_guard lock(FLock);
                // Renewed only after sender, size and prefix have been checked, so stray datagrams
                // cannot hide a lost stream.
                FLastPacketTick = Base::Clock::Read(FClock);
                swap = FSwapIQ;
                sink = FIqSink;
            }
            if (!sink || !*sink)
                continue;
            const int pairs = ParseHl2IqPacket(data, std::min<std::size_t>(std::size_t(n), buf.size()), swap,
                                               floats.data());
            if (pairs > 0 && !FStopping.load())
                (*sink)(floats.data(), pairs);
        } catch (...) {
            // An exception costs the current block and the loop goes on, unless a stop was
            // requested. The TCP drivers' thread, by contrast, ends on one.
            if (FStopping.load())
                return;
        }
    }
}

void THermesLite2HardwareDriver::StopAndClose() noexcept
{
    FStopping.store(true);
    FWake.Signal();
    // Joined before the stop packet goes: the receive thread sends on the same
    // socket, and the socket's error record is not shared between threads.
    if (FWorker.joinable())
        FWorker.join();
    // Sent while the socket is still in its field; after a failed or missing open there is none
    // and nothing is sent.
    if (FSock)
        SendStartStop(false);
    std::unique_ptr<Platform::Socket::TUdpSocket> sock;
    std::shared_ptr<const TSdrIqPushProc> oldSink;
    {
        std::lock_guard lock(FLock);
        sock.swap(FSock);
        oldSink.swap(FIqSink);
    }
    // With this cleared, GetStreamHealth treats the silence after a stop as normal.
    FOpen.store(false);
    if (sock)
        sock->Close();
}

// Sends nothing itself: the receive thread copies the registers for its next control packets, and
// two of them in a row cover both frequency registers.
void THermesLite2HardwareDriver::RetuneHardware(std::int64_t AHardwareCenterHz)
{
    std::lock_guard lock(FLock);
    FRegs.RxFreqHz = std::uint32_t(std::clamp(AHardwareCenterHz, kHl2MinFreqHz, kHl2MaxFreqHz));
}

// Changes the register copy only, which works before the stream runs as well: OpenAndStart calls
// it ahead of the first control packet.
void THermesLite2HardwareDriver::ApplyGainPreset(std::int32_t AGainPresetIdx, bool AIsTransmitting)
{
    std::lock_guard lock(FLock);
    FRegs.LnaGainCode = Hl2LnaGainCode(AGainPresetIdx, AIsTransmitting);
}

void THermesLite2HardwareDriver::ApplyPortSelection(std::int32_t APortIdx)
{
    std::lock_guard lock(FLock);
    FRegs.SpeedBits = APortIdx == 1 ? 2 : APortIdx == 2 ? 1 : 3;
}

void THermesLite2HardwareDriver::ApplyAdapterLiveOptions(const TSdrAdapterConfig& AAdapterCfg)
{
    std::lock_guard lock(FLock);
    FSwapIQ = AAdapterCfg.SwapIQ;
}

THl2Registers THermesLite2HardwareDriver::Registers() const
{
    std::lock_guard lock(FLock);
    return FRegs;
}

// A closed driver reports no fault, unlike the TCP drivers, which report a closed link as
// disconnected. While open, silence longer than the limit is the sole sign of trouble, since UDP
// does not tell when the board has gone.
bool THermesLite2HardwareDriver::GetStreamHealth(QString& AWarningText)
{
    AWarningText.clear();
    if (!FOpen.load())
        return true;
    std::uint64_t last;
    {
        std::lock_guard lock(FLock);
        last = FLastPacketTick;
    }
    const std::uint64_t now = Base::Clock::Read(FClock);
    // Comparing first keeps the unsigned difference from wrapping when the clock reads earlier
    // than the last packet.
    if (now > last && now - last > kHl2StreamLostMs) {
        AWarningText = QStringLiteral("HERMES-LITE 2 UDP STREAM LOST");
        return false;
    }
    return true;
}

} // namespace Service::SdrNetworkDrivers
