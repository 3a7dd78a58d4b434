// The network receiver drivers: their wire formats as byte tables, then each
// client against a server of tests/support/fakenet on 127.0.0.1 that speaks the
// protocol from its byte layout, including servers that misbehave.
#include "Service.SdrNetworkDrivers.h"

#include "Service.SDRPlay.h"

#include "Support.FakeNetSdr.h"
#include "Support.Pump.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

using namespace Service::SdrNetworkDrivers;
using namespace Model::Sdr;
using namespace std::chrono_literals;
using Support::TFakeRtlTcp;

namespace {
// A stop wakes the receive thread instead of waiting out a read, connect or
// greeting time-out (1.5 s and more); the bound leaves room for a loaded machine.
constexpr auto kStopWithinMs = 1000ms;

using TCmd = TFakeRtlTcp::TCommand;

// A port on 127.0.0.1 that nobody listens on (bound, then closed).
std::uint16_t RefusedPort()
{
    // The port in a stays zero, so bind lets the kernel pick a free one. The socket never listens,
    // and once it is closed a TCP connect to that port is refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // getsockname reads this length as the room available and writes back the size used, so it
    // must be set before the call.
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    // The kernel fills in the port in network byte order. Without the conversion a port such as
    // 1234 (0x04D2) would come out as 53764 (0xD204) on a little-endian machine.
    return ntohs(a.sin_port);
}

// Changes only the endpoint and leaves the other settings at their defaults, so a test states just
// the options it is about.
TSdrAdapterConfig CfgFor(std::uint16_t APort)
{
    TSdrAdapterConfig c;
    c.NetworkEndpoint = QStringLiteral("127.0.0.1:%1").arg(APort);
    return c;
}

// Collects what the sink receives, converted back to the bytes that were sent.
struct TByteSink
{
    // Guards Bytes, which the driver's receive thread appends to while the test thread polls Size.
    std::mutex Mutex;
    std::vector<std::uint8_t> Bytes;
    std::atomic<int> Calls{0};
    // Set once and never cleared, so a single call made under the driver's lock is still visible
    // at the end of the test.
    std::atomic<bool> LockHeld{false};
    ISdrHardwareDriver* Driver = nullptr;

    // The returned callback keeps plain pointers to this sink and to the driver. Both must stay
    // alive until the driver has stopped calling it.
    TSdrIqPushProc Proc(TRtlTcpHardwareDriver* ADriver)
    {
        return [this, ADriver](const float* AIq, int APairs) {
            if (ADriver->IsLockHeldByCallingThread())
                LockHeld.store(true);
            std::lock_guard lock(Mutex);
            // Inverse of (byte - 127.4) / 128. Byte 0 becomes -0.9953125, and times 128 plus 127.4
            // that gives 0 again; byte 255 becomes 0.996875 and returns to 255. lround absorbs the
            // float error, where a plain cast could fall one short.
            for (int i = 0; i < APairs * 2; ++i)
                Bytes.push_back(std::uint8_t(std::lround(AIq[i] * 128.0 + 127.4)));
            ++Calls;
        };
    }
    // Takes the lock because the receive thread may be appending. Tests read Bytes directly only
    // after StopAndClose has ended that thread.
    std::size_t Size()
    {
        std::lock_guard lock(Mutex);
        return Bytes.size();
    }
};

// A millisecond clock that moves only when a test adds to Ms, so a stall limit can be checked to
// the exact millisecond without waiting for it. It is atomic because the driver may read it from
// another thread.
struct TManualClock
{
    std::atomic<std::uint64_t> Ms{1000};
    Base::Clock::TMsClock Fn()
    {
        // Captures this, so the clock must outlive each driver that was given the function.
        return [this] { return Ms.load(); };
    }
};

} // namespace

// ---------------------------------------------------------------- rtl_tcp wire

TEST(RtlTcpWire, CommandBytes)
{
    // One command: the code and signed value given to the encoder, and the five bytes expected,
    // which are the code followed by the value as 32 bits, highest byte first.
    struct TRow
    {
        std::uint8_t Code;
        std::int64_t Value;
        TRtlTcpCommand Bytes;
    };
    // The rows cover the edges of the encoding. -3 travels as two's complement FF FF FF FD, a rate
    // is held between 250 000 and 2 560 000, and a centre between 100 000 and 2 200 000 000. That
    // upper centre is beyond a signed 32-bit integer, so the value has to be handled as unsigned.
    const TRow rows[] = {
        {0x05, -3, {0x05, 0xFF, 0xFF, 0xFF, 0xFD}},
        {0x02, RtlTcpRateValue(3200000), {0x02, 0x00, 0x27, 0x10, 0x00}}, // 2 560 000
        {0x02, RtlTcpRateValue(100000), {0x02, 0x00, 0x03, 0xD0, 0x90}},  // 250 000
        {0x01, RtlTcpCenterValue(50000), {0x01, 0x00, 0x01, 0x86, 0xA0}}, // 100 000
        {0x01, RtlTcpCenterValue(3000000000LL), {0x01, 0x83, 0x21, 0x56, 0x00}}, // 2 200 000 000
        {0x01, RtlTcpCenterValue(14074000), {0x01, 0x00, 0xD6, 0xC0, 0x90}},
        {0x0E, 1, {0x0E, 0x00, 0x00, 0x00, 0x01}},
    };
    for (const TRow& r : rows) {
        EXPECT_EQ(EncodeRtlTcpCommand(r.Code, r.Value), r.Bytes) << int(r.Code) << " " << r.Value;
        // Round trip: the server's reading of the bytes is the value sent.
        const TRtlTcpCommand c = EncodeRtlTcpCommand(r.Code, r.Value);
        // Each byte is widened before the shift. A byte shifted by 24 as a plain int could run
        // into the sign bit.
        const std::uint32_t back = (std::uint32_t(c[1]) << 24) | (std::uint32_t(c[2]) << 16) |
                                   (std::uint32_t(c[3]) << 8) | c[4];
        // The cast reduces a negative value modulo 2^32, so -3 is compared as 4294967293, which is
        // what a server reads.
        EXPECT_EQ(back, std::uint32_t(r.Value));
    }
    // A fraction of a hertz is dropped, and a negative rate ends at the lower limit instead of
    // wrapping to a huge unsigned number.
    EXPECT_EQ(RtlTcpRateValue(2048000.4), 2048000u);
    EXPECT_EQ(RtlTcpRateValue(-5), 250000u);
}

// Command 0x03 chooses between automatic gain (0) and manual gain (1), and 0x04 sets the manual
// gain in tenths of a decibel. The mode must come first, so the order inside each expected list
// matters.
TEST(RtlTcpWire, GainPresets)
{
    using V = std::vector<TRtlTcpCommand>;
    const auto c = EncodeRtlTcpCommand;
    // Preset 0 is automatic gain, so no 0x04 follows it.
    EXPECT_EQ(RtlTcpGainCommands(0, false), V{c(0x03, 0)});
    // The outer parentheses keep the preprocessor from splitting the braced list into several
    // macro arguments at its comma.
    EXPECT_EQ(RtlTcpGainCommands(1, false), (V{c(0x03, 1), c(0x04, 445)}));
    EXPECT_EQ(RtlTcpGainCommands(2, false), (V{c(0x03, 1), c(0x04, 297)}));
    EXPECT_EQ(RtlTcpGainCommands(3, false), (V{c(0x03, 1), c(0x04, 166)}));
    EXPECT_EQ(RtlTcpGainCommands(4, false), (V{c(0x03, 1), c(0x04, 77)}));
    // A preset outside 0 to 4, on either side, gets the same commands as preset 4, the lowest of
    // the manual gains here.
    EXPECT_EQ(RtlTcpGainCommands(9, false), (V{c(0x03, 1), c(0x04, 77)}));
    EXPECT_EQ(RtlTcpGainCommands(-1, false), (V{c(0x03, 1), c(0x04, 77)}));
    // With the second argument true the preset no longer matters. Even preset 0 and the values
    // outside the range give manual mode with gain 0.
    for (int p = -1; p <= 5; ++p)
        EXPECT_EQ(RtlTcpGainCommands(p, true), (V{c(0x03, 1), c(0x04, 0)})) << p;
}

TEST(RtlTcpWire, Greeting)
{
    // Twelve bytes: the magic RTL0, the tuner type and the number of gain steps, the last two as
    // 32 bits with the highest byte first. Type 5 therefore sits in the eighth byte.
    const std::uint8_t good[12] = {'R', 'T', 'L', '0', 0, 0, 0, 5, 0, 0, 0, 29};
    const std::uint8_t e4000[12] = {'R', 'T', 'L', '0', 0, 0, 0, 1, 0, 0, 0, 14};
    const std::uint8_t wrong[12] = {'R', 'T', 'L', '1', 0, 0, 0, 5, 0, 0, 0, 29};
    // Starts at a value that neither greeting contains, so the checks show that the parser wrote
    // it.
    std::uint32_t t = 99;
    EXPECT_TRUE(ParseRtlTcpGreeting(good, 12, t));
    EXPECT_EQ(t, 5u);
    EXPECT_TRUE(ParseRtlTcpGreeting(e4000, 12, t));
    EXPECT_EQ(t, 1u);
    // Set back to the marker value: a wrong magic or a greeting one byte short must return false
    // and leave the output as it was.
    t = 99;
    EXPECT_FALSE(ParseRtlTcpGreeting(wrong, 12, t));
    EXPECT_FALSE(ParseRtlTcpGreeting(good, 11, t));
    EXPECT_EQ(t, 99u);
}

// ---------------------------------------------------------------- rtl_tcp driver

TEST(RtlTcpDriver, ListingAndRates)
{
    TRtlTcpHardwareDriver d;
    TSdrAdapterConfig cfg;
    cfg.NetworkEndpoint.clear();
    auto list = d.EnumerateDevices(cfg);
    // An assertion that ends the test, because the lines below index the first entry.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].DeviceId, "RTLTCP://NET");
    EXPECT_EQ(list[0].DisplayLabel, "Network: rtl_tcp (127.0.0.1:1234)");
    EXPECT_EQ(list[0].SerialText, "127.0.0.1:1234");
    EXPECT_EQ(list[0].Backend, sbkRtlTcp);
    // Port 70000 does not fit in 16 bits. The listing then shows the default endpoint, while
    // OpenAndStart refuses such an endpoint with an error, as BadPeersGiveClearErrors checks.
    cfg.NetworkEndpoint = QStringLiteral("sdr.lan:70000");
    EXPECT_EQ(d.EnumerateDevices(cfg)[0].DisplayLabel, "Network: rtl_tcp (127.0.0.1:1234)");
    cfg.NetworkEndpoint = QStringLiteral("10.0.0.7:1235");
    EXPECT_EQ(d.EnumerateDevices(cfg)[0].DisplayLabel, "Network: rtl_tcp (10.0.0.7:1235)");

    struct TRow
    {
        double Span;
        double Rate;
        std::int32_t Decim;
    };
    // The rate divided by the decimation still covers the span. For 50 000 that is 1 024 000 / 16
    // = 64 000, for 200 000 it is 1 024 000 / 4 = 256 000. A span of 2 000 000 does not fit in 1
    // 024 000 and takes 2 048 000 undecimated.
    for (const TRow& r : {TRow{50000, 1024000, 16}, TRow{500000, 1024000, 1}, TRow{2000000, 2048000, 1},
                          TRow{200000, 1024000, 4}}) {
        double rate = 0;
        std::int32_t decim = 0;
        EXPECT_TRUE(d.ChooseSampleRateForSpan("RTLTCP://NET", r.Span, 0, rate, decim));
        EXPECT_EQ(rate, r.Rate) << r.Span;
        EXPECT_EQ(decim, r.Decim) << r.Span;
    }
    QString warn;
    // A driver that was never started reports the same state as one whose connection was lost.
    EXPECT_FALSE(d.GetStreamHealth(warn));
    EXPECT_EQ(warn, "RTL_TCP DISCONNECTED");
}

TEST(RtlTcpDriver, StartSequencePerTunerType)
{
    // Two tuner types, because type 1 gets one more start command (0x0A) and asks for an offset
    // between the oscillator and the wanted frequency.
    for (std::uint32_t tuner : {5u, 1u}) {
        // The server greets and then sends no samples, so the test deals with commands alone.
        TFakeRtlTcp fake({.Mode = TFakeRtlTcp::TMode::SilentAfterGreeting, .TunerType = tuner});
        TRtlTcpHardwareDriver d;
        TSdrAdapterConfig cfg = CfgFor(fake.Port());
        // These three settings differ from zero so that each shows up in the command list: -3 as
        // 0xFFFFFFFD after 0x05, the bias tee as 1 after 0x0E, and the branch choice as 2 after
        // 0x09.
        cfg.PpmCorrection = -3;
        cfg.BiasTeeEnabled = true;
        cfg.RtlDirectSampling = sdsQBranchAdc;
        QString err;
        ASSERT_TRUE(d.OpenAndStart("RTLTCP://NET", 14074000, 2048000, 1, 2, 0, cfg, nullptr, err)) << err.toStdString();
        EXPECT_TRUE(err.isEmpty());
        // The order is part of the check, since the whole vector is compared. Gain comes last:
        // preset 2 gives 0x03 with 1 and then 0x04 with 297.
        std::vector<TCmd> want = {{0x08, 0}, {0x02, 2048000}, {0x09, 2}};
        if (tuner == 1)
            want.push_back({0x0A, 1});
        for (TCmd c : {TCmd{0x05, 0xFFFFFFFD}, TCmd{0x0E, 1}, TCmd{0x01, 14074000}, TCmd{0x03, 1}, TCmd{0x04, 297}})
            want.push_back(c);
        // The commands arrive at the server's own pace after OpenAndStart returns, so the test
        // waits for the count before it compares the contents.
        ASSERT_TRUE(Support::PumpUntil([&] { return fake.Commands().size() >= want.size(); }, 5000ms));
        EXPECT_EQ(fake.Commands(), want) << "tuner " << tuner;
        EXPECT_EQ(d.GetCapabilities("RTLTCP://NET").NeedsLoOffsetAvoidDc, tuner == 1);

        // Live calls after start.
        d.RetuneHardware(3000000000LL);
        // The argument 7 does not appear on the wire. The driver sends the branch from the
        // configuration again, which is why 0x09 with 2 is expected below.
        d.ApplyPortSelection(7);
        d.ApplyGainPreset(0, false);
        d.ApplyGainPreset(3, true);
        // The retune to 3 000 000 000 is clamped to 2 200 000 000. Preset 0 sends one command, and
        // preset 3 with the flag set sends manual mode and gain 0 instead of 166.
        const std::vector<TCmd> more = {{0x01, 2200000000u}, {0x09, 2}, {0x03, 0}, {0x03, 1}, {0x04, 0}};
        ASSERT_TRUE(Support::PumpUntil([&] { return fake.Commands().size() >= want.size() + more.size(); }, 5000ms));
        const auto got = fake.Commands();
        // Only the part after the start sequence is compared. The wait above guarantees that the
        // list is at least that long, so the iterator stays inside it.
        EXPECT_EQ(std::vector<TCmd>(got.begin() + std::ptrdiff_t(want.size()), got.end()), more);
        d.StopAndClose();
        // The tuner type outlives the connection; commands after stop are dropped.
        EXPECT_EQ(d.TunerType(), tuner);
        d.RetuneHardware(7000000);
        // There is no event to wait for when nothing should arrive. The pause gives a wrongly sent
        // command time to reach the server before the count is checked.
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(fake.Commands().size(), want.size() + more.size());
    }
}

TEST(RtlTcpDriver, EmptyEndpointConnectsToTheDefault)
{
    // Needs the fixed port 1234, because the driver falls back to that port when the endpoint is
    // empty.
    TFakeRtlTcp fake({.Mode = TFakeRtlTcp::TMode::SilentAfterGreeting, .Port = 1234});
    // Another program may hold the port, which says nothing about the driver, so the test is
    // skipped and does not fail.
    if (!fake.IsListening())
        GTEST_SKIP() << "port 1234 is taken on this machine";
    TRtlTcpHardwareDriver d;
    TSdrAdapterConfig cfg;
    cfg.NetworkEndpoint.clear();
    QString err;
    ASSERT_TRUE(d.OpenAndStart("RTLTCP://NET", 7000000, 1024000, 1, 0, 0, cfg, nullptr, err)) << err.toStdString();
    // One connection at the fake shows that the driver reached this server and did not merely
    // report success.
    EXPECT_EQ(fake.Connections(), 1);
}

TEST(RtlTcpDriver, OddChunksLoseAndShiftNothing)
{
    // 100 001 bytes in chunks of 1, 3, 777, ... bytes: the last odd byte has no partner.
    TFakeRtlTcp fake({.PatternBytes = 100001});
    TByteSink sink; // outlives the driver's read thread
    TRtlTcpHardwareDriver d;
    QString err;
    TSdrAdapterConfig cfg = CfgFor(fake.Port());
    ASSERT_TRUE(d.OpenAndStart("RTLTCP://NET", 7000000, 1024000, 1, 0, 0, cfg, sink.Proc(&d), err));
    // Waits for the 50 000 whole pairs, which are 100 000 bytes. Waiting for 100 001 would run
    // into the time-out, as the last byte never forms a pair.
    ASSERT_TRUE(Support::PumpUntil([&] { return sink.Size() >= 100000; }, 10000ms));
    // Leaves time for surplus data to show up, so that the exact size check below can catch it.
    std::this_thread::sleep_for(50ms);
    d.StopAndClose();
    ASSERT_EQ(sink.Bytes.size(), 100000u);
    // The server's byte at position k is k modulo 256. One lost, doubled or shifted byte would
    // make the comparison fail from that position on.
    for (std::size_t k = 0; k < sink.Bytes.size(); ++k)
        ASSERT_EQ(sink.Bytes[k], std::uint8_t(k & 0xFF)) << "at " << k;
    EXPECT_FALSE(sink.LockHeld.load());
}

TEST(RtlTcpDriver, SwapIqExchangesThePairs)
{
    TFakeRtlTcp fake({.PatternBytes = 4000});
    TByteSink sink; // outlives the driver's read thread
    TRtlTcpHardwareDriver d;
    QString err;
    TSdrAdapterConfig cfg = CfgFor(fake.Port());
    cfg.SwapIQ = true;
    ASSERT_TRUE(d.OpenAndStart("RTLTCP://NET", 7000000, 1024000, 1, 0, 0, cfg, sink.Proc(&d), err));
    ASSERT_TRUE(Support::PumpUntil([&] { return sink.Size() >= 4000; }, 10000ms));
    d.StopAndClose();
    // Bytes sent as 0, 1, 2, 3 must arrive as 1, 0, 3, 2: the two halves of a pair change places,
    // and the order of the pairs stays.
    for (std::size_t k = 0; k + 1 < 4000; k += 2) {
        ASSERT_EQ(sink.Bytes[k], std::uint8_t((k + 1) & 0xFF));
        ASSERT_EQ(sink.Bytes[k + 1], std::uint8_t(k & 0xFF));
    }
}

TEST(RtlTcpDriver, StallThenDisconnect)
{
    TManualClock clock;
    {
        TFakeRtlTcp fake({.Mode = TFakeRtlTcp::TMode::SilentAfterGreeting});
        TRtlTcpHardwareDriver d(clock.Fn());
        QString err, warn;
        ASSERT_TRUE(d.OpenAndStart("RTLTCP://NET", 7000000, 1024000, 1, 0, 0, CfgFor(fake.Port()), nullptr, err));
        // The server sent nothing after its greeting, so the clock runs from the start: 2500 ms of
        // silence is still healthy, and the next millisecond is a stall.
        clock.Ms += 2500;
        EXPECT_TRUE(d.GetStreamHealth(warn));
        EXPECT_TRUE(warn.isEmpty());
        clock.Ms += 1;
        EXPECT_FALSE(d.GetStreamHealth(warn));
        EXPECT_EQ(warn, "RTL_TCP NETWORK STREAM STALLED");
    }
    {
        // The server sends 2001 bytes and then closes. 2000 of them make 1000 pairs, and the odd
        // one is dropped.
        TFakeRtlTcp fake({.Mode = TFakeRtlTcp::TMode::CloseAfterData, .PatternBytes = 2001});
        TByteSink sink; // outlives the driver's read thread
        TRtlTcpHardwareDriver d(clock.Fn());
        QString err, warn;
        ASSERT_TRUE(d.OpenAndStart("RTLTCP://NET", 7000000, 1024000, 1, 0, 0, CfgFor(fake.Port()), sink.Proc(&d), err));
        // The manual clock stands still in this block, so a stall cannot be what turns the health
        // false; only the closed connection can.
        ASSERT_TRUE(Support::PumpUntil([&] { return !d.GetStreamHealth(warn); }, 5000ms));
        EXPECT_EQ(warn, "RTL_TCP DISCONNECTED");
        EXPECT_EQ(sink.Size(), 2000u);
    }
}

TEST(RtlTcpDriver, BadPeersGiveClearErrors)
{
    // One driver goes through the failures in turn, so each failed start must leave it fit for the
    // next attempt.
    TRtlTcpHardwareDriver d;
    QString err;
    TSdrAdapterConfig cfg;
    cfg.NetworkEndpoint = QStringLiteral("host:70000");
    EXPECT_FALSE(d.OpenAndStart("RTLTCP://NET", 7000000, 1024000, 1, 0, 0, cfg, nullptr, err));
    EXPECT_EQ(err, "Invalid rtl_tcp Host:Port in SDR Config.");

    const std::uint16_t refused = RefusedPort();
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(d.OpenAndStart("RTLTCP://NET", 7000000, 1024000, 1, 0, 0, CfgFor(refused), nullptr, err));
    // A refusal is reported by the kernel at once. The bound shows that the driver passes it on
    // without waiting much beyond its connect limit, with 500 ms to spare for a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(kNetConnectTimeoutMs + 500));
    EXPECT_EQ(err, QStringLiteral("rtl_tcp connect failed (127.0.0.1:%1): Connection refused").arg(refused));

    // A wrong magic, a connection closed before the greeting and complete silence lead to the same
    // error text, as in each case no usable greeting came.
    for (auto mode : {TFakeRtlTcp::TMode::WrongMagic, TFakeRtlTcp::TMode::CloseAtOnce, TFakeRtlTcp::TMode::NoGreeting}) {
        TFakeRtlTcp fake({.Mode = mode});
        t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(d.OpenAndStart("RTLTCP://NET", 7000000, 1024000, 1, 0, 0, CfgFor(fake.Port()), nullptr, err));
        EXPECT_EQ(err, QStringLiteral("No valid RTL0 handshake from 127.0.0.1:%1.").arg(fake.Port()));
        // Nothing after a bad greeting: no command reached the server.
        EXPECT_TRUE(fake.Commands().empty());
        // Only the silent server makes the driver use up its waiting time; the other two fail
        // early. 50 ms are taken off to allow for timer inaccuracy.
        if (mode == TFakeRtlTcp::TMode::NoGreeting) {
            EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(kNetGreetingWaitMs - 50));
        }
        QString warn;
        EXPECT_FALSE(d.GetStreamHealth(warn));
        EXPECT_EQ(warn, "RTL_TCP DISCONNECTED");
    }
}

TEST(RtlTcpDriver, StopIsPromptAndEndsTheSink)
{
    // The two modes stop the receive thread in different states: while samples are flowing, and
    // while it waits for data that does not come.
    for (auto mode : {TFakeRtlTcp::TMode::Normal, TFakeRtlTcp::TMode::SilentAfterGreeting}) {
        TFakeRtlTcp fake({.Mode = mode, .Stream = TFakeRtlTcp::TStream::Tone});
        TByteSink sink; // outlives the driver's read thread
        TRtlTcpHardwareDriver d;
        // Set only after StopAndClose has returned. A callback that runs while the stop is in
        // progress is allowed and is not counted as late.
        std::atomic<bool> stopped{false};
        std::atomic<int> late{0};
        QString err;
        // Wrapped by the lambda below, which counts late calls before it passes the samples on.
        TSdrIqPushProc inner = sink.Proc(&d);
        ASSERT_TRUE(d.OpenAndStart("RTLTCP://NET", 7000000, 1024000, 1, 0, 0, CfgFor(fake.Port()),
                                   [&](const float* AIq, int APairs) {
                                       if (stopped.load())
                                           ++late;
                                       inner(AIq, APairs);
                                   },
                                   err));
        // Ten callbacks prove that the stream is running. The silent server offers nothing to wait
        // for, so a fixed pause lets the thread get into its read.
        if (mode == TFakeRtlTcp::TMode::Normal)
            ASSERT_TRUE(Support::PumpUntil([&] { return sink.Calls.load() > 10; }, 5000ms));
        else
            std::this_thread::sleep_for(100ms);
        const auto t0 = std::chrono::steady_clock::now();
        d.StopAndClose();
        stopped.store(true);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, kStopWithinMs);
        // Gives a receive thread that was still alive the chance to call the sink before the late
        // count is read.
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(late.load(), 0);
        EXPECT_FALSE(sink.LockHeld.load());
        // The server sees the connection end.
        EXPECT_TRUE(Support::PumpUntil([&] { return !fake.ClientConnected(); }, 3000ms));
    }
}

// ---------------------------------------------------------------- SpyServer wire

using Support::TFakeSpyServer;
using TSet = TFakeSpyServer::TSetting;
using TBytes = std::vector<std::uint8_t>;

TEST(SpyServerWire, CommandBytes)
{
    // Little-endian words: command 0, body length 14, then a body of a four-byte protocol version
    // and the ten characters of the client name. A longer name would change the length byte as
    // well.
    const TBytes hello = {0x00, 0x00, 0x00, 0x00, 0x0E, 0x00, 0x00, 0x00, 0x78, 0x06, 0x00, 0x02,
                          'Q',  'u',  'i',  'l',  'l',  'h',  'a',  'v',  'e',  'n'};
    EXPECT_EQ(SpyServerHello(), hello);
    // Command 2 with a body of eight bytes: the setting number 101 (0x65) and its value, each with
    // the lowest byte first. 14 074 000 is 0x00D6C090, so it reads 90 C0 D6 00, the reverse of the
    // rtl_tcp order.
    EXPECT_EQ(SpyServerSetting(101, 14074000),
              (TBytes{0x02, 0, 0, 0, 0x08, 0, 0, 0, 0x65, 0, 0, 0, 0x90, 0xC0, 0xD6, 0x00}));
    EXPECT_EQ(SpyServerSetting(0, 0), (TBytes{0x02, 0, 0, 0, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // The centre is held between 9000 and 1 800 000 000, a different range from that of rtl_tcp.
    EXPECT_EQ(SpyServerCenterValue(1000), 9000u);
    EXPECT_EQ(SpyServerCenterValue(3000000000LL), 1800000000u);
    // The values are gain indexes. A preset outside 0 to 4 takes the value of preset 0, unlike
    // rtl_tcp, where it takes that of the lowest manual gain.
    const std::pair<int, std::uint32_t> gains[] = {{0, 14}, {1, 18}, {2, 13}, {3, 8}, {4, 3}, {5, 14}, {-1, 14}};
    for (auto [preset, value] : gains) {
        EXPECT_EQ(SpyServerGainValue(preset, false), value) << preset;
        EXPECT_EQ(SpyServerGainValue(preset, true), 0u) << preset;
    }
}

TEST(SpyServerWire, MessagesAndDecimation)
{
    // A message header has 20 bytes. The type is in the word at offset 4 and the body size in the
    // word at offset 16, lowest byte first.
    std::uint8_t h[20] = {};
    h[4] = 101;
    // The parser must mask the upper half of the word. Otherwise the type would read as 0x00070065
    // = 458 853 instead of 101.
    h[6] = 0x07; // flags in the upper half
    h[16] = 0x00;
    h[17] = 0x10; // 4096
    std::uint32_t type = 0, size = 0;
    EXPECT_TRUE(ParseSpyServerHeader(h, 20, type, size));
    EXPECT_EQ(type, 101u);
    EXPECT_EQ(size, 4096u);
    // One byte less than a full header is refused.
    EXPECT_FALSE(ParseSpyServerHeader(h, 19, type, size));

    // The device's highest rate is the word at offset 8 and its lowest decimation stage the word
    // at offset 16. 80 96 98 00 reads as 0x00989680.
    std::uint8_t info[28] = {};
    info[8] = 0x80;
    info[9] = 0x96;
    info[10] = 0x98; // 10 000 000
    info[16] = 2;
    std::uint32_t rate = 0, stage = 0;
    EXPECT_TRUE(ParseSpyServerDeviceInfo(info, 28, rate, stage));
    EXPECT_EQ(rate, 10000000u);
    EXPECT_EQ(stage, 2u);
    // Twenty bytes would contain both words read here, yet the body is refused: the parser asks
    // for more than the fields it uses.
    EXPECT_FALSE(ParseSpyServerDeviceInfo(info, 20, rate, stage));

    struct TRow
    {
        std::uint32_t Rate, Lowest;
        double Requested;
        std::uint32_t Stage;
    };
    // A stage halves the rate, and the highest stage that still gives the requested rate is taken.
    // 10 000 000 / 2^5 = 312 500 covers 192 000, while 2^6 would leave 156 250. A lowest stage of
    // 4 lifts 3 to 4, and 10 is the ceiling even when the device names 12.
    for (const TRow& r : {TRow{10000000, 0, 1250000, 3}, TRow{10000000, 0, 192000, 5}, TRow{10000000, 0, 312500, 5},
                          TRow{768000, 0, 312500, 1}, TRow{10000000, 4, 1250000, 4}, TRow{10000000, 0, 20000000, 0},
                          TRow{2000000000, 0, 1, 10}, TRow{10000000, 12, 192000, 10}})
        EXPECT_EQ(SpyServerDecimationStage(r.Rate, r.Lowest, r.Requested), r.Stage) << r.Rate << " " << r.Requested;

    struct TEp
    {
        const char* Text;
        bool Ok;
        const char* Host;
        std::uint16_t Port;
    };
    for (const TEp& e : {TEp{"127.0.0.1:1234", true, "127.0.0.1", 5555}, TEp{" 127.0.0.1:1234 ", true, "127.0.0.1", 5555},
                         TEp{"127.0.0.1:1235", true, "127.0.0.1", 1235}, TEp{"", true, "127.0.0.1", 5555},
                         TEp{"10.0.0.7:1234", true, "10.0.0.7", 1234}, TEp{"host:70000", false, "", 0}}) {
        QString host;
        std::uint16_t port = 0;
        ASSERT_EQ(ParseSpyServerEndpoint(QString::fromLatin1(e.Text), host, port), e.Ok) << e.Text;
        // On a refused endpoint only the return value is checked, not what is left in host and
        // port.
        if (e.Ok) {
            EXPECT_EQ(host, QLatin1String(e.Host)) << e.Text;
            EXPECT_EQ(port, e.Port) << e.Text;
        }
    }
}

// ---------------------------------------------------------------- SpyServer driver

namespace {

// Counts calls and pairs without keeping samples. Its fields are atomic because the receive thread
// writes them while the test thread polls.
struct TPairSink
{
    std::atomic<long> Pairs{0};
    std::atomic<int> Calls{0};
    std::atomic<bool> LockHeld{false};
    std::atomic<float> LastI{0};

    TSdrIqPushProc Proc(TSdrNetTcpDriverBase* ADriver)
    {
        return [this, ADriver](const float* AIq, int APairs) {
            if (ADriver->IsLockHeldByCallingThread())
                LockHeld.store(true);
            Pairs += APairs;
            LastI.store(AIq[0]);
            ++Calls;
        };
    }
};

// Works on a single copy of the list, since both iterators must come from the same vector. If
// fewer settings have arrived than AFrom, the result is empty.
std::vector<TSet> SettingsAfter(const TFakeSpyServer& AFake, std::size_t AFrom)
{
    const auto all = AFake.Settings();
    return AFrom < all.size() ? std::vector<TSet>(all.begin() + std::ptrdiff_t(AFrom), all.end()) : std::vector<TSet>{};
}

} // namespace

TEST(SpyServerDriver, ListingAndRates)
{
    TSpyServerHardwareDriver d;
    TSdrAdapterConfig cfg;
    // The untouched configuration leads to port 5555 here, and to 1234 in the rtl_tcp driver,
    // because each driver reads the shared endpoint by its own rule.
    EXPECT_EQ(d.EnumerateDevices(cfg)[0].DisplayLabel, "Network: Airspy SpyServer (127.0.0.1:5555)");
    cfg.NetworkEndpoint = QStringLiteral("127.0.0.1:1235");
    const auto list = d.EnumerateDevices(cfg);
    EXPECT_EQ(list[0].DisplayLabel, "Network: Airspy SpyServer (127.0.0.1:1235)");
    EXPECT_EQ(list[0].DeviceId, "SPYSERVER://NET");
    EXPECT_EQ(list[0].SerialText, "127.0.0.1:1235");
    // The rate leaves a margin above the span: 600 000 passes over 625 000, though that is wider,
    // and takes 1 250 000. 250 000 fits in 312 500. The decimation stays 1, as the server does the
    // reduction.
    for (auto [span, rate] : {std::pair{600000.0, 1250000.0}, {300000.0, 625000.0}, {250000.0, 312500.0}}) {
        double r = 0;
        std::int32_t decim = 0;
        EXPECT_TRUE(d.ChooseSampleRateForSpan("SPYSERVER://NET", span, 0, r, decim));
        EXPECT_EQ(r, rate);
        EXPECT_EQ(decim, 1);
    }
}

TEST(SpyServerDriver, StartOrderStreamFormatsAndStop)
{
    // Makes the server mix in 24-bit messages, which the driver cannot use and has to step over.
    TFakeSpyServer fake({.Send24Bit = true});
    // The sink outlives the driver, whose read thread calls it until it stops.
    TPairSink sink;
    TSpyServerHardwareDriver d;
    QString err;
    ASSERT_TRUE(d.OpenAndStart("SPYSERVER://NET", 7100000, 1250000, 1, 3, 0, CfgFor(fake.Port()), sink.Proc(&d), err))
        << err.toStdString();
    // The start's settings, then the stage from the device information.
    const std::vector<TSet> start = {{1, 1}, {100, 2}, {102, 2}, {101, 7100000}, {2, 8}, {0, 1}, {102, 3}};
    ASSERT_TRUE(Support::PumpUntil([&] { return fake.Settings().size() >= start.size(); }, 5000ms));
    EXPECT_EQ(fake.Settings(), start);
    // The greeting has to be the first thing on the connection, before the settings.
    EXPECT_EQ(fake.RawCommands().front(), SpyServerHello());
    EXPECT_EQ(d.MaxDeviceRateHz(), 10000000u);

    ASSERT_TRUE(Support::PumpUntil([&] { return sink.Calls.load() > 5; }, 5000ms));
    QString warn;
    EXPECT_TRUE(d.GetStreamHealth(warn));
    // 8-bit while streaming: the setting goes out at once and type 100 follows.
    d.ApplyPortSelection(1);
    d.RetuneHardware(1);
    d.ApplyGainPreset(1, true);
    // Three settings are expected: the 8-bit format, the centre of 1 raised to the lower limit
    // 9000, and gain 0 because the flag overrides the preset.
    ASSERT_TRUE(Support::PumpUntil([&] { return fake.Settings().size() >= start.size() + 3; }, 5000ms));
    EXPECT_EQ(SettingsAfter(fake, start.size()), (std::vector<TSet>{{100, 1}, {101, 9000}, {2, 0}}));
    // Taken after the format change was sent. The wait below asks for more callbacks than this as
    // well as a type 100 message, so it proves that samples still reach the sink.
    const int before = sink.Calls.load();
    ASSERT_TRUE(Support::PumpUntil(
        [&] {
            const auto t = fake.SentTypes();
            return !t.empty() && t.back() == 100 && sink.Calls.load() > before + 3;
        },
        5000ms));
    // The 24-bit messages were skipped without ending the link.
    const auto types = fake.SentTypes();
    // Makes sure that the server did send messages of type 102; without them the healthy link
    // below would prove nothing about skipping.
    EXPECT_NE(std::find(types.begin(), types.end(), 102u), types.end());
    EXPECT_TRUE(d.GetStreamHealth(warn)) << warn.toStdString();
    EXPECT_FALSE(sink.LockHeld.load());

    // Marks the end of the settings so far, so that the one sent by the stop can be looked at
    // alone.
    const std::size_t n = fake.Settings().size();
    const auto t0 = std::chrono::steady_clock::now();
    d.StopAndClose();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, kStopWithinMs);
    // Read right after the stop. The count must be the same once the server has seen the
    // connection end, so no callback came in between.
    const int calls = sink.Calls.load();
    ASSERT_TRUE(Support::PumpUntil([&] { return !fake.ClientConnected(); }, 3000ms));
    // Stopping sends one last setting, 0 with value 0, which turns streaming off before the
    // connection closes.
    EXPECT_EQ(SettingsAfter(fake, n), (std::vector<TSet>{{0, 0}}));
    EXPECT_EQ(sink.Calls.load(), calls);
    EXPECT_FALSE(d.GetStreamHealth(warn));
    EXPECT_EQ(warn, "SPYSERVER DISCONNECTED");
}

TEST(SpyServerDriver, DeviceInformationEdgeCases)
{
    struct TRow
    {
        std::uint32_t Rate, Lowest, Body;
        double Requested;
        std::vector<TSet> Tail; // after 0 ← 1
    };
    // For 768 000 one halving gives 384 000, which covers 312 500, and a second would give 192
    // 000. In the next row a request of 100 000 would allow stage 6 (156 250), but raised to 192
    // 000 it ends at stage 5.
    const TRow rows[] = {
        {768000, 0, 28, 312500, {{102, 1}}},
        {10000000, 0, 28, 100000, {{102, 5}}}, // the request is at least 192 000
        {40000, 0, 28, 312500, {}},            // a rate below 48 kHz is ignored
        {10000000, 0, 20, 312500, {}},         // too short a body is dropped
    };
    for (const TRow& r : rows) {
        TFakeSpyServer fake({.DeviceRateHz = r.Rate, .LowestStage = r.Lowest, .InfoBodyBytes = r.Body});
        TPairSink sink; // outlives the driver's read thread
        TSpyServerHardwareDriver d;
        QString err;
        ASSERT_TRUE(d.OpenAndStart("SPYSERVER://NET", 7100000, r.Requested, 1, 0, 0, CfgFor(fake.Port()),
                                   sink.Proc(&d), err));
        if (!r.Tail.empty()) {
            // Six is the number of settings in the start itself; a stage taken from the device
            // information would be the seventh.
            ASSERT_TRUE(Support::PumpUntil([&] { return fake.Settings().size() >= 6 + r.Tail.size(); }, 5000ms));
        } else {
            // The message arrives and streaming starts; no stage follows it.
            ASSERT_TRUE(Support::PumpUntil([&] { return sink.Calls.load() > 0; }, 5000ms));
        }
        EXPECT_EQ(SettingsAfter(fake, 6), r.Tail) << r.Rate << " " << r.Body;
        QString warn;
        // Device information that is ignored or dropped must not end the link.
        EXPECT_TRUE(d.GetStreamHealth(warn)) << warn.toStdString();
    }
}

TEST(SpyServerDriver, BadPeersEndTheLinkCleanly)
{
    // Used again for each bad peer, so a driver must be able to start anew after a failed start
    // and after a lost link.
    TSpyServerHardwareDriver d;
    QString err;
    TSdrAdapterConfig cfg;
    cfg.NetworkEndpoint = QStringLiteral("host:70000");
    EXPECT_FALSE(d.OpenAndStart("SPYSERVER://NET", 7100000, 312500, 1, 0, 0, cfg, nullptr, err));
    EXPECT_EQ(err, "Invalid SpyServer Host:Port in SDR Config.");
    const std::uint16_t refused = RefusedPort();
    EXPECT_FALSE(d.OpenAndStart("SPYSERVER://NET", 7100000, 312500, 1, 0, 0, CfgFor(refused), nullptr, err));
    EXPECT_EQ(err, QStringLiteral("SpyServer connect failed (127.0.0.1:%1): Connection refused").arg(refused));

    // An announced body that is far too large, a connection broken off in the middle and one
    // closed at once are meant to end in the same disconnected state.
    for (auto mode : {TFakeSpyServer::TMode::HugeBody, TFakeSpyServer::TMode::BreakOff, TFakeSpyServer::TMode::CloseAtOnce}) {
        TFakeSpyServer fake({.Mode = mode});
        TPairSink sink;
        // The start succeeds even with these peers. It does not wait for an answer from the
        // server, so the trouble shows only later in the stream health.
        ASSERT_TRUE(d.OpenAndStart("SPYSERVER://NET", 7100000, 312500, 1, 0, 0, CfgFor(fake.Port()), sink.Proc(&d), err));
        QString warn;
        ASSERT_TRUE(Support::PumpUntil([&] { return !d.GetStreamHealth(warn); }, 5000ms)) << int(mode);
        EXPECT_EQ(warn, "SPYSERVER DISCONNECTED");
        // The 16 777 217-byte body was never allocated.
        EXPECT_LT(d.BodyCapacity(), std::size_t(1) << 20);
        EXPECT_EQ(sink.Calls.load(), 0);
        // The driver lives longer than this round's sink and server, so it has to be stopped
        // before they are destroyed.
        d.StopAndClose();
    }
}

TEST(SpyServerDriver, BodyBufferGrowsForALargeMessageAndStallsAreSeen)
{
    TManualClock clock;
    {
        TFakeSpyServer fake({.BigMessagePairs = 300000});
        TPairSink sink; // outlives the driver's read thread
        TSpyServerHardwareDriver d(clock.Fn());
        QString err;
        ASSERT_TRUE(d.OpenAndStart("SPYSERVER://NET", 7100000, 312500, 1, 0, 0, CfgFor(fake.Port()), sink.Proc(&d), err));
        ASSERT_TRUE(Support::PumpUntil([&] { return sink.Pairs.load() >= 300000; }, 5000ms));
        // The capacity must hold that whole body, and it may be at most twice as large, so the
        // buffer does not grow without measure.
        EXPECT_GE(d.BodyCapacity(), 1200000u);
        EXPECT_LE(d.BodyCapacity(), 2400000u);
    }
    {
        TFakeSpyServer fake({.Mode = TFakeSpyServer::TMode::SilentAfterHello});
        TSpyServerHardwareDriver d(clock.Fn());
        QString err, warn;
        ASSERT_TRUE(d.OpenAndStart("SPYSERVER://NET", 7100000, 312500, 1, 0, 0, CfgFor(fake.Port()), nullptr, err));
        // Same limit as for rtl_tcp: 2500 ms without data is accepted and 2501 ms is a stall. No
        // server data arrives in between that could restart the count.
        clock.Ms += 2500;
        EXPECT_TRUE(d.GetStreamHealth(warn));
        clock.Ms += 1;
        EXPECT_FALSE(d.GetStreamHealth(warn));
        EXPECT_EQ(warn, "SPYSERVER STREAM STALLED");
        const auto t0 = std::chrono::steady_clock::now();
        d.StopAndClose();
        EXPECT_LT(std::chrono::steady_clock::now() - t0, kStopWithinMs);
    }
}

// ---------------------------------------------------------------- Hermes-Lite 2 wire

using Support::TFakeHermesLite2;

TEST(HermesLite2Wire, DiscoveryStartStopAndBoards)
{
    const auto d = Hl2DiscoveryRequest();
    // The size is part of the format: three leading bytes, then sixty zero bytes.
    EXPECT_EQ(d.size(), 63u);
    EXPECT_EQ((TBytes{d[0], d[1], d[2]}), (TBytes{0xEF, 0xFE, 0x02}));
    EXPECT_TRUE(std::all_of(d.begin() + 3, d.end(), [](std::uint8_t b) { return b == 0; }));
    const auto start = Hl2StartStopPacket(true), stop = Hl2StartStopPacket(false);
    EXPECT_EQ((TBytes{start[0], start[1], start[2], start[3]}), (TBytes{0xEF, 0xFE, 0x04, 0x01}));
    EXPECT_EQ((TBytes{stop[0], stop[1], stop[2], stop[3]}), (TBytes{0xEF, 0xFE, 0x04, 0x00}));
    EXPECT_TRUE(std::all_of(start.begin() + 4, start.end(), [](std::uint8_t b) { return b == 0; }));

    // After the three leading bytes come six bytes of hardware address, the firmware number 72 at
    // index 9 and the board number 6 at index 10. Ten bytes would cut off the board number and are
    // refused.
    const std::uint8_t reply[11] = {0xEF, 0xFE, 0x03, 1, 2, 3, 4, 5, 6, 72, 6};
    THl2DiscoveryReply r;
    EXPECT_TRUE(ParseHl2DiscoveryReply(reply, 11, r));
    EXPECT_EQ(r.Firmware, 72);
    EXPECT_EQ(r.BoardId, 6);
    EXPECT_EQ(r.Mac[5], 6);
    EXPECT_FALSE(ParseHl2DiscoveryReply(reply, 10, r));
    std::uint8_t other[11];
    std::copy(reply, reply + 11, other);
    // With the right length and sync bytes but another kind of packet in the third byte, it must
    // not be taken for a discovery answer.
    other[2] = 4;
    EXPECT_FALSE(ParseHl2DiscoveryReply(other, 11, r));
    // A number without a name of its own, such as 255, gets the general name, so an unfamiliar
    // board can still be listed.
    const std::pair<int, const char*> names[] = {{0, "OpenHPSDR Metis"}, {1, "OpenHPSDR Hermes"}, {2, "OpenHPSDR SDR"},
                                                 {4, "OpenHPSDR Angelia"}, {5, "OpenHPSDR Orion"}, {6, "Hermes-Lite 2"},
                                                 {255, "OpenHPSDR SDR"}};
    for (auto [id, name] : names)
        EXPECT_EQ(Hl2BoardName(std::uint8_t(id)), QLatin1String(name));

    // The rate need not match exactly: 300 000 already selects code 3, 150 000 code 2 and 80 000
    // code 1. One hertz less, 79 999, falls to code 0.
    for (auto [rate, code] : {std::pair{384000.0, 3}, {300000.0, 3}, {192000.0, 2}, {150000.0, 2}, {96000.0, 1},
                              {80000.0, 1}, {79999.0, 0}, {48000.0, 0}})
        EXPECT_EQ(Hl2SpeedBits(rate), code) << rate;
    // A preset outside 0 to 4 takes code 30, the same as preset 0, and the flag forces code 0
    // whatever the preset.
    for (auto [preset, code] : {std::pair{0, 30}, {1, 44}, {2, 30}, {3, 20}, {4, 6}, {7, 30}}) {
        EXPECT_EQ(Hl2LnaGainCode(preset, false), code) << preset;
        EXPECT_EQ(Hl2LnaGainCode(preset, true), 0);
    }
}

TEST(HermesLite2Wire, ControlRotation)
{
    // Values chosen so that each byte can be told apart: 0x00D6C090 is 14 074 000, and the gain
    // code has more than six bits set.
    THl2Registers regs{.RxFreqHz = 0x00D6C090, .SpeedBits = 2, .LnaGainCode = 0x7F};
    int phase = 0;
    std::array<std::uint8_t, kHl2PacketBytes> p{};
    // A packet has an 8-byte header and two frames of 512 bytes, so the frames begin at 8 and 520.
    // The first eight bytes of a frame are three sync bytes and five control bytes.
    const auto frame = [&](std::size_t AFrame) {
        const std::uint8_t* f = p.data() + 8 + 512 * AFrame;
        return TBytes(f, f + 8);
    };
    BuildHl2ControlPacket(0, phase, regs, p);
    EXPECT_EQ(TBytes(p.begin(), p.begin() + 8), (TBytes{0xEF, 0xFE, 0x01, 0x02, 0, 0, 0, 0}));
    EXPECT_EQ(frame(0), (TBytes{0x7F, 0x7F, 0x7F, 0x00, 0x02, 0, 0, 0}));
    EXPECT_EQ(frame(1), (TBytes{0x7F, 0x7F, 0x7F, 0x02, 0x00, 0xD6, 0xC0, 0x90}));
    // Each packet carries two of the four control groups (0x00, 0x02, 0x04, 0x14), so the phase
    // moves by two and returns to 0 after the second packet. The caller has to keep it between
    // calls, or later groups would never be sent.
    EXPECT_EQ(phase, 2);
    BuildHl2ControlPacket(1, phase, regs, p);
    EXPECT_EQ(TBytes(p.begin() + 4, p.begin() + 8), (TBytes{0, 0, 0, 1}));
    EXPECT_EQ(frame(0), (TBytes{0x7F, 0x7F, 0x7F, 0x04, 0x00, 0xD6, 0xC0, 0x90}));
    // The gain code keeps its six bits and sets 0x40.
    EXPECT_EQ(frame(1), (TBytes{0x7F, 0x7F, 0x7F, 0x14, 0, 0, 0, 0x7F}));
    EXPECT_EQ(phase, 0);
    // No transmit audio or IQ: everything after the control bytes is zero.
    EXPECT_TRUE(std::all_of(p.begin() + 16, p.begin() + 520, [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(p.begin() + 528, p.end(), [](std::uint8_t b) { return b == 0; }));
    // The sequence number fills 32 bits, highest byte first, and -1 comes out as FF FF FF FF, the
    // last value before it wraps to 0.
    BuildHl2ControlPacket(-1, phase, regs, p);
    EXPECT_EQ(TBytes(p.begin() + 4, p.begin() + 8), (TBytes{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(HermesLite2Wire, IqPackets)
{
    std::array<std::uint8_t, kHl2PacketBytes> p{};
    p[0] = 0xEF;
    p[1] = 0xFE;
    p[2] = 0x01;
    p[3] = 0x06;
    struct TRow
    {
        std::uint8_t B[3];
        float Value;
    };
    // Samples are signed 24-bit numbers with the highest byte first, divided by 2^23 = 8 388 608.
    // 0x400000 is 4 194 304 and gives 0.5. 0x800000 gives exactly -1, while the largest positive
    // value stays just below 1.
    const TRow rows[] = {{{0x80, 0x00, 0x00}, -1.0f},
                         {{0x7F, 0xFF, 0xFF}, float(1.0 - 1.0 / 8388608.0)},
                         {{0x00, 0x00, 0x01}, float(1.0 / 8388608.0)},
                         {{0xFF, 0xFF, 0xFF}, float(-1.0 / 8388608.0)},
                         {{0x40, 0x00, 0x00}, 0.5f}};
    std::uint8_t* f = p.data() + 8;
    f[0] = f[1] = f[2] = 0x7F;
    // A sample takes eight bytes: three for I, three for Q and two for the microphone. After the
    // eight control bytes, 504 bytes remain in a frame, which makes 63 samples.
    for (std::size_t k = 0; k < std::size(rows); ++k) {
        std::copy(rows[k].B, rows[k].B + 3, f + 8 + 8 * k);         // I
        std::copy(rows[k].B, rows[k].B + 3, f + 8 + 8 * (62 - k) + 3); // Q of a later sample
        f[8 + 8 * k + 6] = 0x12; // microphone bytes are skipped
    }
    // Room for the most a packet can hold: two frames of 63 pairs with two floats each.
    std::array<float, 252> out{};
    // Second frame without 7F 7F 7F: one frame's 63 pairs.
    ASSERT_EQ(ParseHl2IqPacket(p.data(), p.size(), false, out.data()), 63);
    for (std::size_t k = 0; k < std::size(rows); ++k) {
        EXPECT_EQ(out[2 * k], rows[k].Value) << k;
        EXPECT_EQ(out[2 * (62 - k) + 1], rows[k].Value) << k;
    }
    EXPECT_EQ(ParseHl2IqPacket(p.data(), p.size(), true, out.data()), 63);
    EXPECT_EQ(out[1], -1.0f);
    // The copy brings valid sync bytes to the second frame, so both frames count. Its first pair
    // follows the 63 of the first frame and starts at float 126.
    std::copy(f, f + 512, p.data() + 520);
    EXPECT_EQ(ParseHl2IqPacket(p.data(), p.size(), false, out.data()), 126);
    EXPECT_EQ(out[126], -1.0f);
    EXPECT_EQ(ParseHl2IqPacket(p.data(), p.size() - 1, false, out.data()), 0);
    // A packet whose fourth byte is not 6 carries no receiver samples, so it gives no pairs even
    // though its frames are valid.
    p[3] = 0x02;
    EXPECT_EQ(ParseHl2IqPacket(p.data(), p.size(), false, out.data()), 0);
}

// ---------------------------------------------------------------- Hermes-Lite 2 driver

namespace {

TSdrAdapterConfig DiscoveryCfg(std::uint16_t APort)
{
    TSdrAdapterConfig c = CfgFor(APort);
    c.EnableHermesDiscovery = true;
    return c;
}

// Records the shape and the peak of what arrives. A callback has 126 pairs for a complete packet
// and 63 when only one frame was usable.
struct TFloatSink
{
    std::atomic<long> Pairs{0};
    std::atomic<int> Calls{0};
    std::atomic<int> Odd{0}; // calls with other than 63 or 126 pairs
    std::atomic<int> Half{0};
    std::atomic<float> MaxAbs{0};
    std::atomic<bool> LockHeld{false};

    TSdrIqPushProc Proc(THermesLite2HardwareDriver* ADriver)
    {
        return [this, ADriver](const float* AIq, int APairs) {
            if (ADriver->IsLockHeldByCallingThread())
                LockHeld.store(true);
            if (APairs != 63 && APairs != 126)
                ++Odd;
            if (APairs == 63)
                ++Half;
            // A load followed by a store is enough, as long as only the one receive thread runs
            // this callback.
            float m = MaxAbs.load();
            for (int i = 0; i < 2 * APairs; ++i)
                m = std::max(m, std::fabs(AIq[i]));
            MaxAbs.store(m);
            Pairs += APairs;
            ++Calls;
        };
    }
};

} // namespace

TEST(HermesLite2Driver, DiscoveryByUnicastOnly)
{
    {
        TFakeHermesLite2 fake({});
        THermesLite2HardwareDriver d(QString{});
        TSdrAdapterConfig cfg = CfgFor(fake.Port());
        // Without the discovery option the scan must stay off the network: the list is empty and,
        // after the pause, the fake has counted no request.
        EXPECT_TRUE(d.EnumerateDevices(cfg).empty());
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(fake.DiscoveryRequests(), 0);

        const auto list = d.EnumerateDevices(DiscoveryCfg(fake.Port()));
        ASSERT_EQ(list.size(), 1u);
        const QString key = QStringLiteral("127.0.0.1:%1").arg(fake.Port());
        // The address is built into the device id, which is how a later OpenAndStart can find the
        // board without a configured endpoint.
        EXPECT_EQ(list[0].DeviceId, "HL2:" + key);
        EXPECT_EQ(list[0].DisplayLabel, QStringLiteral("Hermes-Lite 2 (%1 / FW 73)").arg(key));
        EXPECT_EQ(list[0].SerialText, key);
        EXPECT_EQ(list[0].SubTag, "00:1C:C0:DE:01:2A");
        EXPECT_EQ(list[0].Backend, sbkHermesLite2);
        EXPECT_EQ(list[0].HwIndex, 0);
    }
    {
        // The board answers each request twice, and both answers must end in a single entry.
        TFakeHermesLite2 fake({.BoardId = 2, .AnswerTwice = true});
        THermesLite2HardwareDriver d(QString{});
        const auto t0 = std::chrono::steady_clock::now();
        const auto list = d.EnumerateDevices(DiscoveryCfg(fake.Port()));
        // The scan listens until its time is up and does not return at the first answer, since
        // other boards could still reply.
        EXPECT_GE(std::chrono::steady_clock::now() - t0, 170ms);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_TRUE(list[0].DisplayLabel.startsWith("OpenHPSDR SDR (127.0.0.1:")) << list[0].DisplayLabel.toStdString();
    }
}

TEST(HermesLite2Driver, StreamsFromTheDeviceIdAndFollowsRetunes)
{
    // The server damages second frames, and a stranger sends full-scale packets to the same
    // socket. Both must be filtered out without ending the stream.
    TFakeHermesLite2 fake({.BreakSecondFrame = true, .ForeignSender = true});
    TFloatSink sink; // outlives the driver's read thread
    THermesLite2HardwareDriver d(QString{});
    QString warn, err;
    // Before a start this driver reports healthy and gives no warning, unlike the two TCP drivers,
    // which report a disconnect.
    EXPECT_TRUE(d.GetStreamHealth(warn));
    EXPECT_TRUE(warn.isEmpty());
    // The lower-case device id wins over the adapter endpoint.
    TSdrAdapterConfig cfg;
    ASSERT_TRUE(d.OpenAndStart(QStringLiteral("hl2:127.0.0.1:%1").arg(fake.Port()), 7074000, 384000, 1, 1, 0, cfg,
                               sink.Proc(&d), err))
        << err.toStdString();
    // Four control packets cover the rotation twice, so both kinds of packet are there to be
    // looked at.
    ASSERT_TRUE(Support::PumpUntil([&] { return sink.Calls.load() > 50 && fake.Controls().size() >= 4; }, 5000ms));
    EXPECT_EQ(fake.Starts(), 1);
    const auto controls = fake.Controls();
    EXPECT_EQ(controls[0].Sequence, 0u);
    EXPECT_EQ(controls[1].Sequence, 1u);
    using G = std::array<std::uint8_t, 5>;
    EXPECT_EQ(controls[0].Groups[0], (G{0x00, 3, 0, 0, 0}));
    // 7 074 000 is 0x006BF0D0 and appears in groups 0x02 and 0x04. The speed code 3 above stands
    // for 384 000, and gain preset 1 is sent below as 44 with bit 0x40 added.
    EXPECT_EQ(controls[0].Groups[1], (G{0x02, 0x00, 0x6B, 0xF0, 0xD0}));
    EXPECT_EQ(controls[1].Groups[0], (G{0x04, 0x00, 0x6B, 0xF0, 0xD0}));
    EXPECT_EQ(controls[1].Groups[1], (G{0x14, 0, 0, 0, 44 | 0x40}));
    // The sequence numbers must rise by one without a gap over the whole snapshot.
    for (std::size_t i = 1; i < controls.size(); ++i)
        EXPECT_EQ(controls[i].Sequence, controls[i - 1].Sequence + 1);
    EXPECT_EQ(sink.Odd.load(), 0);
    EXPECT_GT(sink.Half.load(), 0); // the packets whose second frame was broken
    EXPECT_LT(sink.MaxAbs.load(), 0.6f); // nothing of the stranger's full-scale packets
    EXPECT_FALSE(sink.LockHeld.load());
    EXPECT_TRUE(d.GetStreamHealth(warn));

    // A retune beyond the board's range: clamped, and on the air within two packets.
    const std::uint32_t seen = fake.Controls().back().Sequence;
    d.RetuneHardware(50000000);
    // The register already holds the clamped value when RetuneHardware returns; the packets pick
    // it up afterwards, which is why the next step waits.
    EXPECT_EQ(d.Registers().RxFreqHz, 38400000u);
    ASSERT_TRUE(Support::PumpUntil([&] { return fake.RxFreqHz() == 38400000u; }, 3000ms));
    for (const auto& c : fake.Controls()) {
        if (c.Sequence < seen + 3)
            continue;
        for (const auto& g : c.Groups) {
            if (g[0] == 0x04) {
                EXPECT_EQ(g, (G{0x04, 0x02, 0x4A, 0x00, 0x00})) << c.Sequence;
            }
        }
    }
    // For this board the port selection sets the speed code, so selection 2 replaces the 3 from
    // the start by 1.
    d.ApplyPortSelection(2);
    EXPECT_EQ(d.Registers().SpeedBits, 1);
    d.ApplyGainPreset(3, true);
    EXPECT_EQ(d.Registers().LnaGainCode, 0);

    const auto t0 = std::chrono::steady_clock::now();
    d.StopAndClose();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, kStopWithinMs);
    const int calls = sink.Calls.load();
    // The stop packet goes over UDP, so its arrival has to be awaited at the fake.
    ASSERT_TRUE(Support::PumpUntil([&] { return fake.Stops() == 1; }, 3000ms));
    EXPECT_FALSE(fake.Streaming());
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(sink.Calls.load(), calls);
    // A deliberate stop counts as healthy, so an idle driver shows no lost-stream warning.
    EXPECT_TRUE(d.GetStreamHealth(warn));
}

TEST(HermesLite2Driver, EndpointsAndStreamLoss)
{
    TManualClock clock;
    THermesLite2HardwareDriver d(QString{}, clock.Fn());
    QString err, warn;
    TSdrAdapterConfig cfg;
    // The endpoint in the device id is checked before anything is opened, and the error repeats it
    // without the HL2 prefix.
    EXPECT_FALSE(d.OpenAndStart("HL2:radio.lan:70000", 7074000, 384000, 1, 0, 0, cfg, nullptr, err));
    EXPECT_EQ(err, "Invalid Hermes-Lite 2 endpoint: radio.lan:70000");
    // Without an HL2 device id the adapter endpoint names the board; nobody answers here.
    cfg.NetworkEndpoint = QStringLiteral("127.0.0.1:%1").arg(RefusedPort());
    // UDP has no connection to refuse, so the start succeeds although nobody answers. The absence
    // is noticed only through the stream health.
    ASSERT_TRUE(d.OpenAndStart("", 7074000, 96000, 1, 0, 0, cfg, nullptr, err)) << err.toStdString();
    EXPECT_EQ(d.Registers().SpeedBits, 1);
    // The limit here is 2000 ms, shorter than the 2500 ms of the TCP drivers, and again the exact
    // limit still counts as healthy.
    clock.Ms += 2000;
    EXPECT_TRUE(d.GetStreamHealth(warn));
    clock.Ms += 1;
    EXPECT_FALSE(d.GetStreamHealth(warn));
    EXPECT_EQ(warn, "HERMES-LITE 2 UDP STREAM LOST");
    d.StopAndClose();
    EXPECT_TRUE(d.GetStreamHealth(warn));
}

// ---------------------------------------------------------------- through the engine

namespace {

// Starts the engine on the entry labelled ALabel and checks that the fake's tone
// shows at its frequency within one display bin.
void ExpectEngineShowsTone(Service::SDRPlay::TSdrExtDrivers ADrivers, const QString& AConfigJson, const QString& ALabel,
                           double AToneOffsetHz)
{
    // Declared before the engine, whose callback holds a reference to it, so it is destroyed after
    // the engine.
    std::vector<Model::Sdr::TSdrSpectrumFrame> frames;
    Service::SDRPlay::TSdrPlayPanadapterService engine(std::move(ADrivers));
    engine.SetOnFrame([&](const Model::Sdr::TSdrSpectrumFrame& F) { frames.push_back(F); });
    // Must come before the scan, because the entries take their endpoint, and with it the label
    // looked for below, from this configuration.
    engine.ImportAdapterConfigsJson(AConfigJson);
    QString status;
    const auto devices = engine.ScanDevices(status);
    int index = -1;
    for (std::size_t i = 0; i < devices.size(); ++i)
        if (devices[i].DisplayName == ALabel)
            index = int(i);
    ASSERT_GE(index, 0) << ALabel.toStdString();
    engine.SetSpanPreset(Model::Sdr::ssp200k);
    ASSERT_TRUE(engine.Start(index, status)) << status.toStdString();
    const auto plan = engine.CurrentPlan();
    // The tone is placed relative to the centre that the engine planned, so the check holds for
    // whatever centre it starts on.
    const double toneHz = plan.FftCenterDisplayHz + AToneOffsetHz;
    ASSERT_TRUE(Support::PumpUntil(
        [&] {
            // Counted afresh on each poll. Frames without bins do not count, and twelve usable
            // ones give the display time to settle.
            int running = 0;
            for (const auto& f : frames)
                running += f.IsRunning && f.BinsDb ? 1 : 0;
            return running >= 12;
        },
        10000ms));
    // Stopped before the frames are searched. The pointer kept below would become invalid if
    // another push_back moved the vector's contents.
    engine.Stop();
    const Model::Sdr::TSdrSpectrumFrame* last = nullptr;
    for (const auto& f : frames)
        if (f.IsRunning && f.BinsDb)
            last = &f;
    ASSERT_NE(last, nullptr);
    const std::vector<float>& bins = *last->BinsDb;
    const auto peak = std::max_element(bins.begin(), bins.end()) - bins.begin();
    const double span = double(last->ViewEndHz - last->ViewStartHz);
    // The first and last bins lie on the two edges of the view, so there is one step fewer than
    // there are bins: five bins over 200 Hz are 50 Hz apart.
    const double binHz = span / double(bins.size() - 1);
    const double peakHz = double(last->ViewStartHz) + double(peak) * binHz;
    // Allows exactly one bin of distance. The tiny factor keeps a peak that is one bin away from
    // failing through rounding.
    EXPECT_LE(std::abs(peakHz - toneHz), binHz * (1 + 1e-9)) << ALabel.toStdString() << " peak at " << peakHz;
}

} // namespace

TEST(NetworkDriversInTheEngine, EachShowsItsServersTone)
{
    {
        // 60 000 Hz from the centre lies inside the 200 kHz view, which reaches 100 000 to each
        // side, and clearly off the middle, so a mirrored spectrum would fail.
        TFakeRtlTcp fake({.Stream = TFakeRtlTcp::TStream::Tone, .ToneOffsetHz = 60000});
        Service::SDRPlay::TSdrExtDrivers drivers;
        drivers[7] = MakeSdrDriver<TRtlTcpHardwareDriver>();
        ExpectEngineShowsTone(std::move(drivers),
                              QStringLiteral(R"({"global":{},"profiles":{"RTLTCP://NET":{"networkEndpoint":"127.0.0.1:%1"}}})")
                                  .arg(fake.Port()),
                              QStringLiteral("Network: rtl_tcp (127.0.0.1:%1)").arg(fake.Port()), 60000);
    }
    {
        TFakeSpyServer fake({.ToneOffsetHz = 60000});
        Service::SDRPlay::TSdrExtDrivers drivers;
        drivers[8] = MakeSdrDriver<TSpyServerHardwareDriver>();
        ExpectEngineShowsTone(std::move(drivers),
                              QStringLiteral(R"({"global":{},"profiles":{"SPYSERVER://NET":{"networkEndpoint":"127.0.0.1:%1"}}})")
                                  .arg(fake.Port()),
                              QStringLiteral("Network: Airspy SpyServer (127.0.0.1:%1)").arg(fake.Port()), 60000);
    }
    {
        // This endpoint goes into the global part of the configuration and not into a profile: the
        // device id contains the board's address and is known only after discovery has used the
        // endpoint.
        TFakeHermesLite2 fake({.ToneOffsetHz = 40000});
        Service::SDRPlay::TSdrExtDrivers drivers;
        // Discovery by unicast to the fake only.
        drivers[5] = MakeSdrDriver<THermesLite2HardwareDriver>(QString{});
        ExpectEngineShowsTone(
            std::move(drivers),
            QStringLiteral(R"({"global":{"networkEndpoint":"127.0.0.1:%1","enableHermesDiscovery":true},"profiles":{}})")
                .arg(fake.Port()),
            QStringLiteral("Hermes-Lite 2 (127.0.0.1:%1 / FW 73)").arg(fake.Port()), 40000);
    }
}
