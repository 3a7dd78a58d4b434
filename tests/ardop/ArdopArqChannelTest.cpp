// Two TNCs on the two-station channel and the lockstep clock, each running its own
// main loop in its own thread: ARQ calls on the air from ConReq to the session and its
// end, with the host's lines compared to what the host client relies on.
#include "ArdopStationSupport.h"
#include "Support.ArdopChannel.h"
#include "ardop_arq.h"
#include "ardop_decode.h"
#include "ardop_delivery.h"
#include "ardop_host_commands.h"
#include "ardop_host_link.h"
#include "ardop_frames.h"
#include "ardop_program.h"
#include "ardop_sound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

using namespace ArdopTest;
using Support::TChannelPath;
using Support::TLockstepClock;
using Support::TTwoStationChannel;

namespace {

struct TArqStation
{
    TConsoleContext C;
    int Id = -1;
    // Host requests the test makes at a protocol time (run on the station's thread).
    std::vector<std::pair<std::uint64_t, std::function<void(Ardop::TArdopContext&)>>> At;

    TArqStation(const char* ACall)
    {
        Ardop::TArdopContext& x = C.Ctx;
        x.Log.SetLevelConsole(Ardop::LOGDEBUG);
        x.Messages.context = &x.Log;
        x.Messages.write = [](void* ALog, int ALevel, const char* ALine) {
            static_cast<Ardop::TArdopLog*>(ALog)->Write(ALevel, "", "%s", ALine);
        };
        Ardop::init_rs(x.Rs, Ardop::ArdopRsLengths, Ardop::ArdopRsLengthCount, &x.Messages);
        Ardop::BindFrameStages(x);
        Ardop::BindDelivery(x);
        x.Host.Callsign = ACall;
        x.Random.seed(std::uint32_t(ACall[0]));
    }
    void Bind(TLockstepClock& AClock, TTwoStationChannel& ACh, TTwoStationChannel::TStation AWho)
    {
        Id = AClock.Join();
        AClock.Bind(C.Ctx, Id, ACh, AWho);
    }
    // The main loop until AUntilMs of protocol time.
    void Loop(std::uint64_t AUntilMs)
    {
        Ardop::TArdopContext& x = C.Ctx;
        std::sort(At.begin(), At.end(), [](const auto& A, const auto& B) { return A.first < B.first; });
        std::size_t next = 0;
        while (x.NowMs() < AUntilMs) {
            while (next < At.size() && x.NowMs() >= At[next].first)
                At[next++].second(x);
            Ardop::MainLoopPass(x);
            Ardop::PlatformSleep(x, 10);
        }
    }
    std::vector<std::string> Notices()
    {
        std::vector<std::string> out;
        const std::string log = C.Text();
        const std::string key = " Command Trace TO Host ";
        for (auto at = log.find(key); at != std::string::npos; at = log.find(key, at + 1)) {
            const auto begin = at + key.size();
            out.push_back(log.substr(begin, log.find('\n', begin) - begin));
        }
        return out;
    }
};

// The lines of ALines that are in AWanted, in their order.
std::vector<std::string> Only(const std::vector<std::string>& ALines, const std::vector<std::string>& AWanted)
{
    std::vector<std::string> out;
    for (const auto& l : ALines)
        if (Has(AWanted, l))
            out.push_back(l);
    return out;
}

struct TLink
{
    std::shared_ptr<TTwoStationChannel> Ch = TTwoStationChannel::Create();
    TLockstepClock Clock{[this](int AMs) { Ch->Advance(AMs * 12); }};
    TArqStation A{"K1AB"}, B{"W1XY"};

    explicit TLink(std::optional<double> ASnrDb = std::nullopt, double AOffsetHz = 0)
    {
        for (auto who : {TTwoStationChannel::stA, TTwoStationChannel::stB}) {
            TChannelPath p;
            p.DelaySamples = 120;
            p.SnrDb = ASnrDb;
            p.OffsetHz = who == TTwoStationChannel::stA ? AOffsetHz : -AOffsetHz;
            p.Seed = who == TTwoStationChannel::stA ? 11 : 12;
            Ch->SetPath(who, p);
        }
        A.Bind(Clock, *Ch, TTwoStationChannel::stA);
        B.Bind(Clock, *Ch, TTwoStationChannel::stB);
    }
    bool Open() { return Ardop::InitSound(A.C.Ctx, false) && Ardop::InitSound(B.C.Ctx, false); }
    // Both main loops until AUntilMs (B's until ABUntilMs when given: it falls silent).
    void Run(std::uint64_t AUntilMs, std::uint64_t ABUntilMs = 0)
    {
        std::thread ta([&] {
            A.Loop(AUntilMs);
            Clock.Leave(A.Id);
        });
        std::thread tb([&] {
            B.Loop(ABUntilMs ? ABUntilMs : AUntilMs);
            Clock.Leave(B.Id);
        });
        ta.join();
        tb.join();
    }
};

void CallAt(TArqStation& AS, std::uint64_t AMs, const char* ATarget, int ARepeats = 5)
{
    AS.At.push_back({AMs, [=](Ardop::TArdopContext& x) {
                         x.Run.ConnectToCall = ATarget;
                         x.Host.ARQConReqRepeats = ARepeats;
                         x.Run.NeedConReq = 1;
                     }});
}

const std::vector<std::string> KSessionLines = {"NEWSTATE ISS ", "NEWSTATE IRS ", "NEWSTATE IDLE ", "NEWSTATE DISC ",
                                                "DISCONNECTED"};

} // namespace

TEST(ArdopArqChannel, ACallConnectsBothSidesWithTheNegotiatedBandwidth)
{
    struct Row
    {
        int CallerBw, CalledBw; // ARQBandwidths indexes
        int SessionHz;          // 0: refused
        double SnrDb = 20, OffsetHz = 0;
    };
    // 2000MAX both; a narrower answerer; a forced caller against a wider MAX answerer;
    // forced settings that cannot meet; a weak signal off frequency either way.
    for (const Row& r : std::vector<Row>{{7, 7, 2000}, {7, 5, 500}, {0, 6, 200}, {1, 2, 0},
                                         {6, 7, 1000, 5, 50}, {5, 5, 500, 5, -50}}) {
        SCOPED_TRACE(testing::Message() << Ardop::ARQBandwidths[r.CallerBw].name << " calls "
                                        << Ardop::ARQBandwidths[r.CalledBw].name << " at " << r.SnrDb << " dB, "
                                        << r.OffsetHz << " Hz");
        TLink l(r.SnrDb, r.OffsetHz);
        ASSERT_TRUE(l.Open());
        l.A.C.Ctx.Host.ARQBandwidth = r.CallerBw;
        l.B.C.Ctx.Host.ARQBandwidth = r.CalledBw;
        CallAt(l.A, 1000, "W1XY");
        l.Run(20000);
        const auto a = l.A.Notices(), b = l.B.Notices();
        if (r.SessionHz) {
            const std::string hz = std::to_string(r.SessionHz);
            EXPECT_TRUE(Has(a, "CONNECTED W1XY " + hz));
            EXPECT_TRUE(Has(b, "CONNECTED K1AB " + hz));
            EXPECT_TRUE(Has(b, "TARGET W1XY"));
            EXPECT_TRUE(Has(a, "STATUS ARQ CONNECTION ESTABLISHED WITH W1XY, SESSION BW = " + hz + " HZ"));
            EXPECT_TRUE(Has(b, "STATUS ARQ CONNECTION FROM K1AB: SESSION BW = " + hz + " HZ"));
            // The caller idles, the answerer receives: the link stays up.
            EXPECT_EQ(Only(a, KSessionLines), (std::vector<std::string>{"NEWSTATE ISS ", "NEWSTATE IDLE "}));
            EXPECT_EQ(Only(b, KSessionLines), (std::vector<std::string>{"NEWSTATE IRS "}));
                EXPECT_EQ(l.B.C.Ctx.Run.ProtocolState, Ardop::IRS);
        } else {
            EXPECT_TRUE(Has(b, "REJECTEDBW K1AB"));
            EXPECT_TRUE(Has(a, "REJECTEDBW W1XY"));
            EXPECT_TRUE(Has(a, "STATUS ARQ CONNECTION REJECTED BY W1XY, INCOMPATIBLE BW."));
            EXPECT_EQ(Only(a, KSessionLines), (std::vector<std::string>{"NEWSTATE ISS ", "NEWSTATE DISC "}));
            EXPECT_EQ(l.A.C.Ctx.Run.ProtocolState, Ardop::DISC);
        }
        for (TArqStation* s : {&l.A, &l.B})
            EXPECT_FALSE(s->C.Ctx.Ptt.blnLastPTT);
    }
}

TEST(ArdopArqChannel, DisconnectFromEitherSideEndsTheSessionOnBoth)
{
    for (bool fromCaller : {true, false}) {
        SCOPED_TRACE(fromCaller ? "from the ISS" : "from the IRS");
        TLink l(20.0, 50);
        ASSERT_TRUE(l.Open());
        CallAt(l.A, 1000, "W1XY");
        TArqStation& who = fromCaller ? l.A : l.B;
        who.At.push_back({15000, [](Ardop::TArdopContext& x) { x.Run.blnARQDisconnect = 1; }});
        l.Run(40000);
        const auto a = l.A.Notices(), b = l.B.Notices();
        ASSERT_TRUE(Has(a, "CONNECTED W1XY 2000"));
        for (const auto* n : {&a, &b}) {
            EXPECT_TRUE(Has(*n, "DISCONNECTED"));
            EXPECT_EQ(Only(*n, {"NEWSTATE DISC "}).size(), 1u);
        }
        EXPECT_TRUE(Has(who.Notices(), "STATUS INITIATING ARQ DISCONNECT"));
        EXPECT_EQ(l.A.C.Ctx.Run.ProtocolState, Ardop::DISC);
        EXPECT_EQ(l.B.C.Ctx.Run.ProtocolState, Ardop::DISC);
        // The END came back: no "END NOT RECEIVED".
        EXPECT_FALSE(Has(who.Notices(), "STATUS END NOT RECEIVED CLOSING ARQ SESSION WITH " +
                                            std::string(fromCaller ? "W1XY" : "K1AB")));
    }
}

TEST(ArdopArqChannel, ACallToAStationNotThereFailsAfterItsRepeats)
{
    TLink l(5.0, -50);
    ASSERT_TRUE(l.Open());
    CallAt(l.A, 1000, "N0NE", 3);
    l.Run(20000);
    const auto a = l.A.Notices(), b = l.B.Notices();
    EXPECT_TRUE(Has(a, "STATUS CONNECT TO N0NE FAILED!"));
    EXPECT_EQ(Only(a, KSessionLines), (std::vector<std::string>{"NEWSTATE ISS ", "NEWSTATE DISC "}));
    // B heard three requests that were not for it.
    EXPECT_EQ(std::count(b.begin(), b.end(), std::string("CANCELPENDING")), 3);
    EXPECT_TRUE(Only(b, KSessionLines).empty());
}

namespace {

// A station's host on its real ports: what it sent, and every line it got afterwards.
struct THostSide
{
    THostClient Host;
    int Port = 0;

    bool Open(TArqStation& AS)
    {
        Port = FreePortPair();
        AS.C.Ctx.Cmd.port = Port;
        Ardop::TCPHostInit(AS.C.Ctx);
        return Host.Connect(Port);
    }
    std::vector<std::string> Lines()
    {
        std::vector<std::string> out;
        while (auto l = Host.ReadLine(300ms))
            out.push_back(*l);
        return out;
    }
};

// The lines the host client acts on (without the transmitter's and the busy
// detector's, which come at their own times).
std::vector<std::string> ClientLines(const std::vector<std::string>& ALines)
{
    std::vector<std::string> out;
    for (const auto& l : ALines)
        if (l.rfind("PTT ", 0) != 0 && l.rfind("BUSY ", 0) != 0 && l.rfind("INPUTPEAKS", 0) != 0 &&
            l.rfind("STATUS ", 0) != 0)
            out.push_back(l);
    return out;
}

// PTT lines alternate, begin keyed and end released.
bool PttPaired(const std::vector<std::string>& ALines)
{
    bool keyed = false;
    int pairs = 0;
    for (const auto& l : ALines) {
        if (l == "PTT TRUE") {
            if (keyed)
                return false;
            keyed = true;
        } else if (l == "PTT FALSE") {
            if (!keyed)
                return false;
            keyed = false;
            ++pairs;
        }
    }
    return !keyed && pairs > 0;
}

} // namespace

TEST(ArdopArqChannel, HostsDriveACallAndADisconnectOverTheirPorts)
{
    for (bool hostLeaves : {false, true}) {
        SCOPED_TRACE(hostLeaves ? "the caller's host goes away" : "the caller's host sends DISCONNECT");
        TLink l(20.0, 50);
        ASSERT_TRUE(l.Open());
        THostSide ha, hb;
        ASSERT_TRUE(ha.Open(l.A));
        ASSERT_TRUE(hb.Open(l.B));
        ASSERT_TRUE(ha.Host.SendLine("MYCALL K1AB"));
        ASSERT_TRUE(hb.Host.SendLine("MYCALL W1XY"));
        ASSERT_TRUE(ha.Host.SendLine("ARQCALL W1XY 5"));
        // Once the session has run a while the host disconnects, or closes its ports.
        std::atomic<bool> done{false};
        std::vector<std::string> before;
        std::thread watcher([&] {
            bool acted = false;
            while (!done) {
                if (!acted && l.A.C.Ctx.NowMs() > 15000) {
                    acted = true;
                    if (hostLeaves) {
                        ha.Host.Cmd.Close();
                        ha.Host.Data.Close();
                    } else {
                        ha.Host.SendLine("DISCONNECT");
                    }
                }
                std::this_thread::sleep_for(1ms);
            }
        });
        l.Run(35000);
        done = true;
        watcher.join();
        // Without its host the caller's lines are read from its log.
        const auto a = hostLeaves ? l.A.Notices() : ha.Lines();
        const auto b = hb.Lines();
        std::vector<std::string> wantA{"MYCALL now K1AB", "ARQCALL W1XY 5", "NEWSTATE ISS ", "CONNECTED W1XY 2000",
                                       "NEWSTATE IDLE ", "BUFFER 0", "DISCONNECTED", "BUFFER 0", "BUFFER 0", "NEWSTATE DISC "};
        if (!hostLeaves)
            wantA.insert(wantA.begin() + 6, "DISCONNECT NOW TRUE");
        EXPECT_EQ(ClientLines(a), wantA);
        EXPECT_EQ(ClientLines(b), (std::vector<std::string>{"MYCALL now W1XY", "PENDING", "TARGET W1XY",
                                                            "NEWSTATE IRS ", "CONNECTED K1AB 2000", "DISCONNECTED",
                                                            "BUFFER 0", "BUFFER 0", "NEWSTATE DISC "}));
        EXPECT_TRUE(Has(a, "STATUS INITIATING ARQ DISCONNECT"));
        // (The log does not trace the PTT lines.)
        EXPECT_TRUE(hostLeaves ? !l.A.C.Ctx.Ptt.blnLastPTT : PttPaired(a));
        EXPECT_TRUE(PttPaired(b));
        Ardop::TCPHostClose(l.A.C.Ctx);
        Ardop::TCPHostClose(l.B.C.Ctx);
    }
}

TEST(ArdopArqChannel, PingsAreAnsweredOnceOrRepeatedToTheirCount)
{
    for (bool answering : {true, false}) {
        SCOPED_TRACE(answering ? "answered" : "not answered");
        TLink l(20.0, -50);
        ASSERT_TRUE(l.Open());
        l.B.C.Ctx.Host.EnablePingAck = answering;
        l.A.At.push_back({1000, [](Ardop::TArdopContext& x) {
                              x.Run.ConnectToCall = "W1XY";
                              x.Run.PingCount = 3;
                              x.Run.NeedPing = 1;
                          }});
        l.Run(15000);
        const auto a = l.A.Notices(), b = l.B.Notices();
        const auto count = [](const std::vector<std::string>& ALines, const std::string& APrefix) {
            return std::count_if(ALines.begin(), ALines.end(),
                                 [&](const std::string& AL) { return AL.rfind(APrefix, 0) == 0; });
        };
        EXPECT_EQ(count(b, "PING K1AB>W1XY "), answering ? 1 : 3);
        EXPECT_EQ(l.A.C.Count("Sending Frame Type Ping"), answering ? 1u : 3u);
        EXPECT_EQ(count(a, "PINGACK "), answering ? 1 : 0);
        EXPECT_EQ(count(b, "PINGREPLY"), answering ? 1 : 0);
        EXPECT_EQ(count(b, "CANCELPENDING"), answering ? 0 : 3);
        // The pinged station identifies itself three seconds after it answered.
        EXPECT_EQ(l.B.C.Count("Sending Frame Type IDFrame"), answering ? 1u : 0u);
        EXPECT_EQ(l.A.C.Ctx.Run.ProtocolState, Ardop::DISC);
    }
}

TEST(ArdopArqChannel, APeerThatFallsSilentIsTimedOut)
{
    TLink l(20.0, 0);
    ASSERT_TRUE(l.Open());
    l.A.C.Ctx.Host.ARQTimeout = 30;
    CallAt(l.A, 1000, "W1XY");
    // B stops at 12 s, in the middle of the session.
    l.Run(60000, 12000);
    const auto a = l.A.Notices();
    ASSERT_TRUE(Has(a, "CONNECTED W1XY 2000"));
    EXPECT_TRUE(Has(a, "DISCONNECTED"));
    EXPECT_TRUE(Has(a, "STATUS ARQ Timeout from Protocol State:  IDLE"));
    EXPECT_EQ(Only(a, KSessionLines),
              (std::vector<std::string>{"NEWSTATE ISS ", "NEWSTATE IDLE ", "DISCONNECTED", "NEWSTATE DISC "}));
    EXPECT_EQ(l.A.C.Count("Sending Frame Type DISC"), 1u);
    EXPECT_FALSE(l.A.C.Ctx.Ptt.blnLastPTT);
}

namespace {

// The tagged messages a host got on its data port, as tag + data.
std::vector<std::string> DataMessages(THostClient& AHost)
{
    std::string in;
    char buf[65536];
    while (AHost.Data.WaitReadable(200ms) == Base::Socket::TWaitResult::wrReady) {
        const auto n = AHost.Data.Receive(buf, sizeof buf);
        if (n <= 0)
            break;
        in.append(buf, std::size_t(n));
    }
    std::vector<std::string> out;
    while (in.size() >= 2) {
        const std::size_t len = std::size_t(std::uint8_t(in[0])) << 8 | std::uint8_t(in[1]);
        if (in.size() < 2 + len)
            break;
        out.push_back(in.substr(2, len));
        in.erase(0, 2 + len);
    }
    return out;
}

std::string Payload(std::size_t ALen, unsigned ASeed)
{
    std::string s(ALen, '\0');
    std::uint32_t x = ASeed * 2654435761u + 1;
    for (std::size_t i = 0; i < ALen; ++i) {
        x = x * 1664525u + 1013904223u;
        // Every byte value appears in order first, then random ones.
        s[i] = char(i < 256 ? i : x >> 24);
    }
    return s;
}

} // namespace

// Host data written to the caller's data port reaches the answerer's host tagged "ARQ",
// in order, byte-exact, each byte once; the caller's queue reports falling to 0.
TEST(ArdopArqChannel, HostDataCrossesTheSessionInOrder)
{
    struct Row
    {
        int Bandwidth; // ARQBandwidths index
        std::size_t Bytes;
        double SnrDb;
        std::uint64_t RunMs;
    };
    for (const Row& r : std::vector<Row>{{7, 1, 25, 30000},   {7, 5000, 25, 60000},  {7, 5000, 10, 150000},
                                         {6, 5000, 25, 90000},  {6, 256, 10, 60000},   {5, 256, 10, 60000},
                                         {5, 5000, 25, 200000}, {4, 255, 25, 90000},   {4, 1, 0, 60000},
                                         {6, 256, 0, 200000},   {7, 100000, 25, 900000}}) {
        SCOPED_TRACE(testing::Message() << Ardop::ARQBandwidths[r.Bandwidth].name << ", " << r.Bytes << " bytes at "
                                        << r.SnrDb << " dB");
        TLink l(r.SnrDb, 0);
        ASSERT_TRUE(l.Open());
        l.A.C.Ctx.Host.ARQBandwidth = r.Bandwidth;
        l.B.C.Ctx.Host.ARQBandwidth = r.Bandwidth;
        THostSide ha, hb;
        ASSERT_TRUE(ha.Open(l.A));
        ASSERT_TRUE(hb.Open(l.B));
        ASSERT_TRUE(ha.Host.SendLine("MYCALL K1AB"));
        ASSERT_TRUE(hb.Host.SendLine("MYCALL W1XY"));
        const std::string data = Payload(r.Bytes, unsigned(r.Bytes));
        // The queue holds at most 99999 bytes: what does not fit now is written once the
        // session has been sending a while.
        const std::size_t now = std::min<std::size_t>(data.size(), 98000);
        for (std::size_t at = 0; at < now; at += 2000)
            ASSERT_TRUE(ha.Host.SendData(data.substr(at, std::min<std::size_t>(2000, now - at))));
        ASSERT_TRUE(ha.Host.SendLine("ARQCALL W1XY 5"));
        std::atomic<bool> done{false};
        std::thread later([&] {
            while (!done && now < data.size()) {
                if (l.A.C.Ctx.NowMs() > 60000) {
                    ha.Host.SendData(data.substr(now));
                    break;
                }
                std::this_thread::sleep_for(1ms);
            }
        });
        l.Run(r.RunMs);
        done = true;
        later.join();
        std::string got;
        int messages = 0;
        for (const auto& m : DataMessages(hb.Host)) {
            // The answerer's own station ID once an idle session has ended.
            if (m.rfind("IDF", 0) == 0)
                continue;
            // The answerer's monitor notes the call it heard before it answered.
            if (m.rfind("ARQ [ConReq", 0) == 0 && messages == 0)
                continue;
            got += m.substr(3);
            ++messages;
        }
        EXPECT_EQ(got.size(), data.size());
        EXPECT_TRUE(got == data) << "first difference at " << std::distance(
                                        got.begin(), std::mismatch(got.begin(), got.end(), data.begin(), data.end()).first);
        const auto a = ha.Lines();
        std::vector<int> buffer;
        for (const auto& line : a)
            if (line.rfind("BUFFER ", 0) == 0)
                buffer.push_back(std::stoi(line.substr(7)));
        ASSERT_FALSE(buffer.empty());
        EXPECT_EQ(buffer.back(), 0);
        // Once sending began the queue only fell (but for the block written later).
        const auto top = std::max_element(buffer.begin(), buffer.end());
        EXPECT_EQ(*top, int(now));
        if (now == data.size()) {
            EXPECT_TRUE(std::is_sorted(top, buffer.end(), std::greater<>()));
        }
        RecordProperty("frames", messages);
        Ardop::TCPHostClose(l.A.C.Ctx);
        Ardop::TCPHostClose(l.B.C.Ctx);
    }
}

// An FEC broadcast driven through the hosts' ports: the receiving host gets the data
// tagged "FEC", byte-exact, each frame once, and the receiver's FEC log holds the same
// messages byte for byte.
TEST(ArdopArqChannel, AnFecBroadcastArrivesByteExact)
{
    TLink l(10.0, 0);
    TTempDir logs;
    Ardop::TArdopLog& log = l.B.C.Ctx.Log;
    ASSERT_TRUE(log.SetDirectory(logs.Path.string()));
    log.SetUtcClock([] { return std::int64_t(1706745599000); });
    log.SetLevelFile(Ardop::LOGFATAL);
    log.Start(true);
    ASSERT_TRUE(l.Open());
    THostSide ha, hb;
    ASSERT_TRUE(ha.Open(l.A));
    ASSERT_TRUE(hb.Open(l.B));
    for (THostSide* h : {&ha, &hb})
        ASSERT_TRUE(h->Host.SendLine("PROTOCOLMODE FEC"));
    ASSERT_TRUE(ha.Host.SendLine("MYCALL K1AB"));
    ASSERT_TRUE(ha.Host.SendLine("FECMODE 4PSK.500.100"));
    ASSERT_TRUE(ha.Host.SendLine("FECREPEATS 1"));
    const std::string data = Payload(5000, 7);
    for (std::size_t at = 0; at < data.size(); at += 2000)
        ASSERT_TRUE(ha.Host.SendData(data.substr(at, 2000)));
    // Once the data is queued (the TNC serves commands before data), the host starts.
    std::atomic<bool> done{false};
    std::thread start([&] {
        while (!done && l.A.C.Ctx.NowMs() < 2000)
            std::this_thread::sleep_for(1ms);
        ha.Host.SendLine("FECSEND TRUE");
    });
    l.Run(600000);
    done = true;
    start.join();
    std::string got, logged;
    for (const auto& m : DataMessages(hb.Host)) {
        // The sender's station ID, due nine minutes after its first transmission.
        if (m.rfind("IDF", 0) == 0)
            continue;
        ASSERT_EQ(m.substr(0, 3), "FEC");
        got += m.substr(3);
        logged += char(m.size() >> 8);
        logged += char(m.size() & 0xFF);
        logged += m;
    }
    EXPECT_EQ(got.size(), data.size());
    EXPECT_TRUE(got == data);
    EXPECT_TRUE(ReadFile(logs.Path / "ARDOPFECLog_20240131.log") == logged);
    const auto a = ha.Lines();
    EXPECT_TRUE(Has(a, "FECSEND now TRUE"));
    EXPECT_TRUE(Has(a, "NEWSTATE DISC "));
    EXPECT_EQ(l.A.C.Ctx.Run.ProtocolState, Ardop::DISC);
    Ardop::TCPHostClose(l.A.C.Ctx);
    Ardop::TCPHostClose(l.B.C.Ctx);
}

// FEC spacing with sound: a repeat goes out 400 ms after the end of the transmission
// before it, and a new frame 400 ms after the call that finds the repeats done (so
// 800 ms after the last repeat, and 400 ms apart with no repeats).
TEST(ArdopArqChannel, FecFramesAreSpacedFromTheEndOfTheLastTransmission)
{
    for (const int repeats : {0, 1, 2}) {
        SCOPED_TRACE(testing::Message() << repeats << " repeats");
        TLink l;
        ASSERT_TRUE(l.Open());
        // The keying edges (time, on) as the sound layer's waits see them.
        std::vector<std::pair<std::uint64_t, bool>> edges;
        Ardop::TArdopContext& a = l.A.C.Ctx;
        auto inner = a.Sound.Sleep;
        a.Sound.Sleep = [&, inner](int AMs) {
            const bool on = a.Ptt.blnLastPTT;
            if (edges.empty() ? on : edges.back().second != on)
                edges.push_back({a.NowMs(), on});
            inner(AMs);
        };
        a.Host.ProtocolMode = Ardop::FEC;
        l.B.C.Ctx.Host.ProtocolMode = Ardop::FEC;
        l.A.At.push_back({500, [&](Ardop::TArdopContext& x) {
                              const std::vector<std::uint8_t> data(3 * 64, 0x41);
                              Ardop::AddDataToDataToSend(x, data.data(), data.size());
                              ASSERT_TRUE(Ardop::StartFEC(x, nullptr, 0, "4FSK.500.100", repeats, false));
                          }});
        l.Run(40000);
        EXPECT_EQ(a.Run.ProtocolState, Ardop::DISC);
        ASSERT_EQ(edges.size(), std::size_t(2 * 3 * (repeats + 1))) << "one keyed transmission per frame sent";
        std::vector<int> gaps, want;
        for (std::size_t i = 2; i < edges.size(); i += 2)
            gaps.push_back(int(edges[i].first - edges[i - 1].first));
        for (int frame = 0; frame < 3; ++frame)
            for (int r = 0; r <= repeats; ++r)
                if (frame + r > 0)
                    want.push_back(r == 0 && repeats > 0 ? 800 : 400);
        ASSERT_EQ(gaps.size(), want.size());
        for (std::size_t i = 0; i < gaps.size(); ++i)
            EXPECT_NEAR(gaps[i], want[i], 25) << "gap " << i;
    }
}

// A clean channel shifts the ISS up its list; when the S:N drops 15 dB mid-transfer it
// shifts down again. Every shift moves one place along the 2000 Hz list, and the data
// still arrives whole.
TEST(ArdopArqChannel, TheGearShiftFollowsTheChannel)
{
    TLink l(25.0, 0);
    ASSERT_TRUE(l.Open());
    THostSide ha, hb;
    ASSERT_TRUE(ha.Open(l.A));
    ASSERT_TRUE(hb.Open(l.B));
    ASSERT_TRUE(ha.Host.SendLine("MYCALL K1AB"));
    ASSERT_TRUE(hb.Host.SendLine("MYCALL W1XY"));
    const std::string data = Payload(30000, 3);
    for (std::size_t at = 0; at < data.size(); at += 2000)
        ASSERT_TRUE(ha.Host.SendData(data.substr(at, 2000)));
    ASSERT_TRUE(ha.Host.SendLine("ARQCALL W1XY 5"));
    int upsBefore = -1, downsBefore = -1;
    l.A.At.push_back({60000, [&](Ardop::TArdopContext& x) {
                          upsBefore = x.Arq.intShiftUPs;
                          downsBefore = x.Arq.intShiftDNs;
                          for (auto who : {TTwoStationChannel::stA, TTwoStationChannel::stB}) {
                              TChannelPath p;
                              p.DelaySamples = 120;
                              p.SnrDb = 10.0;
                              p.Seed = who == TTwoStationChannel::stA ? 21 : 22;
                              l.Ch->SetPath(who, p);
                          }
                      }});
    l.Run(900000);
    std::string got;
    for (const auto& m : DataMessages(hb.Host))
        if (m.rfind("ARQ", 0) == 0 && m.rfind("ARQ [ConReq", 0) != 0)
            got += m.substr(3);
    EXPECT_TRUE(got == data) << got.size() << " of " << data.size() << " bytes";
    EXPECT_GT(upsBefore, 0);
    EXPECT_EQ(downsBefore, 0);
    // The modes in the order they were taken, checked against the list.
    const std::vector<std::string> list = {"4FSK.500.100S", "4FSK.500.100", "4PSK.500.100", "4PSK.1000.100",
                                           "4PSK.2000.100", "8PSK.2000.100", "16QAM.2000.100"};
    const std::string log = l.A.C.Text();
    const std::string key = "[ARDOPprotocol.GetNextFrameData] ";
    int at = -1, downs = 0;
    for (auto p = log.find(key); p != std::string::npos; p = log.find(key, p + 1)) {
        const std::string line = log.substr(p + key.size(), log.find('\n', p) - p - key.size());
        const bool initial = line.rfind("Initial Frame Type: ", 0) == 0;
        const bool up = line.rfind("Shift Up", 0) == 0, down = line.rfind("Shift Down", 0) == 0;
        if (!initial && !up && !down)
            continue;
        std::string mode = line.substr(line.rfind(' ') + 1);
        mode.resize(mode.size() - 2);
        const int pos = int(std::find(list.begin(), list.end(), mode) - list.begin());
        ASSERT_LT(pos, int(list.size())) << line;
        if (initial) {
            EXPECT_EQ(pos, 3) << line;
        } else {
            EXPECT_EQ(pos, at + (up ? 1 : -1)) << line;
        }
        at = pos;
        downs += down;
    }
    // (The session's own counters are gone with it once the idle session timed out.)
    EXPECT_GT(downs, 0);
    Ardop::TCPHostClose(l.A.C.Ctx);
    Ardop::TCPHostClose(l.B.C.Ctx);
}
