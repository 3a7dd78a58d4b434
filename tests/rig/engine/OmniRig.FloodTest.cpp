// A link that floods the engine with bytes that never end a reply, over a
// pseudo-terminal and over loopback TCP, while the main thread is too busy to take the
// queued events: the receive buffer, the queued events and every log line stay within
// fixed bounds, and the engine answers the radio again as soon as the flood ends. The
// long run of the same load is bench/port_flood.
#include "OmniRig.h"
#include "OmniRig.EngineTestSupport.h"
#include "Support.FloodPeer.h"
#include "Support.TempDataDir.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>

using namespace OmniRig;
using namespace EngineTest;
using Support::TFloodPeer;
using namespace std::chrono_literals;

namespace {

struct TLineStats
{
    std::mutex Lock;
    int Lines = 0;
    qsizetype Longest = 0;
    bool Overflow = false;
};

class Flood : public ::testing::TestWithParam<TFloodPeer::TLink>
{
protected:
    void SetUp() override
    {
        Peer = std::make_unique<TFloodPeer>(GetParam());
        ASSERT_FALSE(Peer->Endpoint().empty());
        const QString rigs = Data.DataDir() + QStringLiteral("/Rigs");
        ASSERT_TRUE(WriteFile(rigs + QStringLiteral("/TestKenwood.ini"), KKenwoodDef));
        const QString settings = Data.DataDir() + QStringLiteral("/OmniRig.ini");
        ASSERT_TRUE(WriteFile(settings, QStringLiteral("[RIG1]\nRigType=TestKenwood\nCustomPortName=%1\n"
                                                       "PollMs=50\nTimeoutMs=200\n")
                                            .arg(QString::fromStdString(Peer->Endpoint()))
                                            .toUtf8()));
        E = std::make_unique<TOmniRig>();
        // Queued to the main thread, which this test keeps busy while the flood runs.
        E->SetEventDispatch(edMainThread);
        E->SetRigsFolder(rigs);
        E->SetSettingsFile(settings);
        E->SetOnLog([this](TOmniRig*, const QString& ALine) {
            std::lock_guard<std::mutex> g(Stats.Lock);
            ++Stats.Lines;
            Stats.Longest = std::max(Stats.Longest, ALine.size());
            Stats.Overflow = Stats.Overflow || ALine.contains(QLatin1String("{!}receive buffer full"));
        });
        E->LoadRigDefinitions();
        E->LoadSettings();
        E->SetTimerIntervalMs(20);
    }
    void TearDown() override
    {
        if (E)
            E->SetOnLog({});
        E.reset();
        QCoreApplication::processEvents();
    }

    template <typename TPred> bool PumpUntil(TPred APred, std::chrono::milliseconds ATimeout = 20000ms)
    {
        const auto end = std::chrono::steady_clock::now() + ATimeout;
        while (!APred()) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }

    Support::TTempDataDir Data;
    std::unique_ptr<TFloodPeer> Peer;
    std::unique_ptr<TOmniRig> E;
    TLineStats Stats;
};

} // namespace

TEST_P(Flood, UnterminatedBytesAtFullSpeedStayWithinBoundsAndTheEngineAnswersAfter)
{
    E->SetActive(true);
    ASSERT_TRUE(PumpUntil([&] { return E->Rig1()->FreqA64() == 14074000; })) << "the rig answers before the flood";

    QCoreApplication::processEvents();
    {
        std::lock_guard<std::mutex> g(Stats.Lock);
        Stats.Lines = 0;
    }
    Peer->SetFlooding(true);
    TAlCommPort& port = E->Rig1()->ComPort();
    std::size_t maxBuffer = 0;
    int maxQueued = 0;
    // Bounded by time and by bytes; the main thread takes no events meanwhile.
    const auto end = std::chrono::steady_clock::now() + 1500ms;
    while (std::chrono::steady_clock::now() < end && Peer->Written() < 512u * 1024 * 1024) {
        const std::size_t buffered = std::size_t(port.RxBuffer().size());
        maxBuffer = std::max(maxBuffer, buffered);
        ASSERT_LE(buffered, std::size_t(port.RxBufferLimit()));
        maxQueued = std::max(maxQueued, E->QueuedEventCount());
        std::this_thread::sleep_for(1ms);
    }
    Peer->SetFlooding(false);
    const std::uint64_t written = Peer->Written();
    EXPECT_GT(written, 1u << 20) << "the flood must have reached the port";
    // A few of the longest definition replies, never the flood.
    EXPECT_LE(port.RxBufferLimit(), TCustomRig::KMinRxBufferLimit);
    // Custom replies and log lines up to the bound, plus one merged entry per event kind.
    EXPECT_LE(maxQueued, TOmniRig::KMaxQueuedEvents + 3);

    QCoreApplication::processEvents();
    {
        std::lock_guard<std::mutex> g(Stats.Lock);
        EXPECT_TRUE(Stats.Overflow);
        EXPECT_LE(Stats.Longest, TOmniRigLogFile::MaxLineLength);
        // What was queued, plus the line that counts the dropped ones.
        EXPECT_LE(Stats.Lines, TOmniRig::KMaxQueuedEvents + 1);
    }

    // The engine kept its pace: once the radio answers again, the next poll is read.
    E->Rig1()->SetFreqA64(7074000); // goes out; the peer answers every command with the old frequency
    const std::uint64_t answered = Peer->Answered();
    ASSERT_TRUE(PumpUntil([&] { return Peer->Answered() > answered + 3 && E->Rig1()->Status() == stOnLine; }))
        << "written " << written << " answered " << Peer->Answered();
    EXPECT_EQ(E->Rig1()->FreqA64(), 14074000);
    EXPECT_LE(E->QueuedEventCount(), TOmniRig::KMaxQueuedEvents + 3);
}

INSTANTIATE_TEST_SUITE_P(PtyAndTcp, Flood, ::testing::Values(TFloodPeer::TLink::Pty, TFloodPeer::TLink::Tcp),
                         [](const auto& AInfo) {
                             return std::string(AInfo.param == TFloodPeer::TLink::Pty ? "Pty" : "Tcp");
                         });
