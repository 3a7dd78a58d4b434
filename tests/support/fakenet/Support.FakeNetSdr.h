#pragma once
// Receivers on the network for tests, on 127.0.0.1: each runs its own thread and
// speaks its protocol from the byte layout alone (plain POSIX sockets). Each can
// misbehave on request, and logs what the client sent.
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

} // namespace Support
