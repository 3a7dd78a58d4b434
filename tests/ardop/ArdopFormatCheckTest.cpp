// The on-air format end to end: one TNC sends every frame type with fixed contents by
// TXFRAME, and a second one, receive-only, reports each frame with its type, session
// ID and data. Once through recordings (the sender without sound, -T; the receiver
// decoding them, -d), once live over the two-station test channel.
#include "ArdopFrameCases.h"
#include "ArdopStationSupport.h"
#include "Support.ArdopChannel.h"
#include "ardop_delivery.h"
#include "ardop_frames.h"
#include "ardop_program.h"
#include "ardop_sound.h"
#include "ardop_txframe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

using namespace ArdopTest;

namespace {

std::set<std::string> Recordings(const fs::path& ADir)
{
    std::set<std::string> files;
    for (const auto& e : fs::directory_iterator(ADir))
        if (e.path().extension() == ".wav")
            files.insert(e.path().string());
    return files;
}

} // namespace

TEST(ArdopFormatCheck, EveryFrameTypeThroughRecordings)
{
    const auto cases = EveryFrameType();
    TTempDir rec;
    std::vector<std::string> files; // one recording per case
    {
        TTnc a({"-T", "-l", rec.Path.string()});
        THostClient host;
        ASSERT_TRUE(host.Connect(a.Port));
        host.SendLine("MYCALL K1AB");
        ASSERT_EQ(host.ReadLine(), "MYCALL now K1AB");
        for (const auto& c : cases) {
            SCOPED_TRACE(c.Command.substr(0, 40));
            const auto before = Recordings(rec.Path);
            host.SendLine("TXFRAME " + c.Command);
            const auto lines = host.ReadUntil(("TXFRAME " + c.Command).substr(0, Ardop::KMaxHostLine), 10s);
            ASSERT_NE(lines.back(), "<timeout>") << a.Child->Out();
            const auto after = Recordings(rec.Path);
            std::vector<std::string> added;
            std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
            ASSERT_EQ(added.size(), 1u);
            files.push_back(added.front());
        }
        EXPECT_EQ(a.Stop(), 0);
    }
    // The receiver takes five files a run.
    for (std::size_t at = 0; at < files.size(); at += Ardop::KDecodeWavSlots) {
        std::vector<std::string> args;
        const std::size_t end = std::min(files.size(), at + Ardop::KDecodeWavSlots);
        for (std::size_t i = at; i < end; ++i)
            args.insert(args.end(), {"-d", files[i]});
        const TRun b = RunProgram(args, {"XDG_STATE_HOME=" + rec.Path.string()});
        ASSERT_EQ(b.ExitCode, 0) << b.Out;
        for (std::size_t i = at; i < end; ++i) {
            SCOPED_TRACE(cases[i].Command.substr(0, 40));
            // This file's part of the output.
            const auto from = b.Out.find("Decoding WAV file " + files[i] + ".");
            ASSERT_NE(from, std::string::npos) << b.Out;
            const auto to = i + 1 < end ? b.Out.find("Decoding WAV file " + files[i + 1] + ".") : std::string::npos;
            const std::string part = b.Out.substr(from, to == std::string::npos ? std::string::npos : to - from);
            for (const auto& want : cases[i].Reports)
                EXPECT_NE(part.find(want), std::string::npos) << want << "\n" << part;
        }
    }
}

namespace {

// A TNC on the two-station channel, on its own thread and the lockstep clock, with
// every receive stage bound and its log kept.
struct TLiveStation
{
    TConsoleContext C;
    int Id = -1;

    void Bind(Support::TLockstepClock& AClock, Support::TTwoStationChannel& ACh,
              Support::TTwoStationChannel::TStation AWho)
    {
        Id = AClock.Join();
        AClock.Bind(C.Ctx, Id, ACh, AWho);
        Ardop::TArdopContext& x = C.Ctx;
        x.Messages.context = &x.Log;
        x.Messages.write = [](void* ALog, int ALevel, const char* ALine) {
            static_cast<Ardop::TArdopLog*>(ALog)->Write(ALevel, "", "%s", ALine);
        };
        Ardop::init_rs(x.Rs, Ardop::ArdopRsLengths, Ardop::ArdopRsLengthCount, &x.Messages);
        Ardop::BindFrameStages(x);
        Ardop::BindDelivery(x);
    }
    // Listens (the main loop's sound part) until the clock reaches AUntilMs.
    void Idle(std::uint64_t AUntilMs)
    {
        while (C.Ctx.NowMs() < AUntilMs) {
            Ardop::PollReceivedSamples(C.Ctx);
            Ardop::PlatformSleep(C.Ctx, 10);
        }
    }
};

} // namespace

// The same frames live: A transmits them one after another over a channel with
// noise, an offset and a delay; B listens in receive-only mode.
TEST(ArdopFormatCheck, EveryFrameTypeOverTheChannel)
{
    const auto cases = EveryFrameType();
    auto ch = Support::TTwoStationChannel::Create();
    Support::TChannelPath p;
    p.SnrDb = 40;
    p.OffsetHz = 20;
    p.DelaySamples = 600;
    ch->SetPath(Support::TTwoStationChannel::stA, p);
    Support::TLockstepClock clock([&](int AMs) { ch->Advance(AMs * 12); });
    TLiveStation a, b;
    a.Bind(clock, *ch, Support::TTwoStationChannel::stA);
    b.Bind(clock, *ch, Support::TTwoStationChannel::stB);
    a.C.Ctx.Host.Callsign = "K1AB";
    b.C.Ctx.Host.ProtocolMode = Ardop::RXO;
    ASSERT_TRUE(Ardop::InitSound(a.C.Ctx, false));
    ASSERT_TRUE(Ardop::InitSound(b.C.Ctx, false));
    std::atomic<std::uint64_t> doneAt{0};
    std::vector<int> results;
    std::thread ta([&] {
        Ardop::TArdopContext& x = a.C.Ctx;
        a.Idle(500);
        for (const auto& c : cases) {
            results.push_back(Ardop::txframe(x, "TXFRAME " + c.Command));
            a.Idle(x.NowMs() + 400);
        }
        doneAt = x.NowMs();
        clock.Leave(a.Id);
    });
    std::thread tb([&] {
        while (doneAt == 0 || b.C.Ctx.NowMs() < doneAt + 2000)
            b.Idle(b.C.Ctx.NowMs() + 100);
        clock.Leave(b.Id);
    });
    ta.join();
    tb.join();
    EXPECT_EQ(results, std::vector<int>(cases.size(), 0));
    // Each frame's reports, in the order sent.
    const std::string log = b.C.Text();
    std::size_t at = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Command.substr(0, 40));
        std::size_t next = at;
        for (const auto& want : c.Reports) {
            const auto found = log.find(want, at);
            EXPECT_NE(found, std::string::npos) << want;
            if (found != std::string::npos)
                next = std::max(next, found + 1);
        }
        at = next;
    }
    // Every frame once, nothing heard that was not sent.
    EXPECT_EQ(b.C.Count(" frame received OK.  frameLen"), cases.size());
    EXPECT_EQ(log.find("decode FAIL"), std::string::npos);
}
