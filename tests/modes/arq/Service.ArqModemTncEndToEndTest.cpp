// The modem service over the real TNC client and server: host programs on our
// server, a scripted TNC (or the stand-in and the built TNC program) behind the
// client, all on loopback.
#include "Service.ArqModem.h"

#include "Support.FakeTnc.h"
#include "Support.ArqModemRig.h"
#include "Support.PatClient.h"
#include "Support.TempDataDir.h"
#include "Support.TncHost.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Service::ArqModem;
using namespace Model::ArqData;
using Support::TFakeTnc;
using Support::FreeDvModemRig::TPttRecorder;
namespace S = Support::TncScript;

namespace ArqModemWiredTest {

using namespace std::chrono_literals;

// Polls the predicate every 5 ms on the test's own thread. It is tried before the clock is looked
// at, so a condition that already holds returns at once; a predicate that reads shared lists has
// to take their lock itself.
bool WaitUntil(const std::function<bool()>& APred, std::chrono::milliseconds ATimeout = 10s)
{
    const auto end = std::chrono::steady_clock::now() + ATimeout;
    while (!APred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The service over the real TNC client (no scripted seam), its events recorded.
struct TWiredRig
{
    // The callbacks are set before the identity is given and well before StartModem, so the rig
    // records from the first event on. AProgramDir matters to the managed engine tests; the
    // outside TNC tests leave it empty.
    explicit TWiredRig(const std::string& AProgramDir = {})
    {
        TArqModemEnvironment e;
        e.ProgramDir = AProgramDir;
        e.SystemCodec2 = false;
        M = std::make_unique<TArqModemService>(std::move(e));
        M->SynchronousCallbacks = true;
        M->OnSetRigPtt = [this](bool on) { Rig.Add(on); };
        M->OnLogLine = [this](const QString& l) {
            std::lock_guard g(Lock);
            Log.push_back(l.toStdString());
        };
        M->OnChatMessage = [this](bool in, const QString& r, const QString& t) {
            std::lock_guard g(Lock);
            // A chat is kept as one text, direction first: an incoming "hi" from Q9XYZ becomes "in
            // Q9XYZ hi".
            Chats.push_back((in ? "in " : "out ") + r.toStdString() + " " + t.toStdString());
        };
        // The identity is given in lower case on purpose. The scripts expect MYCALL Q9ZZZ and
        // GRIDSQUARE FN31PR, so a set-up that passed the text through unchanged would fail them.
        M->SetStationIdentity(QStringLiteral("q9zzz"), QStringLiteral("fn31pr"));
    }
    // Edits a copy of the current settings and applies it in one go, so fields a test does not
    // name keep their values. CAT keying is chosen before AEdit runs, which leaves a test free to
    // change it.
    void Set(const std::function<void(TArqSettings&)>& AEdit)
    {
        auto s = M->GetSettings();
        s.PttMethod = Model::FreeDV::fdvPttCat;
        AEdit(s);
        M->ApplySettings(s);
    }
    // Matches a whole log line, not a part of one, so the caller has to give the prefix too. The
    // lock is taken anew for each poll and dropped between polls, so that the service can go on
    // logging meanwhile.
    bool WaitLog(const std::string& AText, std::chrono::milliseconds ATimeout = 10s)
    {
        return WaitUntil(
            [&] {
                std::lock_guard g(Lock);
                for (const auto& l : Log)
                    if (l == AText)
                        return true;
                return false;
            },
            ATimeout);
    }
    std::string Joined()
    {
        std::lock_guard g(Lock);
        std::string out;
        for (const auto& l : Log)
            out += l + "\n";
        return out;
    }
    // Hands out a copy, so a test can look at the chats without holding the lock while the service
    // may still add to them.
    std::vector<std::string> ChatsCopy()
    {
        std::lock_guard g(Lock);
        return Chats;
    }

    TPttRecorder Rig;
    std::mutex Lock;
    std::vector<std::string> Log, Chats;
    // Declared last so that it is destroyed first: the service's callbacks write to Rig, Log and
    // Chats under Lock, and these must still exist while it shuts down.
    std::unique_ptr<TArqModemService> M;
};

// A fake TNC listening on a pair of its own, and a second pair for our server.
struct TPorts
{
    std::uint16_t Server = 0;
    bool Listen(TFakeTnc& AFake)
    {
        // A pair that was free when picked can be taken before the fake binds it, so up to five
        // picks are tried. A pick of 0 means that no pair was found and counts as one failed try.
        for (int i = 0; i < 5; ++i)
            if (const auto p = Support::FreePortPair(); p && AFake.Listen(p, std::uint16_t(p + 1)))
                break;
        // A control port of 0 means that none of the tries got the fake listening.
        if (AFake.ControlPort() == 0)
            return false;
        // Asked for while the fake holds its pair, so the two cannot meet.
        Server = Support::FreePortPair();
        return Server != 0;
    }
};

// The lines a client sends to an ARDOP TNC after connecting, in this order. They hold the rig's
// identity, a bandwidth of 500 and listening on, so a test using them must keep its settings in
// step.
const std::string kArdopSetUpLines[] = {"INITIALIZE", "PROTOCOLMODE ARQ", "MYCALL Q9ZZZ", "GRIDSQUARE FN31PR",
                                        "ARQBW 500MAX", "ENABLEPINGACK TRUE", "LISTEN TRUE"};

Support::TFakeTncScript ArdopSetUp()
{
    Support::TFakeTncScript s;
    for (const auto& l : kArdopSetUpLines)
        s.push_back(S::Expect(l));
    return s;
}

// Runs one call right through: a host on our server asks for it, the scripted TNC answers with
// keying, busy, buffer and data, and each of these is looked for at the host, the PTT recorder,
// the chat list and the telemetry.
TEST(ArqModemWired, OutsideArdopTncKeysReportsAndDeliversThroughTheServer)
{
    Support::TTempDataDir data;
    TFakeTnc fake;
    TPorts ports;
    ASSERT_TRUE(ports.Listen(fake));
    Support::TFakeTncScript script = ArdopSetUp();
    // The host's call is the cue that it sits on our server.
    for (const auto& step :
         {S::Expect("ARQCALL Q9XYZ 8"), S::Send("PTT TRUE"), S::Send("PTT FALSE"), S::Send("BUSY TRUE"),
          S::Send("BUFFER 5"), S::Data(Support::ArdopRxFrame("ARQ", "hello from the far end"))})
        script.push_back(step);
    // The script has to be running before StartModem, since the client connects and sends its
    // set-up lines from there.
    fake.Run(script);

    TWiredRig r;
    r.Set([&](TArqSettings& s) {
        s.Engine = aekExternalArdopTnc;
        s.Bandwidth = abw500;
        s.ListenEnabled = true;
        s.ExtTncHost = QStringLiteral("127.0.0.1");
        s.ExtTncControlPort = fake.ControlPort();
        s.ExtTncDataPort = fake.DataPort();
        // The host side speaks VARA while the engine behind it speaks ARDOP, so the test also
        // covers the translation: BUSY TRUE from the TNC must reach the host as BUSY ON.
        s.TncServerMode = atsmVaraTcp;
        s.TncServerPort = ports.Server;
    });
    QString status;
    ASSERT_TRUE(r.M->StartModem(status)) << status.toStdString();
    ASSERT_TRUE(r.M->GetTelemetry().TncServerListening) << r.Joined();

    Support::TTncHost control, dataPort;
    ASSERT_TRUE(control.Connect(ports.Server));
    ASSERT_TRUE(dataPort.Connect(ports.Server + 1));
    // Data for a host that has no data stream yet is dropped, as a TNC does: the far
    // end answers at once, so the call waits until the server holds the stream.
    ASSERT_TRUE(r.WaitLog("[TNC-SRV] Data stream client connected on port " + std::to_string(ports.Server + 1)))
        << r.Joined();
    // This becomes ARQCALL Q9XYZ 8 at the TNC, the step the script is waiting for. The sends
    // behind it start only then, when both host connections are in place.
    ASSERT_TRUE(control.Send("CONNECT Q9ZZZ Q9XYZ\r"));

    // A finished script says that the TNC has sent its lines, not that the service has handled
    // them, so the checks below wait for their own effects.
    ASSERT_TRUE(fake.WaitDone(10s));
    EXPECT_TRUE(fake.Failures().empty()) << fake.Failures().front();
    EXPECT_TRUE(control.ReadUntil("BUSY ON\r")) << r.Joined();
    EXPECT_TRUE(control.ReadUntil("BUFFER 5\r")) << r.Joined();
    EXPECT_TRUE(dataPort.ReadUntil("hello from the far end"));
    // Waits for two key changes and then compares the whole list, so a wrong order or a third
    // change seen by then fails too.
    EXPECT_TRUE(WaitUntil([&] { return r.Rig.Seen().size() >= 2; }));
    EXPECT_EQ(r.Rig.Seen(), (std::vector<bool>{true, false}));
    EXPECT_TRUE(WaitUntil([&] { return !r.ChatsCopy().empty(); }));
    ASSERT_FALSE(r.ChatsCopy().empty());
    EXPECT_NE(r.ChatsCopy().front().find("hello from the far end"), std::string::npos) << r.ChatsCopy().front();
    const TArqTelemetry t = r.M->GetTelemetry();
    // The script never takes its BUSY TRUE back, so the channel must still read busy here, while
    // the last PTT line left the transmitter off.
    EXPECT_TRUE(t.ChannelBusy);
    EXPECT_EQ(t.TxBufferBytes, 5);
    EXPECT_FALSE(t.Transmitting);
    r.M->StopModem();
}

// A TNC that goes away while keyed can no longer send its PTT off line, so our side has to release
// the rig. Tried for the loss of either ARDOP connection and of the VARA control connection.
TEST(ArqModemWired, AnOutsideTncThatKeyedAndClosedIsReleased)
{
    struct TRow
    {
        TArqEngineKind Engine;
        std::string KeyLine;
        std::string ClosedPort;
    };
    const TRow rows[] = {
        {aekExternalArdopTnc, "PTT TRUE", "control"},
        {aekExternalArdopTnc, "PTT TRUE", "data"},
        {aekExternalVaraTnc, "PTT ON", "control"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.KeyLine + " " + row.ClosedPort);
        // Everything is built anew for each row, so keying or a port from one row cannot satisfy
        // the checks of the next.
        Support::TTempDataDir data;
        TFakeTnc fake;
        TPorts ports;
        ASSERT_TRUE(ports.Listen(fake));
        // VARA has a set-up of its own: the bandwidth goes out as BW500, and no locator is sent.
        Support::TFakeTncScript script =
            row.Engine == aekExternalArdopTnc
                ? ArdopSetUp()
                : Support::TFakeTncScript{S::Expect("MYCALL Q9ZZZ"), S::Expect("PUBLIC ON"), S::Expect("BW500"),
                                          S::Expect("CHAT ON"), S::Expect("LISTEN ON"), S::Expect("VERSION")};
        script.push_back(S::Send(row.KeyLine));
        // The pause keeps the keying ahead of the close. The key line and a closed data port
        // travel on separate connections, which have no order between them.
        script.push_back(S::Sleep(200));
        script.push_back(S::Close(row.ClosedPort));
        fake.Run(script);

        TWiredRig r;
        r.Set([&](TArqSettings& s) {
            s.Engine = row.Engine;
            s.Bandwidth = abw500;
            s.ExtTncControlPort = fake.ControlPort();
            s.ExtTncDataPort = fake.DataPort();
            s.TncServerMode = atsmOff;
        });
        QString status;
        ASSERT_TRUE(r.M->StartModem(status)) << status.toStdString();
        ASSERT_TRUE(fake.WaitDone(10s));
        EXPECT_TRUE(fake.Failures().empty()) << fake.Failures().front();
        EXPECT_TRUE(WaitUntil([&] { return r.Rig.Seen().size() >= 2; })) << r.Joined();
        // The script holds no line that unkeys, so the false in this list can only come from our
        // side noticing the loss.
        EXPECT_EQ(r.Rig.Seen(), (std::vector<bool>{true, false}));
        EXPECT_TRUE(WaitUntil([&] { return !r.M->GetTelemetry().Transmitting; }));
        EXPECT_EQ(r.M->GetTelemetry().TxLevelDbFs, -90);
        r.M->StopModem();
        EXPECT_EQ(r.Rig.Last(true), false);
    }
}

TEST(ArqModemWired, WinlinkClientRunsItsSessionThroughAnOutsideVaraTnc)
{
    // The test needs a real Winlink client and is skipped, not failed, where none is installed.
    const QString pat = Support::PatProgram();
    if (pat.isEmpty())
        GTEST_SKIP() << "pat-winlink (Debian package pat) is not installed";
    Support::TTempDataDir data;
    TFakeTnc fake;
    TPorts ports;
    ASSERT_TRUE(ports.Listen(fake));
    // The exact bytes the client must send after the greeting. The script waits for this many
    // before it sends DISCONNECTED, and the text names the client's version, so another release of
    // it would need a new string.
    const std::string handshake = ";FW: Q9ZZZ\r[Pat-0.13.1-B2FHMG$]\r; Q9XYZ DE Q9ZZZ (FN31PR)\rFF\r";
    fake.Run({S::Expect("MYCALL Q9ZZZ"), S::Expect("PUBLIC ON"), S::Expect("BW2300"), S::Expect("CHAT ON"),
              S::Expect("LISTEN ON"), S::Expect("VERSION"), S::Expect("CONNECT Q9ZZZ Q9XYZ"),
              S::Send("CONNECTED Q9ZZZ Q9XYZ 2300"), S::Sleep(500),
              S::Data("[WL2K-5.0-B2FWIHJM$]\rHarbrook Sim CMS >\r"), S::ExpectData(handshake.size()),
              S::Send("DISCONNECTED")});

    TWiredRig r;
    r.Set([&](TArqSettings& s) {
        s.Engine = aekExternalVaraTnc;
        s.Bandwidth = abw2300;
        s.ListenEnabled = true;
        s.ExtTncHost = QStringLiteral("127.0.0.1");
        s.ExtTncControlPort = fake.ControlPort();
        s.ExtTncDataPort = fake.DataPort();
        s.TncServerMode = atsmVaraTcp;
        s.TncServerPort = ports.Server;
    });
    QString status;
    ASSERT_TRUE(r.M->StartModem(status)) << status.toStdString();
    ASSERT_TRUE(r.M->GetTelemetry().TncServerListening) << r.Joined();

    QProcess client;
    ASSERT_TRUE(Support::StartPatConnect(client, pat, data.Root(), std::uint16_t(ports.Server), 2300,
                                         QStringLiteral("Q9XYZ")));

    // The client starts its session (the handshake below) only on our CONNECTED.
    const bool done = fake.WaitDone(40s);
    // Both waits are over, and a client that hangs is killed, before the first ASSERT can leave
    // the test. Its output is kept so that a failure message can show how far the session got.
    const bool ended = client.waitForFinished(30000);
    const std::string out = client.readAll().toStdString();
    if (!ended)
        client.kill();
    ASSERT_TRUE(done) << out << r.Joined();
    EXPECT_TRUE(fake.Failures().empty()) << fake.Failures().front() << "\n" << out;
    EXPECT_EQ(fake.DataReceived(), handshake);
    EXPECT_TRUE(ended) << out;
    EXPECT_NE(out.find("Harbrook Sim CMS >"), std::string::npos) << out;
    EXPECT_TRUE(r.WaitLog("[LINK] External TNC disconnected.")) << r.Joined();
    // The end of a session takes the link back to listening, as ListenEnabled is set, and not to a
    // stopped state.
    const auto idle = r.M->GetTelemetry().LinkState;
    EXPECT_EQ(idle, alsListening);
    r.M->StopModem();
}

} // namespace ArqModemWiredTest

namespace ArqModemWiredTest {

// A program folder holding AProgram as quillhaven_ardop.
class TManagedFolder
{
public:
    explicit TManagedFolder(const char* AProgram)
    {
        // A link gives the program the name the engine looks for without copying it. It goes away
        // with the temporary folder, and the program itself stays.
        QFile::link(QString::fromLocal8Bit(AProgram), FDir.path() + QStringLiteral("/quillhaven_ardop"));
    }
    std::string Path() const { return FDir.path().toStdString(); }

private:
    QTemporaryDir FDir;
};

// Picks a new port pair on each call, so that a managed TNC does not meet one still letting go of
// its ports. The set-up lines of ArdopSetUp match these settings.
void UseManagedEngine(TWiredRig& ARig, const QString& ATxDevice = {})
{
    ARig.Set([&](TArqSettings& s) {
        s.Engine = aekArdopNative;
        s.Bandwidth = abw500;
        s.ListenEnabled = true;
        s.ManagedArdopPort = Support::FreePortPair();
        s.TxOutputDevice = ATxDevice;
        s.TncServerMode = atsmOff;
    });
}

TEST(ArqModemWired, ManagedEngineRunsTheStandInTnc)
{
    Support::TTempDataDir data;
    TManagedFolder folder(QH_FAKE_ARDOP_PROGRAM);
    QTemporaryDir scratch;
    const QString script = scratch.path() + QStringLiteral("/script");
    Support::TFakeTncScript steps = ArdopSetUp();
    for (const auto& step : {S::Send("PTT TRUE"), S::Send("PTT FALSE"), S::Send("BUSY TRUE"),
                             S::Data(Support::ArdopRxFrame("ARQ", "managed hello"))})
        steps.push_back(step);
    // The stream is a temporary that closes at the end of this statement, so the whole script is
    // on disk before the child starts and reads it.
    std::ofstream(script.toStdString()) << Support::ScriptToText(steps);
    qputenv("QH_FAKE_TNC_SCRIPT", script.toLocal8Bit());
    qputenv("QH_FAKE_TNC_RECORD", (scratch.path() + QStringLiteral("/record")).toLocal8Bit());

    TWiredRig r(folder.Path());
    UseManagedEngine(r);
    QString status;
    // The result is kept and checked later, so that the variables are taken back even when the
    // start fails. The child has its own copy of the environment by then, and later tests must not
    // inherit the script.
    const bool started = r.M->StartModem(status);
    qunsetenv("QH_FAKE_TNC_SCRIPT");
    qunsetenv("QH_FAKE_TNC_RECORD");
    ASSERT_TRUE(started) << status.toStdString() << "\n" << r.Joined();
    EXPECT_TRUE(WaitUntil([&] { return !r.ChatsCopy().empty(); })) << r.Joined();
    EXPECT_TRUE(WaitUntil([&] { return r.Rig.Seen().size() >= 2; })) << r.Joined();
    EXPECT_EQ(r.Rig.Seen(), (std::vector<bool>{true, false}));
    EXPECT_TRUE(r.M->GetTelemetry().ChannelBusy);
    ASSERT_FALSE(r.ChatsCopy().empty());
    EXPECT_NE(r.ChatsCopy().front().find("managed hello"), std::string::npos) << r.ChatsCopy().front();
    r.M->StopModem();
    EXPECT_FALSE(r.M->GetTelemetry().ModemRunning);
    EXPECT_EQ(r.Rig.Last(true), false);
}

#ifdef QH_ARDOP_PROGRAM
TEST(ArqModemWired, ManagedEngineSetsUpTheBuiltTnc)
{
    Support::TTempDataDir data;
    TManagedFolder folder(QH_ARDOP_PROGRAM);
    QTemporaryDir state;
    // The TNC inherits this at its start and so keeps its state in the temporary folder and not in
    // the user's own.
    qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
    TWiredRig r(folder.Path());
    // "NOSOUND" as the playback device: the TNC runs without a sound system.
    UseManagedEngine(r, QStringLiteral("NOSOUND"));
    QString status;
    ASSERT_TRUE(r.M->StartModem(status)) << status.toStdString() << "\n" << r.Joined();
    // These are the program's own answers, so they show that each set-up line was accepted and not
    // just sent. FN31PR comes back as FN31pr, and WaitLog compares whole lines, so the case
    // matters.
    for (const char* reply : {"[ARDOP] INITIALIZE", "[ARDOP] PROTOCOLMODE now ARQ", "[ARDOP] MYCALL now Q9ZZZ",
                              "[ARDOP] GRIDSQUARE now FN31pr", "[ARDOP] ARQBW now 500MAX",
                              "[ARDOP] ENABLEPINGACK now TRUE", "[ARDOP] LISTEN now TRUE"})
        EXPECT_TRUE(r.WaitLog(reply)) << reply << "\n" << r.Joined();
    EXPECT_TRUE(r.M->GetTelemetry().TncClientConnected);
    r.M->StopModem();
    EXPECT_FALSE(r.M->GetTelemetry().TncClientConnected);
    qunsetenv("XDG_STATE_HOME");
}
#endif

} // namespace ArqModemWiredTest
