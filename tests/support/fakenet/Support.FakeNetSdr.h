#pragma once
// Receivers on the network for tests, on 127.0.0.1: each runs its own thread and
// speaks its protocol from the byte layout alone (plain POSIX sockets). Each can
// misbehave on request, and logs what the client sent.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace Support {

// An rtl_tcp server: the 12-byte "RTL0" greeting, then unsigned 8-bit IQ in chunks
// of odd sizes; every complete 5-byte command is logged as (code, value).
class TFakeRtlTcp
{
public:
    enum class TMode
    {
        Normal,
        CloseAtOnce,         // accepts and hangs up before the greeting
        SilentAfterGreeting, // greets, then sends nothing
        NoGreeting,          // accepts and sends nothing at all
        WrongMagic,          // "RTL1" in place of "RTL0"
        CloseAfterData,      // hangs up once the pattern bytes are out
    };
    enum class TStream
    {
        Pattern, // byte k is k mod 256, PatternBytes of them, then nothing
        Tone,    // a complex tone at ToneOffsetHz, paced at the rate last commanded
    };
    struct TOptions
    {
        TMode Mode = TMode::Normal;
        TStream Stream = TStream::Pattern;
        std::uint32_t TunerType = 5;
        std::size_t PatternBytes = 100001;
        double ToneOffsetHz = 100000;
        // 0 picks a free one.
        std::uint16_t Port = 0;
    };
    struct TCommand
    {
        std::uint8_t Code;
        std::uint32_t Value;
        bool operator==(const TCommand&) const = default;
    };

    explicit TFakeRtlTcp(TOptions AOptions);
    ~TFakeRtlTcp();
    TFakeRtlTcp(const TFakeRtlTcp&) = delete;
    TFakeRtlTcp& operator=(const TFakeRtlTcp&) = delete;

    std::uint16_t Port() const { return FPort; }
    bool IsListening() const { return FListenFd >= 0; }
    std::vector<TCommand> Commands() const;
    int Connections() const { return FConnections.load(); }
    // True while a client is connected (set after accept, cleared when it left).
    bool ClientConnected() const { return FClientUp.load(); }
    std::uint64_t BytesSent() const { return FBytesSent.load(); }

private:
    void Run();
    void Serve(int AFd);
    void HangUpAfterData(int AFd);
    bool SendChunk(int AFd, const std::uint8_t* AData, std::size_t ASize);
    void ReadCommands(int AFd, std::vector<std::uint8_t>& APending);

    TOptions FOptions;
    int FListenFd = -1;
    std::uint16_t FPort = 0;
    std::atomic<bool> FStop{false};
    std::atomic<int> FConnections{0};
    std::atomic<bool> FClientUp{false};
    std::atomic<std::uint64_t> FBytesSent{0};
    std::atomic<std::uint32_t> FRate{2048000};
    mutable std::mutex FMutex;
    std::vector<TCommand> FCommands;
    std::thread FThread;
};


// A SpyServer: reads framed commands (id, length, body: little-endian words),
// answers the hello with device information and, once setting 0 is 1, streams IQ
// messages of the format setting 100 last chose (1: 8-bit type 100, 2: 16-bit
// type 101) at the device rate over 2^stage (setting 102).
class TFakeSpyServer
{
public:
    enum class TMode
    {
        Normal,
        CloseAtOnce,     // accepts and hangs up
        SilentAfterHello, // reads commands, sends nothing
        HugeBody,        // a header announcing 16 777 217 body bytes after the device information
        BreakOff,        // a header announcing 1000 bytes, 10 of them, then a hang-up
    };
    struct TOptions
    {
        TMode Mode = TMode::Normal;
        std::uint32_t DeviceRateHz = 10000000;
        std::uint32_t LowestStage = 0;
        std::uint32_t InfoBodyBytes = 28;
        // Interleave a 24-bit IQ message (type 102) now and then.
        bool Send24Bit = false;
        // Also send one IQ message of this many 16-bit pairs before the stream.
        std::uint32_t BigMessagePairs = 0;
        double ToneOffsetHz = 50000;
    };
    struct TSetting
    {
        std::uint32_t Id;
        std::uint32_t Value;
        bool operator==(const TSetting&) const = default;
    };

    explicit TFakeSpyServer(TOptions AOptions);
    ~TFakeSpyServer();
    TFakeSpyServer(const TFakeSpyServer&) = delete;
    TFakeSpyServer& operator=(const TFakeSpyServer&) = delete;

    std::uint16_t Port() const { return FPort; }
    // Every command's raw bytes, in arrival order.
    std::vector<std::vector<std::uint8_t>> RawCommands() const;
    std::vector<TSetting> Settings() const;
    // The types of the IQ messages sent, in order.
    std::vector<std::uint32_t> SentTypes() const;
    bool ClientConnected() const { return FClientUp.load(); }
    int Connections() const { return FConnections.load(); }

private:
    void Run();
    void Serve(int AFd);
    bool SendMessage(int AFd, std::uint32_t AType, const std::vector<std::uint8_t>& ABody);
    bool ReadCommands(int AFd, std::vector<std::uint8_t>& APending);
    // Sends all of it, reading the client's commands while the client is not taking
    // data: a client that stops reading to send its last command and close must
    // still be heard, or its close (with our data unread) resets the link first.
    bool SendServing(int AFd, const std::uint8_t* AData, std::size_t ASize);

    TOptions FOptions;
    int FListenFd = -1;
    std::uint16_t FPort = 0;
    std::atomic<bool> FStop{false};
    std::atomic<int> FConnections{0};
    std::atomic<bool> FClientUp{false};
    std::vector<std::uint8_t> FPending; // command bytes not yet parsed (server thread)
    mutable std::mutex FMutex;
    std::vector<std::vector<std::uint8_t>> FRaw;
    std::vector<TSetting> FSettings;
    std::vector<std::uint32_t> FSentTypes;
    bool FHello = false;
    bool FStreaming = false;
    std::uint32_t FFormat = 2;
    std::uint32_t FStage = 0;
    std::uint32_t FSequence = 0;
    std::thread FThread;
};


// A Hermes-Lite 2 board on a UDP port of 127.0.0.1: answers discovery (EF FE 02)
// by unicast to the sender, streams IQ packets (EF FE 01 06, two frames of 63
// 24-bit samples) to whoever sent the start packet at the rate of the last speed
// code (48 000 << code), stops on the stop packet, and logs every control packet's
// sequence number and register groups.
class TFakeHermesLite2
{
public:
    struct TOptions
    {
        std::uint8_t BoardId = 6;
        std::uint8_t Firmware = 73;
        bool AnswerDiscovery = true;
        // Answer each discovery request twice (as if by broadcast and by unicast).
        bool AnswerTwice = false;
        // Every other packet's second frame lacks its 7F 7F 7F.
        bool BreakSecondFrame = false;
        // Also send IQ packets from another port, which the client must ignore.
        bool ForeignSender = false;
        double ToneOffsetHz = 20000;
    };
    struct TControl
    {
        std::uint32_t Sequence;
        std::array<std::array<std::uint8_t, 5>, 2> Groups;
    };

    explicit TFakeHermesLite2(TOptions AOptions);
    ~TFakeHermesLite2();
    TFakeHermesLite2(const TFakeHermesLite2&) = delete;
    TFakeHermesLite2& operator=(const TFakeHermesLite2&) = delete;

    std::uint16_t Port() const { return FPort; }
    std::vector<TControl> Controls() const;
    int DiscoveryRequests() const { return FDiscoveries.load(); }
    bool Streaming() const { return FStreaming.load(); }
    int Starts() const { return FStarts.load(); }
    int Stops() const { return FStops.load(); }
    std::uint64_t PacketsSent() const { return FPackets.load(); }
    // The receive frequency of the last group 2 (C0 = 0x04).
    std::uint32_t RxFreqHz() const { return FRxFreq.load(); }

private:
    void Run();

    TOptions FOptions;
    int FFd = -1;
    int FForeignFd = -1;
    std::uint16_t FPort = 0;
    std::atomic<bool> FStop{false};
    std::atomic<bool> FStreaming{false};
    std::atomic<int> FDiscoveries{0};
    std::atomic<int> FStarts{0};
    std::atomic<int> FStops{0};
    std::atomic<std::uint64_t> FPackets{0};
    std::atomic<std::uint32_t> FRxFreq{0};
    mutable std::mutex FMutex;
    std::vector<TControl> FControls;
    std::thread FThread;
};

} // namespace Support
