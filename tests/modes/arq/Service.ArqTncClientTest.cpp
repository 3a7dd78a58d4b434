// The TNC client against a scripted TNC on loopback (in this process, or as the
// stand-in TNC program that StartManagedArdop starts for real), and against the real
// quillhaven_ardop where it is built.
#include "Service.ArqTncBridge.h"

#include "Support.FakeTnc.h"
#include "Support.FreePorts.h"
#include "Support.PulseAudio.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace ArqTncClientTest {

using namespace Service::ArqTncBridge;
using namespace std::chrono_literals;
using Support::TFakeTnc;
namespace S = Support::TncScript;
using Support::FreePortPair;



// Everything the client raised, as short texts in order.
class TEvents
{
public:
    // The callbacks hold this object's address, so it must outlive the client; the tests declare
    // it first. Received data and log lines go to lists of their own, because their order against
    // the control events is not fixed.
    void Wire(TArqExternalTncClient& C)
    {
        C.OnPttChanged = [this](bool A) { Add(std::string("ptt:") + (A ? "1" : "0")); };
        C.OnBusyChanged = [this](bool A) { Add(std::string("busy:") + (A ? "1" : "0")); };
        C.OnLinkConnected = [this](const QString& ACall, std::int32_t AHz) {
            Add("conn:" + ACall.toStdString() + ":" + std::to_string(AHz));
        };
        C.OnLinkDisconnected = [this](TArqExternalTncClient&) { Add("disc"); };
        C.OnPingReply = [this](const QString& ACall, float ASnr) {
            // Signal reports are cut to whole numbers, so the expected texts need no decimals. A
            // reply without a call shows as two colons in a row, as in "pingreply::7".
            Add("pingreply:" + ACall.toStdString() + ":" + std::to_string(int(ASnr)));
        };
        C.OnStationHeard = [this](const QString& ACall, const QString& AGrid, float ASnr) {
            Add("heard:" + ACall.toStdString() + ":" + AGrid.toStdString() + ":" + std::to_string(int(ASnr)));
        };
        C.OnSnrUpdated = [this](float A) { Add("snr:" + std::to_string(int(A))); };
        C.OnBitrateUpdated = [this](std::int32_t L, std::int32_t R) {
            Add("rate:" + std::to_string(L) + ":" + std::to_string(R));
        };
        C.OnBufferUpdated = [this](std::int32_t A) { Add("buf:" + std::to_string(A)); };
        C.OnRxData = [this](const QByteArray& A) {
            std::lock_guard<std::mutex> g(FLock);
            FRx.push_back(A.toStdString());
            FCv.notify_all();
        };
        C.OnLogLine = [this](const QString& A) {
            std::lock_guard<std::mutex> g(FLock);
            FLog.push_back(A.toStdString());
            FCv.notify_all();
        };
    }
    void Add(const std::string& A)
    {
        std::lock_guard<std::mutex> g(FLock);
        FAll.push_back(A);
        FCv.notify_all();
    }
    // Looks through everything recorded so far, so an event that came before the call counts as
    // well. To wait for a fresh one of the same text, call Clear first.
    bool WaitFor(const std::string& A, std::chrono::milliseconds ATimeout = 5s)
    {
        std::unique_lock<std::mutex> g(FLock);
        return FCv.wait_for(g, ATimeout, [&] { return std::find(FAll.begin(), FAll.end(), A) != FAll.end(); });
    }
    // Counts the pieces raised, not their bytes: "ab" and "cdef" make two.
    bool WaitRx(std::size_t ACount, std::chrono::milliseconds ATimeout = 5s)
    {
        std::unique_lock<std::mutex> g(FLock);
        return FCv.wait_for(g, ATimeout, [&] { return FRx.size() >= ACount; });
    }
    // A part of a line is enough here, which lets a test wait for text whose end it does not know.
    bool WaitLog(const std::string& APart, std::chrono::milliseconds ATimeout = 5s)
    {
        std::unique_lock<std::mutex> g(FLock);
        return FCv.wait_for(g, ATimeout, [&] {
            for (const auto& l : FLog)
                if (l.find(APart) != std::string::npos)
                    return true;
            return false;
        });
    }
    std::vector<std::string> All()
    {
        std::lock_guard<std::mutex> g(FLock);
        return FAll;
    }
    std::vector<std::string> Rx()
    {
        std::lock_guard<std::mutex> g(FLock);
        return FRx;
    }
    std::vector<std::string> Log()
    {
        std::lock_guard<std::mutex> g(FLock);
        return FLog;
    }
    // Draws a line under what came before, so that a later comparison of a whole list covers just
    // the step under test. An event still on its way would land after it, so the scripts pause
    // where that matters.
    void Clear()
    {
        std::lock_guard<std::mutex> g(FLock);
        FAll.clear();
        FRx.clear();
        FLog.clear();
    }

private:
    // One lock and one condition serve the three lists: each addition wakes the waiters, and each
    // waiter then looks again at its own list.
    std::mutex FLock;
    std::condition_variable FCv;
    std::vector<std::string> FAll, FRx, FLog;
};


// Fits the arguments ConnectArdop passes: Q9ZZZ, FN31PR, 500 and listening on. A change to either
// one needs the same change in the other.
const Support::TFakeTncScript kArdopSetUp = {
    S::Expect("INITIALIZE"),  S::Expect("PROTOCOLMODE ARQ"), S::Expect("MYCALL Q9ZZZ"),
    S::Expect("GRIDSQUARE FN31PR"), S::Expect("ARQBW 500MAX"),
    S::Expect("ENABLEPINGACK TRUE"), S::Expect("LISTEN TRUE"),
};

// The first script is taken by value, so the shared kArdopSetUp stays as it is when a test adds
// its steps.
Support::TFakeTncScript Then(Support::TFakeTncScript A, const Support::TFakeTncScript& B)
{
    A.insert(A.end(), B.begin(), B.end());
    return A;
}

// Connects with untidy input on purpose: spaces round the address, and call and locator in lower
// case. The connection and the upper-case lines in kArdopSetUp show that both are put right.
bool ConnectArdop(TArqExternalTncClient& C, TFakeTnc& F, QString* AStatus = nullptr)
{
    QString status;
    const bool ok = C.ConnectExternal(aepArdopTcp, " 127.0.0.1 ", F.ControlPort(), F.DataPort(), "q9zzz", "fn31pr",
                                      500, true, status);
    if (AStatus)
        *AStatus = status;
    return ok;
}

// Escapes each entry, so that a carriage return or another control character can be read in a
// failure message.
std::string Joined(const std::vector<std::string>& A)
{
    std::string out;
    for (const auto& s : A)
        out += Support::Escape(s) + "|";
    return out;
}


TEST(ArqTncClient, ArdopSetUpGoesOutInOrderAndTheDataPortDefaultsToControlPlusOne)
{
    // The pair matters: the client is given data port 0 and must go to port + 1 by itself, so that
    // one has to be free for the fake as well.
    const std::uint16_t port = FreePortPair();
    ASSERT_NE(port, 0);
    TFakeTnc fake;
    ASSERT_TRUE(fake.Listen(port));
    fake.Run(kArdopSetUp);
    TEvents ev;
    TArqExternalTncClient client;
    ev.Wire(client);
    QString status;
    ASSERT_TRUE(client.ConnectExternal(aepArdopTcp, "", port, 0, "q9zzz", "fn31pr", 500, true, status)) << status.toStdString();
    EXPECT_EQ(status.toStdString(), "Connected to ARDOP TNC at 127.0.0.1:" + std::to_string(port) + "/" +
                                        std::to_string(port + 1));
    EXPECT_TRUE(client.IsConnected());
    ASSERT_TRUE(fake.WaitDone());
    EXPECT_TRUE(fake.Failures().empty()) << fake.Failures().front();
    EXPECT_TRUE(ev.WaitLog("[TNC-CLI] " + status.toStdString()));
    client.DisconnectTnc();
    EXPECT_FALSE(client.IsConnected());
    // Letting go of the TNC ends with an unkey, even though nothing was keyed in this test.
    EXPECT_EQ(ev.All().back(), "ptt:0");
}

// Makes the same calls on both protocols and compares the lines they turn into. VARA gets CQFRAME
// for a ping as well as for a beacon, with the target's call or our own; ARDOP has PING and SENDID
// for them.
TEST(ArqTncClient, VaraSetUpAndTheLinkCommandsOfBothProtocols)
{
    struct TRow
    {
        TArqExternalProtocol Protocol;
        Support::TFakeTncScript SetUp;
        std::vector<std::string> Commands; // what the calls below send, in order
    };
    const TRow rows[] = {
        {aepVaraTcp,
         {S::Expect("MYCALL Q9ZZZ"), S::Expect("PUBLIC ON"), S::Expect("BW500"),
          S::Expect("CHAT ON"), S::Expect("LISTEN ON"), S::Expect("VERSION")},
         {"CONNECT Q9ZZZ Q9XYZ", "CQFRAME Q9XYZ 500", "CQFRAME Q9ZZZ 500", "DISCONNECT", "ABORT"}},
        {aepArdopTcp, kArdopSetUp, {"ARQCALL Q9XYZ 15", "PING Q9XYZ 3", "SENDID", "DISCONNECT", "ABORT"}},
    };
    for (const TRow& r : rows) {
        SCOPED_TRACE(int(r.Protocol));
        TFakeTnc fake;
        ASSERT_TRUE(fake.Listen());
        Support::TFakeTncScript script = r.SetUp;
        // The fake checks lines in order, so the commands must be listed as the calls below make
        // them.
        for (const auto& c : r.Commands)
            script.push_back(S::Expect(c));
        fake.Run(script);
        TArqExternalTncClient client;
        QString status;
        ASSERT_TRUE(client.ConnectExternal(r.Protocol, "127.0.0.1", fake.ControlPort(), fake.DataPort(), "Q9ZZZ",
                                           "FN31PR", 500, true, status));
        EXPECT_TRUE(status.startsWith(r.Protocol == aepVaraTcp ? "Connected to VARA/Mercury TNC at 127.0.0.1:"
                                                               : "Connected to ARDOP TNC at 127.0.0.1:"))
            << status.toStdString();
        // An empty target sends nothing.
        client.StartConnectCall("Q9ZZZ", " ", 8);
        // If either of the two empty calls sent a line, it would arrive ahead of the first
        // expected command and fail the script.
        client.SendPing("");
        // Asks for 30, yet the ARDOP line must carry 15, so the number is limited on the way out.
        // The VARA line carries no number at all.
        client.StartConnectCall("Q9ZZZ", "q9xyz", 30);
        client.SendPing("q9xyz");
        client.SendBeacon("Q9ZZZ", 500);
        client.DisconnectLink();
        client.AbortLink();
        ASSERT_TRUE(fake.WaitDone());
        EXPECT_TRUE(fake.Failures().empty()) << fake.Failures().front();
    }
}

TEST(ArqTncClient, AClosedPortFailsWithTheTextAndLeavesNothingConnected)
{
    // Nothing listens on this pair, so the connection is refused at once and the test does not
    // have to sit out a time-out.
    const std::uint16_t port = FreePortPair();
    ASSERT_NE(port, 0);
    TArqExternalTncClient client;
    QString status;
    EXPECT_FALSE(client.ConnectExternal(aepVaraTcp, "127.0.0.1", port, 0, "Q9ZZZ", "", 500, true, status));
    EXPECT_EQ(status.toStdString(), "Unable to connect to TNC at 127.0.0.1:" + std::to_string(port) + "/" +
                                        std::to_string(port + 1) + " (Connection refused)");
    EXPECT_FALSE(client.IsConnected());
    // Data without a connection is turned down, while an empty payload counts as sent, since there
    // is nothing to lose.
    EXPECT_FALSE(client.QueuePayloadData("abc"));
    EXPECT_TRUE(client.QueuePayloadData({}));
    // The control port answers, the data port does not.
    TFakeTnc fake;
    ASSERT_TRUE(fake.Listen());
    // Asked for while the fake holds its own pair, so the dead port cannot be one of the fake's.
    const std::uint16_t deadData = FreePortPair();
    EXPECT_FALSE(client.ConnectExternal(aepVaraTcp, "127.0.0.1", fake.ControlPort(), deadData, "Q9ZZZ", "", 500,
                                        true, status));
    EXPECT_NE(status.indexOf("/" + QString::number(deadData) + " (Connection refused)"), -1) << status.toStdString();
    // One open port out of two is not a connection: the control side, which did answer, must be
    // given up again.
    EXPECT_FALSE(client.IsConnected());
}

// Feeds lines and frames cut at awkward places and checks what comes out. Control lines end at a
// carriage return and data frames at their own length, whatever the reads look like.
TEST(ArqTncClient, TncLinesAndDataReachTheEventsFromTheReaders)
{
    TFakeTnc fake;
    ASSERT_TRUE(fake.Listen());
    const std::string f1 = Support::ArdopRxFrame("ARQ", "hello");
    // A frame with the IDF tag is not payload, so "Q9XYZ" must be missing from the received data
    // while the frames on both sides of it come through.
    const std::string f2 = Support::ArdopRxFrame("IDF", "Q9XYZ");
    const std::string f3 = Support::ArdopRxFrame("FEC", "world");
    // PTT TRUE comes in two writes, and the second one also brings the CONNECTED line. The client
    // has to join the halves and then still find the next line in the same read.
    fake.Run(Then(kArdopSetUp,
                  {S::Send("BUSY TRUE"), S::SendRaw("PTT TR"), S::SendRaw("UE\rCONNECTED q9xyz 500\r"),
                   S::Send("PINGACK 7 80"), S::Send("PING Q9ZZZ>Q9XYZ 12 90"), S::Send("BUFFER 12"),
                   // A frame split inside its tag, a dropped one, and one more in the same read.
                   S::Data(f1 + f2 + f3, {3, f1.size() + 1}), S::Send("NEWSTATE DISC"),
                   S::Send("FAULT Not from State ISS")}));
    TEvents ev;
    TArqExternalTncClient client;
    ev.Wire(client);
    ASSERT_TRUE(ConnectArdop(client, fake));
    ASSERT_TRUE(fake.WaitDone());
    // FAULT is the last control line of the script, and lines are handled in order, so once it is
    // logged the events before it are all recorded. The data has its own connection and is waited
    // for separately.
    ASSERT_TRUE(ev.WaitLog("[ARDOP] FAULT Not from State ISS"));
    ASSERT_TRUE(ev.WaitRx(2));
    EXPECT_EQ(ev.Rx(), (std::vector<std::string>{"hello", "world"}));
    // The first ptt:0 comes from connecting. PINGACK 7 80 gives both snr:7 and a reply without a
    // call; PING Q9ZZZ>Q9XYZ 12 90 gives a station heard at 12, with no grid; NEWSTATE DISC gives
    // disc. The lower-case q9xyz comes out in upper case.
    const std::vector<std::string> expect = {"ptt:0",  "busy:1", "ptt:1",        "conn:Q9XYZ:500",
                                             "snr:7",  "pingreply::7", "heard:Q9ZZZ::12", "buf:12", "disc"};
    EXPECT_EQ(ev.All(), expect);
}

TEST(ArqTncClient, ControlLinesUpTo4096BytesPassAndLongerOnesAreDroppedWhole)
{
    TFakeTnc fake;
    ASSERT_TRUE(fake.Listen());
    // 7 characters and 4000 more make 4007, which is under the limit of 4096. The second line has
    // 5000 before its PTT TRUE and must go as a whole; if its tail were read as a line of its own,
    // it would key the transmitter.
    const std::string longLine = "STATUS " + std::string(4000, 'x');
    fake.Run(Then(kArdopSetUp, {S::Send(longLine), S::SendRaw(std::string(5000, 'A') + "PTT TRUE\r"),
                                S::Send("BUSY TRUE")}));
    TEvents ev;
    TArqExternalTncClient client;
    ev.Wire(client);
    ASSERT_TRUE(ConnectArdop(client, fake));
    // BUSY TRUE follows the overlong line, so its event shows that reading picks up again after
    // the next carriage return, and that a ptt:1 would have been recorded by now.
    ASSERT_TRUE(ev.WaitFor("busy:1"));
    EXPECT_EQ(ev.All(), (std::vector<std::string>{"ptt:0", "busy:1"}));
    const std::vector<std::string> log = ev.Log();
    EXPECT_NE(std::find(log.begin(), log.end(), "[ARDOP] " + longLine), log.end());
}

// VARA data has no frames: the bytes are passed on as they are read, and go out without a length
// in front. The script leaves the set-up lines unchecked, as other tests cover them.
TEST(ArqTncClient, VaraDataIsRaisedAsItComesAndSentInOneGo)
{
    TFakeTnc fake;
    ASSERT_TRUE(fake.Listen());
    fake.Run({S::Sleep(100), S::Data("abcdef", {2}), S::ExpectData(3000)});
    TEvents ev;
    TArqExternalTncClient client;
    ev.Wire(client);
    QString status;
    ASSERT_TRUE(client.ConnectExternal(aepVaraTcp, "127.0.0.1", fake.ControlPort(), fake.DataPort(), "Q9ZZZ", "",
                                       2300, false, status));
    // Two pieces, 30 ms apart: each is raised by itself, nothing is held back.
    ASSERT_TRUE(ev.WaitRx(2));
    EXPECT_EQ(ev.Rx(), (std::vector<std::string>{"ab", "cdef"}));
    const QByteArray payload(3000, 'v');
    EXPECT_TRUE(client.QueuePayloadData(payload));
    ASSERT_TRUE(fake.WaitDone());
    // Equal to the payload to the byte, so no header was put in, unlike the ARDOP case below.
    EXPECT_EQ(fake.DataReceived(), payload.toStdString());
}

TEST(ArqTncClient, ArdopPayloadGoesOutInChunksOfAtMost1024)
{
    TFakeTnc fake;
    ASSERT_TRUE(fake.Listen());
    // 3000 bytes make three chunks with a two-byte length each: 3000 + 3 * 2 = 3006.
    fake.Run(Then(kArdopSetUp, {S::ExpectData(3006)}));
    TArqExternalTncClient client;
    ASSERT_TRUE(ConnectArdop(client, fake));
    // Steps of 7 run through all 256 byte values, zero and carriage return among them, so a chunk
    // handled as text would show up as a difference.
    QByteArray payload(3000, '\0');
    for (int i = 0; i < payload.size(); ++i)
        payload[i] = char(i * 7);
    EXPECT_TRUE(client.QueuePayloadData(payload));
    ASSERT_TRUE(fake.WaitDone());
    const std::string got = fake.DataReceived();
    // An ASSERT, because the loop below indexes into the received bytes by the expected lengths.
    ASSERT_EQ(got.size(), 3006u);
    std::string joined;
    std::size_t at = 0;
    for (const int len : {1024, 1024, 952}) {
        // The length is sent high byte first and does not count itself: 1024 is 4, 0 and the last
        // chunk's 952 is 3, 184, since 3 * 256 + 184 = 952.
        EXPECT_EQ((int(static_cast<unsigned char>(got[at])) << 8) | int(static_cast<unsigned char>(got[at + 1])), len);
        joined += got.substr(at + 2, std::size_t(len));
        at += std::size_t(len) + 2;
    }
    EXPECT_EQ(joined, payload.toStdString());
}

// Losing either port has to end the whole connection. The TNC is linked and keyed when it goes, so
// the client must raise the unkey and the end of the link by itself.
TEST(ArqTncClient, ATncThatClosesEitherPortLeavesNothingKeyedOrConnected)
{
    for (const char* port : {"control", "data"}) {
        SCOPED_TRACE(port);
        TFakeTnc fake;
        ASSERT_TRUE(fake.Listen());
        fake.Run(Then(kArdopSetUp, {S::Send("CONNECTED Q9XYZ 500"), S::Send("PTT TRUE"), S::Sleep(100),
                                    S::Close(port)}));
        TEvents ev;
        TArqExternalTncClient client;
        ev.Wire(client);
        ASSERT_TRUE(ConnectArdop(client, fake));
        ASSERT_TRUE(ev.WaitFor("ptt:1"));
        // The script sleeps 100 ms between PTT TRUE and the close, which leaves time to clear the
        // set-up events before those of the loss arrive.
        ev.Clear();
        ASSERT_TRUE(ev.WaitFor("disc", 1s));
        // The unkey comes before the end of the link, and each is raised once, although both
        // connections end.
        EXPECT_EQ(ev.All(), (std::vector<std::string>{"ptt:0", "disc"}));
        EXPECT_FALSE(client.IsConnected());
        ASSERT_TRUE(ev.WaitLog("[TNC-CLI] The TNC closed the"));
        // One line for one loss, and it names the port that closed first, not the one the client
        // then closes itself.
        EXPECT_EQ(ev.Log(), (std::vector<std::string>{std::string("[TNC-CLI] The TNC closed the ") + port +
                                                      " connection."}));
        // Nothing goes out any more, and nothing fails loudly.
        const std::size_t lines = fake.ControlLines().size();
        client.SendPing("Q9XYZ");
        client.DisconnectLink();
        EXPECT_FALSE(client.QueuePayloadData("abc"));
        // Gives a line sent by mistake the time to arrive before the counts are compared.
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(fake.ControlLines().size(), lines);
        EXPECT_EQ(fake.DataCount(), 0u);
        client.DisconnectTnc();
    }
}

// Here the connection stays open and no close is ever seen; a send that cannot finish is the one
// sign that the TNC is stuck. The client must then treat it as a loss and unkey.
TEST(ArqTncClient, ATncThatStopsReadingItsControlPortIsTakenForGone)
{
    TFakeTnc fake;
    ASSERT_TRUE(fake.Listen());
    fake.Run(Then(kArdopSetUp, {S::Send("PTT TRUE"), S::StopReading("control")}));
    TEvents ev;
    TArqExternalTncClient client;
    ev.Wire(client);
    ASSERT_TRUE(ConnectArdop(client, fake));
    ASSERT_TRUE(ev.WaitFor("ptt:1"));
    ASSERT_TRUE(fake.WaitDone());
    ev.Clear();
    // Lines pile up in the kernel's buffers until one cannot leave within the send
    // time-out.
    const auto end = std::chrono::steady_clock::now() + 30s;
    // Each ping adds a short line until the buffers are full. The loop ends when the client gives
    // up, and the 30 seconds keep a client that never does from hanging the test.
    while (client.IsConnected() && std::chrono::steady_clock::now() < end)
        client.SendPing("Q9XYZ");
    EXPECT_FALSE(client.IsConnected());
    ASSERT_TRUE(ev.WaitFor("ptt:0"));
    EXPECT_TRUE(ev.WaitLog("[TNC-CLI] The TNC stopped reading its control connection."));
}

// The counterpart of the loss tests: when we let go ourselves, there is an unkey, but no disc
// event and no log line that would look like a failure.
TEST(ArqTncClient, AnAskedDisconnectRaisesNoLoss)
{
    TFakeTnc fake;
    ASSERT_TRUE(fake.Listen());
    fake.Run(kArdopSetUp);
    TEvents ev;
    TArqExternalTncClient client;
    ev.Wire(client);
    ASSERT_TRUE(ConnectArdop(client, fake));
    ASSERT_TRUE(fake.WaitDone());
    ev.Clear();
    client.DisconnectTnc();
    EXPECT_EQ(ev.All(), (std::vector<std::string>{"ptt:0"}));
    EXPECT_TRUE(ev.Log().empty());
}


// A folder tree for the managed TNC: the program folder is Root/a/b/c.
class TProgramTree
{
public:
    TProgramTree() { QDir(FDir.path()).mkpath("a/b/c"); }
    QString ProgramDir() const { return FDir.path() + "/a/b/c"; }
    QString Path(const QString& ARel) const { return FDir.path() + "/" + ARel; }
    // Puts the stand-in (or another program) at ARel under the root, named quillhaven_ardop.
    QString Place(const QString& ADir, const char* AProgram = QH_FAKE_ARDOP_PROGRAM) const
    {
        // An empty ADir gives the root with a doubled slash, which the file system reads as one.
        const QString target = Path(ADir) + "/quillhaven_ardop";
        QFile::link(QString::fromLocal8Bit(AProgram), target);
        return target;
    }
    QString Root() const { return FDir.path(); }

private:
    QTemporaryDir FDir;
};

// The stand-in's script and record, through its environment.
class TStandIn
{
public:
    // Has to exist before the managed start, as the child gets the two paths through the
    // environment it inherits. The script's stream closes within its statement, so the file is
    // complete by then.
    explicit TStandIn(const Support::TFakeTncScript& AScript)
    {
        const QString script = FDir.path() + "/script";
        FRecord = FDir.path() + "/record";
        std::ofstream(script.toStdString()) << Support::ScriptToText(AScript);
        qputenv("QH_FAKE_TNC_SCRIPT", script.toLocal8Bit());
        qputenv("QH_FAKE_TNC_RECORD", FRecord.toLocal8Bit());
    }
    ~TStandIn()
    {
        qunsetenv("QH_FAKE_TNC_SCRIPT");
        qunsetenv("QH_FAKE_TNC_RECORD");
    }
    // Each record line is a kind, a space and an escaped text: for "arg", the line "arg 0" gives
    // "0", and a bare "arg" gives an empty text. The file is read again on each call, and one not
    // yet written gives an empty list.
    std::vector<std::string> Lines(const std::string& AKind) const
    {
        std::ifstream in(FRecord.toStdString());
        std::vector<std::string> out;
        std::string l;
        while (std::getline(in, l))
            if (l.rfind(AKind + " ", 0) == 0)
                out.push_back(Support::Unescape(l.substr(AKind.size() + 1)));
            else if (l == AKind)
                out.push_back({});
        return out;
    }
    bool WaitFor(const std::string& AKind, std::chrono::milliseconds ATimeout = 5s) const
    {
        const auto end = std::chrono::steady_clock::now() + ATimeout;
        while (Lines(AKind).empty()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    pid_t Pid() const
    {
        const auto p = Lines("pid");
        // With no pid recorded the answer is -1, which Gone turns down, so a child that never
        // started does not pass as one that has ended.
        return p.empty() ? -1 : pid_t(std::stoi(p.front()));
    }

private:
    QTemporaryDir FDir;
    QString FRecord;
};

// Gone: not running and reaped (no zombie left behind either).
bool Gone(pid_t APid)
{
    // Signal 0 delivers nothing and just asks whether the process exists. A zombie still does, so
    // ESRCH also proves that the child was reaped. The check for a positive number matters because
    // kill reads -1 as all processes it may signal.
    return APid > 0 && ::kill(APid, 0) != 0 && errno == ESRCH;
}


TEST(ArqTncClientManaged, TheProgramIsLookedForBesideAndAboveTheProgramFolderOnly)
{
    TProgramTree tree;
    const QString dir = tree.ProgramDir();
    const std::vector<QString> c = ManagedArdopCandidates(dir + "/");
    // The list has a fixed length of five, nearest folder first, and places 1 and 4 are empty for
    // this tree. The slash at the end of the given folder must not show up doubled in the paths.
    ASSERT_EQ(c.size(), 5u);
    EXPECT_EQ(c[0], dir + "/quillhaven_ardop");
    EXPECT_TRUE(c[1].isEmpty());
    EXPECT_EQ(c[2], tree.Path("a/b/quillhaven_ardop"));
    EXPECT_EQ(c[3], tree.Path("a/quillhaven_ardop"));
    EXPECT_TRUE(c[4].isEmpty());

    // The working folder is never searched.
    const QString was = QDir::currentPath();
    // The root is made the working folder and then gets a program, so a search that looked there
    // would find one.
    QDir::setCurrent(tree.Root());
    tree.Place("");
    EXPECT_TRUE(FindManagedArdopExe(dir).isEmpty());
    // The programs are added from the outside in and the earlier ones stay, so each step shows
    // that the nearer folder wins.
    tree.Place("a");
    EXPECT_EQ(FindManagedArdopExe(dir), tree.Path("a/quillhaven_ardop"));
    tree.Place("a/b");
    EXPECT_EQ(FindManagedArdopExe(dir), tree.Path("a/b/quillhaven_ardop"));
    tree.Place("a/b/c");
    EXPECT_EQ(FindManagedArdopExe(dir), dir + "/quillhaven_ardop");
    // The working folder belongs to the whole process, so it is put back for the tests that
    // follow.
    QDir::setCurrent(was);
    // A folder of that name is no program.
    TProgramTree other;
    QDir(other.ProgramDir()).mkdir("quillhaven_ardop");
    EXPECT_TRUE(FindManagedArdopExe(other.ProgramDir()).isEmpty());
}

TEST(ArqTncClientManaged, DeviceNamesBecomeOneArgumentEach)
{
    // Blank names, "default" in either case and the simulator's names become "0" for capture.
    // Other names lose their outer spaces and keep their quotes, since the text is passed as one
    // argument and not through a shell.
    const std::pair<const char*, const char*> capture[] = {
        {"", "0"}, {"  ", "0"}, {"default", "0"}, {"Default", "0"}, {"sim_arq_demo", "0"},
        {"ARQ Signal Sim (Demo Peer W1AW)", "0"}, {" USB \"Audio\" CODEC ", "USB \"Audio\" CODEC"}, {"hw:1", "hw:1"}};
    for (const auto& [in, out] : capture)
        EXPECT_EQ(ManagedCaptureArgument(in).toStdString(), out) << in;
    // Playback differs from capture: the simulator's name is passed on as it is, and just the
    // default becomes "0".
    EXPECT_EQ(ManagedPlaybackArgument("SIM_ARQ_DEMO").toStdString(), "SIM_ARQ_DEMO");
    EXPECT_EQ(ManagedPlaybackArgument(" Default ").toStdString(), "0");
}

TEST(ArqTncClientManaged, NoProgramFailsAtOnceAndTriesNoConnection)
{
    TProgramTree tree;
    const std::uint16_t port = FreePortPair();
    TFakeTnc fake;
    // The fake listens on the very port the client is told to use, so an attempt to connect
    // without a child would be accepted and seen.
    ASSERT_TRUE(fake.Listen(port));
    fake.Run({});
    TArqExternalTncClient client(tree.ProgramDir());
    QString status;
    EXPECT_FALSE(client.StartManagedArdop(port, "", "", "Q9ZZZ", "FN31PR", 500, true, status));
    EXPECT_EQ(status.toStdString(), "Companion quillhaven_ardop not found.");
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(fake.Accepted());
}

TEST(ArqTncClientManaged, AProgramThatCannotRunSaysWhy)
{
    TProgramTree tree;
    // A new file has no execute permission, so it is found by the search but refused by the
    // system, and the system's reason must reach the status.
    QFile f(tree.ProgramDir() + "/quillhaven_ardop");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a program");
    f.close();
    TArqExternalTncClient client(tree.ProgramDir());
    QString status;
    EXPECT_FALSE(client.StartManagedArdop(FreePortPair(), "", "", "Q9ZZZ", "", 500, true, status));
    EXPECT_EQ(status.toStdString(), "Failed to launch quillhaven_ardop (Permission denied).");
}

TEST(ArqTncClientManaged, TheChildGetsItsArgumentsFolderAndNoneOfOurDescriptors)
{
    TProgramTree tree;
    tree.Place("a/b");
    TStandIn standIn(kArdopSetUp);
    const std::uint16_t port = FreePortPair();
    ASSERT_NE(port, 0);
    TEvents ev;
    TArqExternalTncClient client(tree.ProgramDir());
    ev.Wire(client);
    // Sockets of this process that are open while the child starts.
    TFakeTnc other;
    ASSERT_TRUE(other.Listen());
    other.Run({});
    QString status;
    // Leaves the client with open sockets of its own when the child starts, besides those of the
    // fake. It also shows that a managed start may follow a connection that is still up.
    ASSERT_TRUE(ConnectArdop(client, other));
    ASSERT_TRUE(client.StartManagedArdop(port, " USB \"Audio\" CODEC ", "Default", "q9zzz", "fn31pr", 500, true,
                                         status))
        << status.toStdString();
    EXPECT_EQ(status.toStdString(),
              "Connected to ARDOP TNC at 127.0.0.1:" + std::to_string(port) + "/" + std::to_string(port + 1));
    ASSERT_TRUE(standIn.WaitFor("done"));
    EXPECT_TRUE(standIn.Lines("fail").empty()) << standIn.Lines("fail").front();
    // The device name stays one argument with its quotes, and "Default" has become "0". The port
    // comes first.
    EXPECT_EQ(standIn.Lines("arg"), (std::vector<std::string>{std::to_string(port), "USB \"Audio\" CODEC", "0", "-m"}));
    // The child runs in the folder its program was found in, a/b, not in the program folder a/b/c.
    // The canonical path is used because the temporary folder may itself be reached through a
    // link.
    EXPECT_EQ(standIn.Lines("cwd"), (std::vector<std::string>{QDir(tree.Path("a/b")).canonicalPath().toStdString()}));
    // Only its three standard descriptors: input from /dev/null, no socket of ours.
    const std::vector<std::string> fds = standIn.Lines("fd");
    ASSERT_EQ(fds.size(), 3u) << Joined(fds);
    EXPECT_EQ(fds[0], "0 /dev/null");
    for (const auto& fd : fds)
        EXPECT_EQ(fd.find("socket:"), std::string::npos) << fd;

    const pid_t pid = standIn.Pid();
    // Checked first, so that the same check after DisconnectTnc proves that the disconnect ended
    // the child.
    EXPECT_FALSE(Gone(pid));
    client.DisconnectTnc();
    // There is no wait here: by the time DisconnectTnc returns, the child must have ended and been
    // reaped.
    EXPECT_TRUE(Gone(pid));
}

TEST(ArqTncClientManaged, SixFailedAttemptsEndTheChild)
{
    TProgramTree tree;
    tree.Place("a/b/c");
    TStandIn standIn({S::Option("nolisten")});
    const std::uint16_t port = FreePortPair();
    TArqExternalTncClient client(tree.ProgramDir());
    QString status;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.StartManagedArdop(port, "", "", "Q9ZZZ", "", 500, true, status));
    // 350 ms to settle and five 200 ms pauses between the six attempts.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 1300ms);
    EXPECT_EQ(status.toStdString(), "Unable to connect to TNC at 127.0.0.1:" + std::to_string(port) + "/" +
                                        std::to_string(port + 1) + " (Connection refused)");
    ASSERT_TRUE(standIn.WaitFor("pid"));
    // A start that fails must not leave its child behind, even though that child was still
    // running.
    EXPECT_TRUE(Gone(standIn.Pid()));
    EXPECT_FALSE(client.IsConnected());
}

TEST(ArqTncClientManaged, AChildThatEndsAtOnceLeavesItsExitStatusAndOutputInTheLog)
{
    TProgramTree tree;
    tree.Place("a/b/c");
    TStandIn standIn({S::Option("exitnow", 3)});
    TEvents ev;
    TArqExternalTncClient client(tree.ProgramDir());
    ev.Wire(client);
    QString status;
    EXPECT_FALSE(client.StartManagedArdop(FreePortPair(), "", "", "Q9ZZZ", "", 500, true, status));
    EXPECT_TRUE(status.startsWith("Unable to connect to TNC at 127.0.0.1:")) << status.toStdString();
    // The whole log is compared: the exit status first, then what the child had printed, which is
    // often the one hint as to why it ended.
    EXPECT_EQ(ev.Log(), (std::vector<std::string>{"[TNC-CLI] quillhaven_ardop ended (exit status 3).",
                                                  "[ARDOP] stand-in TNC: no sound device"}));
}

TEST(ArqTncClientManaged, AChildThatIgnoresTermIsKilledAndReaped)
{
    TProgramTree tree;
    tree.Place("a/b/c");
    // The option stands before the set-up steps, so it is in force before the child can be told to
    // end.
    TStandIn standIn(Then({S::Option("ignoreterm")}, kArdopSetUp));
    TArqExternalTncClient client(tree.ProgramDir());
    QString status;
    ASSERT_TRUE(client.StartManagedArdop(FreePortPair(), "", "", "Q9ZZZ", "FN31PR", 500, true, status));
    // Once the script is done, the child is sure to be ignoring the signal; a disconnect before
    // that could end it the easy way.
    ASSERT_TRUE(standIn.WaitFor("done"));
    const pid_t pid = standIn.Pid();
    const auto t0 = std::chrono::steady_clock::now();
    client.DisconnectTnc();
    // A time of at least 450 ms shows that the child was given a while to leave by itself before
    // it was killed.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 450ms);
    EXPECT_TRUE(Gone(pid));
}

TEST(ArqTncClientManaged, AManagedTncKilledWhileKeyedLeavesNothingKeyed)
{
    TProgramTree tree;
    tree.Place("a/b/c");
    TStandIn standIn(Then(kArdopSetUp, {S::Send("CONNECTED Q9XYZ 500"), S::Send("PTT TRUE")}));
    TEvents ev;
    TArqExternalTncClient client(tree.ProgramDir());
    ev.Wire(client);
    QString status;
    ASSERT_TRUE(client.StartManagedArdop(FreePortPair(), "", "", "Q9ZZZ", "FN31PR", 500, true, status));
    ASSERT_TRUE(ev.WaitFor("ptt:1"));
    ev.Clear();
    const pid_t pid = standIn.Pid();
    // The child gets no chance to unkey or to say goodbye, so what follows comes from the client
    // alone.
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ASSERT_TRUE(ev.WaitFor("disc", 1s));
    EXPECT_EQ(ev.All(), (std::vector<std::string>{"ptt:0", "disc"}));
    EXPECT_FALSE(client.IsConnected());
    ASSERT_TRUE(ev.WaitLog("[TNC-CLI] The TNC closed the"));
    const std::vector<std::string> log = ev.Log();
    ASSERT_FALSE(log.empty());
    // A process ended by a signal is reported as 128 plus its number, so SIGKILL, which is 9,
    // gives 137. This line comes before the one about the closed connection.
    EXPECT_NE(log.front().find("quillhaven_ardop ended (exit status 137)"), std::string::npos) << log.front();
    EXPECT_FALSE(client.QueuePayloadData("abc"));
    client.DisconnectTnc();
    EXPECT_TRUE(Gone(pid));
}

#ifdef QH_ARDOP_PROGRAM
TEST(ArqTncClientRealTnc, TheBuiltTncAnswersTheSetUpLines)
{
    TProgramTree tree;
    tree.Place("a/b/c", QH_ARDOP_PROGRAM);
    QTemporaryDir state;
    // The child inherits this at its start, so its state goes to the temporary folder and not to
    // the user's own.
    qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
    TEvents ev;
    TArqExternalTncClient client(tree.ProgramDir());
    ev.Wire(client);
    QString status;
    // "NOSOUND" as the playback device: the TNC runs without a sound system.
    ASSERT_TRUE(client.StartManagedArdop(FreePortPair(), "", "NOSOUND", "q9zzz", "fn31pr", 500, true, status))
        << status.toStdString();
    // The TNC writes a locator's subsquare in lower case.
    for (const char* reply : {"[ARDOP] INITIALIZE", "[ARDOP] PROTOCOLMODE now ARQ", "[ARDOP] MYCALL now Q9ZZZ",
                              "[ARDOP] GRIDSQUARE now FN31pr", "[ARDOP] ARQBW now 500MAX",
                              "[ARDOP] ENABLEPINGACK now TRUE", "[ARDOP] LISTEN now TRUE"})
        EXPECT_TRUE(ev.WaitLog(reply)) << reply << "\n" << Joined(ev.Log());
    EXPECT_TRUE(client.IsConnected());
    client.DisconnectTnc();
    EXPECT_FALSE(client.IsConnected());
    qunsetenv("XDG_STATE_HOME");
}

// The running quillhaven_ardop children of this process.
std::vector<pid_t> ArdopChildren()
{
    // Reads the process list from /proc, so it also finds a child that the client itself has lost
    // track of.
    std::vector<pid_t> out;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        // Processes are the entries whose names are made of digits alone; the rest of /proc is
        // passed over.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream f(e.path() / "stat");
        std::string line;
        // A process can end between the listing and this read. The line is then empty, no bracket
        // is found in it, and the entry is skipped.
        std::getline(f, line);
        // "pid (comm) state ppid ...": the kernel cuts comm to 15 characters.
        const auto close = line.rfind(')');
        // The name has 16 characters, so the kernel's copy lacks the final p. The search for the
        // bracket runs from the end, because a program's name may hold one too.
        if (close == std::string::npos || line.find("(quillhaven_ardo)") == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == ::getpid())
            out.push_back(pid_t(std::stoi(name)));
    }
    return out;
}

// Two managed TNCs on a private sound server, each playing into the sink the other
// one captures: A calls B, both hosts see the link, A hangs up, both see it end, and
// both children are gone once the client lets go.
TEST(ArqTncClientPulse, TwoManagedTncsCompleteACall)
{
    // Declared first so that it is destroyed last: the sound server must outlast both clients and
    // the children that play into it.
    Support::TPrivatePulseAudio pulse;
    QString reason;
    if (!pulse.Start({QStringLiteral("a"), QStringLiteral("b")}, reason))
        GTEST_SKIP() << "no private PulseAudio daemon: " << reason.toStdString();
    TProgramTree treeA, treeB;
    treeA.Place("a/b/c", QH_ARDOP_PROGRAM);
    treeB.Place("a/b/c", QH_ARDOP_PROGRAM);
    QTemporaryDir stateA, stateB;
    TEvents evA, evB;
    TArqExternalTncClient a(treeA.ProgramDir()), b(treeB.ProgramDir());
    evA.Wire(a);
    evB.Wire(b);
    // Children that were there before are taken out of the later list, so what remains are the two
    // started here.
    const std::vector<pid_t> before = ArdopChildren();
    QString status;
    // Each child takes its own state folder from the environment it starts with.
    qputenv("XDG_STATE_HOME", stateA.path().toLocal8Bit());
    ASSERT_TRUE(a.StartManagedArdop(FreePortPair(), "QH_B_MONITOR", "QH_A", "Q9ZZZ", "FN31PR", 500, true, status))
        << status.toStdString();
    // Changed between the two starts, as each child keeps the value it began with; sharing one
    // state folder would mix up their files.
    qputenv("XDG_STATE_HOME", stateB.path().toLocal8Bit());
    ASSERT_TRUE(b.StartManagedArdop(FreePortPair(), "QH_A_MONITOR", "QH_B", "Q9XYZ", "FN42AA", 500, true, status))
        << status.toStdString();
    qunsetenv("XDG_STATE_HOME");
    std::vector<pid_t> children = ArdopChildren();
    std::erase_if(children, [&](pid_t APid) { return std::find(before.begin(), before.end(), APid) != before.end(); });
    ASSERT_EQ(children.size(), 2u);
    // Both must be through their set-up before the call, or B might not yet be listening when A
    // starts to transmit.
    ASSERT_TRUE(evA.WaitLog("[ARDOP] LISTEN now TRUE")) << Joined(evA.Log());
    ASSERT_TRUE(evB.WaitLog("[ARDOP] LISTEN now TRUE")) << Joined(evB.Log());

    a.StartConnectCall("Q9ZZZ", "Q9XYZ", 5);
    // The connect goes over real audio between two programs, hence the long wait. Each side must
    // name the other: A sees Q9XYZ, and B sees the caller, Q9ZZZ.
    ASSERT_TRUE(evA.WaitFor("conn:Q9XYZ:500", 60s)) << Joined(evA.All()) << "\n" << Joined(evA.Log());
    ASSERT_TRUE(evB.WaitFor("conn:Q9ZZZ:500", 10s)) << Joined(evB.All()) << "\n" << Joined(evB.Log());

    // Only A hangs up. B's disc event has to come from what it hears over the air.
    a.DisconnectLink();
    EXPECT_TRUE(evA.WaitFor("disc", 30s)) << Joined(evA.All()) << "\n" << Joined(evA.Log());
    EXPECT_TRUE(evB.WaitFor("disc", 30s)) << Joined(evB.All()) << "\n" << Joined(evB.Log());
    // The TNCs stayed up: the link ended, not the connection to them.
    EXPECT_TRUE(a.IsConnected());
    EXPECT_TRUE(b.IsConnected());

    a.DisconnectTnc();
    b.DisconnectTnc();
    // Uses the pids noted while both were running, since a fresh look at the process list could
    // not tell a child that was reaped from one that was missed.
    for (const pid_t pid : children)
        EXPECT_TRUE(Gone(pid)) << pid;
}
#endif

} // namespace ArqTncClientTest
