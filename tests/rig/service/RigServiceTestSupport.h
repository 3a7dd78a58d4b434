#pragma once
// Shared pieces of the rig control service tests: a Kenwood-style definition for the
// fake transceiver, a clock the test can move ahead, bounded waits that run the
// main thread's event loop, and a fixture with a service over a rigs folder.
#include "Service.RigControl.h"

#include "../../support/faketrx/Support.FakeTrx.h"
#include "Model.RigControl.Bands.h"
#include "OmniRig.h"
#include "Support.Pump.h"
#include "Support.TempDataDir.h"
#include "Support.TreePaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace RigServiceTest {

using namespace Service::RigControl;
using namespace Model::RigControl;
using namespace std::chrono_literals;
using Support::TFakeCatStyle;
using Support::TFakeTrx;

inline std::string Pattern(int AWidth, std::initializer_list<std::pair<int, char>> AChars)
{
    std::string p(std::size_t(AWidth), '.');
    for (const auto& [pos, c] : AChars)
        p[std::size_t(pos)] = c;
    return "(" + p + ")";
}

// A Kenwood-style definition matching the fake's text CAT. The IF reply is 38
// bytes: frequency at 2 (11 digits), RIT offset at 18, RIT 23, XIT 24, TX 28,
// mode 29, receive VFO 30, split 32.
inline std::string KenwoodDefinition()
{
    return R"(
[INIT1]
Command=(ID;)
ReplyEnd=(;)
Validate=(ID...;)
[INIT2]
Command=(AI0;)
[pmFreqA]
Command=(FA...........;)
Value=2|11|vfText|1|0
[pmFreqB]
Command=(FB...........;)
Value=2|11|vfText|1|0
[pmVfoAA]
Command=(FR0;FT0;)
[pmVfoBB]
Command=(FR1;FT1;)
[pmRx]
Command=(RX;)
[pmTx]
Command=(TX;)
[pmCW_U]
Command=(MD3;)
[pmSSB_U]
Command=(MD2;)
[pmSSB_L]
Command=(MD1;)
[pmFM]
Command=(MD4;)
[STATUS1]
Command=(IF;)
ReplyEnd=(;)
Validate=)" +
           Pattern(38, {{0, 'I'}, {1, 'F'}, {37, ';'}}) +
           R"(
Value1=2|11|vfText|1|0|pmFreq
Flag1=)" + Pattern(38, {{28, '0'}}) +
           R"(|pmRx
Flag2=)" + Pattern(38, {{28, '1'}}) +
           R"(|pmTx
Flag3=)" + Pattern(38, {{29, '1'}}) +
           R"(|pmSSB_L
Flag4=)" + Pattern(38, {{29, '2'}}) +
           R"(|pmSSB_U
Flag5=)" + Pattern(38, {{29, '3'}}) +
           R"(|pmCW_U
Flag8=)" + Pattern(38, {{29, '4'}}) +
           R"(|pmFM
Flag6=)" + Pattern(38, {{30, '0'}, {32, '0'}}) +
           R"(|pmVfoAA
Flag7=)" + Pattern(38, {{30, '1'}, {32, '1'}}) +
           R"(|pmVfoBB
[STATUS2]
Command=(FA;)
ReplyEnd=(;)
Validate=(FA...........;)
Value1=2|11|vfText|1|0|pmFreqA
[STATUS3]
Command=(FB;)
ReplyEnd=(;)
Validate=(FB...........;)
Value1=2|11|vfText|1|0|pmFreqB
)";
}

inline const QString kModel = QStringLiteral("TS-590 Test");

// Steady milliseconds plus an offset the test can move forward.
struct TShiftClock
{
    std::shared_ptr<std::atomic<std::uint64_t>> Offset = std::make_shared<std::atomic<std::uint64_t>>(0);
    TRigTickClock Fn() const
    {
        auto o = Offset;
        return [o] { return SteadyTickMs() + o->load(); };
    }
};

using Support::PumpUntil;

// A sleeper that records each pause and, while closed, holds the worker in it.
struct TGate
{
    std::mutex Lock;
    std::condition_variable Cv;
    bool Open = true;
    int Waiting = 0;
    std::vector<int> Pauses;
    std::vector<std::thread::id> Threads;

    void Sleep(int AMs)
    {
        std::unique_lock<std::mutex> l(Lock);
        Pauses.push_back(AMs);
        Threads.push_back(std::this_thread::get_id());
        ++Waiting;
        Cv.notify_all();
        // Bounded, so a broken test cannot hang the run.
        Cv.wait_for(l, 10s, [this] { return Open; });
        --Waiting;
    }
    void SetOpen(bool AOpen)
    {
        std::lock_guard<std::mutex> l(Lock);
        Open = AOpen;
        Cv.notify_all();
    }
    std::vector<int> PausesSeen()
    {
        std::lock_guard<std::mutex> l(Lock);
        return Pauses;
    }
    int WaitingCount()
    {
        std::lock_guard<std::mutex> l(Lock);
        return Waiting;
    }
};

inline bool HasCommand(const TFakeTrx& AFake, const std::string& ACmd)
{
    const auto cmds = AFake.TextCommands();
    return std::find(cmds.begin(), cmds.end(), ACmd) != cmds.end();
}

inline std::size_t IndexOf(const TFakeTrx& AFake, const std::string& ACmd)
{
    const auto cmds = AFake.TextCommands();
    return std::size_t(std::find(cmds.begin(), cmds.end(), ACmd) - cmds.begin());
}

class TServiceFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Rigs = Data.DataDir() + QStringLiteral("/MyRigs");
        ASSERT_TRUE(QDir().mkpath(Rigs));
        QFile f(Rigs + u'/' + kModel + QStringLiteral(".ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(KenwoodDefinition()));
        f.close();
        AddDefinitions();
        Service = std::make_unique<TRigControlService>(Rigs, Clock.Fn(), Sleeper);
        Service->SetOnSnapshot([this](const TRigSnapshot& s) {
            EXPECT_TRUE(IsMainThread());
            Last = s;
            ++Delivered;
        });
        Sync();
    }
    void TearDown() override { Service.reset(); }
    // More definitions for the rigs folder, before the service loads it.
    virtual void AddDefinitions() {}
    // A bundled definition of the source tree into the rigs folder.
    void AddBundledDefinition(const QString& AModel)
    {
        const QString src = Support::SourceDir() + QStringLiteral("/resources/rigs/") + AModel + QStringLiteral(".ini");
        ASSERT_TRUE(QFile::copy(src, Rigs + u'/' + AModel + QStringLiteral(".ini"))) << src.toStdString();
    }

    // Waits until everything queued to the service's worker has completed and its
    // completions have reached this (the main) thread.
    void Sync()
    {
        bool done = false;
        Service->WhenIdle([&] { done = true; });
        ASSERT_TRUE(PumpUntil([&] { return done; }));
    }
    void Disconnect()
    {
        bool done = false;
        Service->Disconnect([&] { done = true; });
        ASSERT_TRUE(PumpUntil([&] { return done; }));
        // The disconnected snapshot was queued before the completion.
        ASSERT_TRUE(PumpUntil([&] { return Last.State == rcsDisconnected; }));
    }
    bool Import(const QString& ASource, const QString& ADisplay, QString& AName, QString& AError)
    {
        bool done = false, ok = false;
        Service->ImportRigDefinitionFile(ASource, ADisplay, [&](bool AOk, const QString& AN, const QString& AE) {
            ok = AOk;
            AName = AN;
            AError = AE;
            done = true;
        });
        EXPECT_TRUE(PumpUntil([&] { return done; }));
        return ok;
    }

    TCorrixSlotConfig Config(const QString& APort, const QString& AModel = kModel) const
    {
        TCorrixSlotConfig c = TCorrixSlotConfig::CreateDefault();
        c.RigType = AModel;
        c.CustomPortName = APort;
        c.BaudRate = 9600;
        c.PollMs = 50;
        c.TimeoutMs = 1000;
        return c;
    }
    void ConnectOnline(const QString& APort, TCorrixSlot ASlot = crxRig1)
    {
        ConnectOnlineAs(Config(APort), ASlot);
        EXPECT_EQ(Last.CustomCatFamily, ccfKenwoodAscii);
    }
    void ConnectOnlineAs(const TCorrixSlotConfig& AConfig, TCorrixSlot ASlot = crxRig1)
    {
        Service->Connect(ASlot, AConfig, 100, true);
        ASSERT_TRUE(PumpUntil([&] { return Last.State == rcsConnected; })) << Last.StatusText.toStdString();
        EXPECT_EQ(Last.RigModel, AConfig.RigType);
        Sync(); // the connect call itself has completed too
    }

    // Frequency, mode and passband writes reach the radio as bytes and come back.
    void WriteAndReadBack()
    {
        Fake.ClearRecords();
        Service->SetFreqA(7074000);
        EXPECT_EQ(Service->GetLatestSnapshot().FreqAHz, 7074000); // shown at once
        ASSERT_TRUE(PumpUntil([&] { return HasCommand(Fake, "FA00007074000;"); }));

        Service->SetModeAndFilter(QStringLiteral("cw "), 500);
        EXPECT_EQ(Service->GetLatestSnapshot().ModeA, QStringLiteral("CW"));
        ASSERT_TRUE(PumpUntil([&] { return HasCommand(Fake, "FW0500;"); }));
        EXPECT_LT(IndexOf(Fake, "MD3;"), IndexOf(Fake, "FW0500;"));
        EXPECT_EQ(Fake.State().FreqA, 7074000);
        EXPECT_EQ(Fake.State().Mode, 3);

        // With every hold run out, what is shown is what the radio reports.
        Clock.Offset->fetch_add(10000);
        const int before = Delivered;
        ASSERT_TRUE(PumpUntil([&] {
            return Delivered > before + 2 && Last.FreqAHz == 7074000 && Last.ModeA == QStringLiteral("CW");
        })) << Last.FreqAHz
            << " " << Last.ModeA.toStdString();
        EXPECT_EQ(Last.PassbandHz, 500);
        EXPECT_EQ(Last.State, rcsConnected);
    }

    Support::TTempDataDir Data;
    QString Rigs;
    TShiftClock Clock;
    // The worker's pauses between timed writes (real sleeps when empty); set before SetUp.
    std::function<void(int)> Sleeper;
    TFakeTrx Fake{TFakeCatStyle::fcsKenwood};
    std::unique_ptr<TRigControlService> Service;
    TRigSnapshot Last;
    int Delivered = 0;
};

} // namespace RigServiceTest
