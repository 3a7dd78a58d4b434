// The demo peer on codec2 1.2, driven by hand: frames the station would send go
// through the transmit tap as real bursts, and the peer's bursts are taken from the
// simulated air, cut apart at their silences and decoded in the mode each answer
// must travel in. Covers every answer rule, the record reader's bounds, the cut of
// a reply too long for one frame, and the beacon timer on a stepped clock.
#include "../../freedv/Support.FreeDvSignalTools.h"
#include "../Support.ArqModemRig.h"
#include "Service.ArqModem.h"
#include "Support.TempDataDir.h"

#include "Model.ArqFrames.h"
#include "Model.ArqStream.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace Service::ArqModem;
using namespace Model::ArqData;
namespace Frames = Model::ArqFrames;
namespace Stream = Model::ArqStream;

namespace {

#define QH_DEMO_NEED_CODEC2()                                                                                          \
    if (Support::FreeDvSignal::Codec2Dir().empty())                                                                    \
    GTEST_SKIP() << "the build has no codec2 1.2 (run scripts/setup)"

// What the peer put on the air: one entry per burst, decoded in the expected mode.
struct TAirFrame
{
    std::int32_t Mode = 0;
    bool Decoded = false;
    Frames::TArqFrame Frame;
};

// The bursts of a stretch of air: each burst starts and ends with long silence.
std::vector<std::vector<std::int16_t>> SplitBursts(const std::vector<std::int16_t>& AAir)
{
    constexpr int KGap = 1200;
    std::vector<std::vector<std::int16_t>> out;
    std::size_t i = 0;
    while (i < AAir.size()) {
        while (i < AAir.size() && AAir[i] == 0)
            ++i;
        if (i >= AAir.size())
            break;
        std::size_t end = i, zeros = 0;
        while (end < AAir.size() && zeros < KGap) {
            zeros = AAir[end] == 0 ? zeros + 1 : 0;
            ++end;
        }
        // Some silence on both sides, as the decoders see it on the air.
        const std::size_t from = i >= 320 ? i - 320 : 0;
        std::vector<std::int16_t> b(AAir.begin() + std::ptrdiff_t(from), AAir.begin() + std::ptrdiff_t(end));
        b.resize(b.size() + 2400, 0);
        out.push_back(std::move(b));
        i = end;
    }
    return out;
}

struct TPeer
{
    TPeer()
    {
        TArqModemEnvironment e;
        e.ProgramDir = Support::FreeDvSignal::Codec2Dir();
        e.SystemCodec2 = false;
        e.Clock = Clock.Clock();
        M = std::make_unique<TArqModemService>(std::move(e));
        M->SynchronousCallbacks = true;
        M->SetManualBurstDrainForTest(true);
        M->SetDownloadsDir(Data.Root() + QStringLiteral("/downloads"));
        auto s = M->GetSettings();
        s.Engine = aekCodec2Ofdm;
        s.TncServerMode = atsmOff;
        s.RxInputDevice = QStringLiteral("SIM_ARQ_DEMO");
        s.ListenEnabled = true;
        M->ApplySettings(s);
        QString status;
        Started = M->StartModem(status);
        EXPECT_TRUE(Started) << status.toStdString();
    }

    // One frame through the tap as the station would send it, and every turn the
    // peer needs to take it.
    void Send(const QByteArray& AFrame, std::int32_t AMode)
    {
        const auto burst = M->BuildRawDataBurstForTest(AMode, AFrame, -3.0f);
        ASSERT_FALSE(burst.empty());
        M->QueueTxBurst(burst);
        M->DrainPendingTxBurstForTest(); // the air is free again
        for (std::size_t at = 0; at < burst.size() + 2400; at += 2400)
            M->SimTickForTest();
    }

    // The peer's bursts since the last call, burst k decoded in AModes[k] (a burst
    // beyond the list is counted, not decoded).
    std::vector<TAirFrame> Air(const std::vector<std::int32_t>& AModes)
    {
        std::vector<TAirFrame> out;
        const auto bursts = SplitBursts(M->TakeSimAirForTest());
        for (std::size_t k = 0; k < bursts.size(); ++k) {
            TAirFrame a;
            if (k < AModes.size()) {
                a.Mode = AModes[k];
                float snr = 0;
                const auto got = M->DecodeRawDataBurst8k(a.Mode, bursts[k], snr);
                a.Decoded = got.size() == 1 && Frames::ParseArqFrame(got[0], a.Frame);
            }
            out.push_back(std::move(a));
        }
        return out;
    }

    Support::TTempDataDir Data;
    Support::ArqModemRig::TSteppedClock Clock;
    std::unique_ptr<TArqModemService> M;
    bool Started = false;
};

QString ChatOf(const QByteArray& APayload)
{
    QByteArray buf;
    const auto r = Stream::ParseAppStream(buf, APayload, {});
    return r.LastChat ? r.LastChat->Text : QStringLiteral("<no chat record>");
}

QByteArray RecordWithLength(std::uint32_t ALength, const QByteArray& ABody)
{
    QByteArray r;
    r.append(Stream::kRecordMark).append(Stream::kRecordTag).append(Stream::kKindChat);
    for (int sh = 24; sh >= 0; sh -= 8)
        r.append(char((ALength >> sh) & 0xFF));
    return r + ABody;
}

} // namespace

TEST(ArqDemoPeer, PingsAreAnsweredUnderThePingedCallAndStrayFramesAreNot)
{
    QH_DEMO_NEED_CODEC2();
    struct TCase
    {
        const char* Name;
        QByteArray Frame;
        std::int32_t Mode;
        std::uint8_t Type; // 0: no answer
        std::uint8_t Session, Sequence;
        const char* Text;
    };
    const TCase cases[] = {
        {"ping of another call", Frames::BuildControlFrame(Frames::aftPing, 7, 3, QStringLiteral("k1abc|q9xyz|FN42")),
         Frames::KArqModeDatac4, Frames::aftPingAck, 7, 3, "Q9XYZ|K1ABC|FN31|11.5"},
        {"ping without text", Frames::BuildControlFrame(Frames::aftPing, 2, 0, {}), Frames::KArqModeDatac4,
         Frames::aftPingAck, 2, 0, "W1AW|OP|FN31|11.5"},
        {"a beacon", Frames::BuildBeaconFrame(QStringLiteral("K1ABC"), QStringLiteral("FN42"), 500, {}),
         Frames::KArqModeDatac4, 0, 0, 0, ""},
        {"a data acknowledgement", Frames::BuildDataAckFrame(1, 1, 3.0f), Frames::KArqModeDatac13, 0, 0, 0, ""},
        {"no magic", QByteArray("\x5B\x02\x01\x00K1ABC|W1AW", 14), Frames::KArqModeDatac4, 0, 0, 0, ""},
    };
    TPeer p;
    ASSERT_TRUE(p.Started);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        p.Send(c.Frame, c.Mode);
        const auto air = p.Air({Frames::KArqModeDatac4});
        if (c.Type == 0) {
            EXPECT_TRUE(air.empty());
            continue;
        }
        ASSERT_EQ(air.size(), 1u);
        ASSERT_TRUE(air[0].Decoded);
        EXPECT_EQ(air[0].Frame.Type, c.Type);
        EXPECT_EQ(air[0].Frame.SessionId, c.Session);
        EXPECT_EQ(air[0].Frame.Sequence, c.Sequence);
        EXPECT_EQ(air[0].Frame.Text, QString::fromLatin1(c.Text));
    }
}

TEST(ArqDemoPeer, ConnectsGreetMailboxCallsOnlyAndDisconnectsNameTheCallAnswered)
{
    QH_DEMO_NEED_CODEC2();
    TPeer p;
    ASSERT_TRUE(p.Started);

    // W1AW itself and a CQ- call: the acknowledgement alone.
    for (const char* target : {"W1AW", "w1aw", "CQ-NET"}) {
        SCOPED_TRACE(target);
        p.Send(Frames::BuildConnectFrame(4, QStringLiteral("K1ABC"), QString::fromLatin1(target), 2300,
                                         QStringLiteral("FN42")),
               Frames::KArqModeDatac4);
        const auto air = p.Air({Frames::KArqModeDatac4});
        ASSERT_EQ(air.size(), 1u);
        ASSERT_TRUE(air[0].Decoded);
        EXPECT_EQ(air[0].Frame.Type, Frames::aftConnectAck);
        EXPECT_EQ(air[0].Frame.SessionId, 4);
        EXPECT_EQ(air[0].Frame.Text, QString::fromLatin1(target).toUpper() + QStringLiteral("|K1ABC|2300|FN31"));
    }

    // Another call: the acknowledgement, then the banner in one data frame of DATAC3.
    p.Send(Frames::BuildControlFrame(Frames::aftConnect, 9, 0, QStringLiteral("K1ABC|Q9XYZ")), Frames::KArqModeDatac4);
    auto air = p.Air({Frames::KArqModeDatac4, Frames::KArqModeDatac3});
    ASSERT_EQ(air.size(), 2u);
    ASSERT_TRUE(air[0].Decoded && air[1].Decoded);
    EXPECT_EQ(air[0].Frame.Text, QStringLiteral("Q9XYZ|K1ABC|500|FN31")); // no bandwidth field: 500
    EXPECT_EQ(air[1].Frame.Type, Frames::aftData);
    EXPECT_EQ(air[1].Frame.SessionId, 9);
    EXPECT_EQ(air[1].Frame.Sequence, 1);
    EXPECT_EQ(air[1].Frame.Payload, QByteArray("[WL2K-5.0-B2FWIHJM$]\rHarbrook Sim CMS >\r"));

    // A disconnect names the call the connect was answered as; the next one W1AW.
    for (const char* expected : {"Q9XYZ", "W1AW"}) {
        p.Send(Frames::BuildDisconnectFrame(9, QStringLiteral("K1ABC")), Frames::KArqModeDatac13);
        air = p.Air({Frames::KArqModeDatac13});
        ASSERT_EQ(air.size(), 1u);
        ASSERT_TRUE(air[0].Decoded);
        EXPECT_EQ(air[0].Frame.Type, Frames::aftDisconnectAck);
        EXPECT_EQ(air[0].Frame.Text, QString::fromLatin1(expected));
    }
}

TEST(ArqDemoPeer, ChatAndFileRecordsAreAcknowledgedAndAnsweredAndNothingIsSaved)
{
    QH_DEMO_NEED_CODEC2();
    TPeer p;
    ASSERT_TRUE(p.Started);
    p.Send(Frames::BuildConnectFrame(5, QStringLiteral("K1ABC"), QStringLiteral("W1AW"), 500, {}),
           Frames::KArqModeDatac4);
    p.Air({});

    // A chat record: the acknowledgement under the frame's sequence, then the reply
    // as the peer's first data frame.
    p.Send(Frames::BuildDataFrame(5, 6, Stream::BuildChatRecord(QStringLiteral("hello"))), Frames::KArqModeDatac3);
    auto air = p.Air({Frames::KArqModeDatac13, Frames::KArqModeDatac3});
    ASSERT_EQ(air.size(), 2u);
    ASSERT_TRUE(air[0].Decoded && air[1].Decoded);
    EXPECT_EQ(air[0].Frame.Type, Frames::aftDataAck);
    EXPECT_EQ(air[0].Frame.Sequence, 6);
    EXPECT_EQ(air[0].Frame.Text, QStringLiteral("11.8"));
    EXPECT_EQ(air[1].Frame.Type, Frames::aftData);
    EXPECT_EQ(air[1].Frame.Sequence, 1);
    EXPECT_EQ(ChatOf(air[1].Frame.Payload), QStringLiteral("RR de W1AW (FN31): Copied \"hello\" solid +11.8 dB 73!"));

    // A file record split over two frames: acknowledged each time, answered once whole.
    const QByteArray file = Stream::BuildRecord(
        Stream::kKindFile, Stream::BuildFileBody("log.txt", 11, Stream::Crc32("hello world"), "hello world"));
    p.Send(Frames::BuildDataFrame(5, 7, file.left(10)), Frames::KArqModeDatac3);
    air = p.Air({Frames::KArqModeDatac13});
    ASSERT_EQ(air.size(), 1u);
    EXPECT_EQ(air[0].Frame.Type, Frames::aftDataAck);
    p.Send(Frames::BuildDataFrame(5, 8, file.mid(10)), Frames::KArqModeDatac3);
    air = p.Air({Frames::KArqModeDatac13, Frames::KArqModeDatac3});
    ASSERT_EQ(air.size(), 2u);
    ASSERT_TRUE(air[1].Decoded);
    EXPECT_EQ(air[1].Frame.Sequence, 2);
    EXPECT_EQ(ChatOf(air[1].Frame.Payload), QStringLiteral("File \"log.txt\" received 100% error-free at W1AW! 73!"));
    EXPECT_FALSE(QDir(p.Data.Root() + QStringLiteral("/downloads")).exists() &&
                 !QDir(p.Data.Root() + QStringLiteral("/downloads")).isEmpty());

    // A reply past one DATAC3 frame is cut so that its record stays whole.
    const QString longText(90, QLatin1Char('x'));
    p.Send(Frames::BuildDataFrame(5, 9, Stream::BuildChatRecord(longText)), Frames::KArqModeDatac1);
    air = p.Air({Frames::KArqModeDatac13, Frames::KArqModeDatac3});
    ASSERT_EQ(air.size(), 2u);
    ASSERT_TRUE(air[1].Decoded);
    const QString reply = ChatOf(air[1].Frame.Payload);
    EXPECT_TRUE(reply.startsWith(QStringLiteral("RR de W1AW (FN31): Copied \"xxx"))) << reply.toStdString();
    EXPECT_LT(reply.size(), 27 + 90 + 20);
}

TEST(ArqDemoPeer, TheRecordReaderDropsWhatIsNoRecordAndLengthsPastItsBound)
{
    QH_DEMO_NEED_CODEC2();
    // What comes before a chat record in the same stream: whether the chat is answered.
    struct TCase
    {
        const char* Name;
        QByteArray Before;
        bool Answered;
    };
    const TCase cases[] = {
        {"plain text", QByteArray("FW K1ABC\r"), true},
        {"top bit set", RecordWithLength(0x80000010u, "abc"), true},
        {"past the bound", RecordWithLength(524289, "abc"), true},
        {"at the bound: waited for", RecordWithLength(524288, "abc"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TPeer p;
        ASSERT_TRUE(p.Started);
        p.Send(Frames::BuildDataFrame(1, 1, c.Before), Frames::KArqModeDatac3);
        p.Send(Frames::BuildDataFrame(1, 2, Stream::BuildChatRecord(QStringLiteral("hi"))), Frames::KArqModeDatac3);
        const auto air = p.Air({Frames::KArqModeDatac13, Frames::KArqModeDatac13, Frames::KArqModeDatac3});
        ASSERT_EQ(air.size(), c.Answered ? 3u : 2u);
        if (c.Answered) {
            ASSERT_TRUE(air[2].Decoded);
            EXPECT_EQ(ChatOf(air[2].Frame.Payload),
                      QStringLiteral("RR de W1AW (FN31): Copied \"hi\" solid +11.8 dB 73!"));
        }
    }
}

TEST(ArqDemoPeer, BeaconsComeAFirstTimeAfterTheStartThenEveryPeriodWhileTheChannelIsIdle)
{
    QH_DEMO_NEED_CODEC2();
    TPeer p;
    ASSERT_TRUE(p.Started);
    const auto step = [&](std::uint64_t AMs) {
        *p.Clock.Now += AMs;
        p.M->SimTickForTest();
    };
    step(0);
    step(1499);
    EXPECT_TRUE(p.Air({}).empty());
    step(1);
    auto air = p.Air({Frames::KArqModeDatac4});
    ASSERT_EQ(air.size(), 1u);
    ASSERT_TRUE(air[0].Decoded);
    EXPECT_EQ(air[0].Frame.Type, Frames::aftBeacon);
    EXPECT_EQ(air[0].Frame.SessionId, 0);
    EXPECT_EQ(air[0].Frame.Text, QStringLiteral("W1AW|FN31|500|CQ ARQ Demo"));

    step(17999);
    EXPECT_TRUE(p.Air({}).empty());
    // Not while the radio TX FIFO holds samples or the transmitter is keyed.
    p.M->QueueTxBurst(std::vector<std::int16_t>(800, 0));
    step(1);
    EXPECT_TRUE(p.Air({}).empty());
    p.M->DrainPendingTxBurstForTest();
    p.M->SetTxKeyState(true);
    step(0);
    EXPECT_TRUE(p.Air({}).empty());
    p.M->SetTxKeyState(false);
    step(0);
    ASSERT_EQ(p.Air({}).size(), 1u);

    // Not while the last beacon is still on its way, nor with listening off.
    step(18000);
    step(18000);
    EXPECT_EQ(p.Air({}).size(), 1u);
    auto s = p.M->GetSettings();
    s.ListenEnabled = false;
    p.M->ApplySettings(s);
    QString status;
    ASSERT_TRUE(p.M->StartModem(status));
    step(0);
    step(20000);
    EXPECT_TRUE(p.Air({}).empty());
}
