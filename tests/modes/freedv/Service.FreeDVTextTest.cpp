// The modem service's codec2 text channel over real codec2 1.2: one service's
// beacon line decoded by another as a callsign or a log line, codec2's own
// freedv_tx decoded by ours, and the mode changed from the main thread while a
// line is being delivered (the engine reopened under a receive block that has
// just raised text): nothing may run on the freed engine, and every line raised
// is delivered exactly once.
#include "Service.FreeDVModem.h"
#include "Support.FreeDvModemRig.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace Service::FreeDVModem;
using namespace Model::FreeDV;
using namespace Support::FreeDvModemRig;
using namespace Support::FreeDvSignal;

namespace {

class FreeDvTextService : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (Codec2Dir().empty())
            GTEST_SKIP() << "no codec2 1.2 in the build tree (scripts/setup fetches it)";
    }
    std::unique_ptr<TFreeDVModemService> Make(TFreeDvMode AMode)
    {
        TFreeDvModemEnvironment env;
        env.ProgramDir = Codec2Dir();
        env.SystemCodec2 = false;
        auto s = std::make_unique<TFreeDVModemService>(QString(), env);
        auto settings = s->GetSettings();
        settings.Mode = AMode;
        s->ApplySettings(settings);
        return s;
    }
    // AService's transmit path over ASeconds of the test signal, with its text channel.
    static std::vector<std::int16_t> Transmit(TFreeDVModemService& AService, double ASeconds)
    {
        const auto speech = TestSignal16k(std::size_t(ASeconds * 16000));
        std::vector<std::int16_t> air;
        for (std::size_t i = 0; i < speech.size(); i += 512) {
            const auto out =
                AService.ModulateSpeech16kChunk(std::span(speech).subspan(i, std::min<std::size_t>(512, speech.size() - i)), false);
            air.insert(air.end(), out.begin(), out.end());
        }
        return air;
    }
    static void Receive(TFreeDVModemService& AService, const std::vector<std::int16_t>& AAir)
    {
        for (std::size_t i = 0; i + 512 <= AAir.size(); i += 512)
            AService.IngestRxPcm16kSamples(std::span(AAir).subspan(i, 512), 512);
    }
};

// What a receiving service raised, from any thread.
struct TRaised
{
    std::mutex Lock;
    QStringList Calls, Log;
    void Wire(TFreeDVModemService& AService)
    {
        AService.SynchronousCallbacks = true;
        AService.OnDecodedCallsign = [this](const QString& ACall, const QString& ACode, float, const QString& ATag) {
            std::lock_guard g(Lock);
            Calls << ACall + u'|' + ACode + u'|' + ATag;
        };
        AService.OnLogLine = [this](const QString& AText) {
            std::lock_guard g(Lock);
            Log << AText;
        };
    }
};

} // namespace

TEST_F(FreeDvTextService, TheBeaconLineOfOneServiceIsDecodedByAnother)
{
    struct TAirCase
    {
        TFreeDvMode Mode;
        QString Beacon, Grid;
        QString Call, Log; // expected among the callsigns or the log lines
    };
    const TAirCase cases[] = {
        {fdvMode700D, {}, QStringLiteral("FN31"), QStringLiteral("Q9ZZZ|700D|Varicode: DE Q9ZZZ FN31"), {}},
        {fdvMode700E, {}, {}, QStringLiteral("Q9ZZZ|700E|Varicode: DE Q9ZZZ"), {}},
        {fdvMode1600, QStringLiteral(" hello from the field "), QStringLiteral("FN31"), {},
         QStringLiteral("RX Text: hello from the field")},
    };
    for (const auto& c : cases) {
        auto a = Make(c.Mode);
        a->SetStationIdentity(QStringLiteral("q9zzz"), c.Grid);
        auto s = a->GetSettings();
        s.TxBeaconText = c.Beacon;
        a->ApplySettings(s);
        const auto air = Transmit(*a, 12);
        auto b = Make(c.Mode);
        TRaised raised;
        raised.Wire(*b);
        Receive(*b, air);
        const QString name = FreeDvModeCode(c.Mode);
        if (!c.Call.isEmpty()) {
            EXPECT_TRUE(raised.Calls.contains(c.Call)) << name.toStdString() << ": " << raised.Calls.join(u',').toStdString();
            EXPECT_EQ(b->GetTelemetry().LastDecodedCallsign, QStringLiteral("Q9ZZZ"));
        } else {
            EXPECT_TRUE(raised.Calls.isEmpty()) << raised.Calls.join(u',').toStdString();
            EXPECT_TRUE(raised.Log.contains(c.Log)) << name.toStdString() << ": " << raised.Log.join(u',').toStdString();
        }
        EXPECT_EQ(std::size_t(raised.Calls.size() + raised.Log.size()), b->TextEventsRaised()) << name.toStdString();
    }
}

TEST_F(FreeDvTextService, Codec2sOwnTransmitterIsReadAsText)
{
    const QString tx = Codec2Program("freedv_tx");
    if (tx.isEmpty())
        GTEST_SKIP() << "codec2's freedv_tx is not built (scripts/setup builds it)";
    QTemporaryDir dir;
    // Ten seconds of the test signal at 8 kHz (every second sample).
    const auto speech16 = TestSignal16k(16000 * 10);
    std::vector<std::int16_t> speech8;
    for (std::size_t i = 0; i < speech16.size(); i += 2)
        speech8.push_back(speech16[i]);
    ASSERT_TRUE(WriteRaw(dir.path() + QStringLiteral("/speech8.raw"), speech8));
    ASSERT_TRUE(Support::PeerTools::RunTool(tx, {QStringLiteral("700D"), QStringLiteral("speech8.raw"), QStringLiteral("tx8.raw")},
                                            dir.path()));
    ASSERT_TRUE(SoxConvertRaw(dir.path(), QStringLiteral("tx8.raw"), 8000, QStringLiteral("tx16.raw"), 16000));
    const auto air = ReadRaw(dir.path() + QStringLiteral("/tx16.raw"));
    ASSERT_GT(air.size(), 16000u * 9);
    auto b = Make(fdvMode700D);
    TRaised raised;
    raised.Wire(*b);
    Receive(*b, air);
    EXPECT_TRUE(raised.Log.contains(QStringLiteral("RX Text: cq cq cq hello world"))) << raised.Log.join(u',').toStdString();
}

// The receive thread (here the test's feeder) is inside a delivery of a line
// just decoded when the main thread changes the mode back and forth: the engine
// that raised it is closed and a new one opened. The feeder then goes on with
// the next block on the new engine.
TEST_F(FreeDvTextService, AModeChangeWhileALineIsDeliveredFreesNothingInUse)
{
    auto a = Make(fdvMode700D);
    a->SetStationIdentity(QStringLiteral("Q9ZZZ"), QStringLiteral("FN31"));
    const auto air = Transmit(*a, 20);
    auto b = Make(fdvMode700D);
    QString error;
    std::mutex lock;
    std::condition_variable changed;
    int delivering = 0, handled = 0; // deliveries begun, and mode changes done for them
    QStringList tags;
    b->SynchronousCallbacks = true;
    auto onLine = [&](const QString& AText) {
        std::unique_lock g(lock);
        tags << AText;
        const int mine = ++delivering;
        changed.notify_all();
        // Held until the main thread has changed the mode (or gave up).
        changed.wait_for(g, std::chrono::seconds(5), [&] { return handled >= mine; });
    };
    b->OnDecodedCallsign = [&](const QString&, const QString&, float, const QString& ATag) { onLine(ATag); };
    b->OnLogLine = [&](const QString& AText) { onLine(AText); };
    std::atomic<bool> done{false};
    std::thread feeder([&] {
        for (int pass = 0; pass < 3; ++pass)
            Receive(*b, air);
        done = true;
        std::lock_guard g(lock);
        changed.notify_all();
    });
    int rounds = 0;
    while (true) {
        std::unique_lock g(lock);
        changed.wait(g, [&] { return done.load() || delivering > handled; });
        if (delivering == handled)
            break;
        g.unlock();
        for (int i = 0; i < 20; ++i) {
            auto s = b->GetSettings();
            s.Mode = i % 2 == 0 ? fdvMode700E : fdvMode700D;
            b->ApplySettings(s);
        }
        g.lock();
        handled = delivering;
        ++rounds;
        changed.notify_all();
    }
    feeder.join();
    // Lines came on every new engine, each raised line delivered once.
    EXPECT_GE(rounds, 5);
    EXPECT_EQ(std::size_t(tags.size()), b->TextEventsRaised());
    // A new engine may come in mid-line: its first line can lack its beginning.
    int beacons = 0;
    for (const QString& t : tags)
        beacons += t.startsWith(QStringLiteral("Varicode: ")) && t.endsWith(QStringLiteral("E Q9ZZZ FN31"));
    EXPECT_GE(beacons, 5) << tags.join(u',').toStdString();
}

// The RADE end-of-over frame carries the station callsign as it stands when the
// over ends: a change of identity while the session is open goes into the next
// frame, and the receiver names the sender with the frame's tag and text.
TEST(FreeDvEooCallsign, AnIdentityChangeGoesIntoTheNextEndOfOver)
{
    const QString rade = TModemBench::RadeDir();
    if (rade.isEmpty())
        GTEST_SKIP() << "the build has no RADE library";
    TFreeDvModemEnvironment env;
    env.SystemCodec2 = false;
    TFreeDVModemService a(rade, env), b(rade, env);
    TRaised raised;
    raised.Wire(b);
    const auto speech = TestSignal16k(35200);
    struct TCallCase
    {
        QString Identity, Sent;
    };
    const TCallCase calls[] = {
        {QStringLiteral("q9zzz"), QStringLiteral("Q9ZZZ")},
        {QStringLiteral("Q9YY/P"), QStringLiteral("Q9YY/P")},
        {QStringLiteral("Q9ABCDEFGH"), QStringLiteral("Q9ABCDEF")}, // cut to eight characters
    };
    for (const auto& c : calls) {
        a.SetStationIdentity(c.Identity, QStringLiteral("FN31"));
        std::vector<std::int16_t> air;
        for (std::size_t i = 0; i < speech.size(); i += 512) {
            const auto out = a.ModulateSpeech16kChunk(std::span(speech).subspan(i, std::min<std::size_t>(512, speech.size() - i)),
                                                      i + 512 >= speech.size());
            air.insert(air.end(), out.begin(), out.end());
        }
        air.resize(air.size() + 16000, 0);
        {
            std::lock_guard g(raised.Lock);
            raised.Calls.clear();
        }
        for (std::size_t i = 0; i + 512 <= air.size(); i += 512)
            b.IngestRxPcm16kSamples(std::span(air).subspan(i, 512), 512);
        std::lock_guard g(raised.Lock);
        EXPECT_EQ(raised.Calls, QStringList{c.Sent + QStringLiteral("|RADEV1|RADE EOO")}) << c.Identity.toStdString();
        EXPECT_EQ(b.GetTelemetry().LastDecodedText, QStringLiteral("EOO DE ") + c.Sent);
    }
}
