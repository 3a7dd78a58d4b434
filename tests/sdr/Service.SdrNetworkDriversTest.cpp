// The network receiver drivers: their wire formats as byte tables, then each
// client against a server of tests/support/fakenet on 127.0.0.1 that speaks the
// protocol from its byte layout, including servers that misbehave.
#include "Service.SdrNetworkDrivers.h"

#include "Support.FakeNetSdr.h"
#include "Support.Pump.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

using TCmd = TFakeRtlTcp::TCommand;

// A port on 127.0.0.1 that nobody listens on (bound, then closed).
std::uint16_t RefusedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

TSdrAdapterConfig CfgFor(std::uint16_t APort)
{
    TSdrAdapterConfig c;
    c.NetworkEndpoint = QStringLiteral("127.0.0.1:%1").arg(APort);
    return c;
}

// Collects what the sink receives, converted back to the bytes that were sent.
struct TByteSink
{
    std::mutex Mutex;
    std::vector<std::uint8_t> Bytes;
    std::atomic<int> Calls{0};
    std::atomic<bool> LockHeld{false};
    ISdrHardwareDriver* Driver = nullptr;

    TSdrIqPushProc Proc(TRtlTcpHardwareDriver* ADriver)
    {
        return [this, ADriver](const float* AIq, int APairs) {
            if (ADriver->IsLockHeldByCallingThread())
                LockHeld.store(true);
            std::lock_guard lock(Mutex);
            for (int i = 0; i < APairs * 2; ++i)
                Bytes.push_back(std::uint8_t(std::lround(AIq[i] * 128.0 + 127.4)));
            ++Calls;
        };
    }
    std::size_t Size()
    {
        std::lock_guard lock(Mutex);
        return Bytes.size();
    }
};

struct TManualClock
{
    std::atomic<std::uint64_t> Ms{1000};
    Base::Clock::TMsClock Fn()
    {
        return [this] { return Ms.load(); };
    }
};

} // namespace

// ---------------------------------------------------------------- rtl_tcp wire

TEST(RtlTcpWire, CommandBytes)
{
    struct TRow
    {
        std::uint8_t Code;
        std::int64_t Value;
        TRtlTcpCommand Bytes;
    };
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
        const std::uint32_t back = (std::uint32_t(c[1]) << 24) | (std::uint32_t(c[2]) << 16) |
                                   (std::uint32_t(c[3]) << 8) | c[4];
        EXPECT_EQ(back, std::uint32_t(r.Value));
    }
    EXPECT_EQ(RtlTcpRateValue(2048000.4), 2048000u);
    EXPECT_EQ(RtlTcpRateValue(-5), 250000u);
}

TEST(RtlTcpWire, GainPresets)
{
    using V = std::vector<TRtlTcpCommand>;
    const auto c = EncodeRtlTcpCommand;
    EXPECT_EQ(RtlTcpGainCommands(0, false), V{c(0x03, 0)});
    EXPECT_EQ(RtlTcpGainCommands(1, false), (V{c(0x03, 1), c(0x04, 445)}));
    EXPECT_EQ(RtlTcpGainCommands(2, false), (V{c(0x03, 1), c(0x04, 297)}));
    EXPECT_EQ(RtlTcpGainCommands(3, false), (V{c(0x03, 1), c(0x04, 166)}));
    EXPECT_EQ(RtlTcpGainCommands(4, false), (V{c(0x03, 1), c(0x04, 77)}));
    EXPECT_EQ(RtlTcpGainCommands(9, false), (V{c(0x03, 1), c(0x04, 77)}));
    EXPECT_EQ(RtlTcpGainCommands(-1, false), (V{c(0x03, 1), c(0x04, 77)}));
    for (int p = -1; p <= 5; ++p)
        EXPECT_EQ(RtlTcpGainCommands(p, true), (V{c(0x03, 1), c(0x04, 0)})) << p;
}

TEST(RtlTcpWire, Greeting)
{
    const std::uint8_t good[12] = {'R', 'T', 'L', '0', 0, 0, 0, 5, 0, 0, 0, 29};
    const std::uint8_t e4000[12] = {'R', 'T', 'L', '0', 0, 0, 0, 1, 0, 0, 0, 14};
    const std::uint8_t wrong[12] = {'R', 'T', 'L', '1', 0, 0, 0, 5, 0, 0, 0, 29};
    std::uint32_t t = 99;
    EXPECT_TRUE(ParseRtlTcpGreeting(good, 12, t));
    EXPECT_EQ(t, 5u);
    EXPECT_TRUE(ParseRtlTcpGreeting(e4000, 12, t));
    EXPECT_EQ(t, 1u);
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
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].DeviceId, "RTLTCP://NET");
    EXPECT_EQ(list[0].DisplayLabel, "Network: rtl_tcp (127.0.0.1:1234)");
    EXPECT_EQ(list[0].SerialText, "127.0.0.1:1234");
    EXPECT_EQ(list[0].Backend, sbkRtlTcp);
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
    for (const TRow& r : {TRow{50000, 1024000, 16}, TRow{500000, 1024000, 1}, TRow{2000000, 2048000, 1},
                          TRow{200000, 1024000, 4}}) {
        double rate = 0;
        std::int32_t decim = 0;
        EXPECT_TRUE(d.ChooseSampleRateForSpan("RTLTCP://NET", r.Span, 0, rate, decim));
        EXPECT_EQ(rate, r.Rate) << r.Span;
        EXPECT_EQ(decim, r.Decim) << r.Span;
    }
    QString warn;
    EXPECT_FALSE(d.GetStreamHealth(warn));
    EXPECT_EQ(warn, "RTL_TCP DISCONNECTED");
}

TEST(RtlTcpDriver, StartSequencePerTunerType)
{
    for (std::uint32_t tuner : {5u, 1u}) {
        TFakeRtlTcp fake({.Mode = TFakeRtlTcp::TMode::SilentAfterGreeting, .TunerType = tuner});
        TRtlTcpHardwareDriver d;
        TSdrAdapterConfig cfg = CfgFor(fake.Port());
        cfg.PpmCorrection = -3;
        cfg.BiasTeeEnabled = true;
        cfg.RtlDirectSampling = sdsQBranchAdc;
        QString err;
        ASSERT_TRUE(d.OpenAndStart("RTLTCP://NET", 14074000, 2048000, 1, 2, 0, cfg, nullptr, err)) << err.toStdString();
        EXPECT_TRUE(err.isEmpty());
        std::vector<TCmd> want = {{0x08, 0}, {0x02, 2048000}, {0x09, 2}};
        if (tuner == 1)
            want.push_back({0x0A, 1});
        for (TCmd c : {TCmd{0x05, 0xFFFFFFFD}, TCmd{0x0E, 1}, TCmd{0x01, 14074000}, TCmd{0x03, 1}, TCmd{0x04, 297}})
            want.push_back(c);
        ASSERT_TRUE(Support::PumpUntil([&] { return fake.Commands().size() >= want.size(); }, 5000ms));
        EXPECT_EQ(fake.Commands(), want) << "tuner " << tuner;
        EXPECT_EQ(d.GetCapabilities("RTLTCP://NET").NeedsLoOffsetAvoidDc, tuner == 1);

        // Live calls after start.
        d.RetuneHardware(3000000000LL);
        d.ApplyPortSelection(7);
        d.ApplyGainPreset(0, false);
        d.ApplyGainPreset(3, true);
        const std::vector<TCmd> more = {{0x01, 2200000000u}, {0x09, 2}, {0x03, 0}, {0x03, 1}, {0x04, 0}};
        ASSERT_TRUE(Support::PumpUntil([&] { return fake.Commands().size() >= want.size() + more.size(); }, 5000ms));
        const auto got = fake.Commands();
        EXPECT_EQ(std::vector<TCmd>(got.begin() + std::ptrdiff_t(want.size()), got.end()), more);
        d.StopAndClose();
        // The tuner type outlives the connection; commands after stop are dropped.
        EXPECT_EQ(d.TunerType(), tuner);
        d.RetuneHardware(7000000);
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(fake.Commands().size(), want.size() + more.size());
    }
}

TEST(RtlTcpDriver, EmptyEndpointConnectsToTheDefault)
{
    TFakeRtlTcp fake({.Mode = TFakeRtlTcp::TMode::SilentAfterGreeting, .Port = 1234});
    if (!fake.IsListening())
        GTEST_SKIP() << "port 1234 is taken on this machine";
    TRtlTcpHardwareDriver d;
    TSdrAdapterConfig cfg;
    cfg.NetworkEndpoint.clear();
    QString err;
    ASSERT_TRUE(d.OpenAndStart("RTLTCP://NET", 7000000, 1024000, 1, 0, 0, cfg, nullptr, err)) << err.toStdString();
    EXPECT_EQ(fake.Connections(), 1);
}

TEST(RtlTcpDriver, OddChunksLoseAndShiftNothing)
{
    // 100 001 bytes in chunks of 1, 3, 777, ... bytes: the last odd byte has no partner.
    TFakeRtlTcp fake({.PatternBytes = 100001});
    TRtlTcpHardwareDriver d;
    TByteSink sink;
    QString err;
    TSdrAdapterConfig cfg = CfgFor(fake.Port());
    ASSERT_TRUE(d.OpenAndStart("RTLTCP://NET", 7000000, 1024000, 1, 0, 0, cfg, sink.Proc(&d), err));
    ASSERT_TRUE(Support::PumpUntil([&] { return sink.Size() >= 100000; }, 10000ms));
    std::this_thread::sleep_for(50ms);
    d.StopAndClose();
    ASSERT_EQ(sink.Bytes.size(), 100000u);
    for (std::size_t k = 0; k < sink.Bytes.size(); ++k)
        ASSERT_EQ(sink.Bytes[k], std::uint8_t(k & 0xFF)) << "at " << k;
    EXPECT_FALSE(sink.LockHeld.load());
}

TEST(RtlTcpDriver, SwapIqExchangesThePairs)
{
    TFakeRtlTcp fake({.PatternBytes = 4000});
    TRtlTcpHardwareDriver d;
    TByteSink sink;
    QString err;
    TSdrAdapterConfig cfg = CfgFor(fake.Port());
    cfg.SwapIQ = true;
    ASSERT_TRUE(d.OpenAndStart("RTLTCP://NET", 7000000, 1024000, 1, 0, 0, cfg, sink.Proc(&d), err));
    ASSERT_TRUE(Support::PumpUntil([&] { return sink.Size() >= 4000; }, 10000ms));
    d.StopAndClose();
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
        clock.Ms += 2500;
        EXPECT_TRUE(d.GetStreamHealth(warn));
        EXPECT_TRUE(warn.isEmpty());
        clock.Ms += 1;
        EXPECT_FALSE(d.GetStreamHealth(warn));
        EXPECT_EQ(warn, "RTL_TCP NETWORK STREAM STALLED");
    }
    {
        TFakeRtlTcp fake({.Mode = TFakeRtlTcp::TMode::CloseAfterData, .PatternBytes = 2001});
        TRtlTcpHardwareDriver d(clock.Fn());
        TByteSink sink;
        QString err, warn;
        ASSERT_TRUE(d.OpenAndStart("RTLTCP://NET", 7000000, 1024000, 1, 0, 0, CfgFor(fake.Port()), sink.Proc(&d), err));
        ASSERT_TRUE(Support::PumpUntil([&] { return !d.GetStreamHealth(warn); }, 5000ms));
        EXPECT_EQ(warn, "RTL_TCP DISCONNECTED");
        EXPECT_EQ(sink.Size(), 2000u);
    }
}

TEST(RtlTcpDriver, BadPeersGiveClearErrors)
{
    TRtlTcpHardwareDriver d;
    QString err;
    TSdrAdapterConfig cfg;
    cfg.NetworkEndpoint = QStringLiteral("host:70000");
    EXPECT_FALSE(d.OpenAndStart("RTLTCP://NET", 7000000, 1024000, 1, 0, 0, cfg, nullptr, err));
    EXPECT_EQ(err, "Invalid rtl_tcp Host:Port in SDR Config.");

    const std::uint16_t refused = RefusedPort();
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(d.OpenAndStart("RTLTCP://NET", 7000000, 1024000, 1, 0, 0, CfgFor(refused), nullptr, err));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(kNetConnectTimeoutMs + 500));
    EXPECT_EQ(err, QStringLiteral("rtl_tcp connect failed (127.0.0.1:%1): Connection refused").arg(refused));

    for (auto mode : {TFakeRtlTcp::TMode::WrongMagic, TFakeRtlTcp::TMode::CloseAtOnce, TFakeRtlTcp::TMode::NoGreeting}) {
        TFakeRtlTcp fake({.Mode = mode});
        t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(d.OpenAndStart("RTLTCP://NET", 7000000, 1024000, 1, 0, 0, CfgFor(fake.Port()), nullptr, err));
        EXPECT_EQ(err, QStringLiteral("No valid RTL0 handshake from 127.0.0.1:%1.").arg(fake.Port()));
        // Nothing after a bad greeting: no command reached the server.
        EXPECT_TRUE(fake.Commands().empty());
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
    for (auto mode : {TFakeRtlTcp::TMode::Normal, TFakeRtlTcp::TMode::SilentAfterGreeting}) {
        TFakeRtlTcp fake({.Mode = mode, .Stream = TFakeRtlTcp::TStream::Tone});
        TRtlTcpHardwareDriver d;
        TByteSink sink;
        std::atomic<bool> stopped{false};
        std::atomic<int> late{0};
        QString err;
        TSdrIqPushProc inner = sink.Proc(&d);
        ASSERT_TRUE(d.OpenAndStart("RTLTCP://NET", 7000000, 1024000, 1, 0, 0, CfgFor(fake.Port()),
                                   [&](const float* AIq, int APairs) {
                                       if (stopped.load())
                                           ++late;
                                       inner(AIq, APairs);
                                   },
                                   err));
        if (mode == TFakeRtlTcp::TMode::Normal)
            ASSERT_TRUE(Support::PumpUntil([&] { return sink.Calls.load() > 10; }, 5000ms));
        else
            std::this_thread::sleep_for(100ms);
        const auto t0 = std::chrono::steady_clock::now();
        d.StopAndClose();
        stopped.store(true);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 300ms);
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(late.load(), 0);
        EXPECT_FALSE(sink.LockHeld.load());
        // The server sees the connection end.
        EXPECT_TRUE(Support::PumpUntil([&] { return !fake.ClientConnected(); }, 3000ms));
    }
}
