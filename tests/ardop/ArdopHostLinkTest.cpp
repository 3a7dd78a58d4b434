// The host link and the command set against the real program on loopback, and the
// pure pieces (tagged data, display datagrams, the sender rule, the bindings) in
// process.
#include "ArdopStationSupport.h"

#include <gtest/gtest.h>
#include "ardop_context.h"
#include "ardop_host_link.h"
#include "ardop_program.h"

#include <functional>
#include <future>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>

using namespace ArdopTest;

namespace {

struct TExchange
{
    std::string Send;                  // one command line (its CR added)
    std::vector<std::string> Expect;   // the lines that follow, in order
};

// Each row runs on one connection in order; state carries from row to row.
const std::vector<TExchange> KCommandRows = {
    {"VERSION", {"VERSION velmora_1.0.4.1.3"}},
    {"FOO", {"FAULT CMD FOO not recoginized"}},
    {"STATE", {"STATE DISC"}},
    {"STATE X", {"FAULT Syntax Err: STATE X"}},
    {"LISTEN", {"LISTEN TRUE"}},
    {"LISTEN maybe", {"FAULT Syntax Err: LISTEN MAYBE"}},
    {"listen false", {"LISTEN now FALSE"}},
    {"AUTOBREAK FALSE", {"AUTOBREAK now FALSE"}},
    {"BUSYBLOCK", {"BUSYBLOCK FALSE"}},
    {"ENABLEPINGACK TRUE", {"ENABLEPINGACK now TRUE"}},
    {"FSKONLY true", {"FSKONLY now TRUE"}},
    {"DEBUGLOG FALSE", {"DEBUGLOG now FALSE"}},
    {"LEADER 121", {"LEADER now 130"}},
    {"LEADER 2501", {"FAULT Syntax Err: LEADER 2501"}},
    {"LEADER", {"LEADER 130"}},
    {"TRAILER 0", {"TRAILER now 0"}},
    {"TRAILER 191", {"TRAILER now 200"}},
    {"BUSYDET abc", {"BUSYDET now 0"}},
    {"BUSYDET 11", {"FAULT Syntax Err: BUSYDET 11"}},
    {"ARQTIMEOUT 29", {"FAULT Syntax Err: ARQTIMEOUT 29"}},
    {"ARQTIMEOUT", {"ARQTIMEOUT 120"}},
    {"DRIVELEVEL 100", {"DRIVELEVEL now 100"}},
    {"EXTRADELAY -1", {"FAULT Syntax Err: EXTRADELAY -1"}},
    {"SQUELCH 0", {"FAULT Syntax Err: SQUELCH 0"}},
    {"TUNINGRANGE 200", {"TUNINGRANGE now 200"}},
    {"INPUTNOISE 65537", {"INPUTNOISE now 1"}},
    {"INPUTNOISE 65535", {"INPUTNOISE now -1"}},
    {"CONSOLELOG 9", {"CONSOLELOG now 255"}},
    {"CONSOLELOG x", {"FAULT Syntax Err: CONSOLELOG X"}},
    {"LOGLEVEL 0", {"LOGLEVEL now 1"}},
    {"CONSOLELOG 3", {"CONSOLELOG now 3"}},
    {"ARQBW", {"ARQBW 2000MAX"}},
    {"ARQBW 500max", {"ARQBW now 500MAX"}},
    {"ARQBW UNDEFINED", {"FAULT Syntax Err: ARQBW UNDEFINED"}},
    {"CALLBW UNDEFINED", {"CALLBW now UNDEFINED"}},
    {"CWID", {"CWID FALSE"}},
    {"CWID onoff", {"CWID now ONOFF"}},
    {"CWID", {"CWID ONOFF"}},
    {"CWID MAYBE", {"FAULT Syntax Err: CWID MAYBE"}},
    {"FECMODE", {"FECMODE 4FSK.500.100"}},
    {"FECMODE 16qam.2000.100", {"FECMODE now 16QAM.2000.100"}},
    {"FECMODE 4FSK.9", {"FAULT Syntax Err: FECMODE 4FSK.9"}},
    {"CAPTURE hw:1", {"CAPTURE now HW:1"}},
    {"CAPTURE", {"CAPTURE HW:1"}},
    {"CAPTUREDEVICES", {"CAPTUREDEVICES "}},
    {"PLAYBACKDEVICES", {"PLAYBACKDEVICES "}},
    {"BUFFER", {"BUFFER 0"}},
    {"BUFFER 1", {"FAULT Syntax Err: BUFFER 1"}},
    {"DATATOSEND", {"DATATOSEND 0"}},
    {"DATATOSEND 5", {"FAULT Syntax Err: DATATOSEND 5"}},
    {"ARQCALL XX9XX 3", {"FAULT MYCALL not set"}},
    {"SENDID", {"FAULT MYCALL not set"}},
    {"PING XX9XX 2", {"FAULT MYCALL not set"}},
    {"MYCALL", {"MYCALL "}},
    {"mycall n0call", {"MYCALL now N0CALL"}},
    {"MYCALL", {"MYCALL N0CALL"}},
    {"MYCALL ABCDEFGHIJK", {"FAULT Syntax Err: MYCALL ABCDEFGHIJK: maximum length exceeded or unsupported format"}},
    // One ConReq; two seconds later the call has failed (entering DISC empties the
    // queue once more).
    {"ArqCall xx9xx 1",
     {"ArqCall xx9xx 1", "NEWSTATE ISS ", "PTT TRUE", "PTT FALSE", "BUFFER 0", "BUFFER 0", "NEWSTATE DISC ",
      "STATUS CONNECT TO XX9XX FAILED!"}},
    {"ARQCALL XX9XX", {"FAULT Syntax Err: ARQCALL XX9XX: expected \"TARGET NATTEMPTS\""}},
    {"ARQCALL", {"FAULT Syntax Err: ARQCALL: expected \"TARGET NATTEMPTS\""}},
    {"ARQCALL XX9XX 0", {"FAULT Syntax Err: ARQCALL XX9XX 0: NATTEMPTS must be positive"}},
    {"ARQCALL XX9XX 2x", {"FAULT Syntax Err: ARQCALL XX9XX 2X: NATTEMPTS not valid as number"}},
    {"Ping XX9XX 2", {"Ping XX9XX 2", "PTT TRUE", "PTT FALSE", "PTT TRUE", "PTT FALSE"}},
    // The ID frame, then (CWID is on) the Morse ID.
    {"SENDID", {"SENDID", "PTT TRUE", "PTT FALSE", "PTT TRUE", "PTT FALSE"}},
    {"TWOTONETEST", {"TWOTONETEST", "PTT TRUE", "PTT FALSE"}},
    {"MYAUX", {"MYAUX"}},
    {"MYAUX q9zzz, q9zzz-1", {"MYAUX now Q9ZZZ,Q9ZZZ-1"}},
    {"MYAUX", {"MYAUX Q9ZZZ,Q9ZZZ-1"}},
    {"MYAUX ABCDEFGHIJKL", {"FAULT Syntax Err: at callsign 0: maximum length exceeded or unsupported format"}},
    {"MYAUX", {"MYAUX"}},
    {"GRIDSQUARE jo01", {"GRIDSQUARE now JO01"}},
    {"GRIDSQUARE", {"GRIDSQUARE JO01"}},
    {"GRIDSQUARE JO01AB123", {"FAULT Syntax Err: GRIDSQUARE JO01AB123: length exceeded"}},
    {"DISCONNECT", {"DISCONNECT IGNORED"}},
    {"ABORT", {"ABORT", "BUFFER 0"}},
    {"BREAK", {}},
    {"FECSEND", {"FAULT Syntax Err: FECSEND"}},
    {"FECSEND FALSE", {"FECSEND now FALSE", "BUFFER 0"}}, // the abort empties the queue
    {"FECSEND TRUE", {"FAULT StartFEC failed for FECSEND TRUE."}},
    {"FECSEND MAYBE", {"FAULT Syntax Err: FECSEND MAYBE"}},
    {"TXFRAME", {"FAULT Syntax Err: TXFRAME sendParams"}},
    {"RADIOFREQ", {"FAULT RADIOFREQ command string missing"}},
    {"RADIOFREQ 14.1", {}},
    {"RADIOHEX", {"FAULT RADIOHEX command string missing"}},
    {"RADIOHEX FE00", {}},
    {"RADIOPTTON", {"FAULT RADIOPTTON command string missing"}},
    {"RADIOPTTON FE", {"FAULT RADIOPTTON command CAT Port not defined"}},
    {"RADIOPTTOFF FE", {"FAULT RADIOPTTOFF command CAT Port not defined"}},
    {"INITIALIZE", {"BUFFER 0", "INITIALIZE"}},
    {"PURGEBUFFER", {"BUFFER 0", "PURGEBUFFER"}},
    {"PROTOCOLMODE", {"PROTOCOLMODE ARQ"}},
    {"PROTOCOLMODE XYZ", {"FAULT Syntax Err: PROTOCOLMODE XYZ"}},
    {"PROTOCOLMODE fec", {"PROTOCOLMODE now FEC"}},
    {"ARQCALL XX9XX 3", {"FAULT Not from mode FEC"}},
    {"PROTOCOLMODE ARQ", {"PROTOCOLMODE now ARQ"}},
    {"RDY", {}},
    {"rdy ok", {}},
    {"VERSION", {"VERSION velmora_1.0.4.1.3"}},
};

} // namespace

TEST(ArdopHostCommands, EveryCommandAnswersItsBytes)
{
    TTnc tnc({"-m"});
    THostClient host;
    ASSERT_TRUE(host.Connect(tnc.Port));
    for (const auto& row : KCommandRows) {
        SCOPED_TRACE(row.Send);
        ASSERT_TRUE(host.SendLine(row.Send));
        // A silent command is followed by a probe whose answer must come next.
        std::vector<std::string> expect = row.Expect;
        if (expect.empty()) {
            ASSERT_TRUE(host.SendLine("STATE"));
            expect.push_back("STATE DISC");
        }
        for (const auto& line : expect)
            EXPECT_EQ(host.ReadLine(), line);
    }
    EXPECT_EQ(tnc.Stop(), 0);
}

TEST(ArdopHostLink, FramingOfCommandLines)
{
    TTnc tnc({"-m"});
    THostClient host;
    ASSERT_TRUE(host.Connect(tnc.Port));
    // Two segments: handled once the CR arrives.
    ASSERT_TRUE(host.Send("VERS"));
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(host.Send("ION\r"));
    EXPECT_EQ(host.ReadLine(), "VERSION velmora_1.0.4.1.3");
    // Two commands in one segment: two replies in order.
    ASSERT_TRUE(host.Send("STATE\rBUFFER\r"));
    EXPECT_EQ(host.ReadLine(), "STATE DISC");
    EXPECT_EQ(host.ReadLine(), "BUFFER 0");
    // Fewer than four bytes are not framed: "DD\r" waits for more.
    ASSERT_TRUE(host.Send("DD\r"));
    EXPECT_EQ(host.ReadLine(300ms), std::nullopt);
    ASSERT_TRUE(host.Send("S"));
    EXPECT_EQ(host.ReadLine(), "ABORT");
    EXPECT_EQ(host.ReadLine(), "BUFFER 0");
    ASSERT_TRUE(host.Send("TATE\r"));
    EXPECT_EQ(host.ReadLine(), "STATE DISC");
    // A line feed is an ordinary byte of the line; a NUL ends the command's text.
    ASSERT_TRUE(host.Send("\nVERSION\r"));
    EXPECT_EQ(host.ReadLine(), "FAULT CMD \nVERSION not recoginized");
    ASSERT_TRUE(host.Send(std::string("VER\0SION\r", 9)));
    EXPECT_EQ(host.ReadLine(), "FAULT CMD VER not recoginized");
    EXPECT_EQ(tnc.Stop(), 0);
}

TEST(ArdopHostLink, DataMessagesQueueAndTheLimitHolds)
{
    TTnc tnc({"-m"});
    THostClient host;
    ASSERT_TRUE(host.Connect(tnc.Port));
    ASSERT_TRUE(host.SendData("abcde"));
    EXPECT_EQ(host.ReadLine(), "BUFFER 5");
    // The same message split after its first byte.
    ASSERT_TRUE(host.Data.SendAll("\x00", 1));
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(host.Data.SendAll("\x05vwxyz", 6));
    EXPECT_EQ(host.ReadLine(), "BUFFER 10");
    // Up to 99999 bytes; a block past that is dropped with no notice.
    const std::string block(8190, 'q');
    std::size_t queued = 10;
    while (queued + block.size() <= 99999) {
        ASSERT_TRUE(host.SendData(block));
        queued += block.size();
        EXPECT_EQ(host.ReadLine(), "BUFFER " + std::to_string(queued));
    }
    ASSERT_TRUE(host.SendData(std::string(99999 - queued, 'r')));
    EXPECT_EQ(host.ReadLine(), "BUFFER 99999");
    ASSERT_TRUE(host.SendData("s"));
    ASSERT_TRUE(host.SendLine("BUFFER"));
    EXPECT_EQ(host.ReadLine(), "BUFFER 99999");
    // DATATOSEND 0 empties it without a BUFFER notice.
    ASSERT_TRUE(host.SendLine("DATATOSEND 0"));
    EXPECT_EQ(host.ReadLine(), "DATATOSEND now 0");
    ASSERT_TRUE(host.SendLine("BUFFER"));
    EXPECT_EQ(host.ReadLine(), "BUFFER 0");
    // 33 messages in one write, their headers falling anywhere in the buffer: one
    // notice each, in order, and nothing else between them.
    std::string burst, expected;
    for (int i = 1; i <= 33; ++i) {
        burst += std::string("\x0B\xB8", 2) + std::string(3000, char('a' + i % 26));
        expected += "BUFFER " + std::to_string(3000 * i) + "\r";
    }
    ASSERT_TRUE(host.Data.SendAll(burst.data(), burst.size()));
    std::string heard;
    for (int i = 1; i <= 33; ++i)
        if (auto l = host.ReadLine())
            heard += *l + "\r";
    EXPECT_EQ(heard, expected);
    EXPECT_EQ(tnc.Stop(), 0);
    EXPECT_NE(tnc.Child->Out().find("Host data of 1 bytes dropped"), std::string::npos);
}

TEST(ArdopHostLink, ANewHostTakesOverAndTheOldConnectionIsClosed)
{
    TTnc tnc({"-m"});
    THostClient first, second;
    ASSERT_TRUE(first.Connect(tnc.Port));
    ASSERT_TRUE(first.SendLine("MYCALL N0CALL"));
    ASSERT_EQ(first.ReadLine(), "MYCALL now N0CALL");
    ASSERT_TRUE(second.Connect(tnc.Port));
    EXPECT_TRUE(first.WaitClosed(first.Cmd));
    EXPECT_TRUE(first.WaitClosed(first.Data));
    // Settings survive the change of host.
    ASSERT_TRUE(second.SendLine("MYCALL"));
    EXPECT_EQ(second.ReadLine(), "MYCALL N0CALL");
    EXPECT_EQ(tnc.Stop(), 0);
}

// Hostile input: each row ends or survives the connection as stated, and the TNC
// answers the next host.
TEST(ArdopHostLink, HostileInputNeverStopsTheTnc)
{
    TTnc tnc({"-m"});
    struct TRow
    {
        const char* Name;
        std::function<void(THostClient&)> Act;
        bool CommandClosed, DataClosed;
    };
    const std::vector<TRow> rows = {
        {"8 MB without a CR",
         [](THostClient& h) {
             const std::string chunk(65536, 'A');
             for (int i = 0; i < 128 && h.Cmd.SendAll(chunk.data(), chunk.size()); ++i) {
             }
         },
         true, false},
        {"a 3000-byte line is dropped without a reply",
         [](THostClient& h) {
             h.SendLine(std::string(3000, 'V'));
             h.SendLine("STATE");
             EXPECT_EQ(h.ReadLine(), "STATE DISC");
         },
         false, false},
        {"data length 0xFFFF",
         [](THostClient& h) {
             std::string m("\xFF\xFF", 2);
             m += std::string(9000, 'z');
             h.Data.SendAll(m.data(), m.size());
         },
         false, true},
        {"data length 0 queues nothing",
         [](THostClient& h) {
             h.Data.SendAll(std::string("\x00\x00\x00\x01x", 5).data(), 5);
             EXPECT_EQ(h.ReadLine(), "BUFFER 1");
             // "CL" alone is under four bytes: it goes with the next line.
             h.Send("CL\rSTATE\r");
             EXPECT_EQ(h.ReadLine(), "BUFFER 0");
             EXPECT_EQ(h.ReadLine(), "STATE DISC");
         },
         false, false},
        {"a reset mid-line",
         [](THostClient& h) {
             h.Send("VERSI");
             linger l{1, 0};
             ::setsockopt(h.Cmd.Fd(), SOL_SOCKET, SO_LINGER, &l, sizeof l);
             h.Cmd.Close();
         },
         false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        THostClient h;
        ASSERT_TRUE(h.Connect(tnc.Port));
        row.Act(h);
        if (row.CommandClosed) {
            EXPECT_TRUE(h.WaitClosed(h.Cmd));
        }
        if (row.DataClosed) {
            EXPECT_TRUE(h.WaitClosed(h.Data));
        }
        THostClient next;
        ASSERT_TRUE(next.Connect(tnc.Port));
        ASSERT_TRUE(next.SendLine("VERSION"));
        EXPECT_EQ(next.ReadLine(), "VERSION velmora_1.0.4.1.3");
    }
    EXPECT_EQ(tnc.Stop(), 0);
}

namespace {

int OpenDescriptors(pid_t APid)
{
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/" + std::to_string(APid) + "/fd"))
        ++n;
    return n;
}

} // namespace

TEST(ArdopHostLink, AThousandConnectionsLeakNoDescriptor)
{
    TTnc tnc({"-m"});
    {
        THostClient h;
        ASSERT_TRUE(h.Connect(tnc.Port));
        ASSERT_TRUE(h.SendLine("STATE"));
        ASSERT_EQ(h.ReadLine(), "STATE DISC");
    }
    std::this_thread::sleep_for(100ms);
    const int before = OpenDescriptors(tnc.Child->Pid());
    // Each client is served before the next comes: one is accepted a pass.
    for (int i = 0; i < 1000; ++i) {
        THostClient h;
        ASSERT_TRUE(h.Connect(tnc.Port, i % 2 == 0));
        ASSERT_TRUE(h.SendLine("STATE"));
        ASSERT_EQ(h.ReadLine(), "STATE DISC");
    }
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(OpenDescriptors(tnc.Child->Pid()), before);
    EXPECT_EQ(tnc.Stop(), 0);
}

// A host that stops reading: the TNC's sends never wait; lines past the backlog are
// dropped whole and logged, and the loop keeps serving (the stop comes at once).
TEST(ArdopHostLink, AHostThatStopsReadingNeverStallsTheLoop)
{
    TTnc tnc({"-m"});
    THostClient wait;
    ASSERT_TRUE(wait.Connect(tnc.Port, false));
    // A host with a small receive window (set before the connect, so the kernel does
    // not grow it).
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(std::uint16_t(tnc.Port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    THostClient h;
    h.Cmd = Base::Socket::TTcpSocket(fd);
    h.Cmd.SetSendTimeout(5000ms);
    // Each 6-byte MYAUX query draws a 115-byte reply: 360 KB in is 6.9 MB out, more
    // than the kernel buffers of both ends and the TNC's backlog hold.
    ASSERT_TRUE(h.SendLine("CMDTRACE FALSE"));
    ASSERT_TRUE(h.SendLine("MYAUX AAAAAAA-10 BBBBBBB-11 CCCCCCC-12 DDDDDDD-13 EEEEEEE-14 FFFFFFF-15 GGGGGGG-1 "
                           "HHHHHHH-2 IIIIIII-3 JJJJJJJ-4"));
    std::string burst;
    for (int i = 0; i < 1000; ++i)
        burst += "MYAUX\r";
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(h.Send(burst));
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (tnc.Child->Out().find("Host command connection is not reading") == std::string::npos &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(50ms);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(tnc.Stop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
    EXPECT_NE(tnc.Child->Out().find("Host command connection is not reading"), std::string::npos) << tnc.Child->Out().substr(0, 2000);
}

TEST(ArdopHostLink, TaggedDataIsLengthTagAndAtMost1499Bytes)
{
    const std::uint8_t five[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(Ardop::BuildTaggedData(five, "FEC", 5), std::string("\x00\x08" "FEC\x01\x02\x03\x04\x05", 10));
    std::vector<std::uint8_t> big(2000, 0x41);
    const std::string m = Ardop::BuildTaggedData(big.data(), "ARQ", big.size());
    ASSERT_EQ(m.size(), 1504u);
    EXPECT_EQ(m.substr(0, 5), std::string("\x05\xDE" "ARQ", 5));
}

TEST(ArdopHostLink, FecDataIsAppendedWholeToTheDaysFecLog)
{
    TTempDir dir;
    Ardop::TArdopContext ctx;
    ctx.Log.SetConsole(nullptr);
    ctx.Log.SetUtcClock([] { return std::int64_t(1706745599999); });
    ASSERT_TRUE(ctx.Log.SetDirectory(dir.Path.string()));
    ctx.Log.Start(true);
    const std::uint8_t data[] = {'h', 'i'};
    Ardop::AddTagToDataAndSendToHost(ctx, data, "FEC", 2);
    Ardop::AddTagToDataAndSendToHost(ctx, data, "ARQ", 2);
    Ardop::AddTagToDataAndSendToHost(ctx, data, "FEC", 1);
    EXPECT_EQ(ReadFile(dir.Path / "ARDOPFECLog_20240131.log"), std::string("\x00\x05" "FEChi\x00\x04" "FECh", 13));
    ASSERT_TRUE(ctx.Log.SetDirectory(""));
    EXPECT_EQ(Ardop::FecLogFileName(ctx, 1706745599999), "ARDOPFECLog_20240131.log");
}

TEST(ArdopDisplay, DatagramsAreTheTypeByteAndThePayload)
{
    EXPECT_EQ(Ardop::BuildGuiDatagram('S', "DISC", 5), std::string("SDISC\0", 6));
    EXPECT_EQ(Ardop::BuildGuiDatagram('F', "14.1", 4), "F14.1");
    const std::string limit(16000, 'w');
    EXPECT_EQ(Ardop::BuildGuiDatagram('W', limit.data(), limit.size()).size(), 16001u);
    const std::string over(16001, 'w');
    EXPECT_EQ(Ardop::BuildGuiDatagram('W', over.data(), over.size()), "");
}

TEST(ArdopDisplay, OnlyLoopbackSendersAreRead)
{
    struct
    {
        const char* Address;
        bool Accepted;
    } rows[] = {{"127.0.0.1", true},  {"127.1.2.3", true},  {"192.168.1.5", false},
                {"10.0.0.1", false},  {"0.0.0.0", false},   {"", false},
                {"128.0.0.1", false}, {"127.0.0", false}};
    for (const auto& r : rows)
        EXPECT_EQ(Ardop::AcceptGuiSender(r.Address), r.Accepted) << r.Address;
}

// The display port binds loopback like the host ports, its sender becomes the display,
// what it is sent are the display's datagrams, and it goes quiet after 15001 ms.
TEST(ArdopDisplay, BindingsActivityAndTheSilenceRule)
{
    Ardop::TArdopContext ctx;
    ctx.Log.SetConsole(nullptr);
    ctx.Log.Start(false);
    std::uint64_t now = 1000;
    ctx.Clock = [&now] { return now; };
    ctx.Cmd.port = FreePortPair();
    Ardop::TCPHostInit(ctx);
    for (int fd : {ctx.Link.ListenSock.Fd(), ctx.Link.DataListenSock.Fd(), ctx.Link.GUISock.Fd()}) {
        std::string address;
        std::uint16_t port = 0;
        ASSERT_TRUE(Base::Socket::LocalEndpoint(fd, address, port));
        EXPECT_EQ(address, "127.0.0.1");
    }
    Base::Socket::TUdpSocket display;
    ASSERT_TRUE(display.Bind(0));
    ctx.Host.Callsign = "N0CALL";
    ASSERT_TRUE(display.SendTo("127.0.0.1", std::uint16_t(ctx.Cmd.port), std::string("SENDID")));
    std::this_thread::sleep_for(20ms);
    Ardop::TCPHostPoll(ctx);
    EXPECT_TRUE(ctx.Link.GUIActive);
    EXPECT_EQ(ctx.Run.NeedID, 1);
    Ardop::SetLED(ctx, 0, 1);
    Ardop::displayState(ctx, "ISS");
    char buf[64];
    std::string from;
    std::uint16_t fromPort = 0;
    ASSERT_EQ(display.WaitReadable(1000ms), Base::Socket::TWaitResult::wrReady);
    auto n = display.ReceiveFrom(buf, sizeof buf, from, fromPort);
    EXPECT_EQ(std::string(buf, std::size_t(n)), std::string("D\x01\0\0\0\0\0\0\0", 9));
    ASSERT_EQ(display.WaitReadable(1000ms), Base::Socket::TWaitResult::wrReady);
    n = display.ReceiveFrom(buf, sizeof buf, from, fromPort);
    EXPECT_EQ(std::string(buf, std::size_t(n)), std::string("SISS\0", 5));
    now += 15000;
    Ardop::TCPHostPoll(ctx);
    EXPECT_TRUE(ctx.Link.GUIActive);
    now += 1;
    Ardop::TCPHostPoll(ctx);
    EXPECT_FALSE(ctx.Link.GUIActive);
    Ardop::TCPHostClose(ctx);
}

// The main program's client and outside clients: nc and socat on the command port.
TEST(ArdopHostLink, DebianClientsGetTheirReplies)
{
    TTnc tnc({"-m"});
    THostClient wait;
    ASSERT_TRUE(wait.Connect(tnc.Port, false));
    wait.Cmd.Close();
    const std::string p = std::to_string(tnc.Port);
    const std::string nc = "printf 'VERSION\\r' | nc -q1 127.0.0.1 " + p + " 2>&1";
    const std::string socat = "(printf 'STATE\\rVERSION\\r'; sleep 0.5) | socat - TCP:127.0.0.1:" + p + " 2>&1";
    for (const auto& [cmd, expect] : std::vector<std::pair<std::string, std::string>>{
             {nc, "VERSION velmora_1.0.4.1.3\r"}, {socat, "STATE DISC\rVERSION velmora_1.0.4.1.3\r"}}) {
        if (std::system(("command -v " + cmd.substr(cmd.find('|') + 2, cmd.find(' ', cmd.find('|') + 2) - cmd.find('|') - 2) +
                         " >/dev/null").c_str()) != 0) {
            ADD_FAILURE() << "missing peer for: " << cmd;
            continue;
        }
        std::FILE* f = ::popen(cmd.c_str(), "r");
        ASSERT_NE(f, nullptr);
        std::string out;
        char buf[256];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        ::pclose(f);
        EXPECT_EQ(out, expect) << cmd;
    }
    EXPECT_EQ(tnc.Stop(), 0);
}

// A host lost on a read during a session asks for an orderly disconnect (the ARQ
// session acts on the flag); outside a session nothing is asked.
TEST(ArdopHostLink, LosingTheHostDuringASessionAsksForADisconnect)
{
    for (int state : {Ardop::ISS, Ardop::IRS, Ardop::IDLE, Ardop::IRStoISS, Ardop::DISC, Ardop::FECRCV}) {
        SCOPED_TRACE(state);
        TInProcess t;
        ASSERT_TRUE(t.Start());
        t.Ctx.Run.ProtocolState = state;
        t.Host.Cmd.Close();
        t.Poll();
        EXPECT_FALSE(t.Ctx.Link.CONNECTED);
        EXPECT_EQ(t.Ctx.Link.TCPControlSock.Fd(), -1);
        const bool session = state != Ardop::DISC && state != Ardop::FECRCV;
        EXPECT_EQ(t.Ctx.Run.blnARQDisconnect, session ? 1 : 0);
    }
}

TEST(ArdopHostCommands, ProtocolModeFromFecReceiveReportsTheNewState)
{
    TInProcess t;
    ASSERT_TRUE(t.Start());
    t.Ctx.Run.ProtocolState = Ardop::FECRCV;
    t.Host.SendLine("PROTOCOLMODE FEC");
    t.Poll();
    EXPECT_EQ(t.Host.ReadLine(), "PROTOCOLMODE now FEC");
    EXPECT_EQ(t.Host.ReadLine(), "BUFFER 0");
    EXPECT_EQ(t.Host.ReadLine(), "NEWSTATE DISC ");
    EXPECT_EQ(t.Ctx.Host.ProtocolMode, Ardop::FEC);
    // Tagged data reaches a connected data port only.
    const std::uint8_t data[] = {'o', 'k'};
    Ardop::AddTagToDataAndSendToHost(t.Ctx, data, "ARQ", 2);
    char buf[16];
    ASSERT_EQ(t.Host.Data.WaitReadable(1000ms), Base::Socket::TWaitResult::wrReady);
    EXPECT_EQ(std::string(buf, std::size_t(t.Host.Data.Receive(buf, sizeof buf))), std::string("\x00\x05" "ARQok", 7));
}

// In RXO the loop serves no host: lines wait until the mode changes.
TEST(ArdopProgram, ReceiveOnlyModeStopsServingTheHost)
{
    TTnc tnc({"-m"});
    THostClient host;
    ASSERT_TRUE(host.Connect(tnc.Port));
    ASSERT_TRUE(host.SendLine("PROTOCOLMODE RXO"));
    EXPECT_EQ(host.ReadLine(), "PROTOCOLMODE now RXO");
    ASSERT_TRUE(host.SendLine("STATE"));
    EXPECT_EQ(host.ReadLine(300ms), std::nullopt);
    EXPECT_EQ(tnc.Stop(), 0);
}

// The loop rests until the next thing that is due: the display's silence deadline, the
// received-frame LED, start-up commands and requests the pass serves, and soon again
// while a send waits for room.
TEST(ArdopProgram, TheRestLastsUntilTheNextThingThatIsDue)
{
    struct TRow
    {
        const char* Name;
        std::function<void(Ardop::TArdopContext&, std::uint64_t)> Set;
        int Due;
    };
    const TRow rows[] = {
        {"nothing due", [](Ardop::TArdopContext&, std::uint64_t) {}, 1000},
        {"display heard 15000 ms ago",
         [](Ardop::TArdopContext& c, std::uint64_t n) { c.Link.GUIActive = true, c.Link.LastGUITime = n - 15000; }, 1},
        {"display silent past its deadline",
         [](Ardop::TArdopContext& c, std::uint64_t n) { c.Link.GUIActive = true, c.Link.LastGUITime = n - 20000; }, 0},
        {"display inactive", [](Ardop::TArdopContext& c, std::uint64_t n) { c.Link.LastGUITime = n - 20000; }, 1000},
        {"LED goes out in 250 ms", [](Ardop::TArdopContext& c, std::uint64_t n) { c.Sound.PKTLEDTimer = n + 250; }, 250},
        {"start-up commands left", [](Ardop::TArdopContext& c, std::uint64_t) { c.Cmd.HostCommands = "STATE"; }, 0},
        {"two-tone test asked for", [](Ardop::TArdopContext& c, std::uint64_t) { c.Run.NeedTwoToneTest = 1; }, 0},
        {"two-tone test in receive-only mode",
         [](Ardop::TArdopContext& c, std::uint64_t) { c.Run.NeedTwoToneTest = 1, c.Host.ProtocolMode = Ardop::RXO; },
         1000},
        {"a line waits for room", [](Ardop::TArdopContext& c, std::uint64_t) { c.Link.ControlBacklog = "STATE DISC\r"; },
         10},
        {"an accept failed", [](Ardop::TArdopContext& c, std::uint64_t) { c.Link.AcceptFailed = true; }, 10},
    };
    for (const TRow& r : rows) {
        Ardop::TArdopContext ctx;
        std::uint64_t now = 100000;
        ctx.Clock = [&now] { return now; };
        ctx.Sound.NoSound = true;
        r.Set(ctx, now);
        EXPECT_EQ(Ardop::NextPassDueMs(ctx), r.Due) << r.Name;
    }
}

// An idle loop sleeps instead of ticking, yet a host's line wakes it at once and a stop
// signal ends it at once, whichever thread the signal lands on.
TEST(ArdopProgram, AnIdleLoopSleepsUntilAHostOrAStopWakesIt)
{
    Ardop::TArdopContext ctx;
    ctx.Log.SetConsole(nullptr);
    ctx.Log.Start(false);
    ctx.Cmd.port = FreePortPair();
    ctx.Cmd.PlaybackDevice = "NOSOUND";
    // Far longer than any wait below: a wake that does not come shows as a time-out.
    ctx.Run.LongestRestMs = 60000;
    Ardop::InstallStopSignals();
    std::promise<void> ended;
    auto done = ended.get_future();
    std::thread loop([&] {
        sigset_t stops;
        sigemptyset(&stops);
        for (int s : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&stops, s);
        ::pthread_sigmask(SIG_BLOCK, &stops, nullptr);
        Ardop::ardopmain(ctx);
        ended.set_value();
    });
    THostClient host;
    ASSERT_TRUE(host.Connect(ctx.Cmd.port));
    ASSERT_TRUE(host.SendLine("VERSION"));
    EXPECT_EQ(host.ReadLine(), "VERSION velmora_1.0.4.1.3");
    const std::uint64_t before = ctx.Run.Passes;
    std::this_thread::sleep_for(300ms);
    // A loop on a fixed 10 ms tick would have made some 30 passes.
    EXPECT_LE(ctx.Run.Passes - before, 3u);
    ASSERT_TRUE(host.SendLine("STATE"));
    EXPECT_EQ(host.ReadLine(), "STATE DISC");
    // The loop thread blocks the signal, so it lands on this one.
    ::kill(::getpid(), SIGTERM);
    const bool stopped = done.wait_for(10s) == std::future_status::ready;
    EXPECT_TRUE(stopped);
    if (!stopped) {
        // CLOSE ends the loop at the pass the line wakes.
        host.SendLine("CLOSE");
    }
    loop.join();
    Ardop::ResetStopSignal();
}
