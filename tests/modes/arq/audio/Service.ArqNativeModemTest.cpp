// The native modem against codec2 1.2 and an independent raw-data peer program
// (plain C on the library alone): bursts sample-identical to the peer's and decoded
// both ways, the payload rule, a broken CRC, the drive's clamp, noisy bursts through
// the receive path in their own views, the views' hand-over after a frame, the
// constellation of a decoded frame, blocks while keyed and the busy detector.
#include "Service.ArqModem.h"
#include "Support.NoiseChannel.h"
#include "Support.Pump.h"
#include "Support.TempDataDir.h"
#include "../Support.TncHost.h"
#include "../../freedv/Support.FreeDvSignalTools.h"

#include "Api.FreeDV.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <algorithm>
#include <cmath>
#include <future>
#include <numbers>
#include <random>

using namespace Service::ArqModem;
using namespace Model::ArqData;

namespace {

// The index is the slot number that the tests expect: mode 19 decodes in slot 0, 18 in slot 1, 12
// in slot 2 and 10 in slot 3. Reordering this table breaks the label table and the slot checks
// below.
constexpr std::int32_t KModes[4] = {19, 18, 12, 10};

// An empty result means the build has no codec2, and the tests then skip instead of failing.
std::string Codec2Dir()
{
    return Support::FreeDvSignal::Codec2Dir();
}

// Without the build's define this returns an empty string, which QH_NEED_PEER turns into a skip.
QString PeerProgram()
{
#ifdef QH_CODEC2_RAW_PEER
    return QStringLiteral(QH_CODEC2_RAW_PEER);
#else
    return {};
#endif
}

// GTEST_SKIP returns from the function it stands in, so these macros belong directly in a test
// body, ahead of any work that needs the library.
#define QH_NEED_CODEC2()                                                                                              \
    if (Codec2Dir().empty())                                                                                          \
    GTEST_SKIP() << "the build has no codec2 1.2 (run scripts/setup)"
#define QH_NEED_PEER()                                                                                                \
    QH_NEED_CODEC2();                                                                                                 \
    if (PeerProgram().isEmpty())                                                                                      \
    GTEST_SKIP() << "the codec2 raw-data peer was not built (no codec2 headers)"

// The library's own figures of a mode.
struct TModeFigures
{
    // Everything stays 0 when the library cannot be loaded or the mode cannot be opened. Bits
    // counts the whole frame, including the two CRC bytes that callers subtract.
    int Bits = 0, Nom = 0, Max = 0, Tx = 0, Pre = 0, Post = 0;
};
TModeFigures Figures(std::int32_t AMode)
{
    // The figures come from the same directory that TNative uses, with the system search off, so
    // the expected sizes and the modem under test rest on one codec2.
    Api::FreeDV::TCodec2ApiLibrary lib({}, Codec2Dir());
    lib.SetSystemSearch(false);
    std::string msg;
    TModeFigures f;
    if (!lib.TryLoad(msg))
        return f;
    auto* h = lib.Open(AMode);
    if (!h)
        return f;
    // The values fill the struct by position, so this order must follow its declaration: Bits,
    // Nom, Max, Tx, Pre, Post.
    f = {lib.GetBitsPerModemFrame(h),      lib.GetNNomModemSamples(h),        lib.GetNMaxModemSamples(h),
         lib.GetNTxModemSamples(h),        lib.GetNTxPreambleModemSamples(h), lib.GetNTxPostambleModemSamples(h)};
    lib.Close(h);
    return f;
}

// A native modem in manual mode on the build's codec2.
struct TNative
{
    // Only configures the modem; a test that uses the receive path must call Start() itself.
    // Building a burst, or decoding one with DecodeRawDataBurst8k, also works without it.
    explicit TNative(std::function<void(TArqSettings&)> AEdit = {})
    {
        TArqModemEnvironment e;
        e.ProgramDir = Codec2Dir();
        e.SystemCodec2 = false;
        M = std::make_unique<TArqModemService>(std::move(e));
        // Tests read rows, telemetry and frames straight after feeding samples, without waiting,
        // so callbacks have to run within the call.
        M->SynchronousCallbacks = true;
        M->SetManualBurstDrainForTest(true);
        auto s = M->GetSettings();
        s.Engine = aekCodec2Ofdm;
        s.TncServerMode = atsmOff;
        // The edit comes after the defaults and before they are applied, so a test can override
        // any of them, as the busy channel test does with the server mode.
        if (AEdit)
            AEdit(s);
        M->ApplySettings(s);
    }
    // A failed start is recorded here with the modem's own status text; the return value lets the
    // caller stop the test.
    bool Start()
    {
        QString status;
        const bool ok = M->StartModem(status);
        EXPECT_TRUE(ok) << status.toStdString();
        return ok;
    }
    // Splits the samples into blocks as a sound device would deliver them, the last one possibly
    // short: 1000 samples with ABlock 400 go in as 400, 400 and 200. An empty vector feeds
    // nothing.
    void Feed(const std::vector<std::int16_t>& ASamples, int ABlock = KArqBlockSamples)
    {
        for (std::size_t at = 0; at < ASamples.size(); at += std::size_t(ABlock))
            M->FeedRxSamples8k(ASamples.data() + at, int(std::min<std::size_t>(std::size_t(ABlock), ASamples.size() - at)));
    }
    std::unique_ptr<TArqModemService> M;
};

// Takes the low byte of one draw per payload byte. The generator is passed by reference, so
// successive payloads differ while a fixed seed still repeats the whole run.
QByteArray RandomPayload(int ALength, std::mt19937& ARng)
{
    QByteArray b(ALength, '\0');
    for (auto& c : b)
        c = char(ARng() & 0xFF);
    return b;
}

// The peer is a test partner: under the address checker its exit is not held to
// the leak check (codec2 is not ours to judge).
void PreparePeer(QProcess& AProcess)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    // Options already set are kept and this one is appended: "a=1" becomes "a=1:detect_leaks=0",
    // and an empty value becomes "detect_leaks=0" without a leading colon.
    env.insert(QStringLiteral("ASAN_OPTIONS"), asan + (asan.isEmpty() ? "" : ":") + QStringLiteral("detect_leaks=0"));
    AProcess.setProcessEnvironment(env);
}

// Runs the peer's tx command with the payload as hex and reads raw 16-bit samples from its
// standard output. A timeout or a non-zero exit gives an empty vector, so callers need a check
// that a burst came back.
std::vector<std::int16_t> PeerBurst(std::int32_t AMode, const QByteArray& APayload, bool ABadCrc = false)
{
    QProcess p;
    PreparePeer(p);
    QStringList args{QStringLiteral("tx"), QString::number(AMode), QString::fromLatin1(APayload.toHex())};
    if (ABadCrc)
        args << QStringLiteral("badcrc");
    p.start(PeerProgram(), args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    const QByteArray raw = p.readAllStandardOutput();
    // Two bytes make a sample; a stray odd byte at the end would be dropped.
    std::vector<std::int16_t> out(std::size_t(raw.size()) / 2);
    std::memcpy(out.data(), raw.constData(), out.size() * 2);
    return out;
}

// The frames the peer finds, as payload bytes.
std::vector<QByteArray> PeerDecode(std::int32_t AMode, const std::vector<std::int16_t>& ASamples)
{
    QProcess p;
    PreparePeer(p);
    p.start(PeerProgram(), {QStringLiteral("rx"), QString::number(AMode)});
    if (!p.waitForStarted(10000))
        return {};
    p.write(reinterpret_cast<const char*>(ASamples.data()), qint64(ASamples.size() * 2));
    // Closing the channel tells the peer that its input has ended, so that it can finish and exit.
    p.closeWriteChannel();
    // The marker entry keeps a run that failed after starting from passing as one that found no
    // frame.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {QByteArray("peer failed")};
    std::vector<QByteArray> out;
    // Only the first space-separated field of a line is the payload in hex. Blank lines are
    // skipped, among them the empty piece that split leaves after the final newline.
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            out.push_back(QByteArray::fromHex(line.split(' ').front()));
    return out;
}

// Widening to int leaves room for 32768, the magnitude of the lowest sample. An empty burst has
// peak 0.
int Peak(const std::vector<std::int16_t>& ASamples)
{
    int peak = 0;
    for (std::int16_t s : ASamples)
        peak = std::max(peak, std::abs(int(s)));
    return peak;
}

TEST(ArqNative, SlotsTakeTheirSizesFromTheLibraryAndBurstsFollowTheLayout)
{
    QH_NEED_CODEC2();
    // Declared ahead of the modem, so it is destroyed after it and the directory outlives the
    // service.
    Support::TTempDataDir data;
    TNative n;
    ASSERT_TRUE(n.Start());
    const auto views = n.M->NativeSlotsForTest();
    const char* labels[4] = {"CTRL DATAC13", "SL1 DATAC4", "SL2 DATAC3", "SL3 DATAC1"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(labels[i]);
        const TModeFigures f = Figures(KModes[i]);
        ASSERT_GT(f.Bits, 0);
        EXPECT_EQ(views[std::size_t(i)].ModeConst, KModes[i]);
        EXPECT_EQ(views[std::size_t(i)].GearLabel, QLatin1String(labels[i]));
        EXPECT_TRUE(views[std::size_t(i)].Open);
        EXPECT_EQ(views[std::size_t(i)].BytesPerFrame, f.Bits / 8);
        // The last two bytes of a frame hold its CRC: a frame of 128 bits is 16 bytes and carries
        // 14 of payload.
        EXPECT_EQ(views[std::size_t(i)].PayloadBytes, f.Bits / 8 - 2);
        const auto burst = n.M->EncodeRawDataBurst8k(KModes[i], QByteArrayLiteral("Q9ZZZ"));
        // The parts are lead silence, preamble, data, postamble and tail. The tail is three
        // nominal modem blocks but never under 2400 samples: a nominal size of 500 gives 2400, one
        // of 1000 gives 3000.
        EXPECT_EQ(burst.size(), std::size_t(320 + f.Pre + f.Tx + f.Post + std::max(3 * f.Nom, 2400)));
        // 40 ms of silence before the signal, at least 300 ms after it.
        EXPECT_TRUE(std::all_of(burst.begin(), burst.begin() + 320, [](std::int16_t s) { return s == 0; }));
        // One sample from the middle of the preamble shows that the signal really starts after the
        // lead.
        EXPECT_NE(burst[320 + std::size_t(f.Pre) / 2], 0);
        EXPECT_TRUE(std::all_of(burst.end() - 2400, burst.end(), [](std::int16_t s) { return s == 0; }));
    }
    n.M->StopModem();
    // The slots are fetched again because the earlier views were taken while the modem was
    // running.
    EXPECT_FALSE(n.M->NativeSlotsForTest()[0].Open);
}

TEST(ArqNative, BurstsAreThePeersAndDecodeBothWays)
{
    QH_NEED_PEER();
    Support::TTempDataDir data;
    TNative n;
    std::mt19937 rng(105);
    for (std::int32_t mode : KModes) {
        SCOPED_TRACE(mode);
        const QByteArray payload = RandomPayload(Figures(mode).Bits / 8 - 2, rng);
        // The comparison needs 0 dB, as the peer applies no drive; EncodeRawDataBurst8k sends 3 dB
        // lower and would not match.
        const auto ours = n.M->BuildRawDataBurstForTest(mode, payload, 0.0f);
        const auto peers = PeerBurst(mode, payload);
        ASSERT_FALSE(ours.empty());
        EXPECT_TRUE(ours == peers) << "our burst at 0 dB is the peer's, sample for sample";
        EXPECT_EQ(PeerDecode(mode, n.M->EncodeRawDataBurst8k(mode, payload)), std::vector<QByteArray>{payload});
        // The impossible start value shows that the decoder writes the estimate: if left
        // untouched, -99 would fail the limit below.
        float snr = -99;
        EXPECT_EQ(n.M->DecodeRawDataBurst8k(mode, peers, snr), std::vector<QByteArray>{payload});
        EXPECT_GT(snr, 3.0f) << "the estimate of a clean burst";
    }
    // Starting from 5 proves that an empty input resets the estimate to 0 rather than leaving the
    // caller's value.
    float snr = 5;
    EXPECT_TRUE(n.M->DecodeRawDataBurst8k(12, {}, snr).empty());
    EXPECT_EQ(snr, 0.0f);
}

TEST(ArqNative, PayloadIsCutOrZeroFilledUpToTheCrc)
{
    QH_NEED_PEER();
    Support::TTempDataDir data;
    TNative n;
    // A decoded frame always has this full length, with no record of how many bytes were sent.
    // That is why other tests compare only the leading bytes of a short payload.
    const int capacity = Figures(19).Bits / 8 - 2;
    const QByteArray longer = QByteArrayLiteral("0123456789ABCDEFGHIJ");
    ASSERT_GT(longer.size(), capacity);
    const QByteArray shorter = QByteArrayLiteral("DE");
    // With a capacity of 14, the 20 bytes are cut to "0123456789ABCD", "DE" gains 12 zero bytes,
    // and the empty payload becomes 14 zeros.
    struct TRow
    {
        QByteArray Payload, Expected;
    } rows[] = {
        {longer, longer.left(capacity)},
        {shorter, shorter + QByteArray(capacity - shorter.size(), '\0')},
        {QByteArray(), QByteArray(capacity, '\0')},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Payload.toStdString());
        const auto ours = n.M->BuildRawDataBurstForTest(19, row.Payload, 0.0f);
        // The peer gets the payload uncut and unfilled, so equal samples show that both sides
        // apply the same rule before computing the CRC.
        EXPECT_TRUE(ours == PeerBurst(19, row.Payload));
        float snr = 0;
        EXPECT_EQ(n.M->DecodeRawDataBurst8k(19, ours, snr), std::vector<QByteArray>{row.Expected});
        EXPECT_EQ(PeerDecode(19, ours), std::vector<QByteArray>{row.Expected});
    }
}

TEST(ArqNative, AlteredCrcDecodesToNothingOnBothSides)
{
    QH_NEED_PEER();
    Support::TTempDataDir data;
    TNative n;
    ASSERT_TRUE(n.Start());
    const QByteArray payload = QByteArrayLiteral("Q9ZZZ|Q9YYY");
    const auto good = PeerBurst(19, payload);
    const auto bad = PeerBurst(19, payload, true);
    ASSERT_FALSE(bad.empty());
    // This guards the next check: an empty result for the broken burst means something only once
    // the peer has proved able to decode.
    ASSERT_EQ(PeerDecode(19, good).size(), 1u) << "the intact burst does decode";
    EXPECT_TRUE(PeerDecode(19, bad).empty());
    float snr = 0;
    EXPECT_TRUE(n.M->DecodeRawDataBurst8k(19, bad, snr).empty());
    n.Feed(bad);
    // A second of silence follows, so a frame still pending in the receiver would have come out
    // before the check.
    n.Feed(std::vector<std::int16_t>(8000, 0));
    // Checked before the good burst goes in, so the single frame counted later can only come from
    // that one.
    EXPECT_TRUE(n.M->TakeDecodedFramesForTest().empty());
    n.Feed(good);
    n.Feed(std::vector<std::int16_t>(8000, 0));
    const auto frames = n.M->TakeDecodedFramesForTest();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].Bytes.left(payload.size()), payload);
}

TEST(ArqNative, ABlockLongerThanTheRingsIsTakenWhole)
{
    QH_NEED_CODEC2();
    Support::TTempDataDir data;
    TNative n;
    ASSERT_TRUE(n.Start());
    const QByteArray payload = QByteArrayLiteral("one long block");
    std::vector<std::int16_t> block = n.M->EncodeRawDataBurst8k(19, payload);
    block.resize(70000, 0); // past every ring's 65536 samples
    // Handed over in one call on purpose; Feed would cut it into ordinary blocks and never exceed
    // a ring.
    n.M->FeedRxSamples8k(block.data(), int(block.size()));
    const auto frames = n.M->TakeDecodedFramesForTest();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].Slot, 0);
    EXPECT_EQ(frames[0].Bytes.left(payload.size()), payload);
    // The rings kept their grown size: the next such block decodes as well.
    n.M->FeedRxSamples8k(block.data(), int(block.size()));
    EXPECT_EQ(n.M->TakeDecodedFramesForTest().size(), 1u);
}

TEST(ArqNative, DriveIsClampedToMinus24To0Db)
{
    QH_NEED_CODEC2();
    Support::TTempDataDir data;
    TNative n;
    const QByteArray payload = QByteArrayLiteral("drive");
    const auto at = [&](float ADb) { return n.M->BuildRawDataBurstForTest(18, payload, ADb); };
    const auto full = at(0.0f);
    ASSERT_FALSE(full.empty());
    EXPECT_TRUE(at(3.0f) == full) << "+3 dB is 0 dB";
    EXPECT_TRUE(at(-40.0f) == at(-24.0f)) << "-40 dB is -24 dB";
    // A drive of -24 dB scales amplitude by 10^(-24/20), about 0.063, so a peak of 16384 would
    // fall to about 1034. The tolerance of 1 covers rounding to whole samples.
    EXPECT_NEAR(double(Peak(at(-24.0f))), Peak(full) * std::pow(10.0, -24.0 / 20), 1.0);
    EXPECT_NEAR(double(Peak(at(-6.0f))), Peak(full) * std::pow(10.0, -6.0 / 20), 1.0);
    // The ordinary encoder, with this test's settings, drives at -3 dB.
    EXPECT_TRUE(n.M->EncodeRawDataBurst8k(18, payload) == at(-3.0f));
}

// The burst behind a random lead (a random block phase), moved by AOffsetHz, in
// noise at ASnrDb against the burst's own power, with half a second of noise after.
std::vector<std::int16_t> OnTheAir(const std::vector<std::int16_t>& ABurst, double ASnrDb, double AOffsetHz,
                                   std::mt19937& ARng)
{
    std::vector<std::int16_t> air(std::size_t(ARng() % KArqBlockSamples), 0);
    air.insert(air.end(), ABurst.begin(), ABurst.end());
    air.resize(air.size() + KArqSampleRate / 2, 0);
    // Power is measured on the bare burst, so the silence added around it here cannot change the
    // noise level.
    const double power = Support::NoiseChannel::SignalPower(ABurst);
    // The shift comes before the noise, so only the signal moves. The noise seed is drawn from the
    // caller's generator, which keeps a run repeatable.
    return Support::NoiseChannel::AddNoise(Support::NoiseChannel::ShiftFrequency(air, AOffsetHz), ASnrDb, ARng(),
                                           power);
}

TEST(ArqNative, NoisyBurstsDecodeThroughTheReceivePathInTheirOwnSlot)
{
    QH_NEED_CODEC2();
    Support::TTempDataDir data;
    // One station per mode, side by side.
    std::vector<std::future<std::string>> runs;
    // Each task has its own modem and generator and captures its slot by value, since the loop
    // variable changes while the tasks run. Faults return as text, so the main thread can report
    // them per mode.
    for (int slot = 0; slot < 4; ++slot)
        runs.push_back(std::async(std::launch::async, [slot] {
            TNative n;
            if (!n.Start())
                return std::string("no start");
            const std::int32_t mode = KModes[slot];
            const int payloadBytes = n.M->NativeSlotsForTest()[std::size_t(slot)].PayloadBytes;
            std::mt19937 rng(1000u + std::uint32_t(mode));
            std::string faults;
            // One modem takes all ten bursts in turn, so a decoder left unusable by an earlier
            // frame would show up too. Even bursts are shifted by -20 Hz, odd ones by +20 Hz.
            for (int k = 0; k < 10; ++k) {
                const QByteArray payload = RandomPayload(payloadBytes, rng);
                const double offset = k % 2 ? 20.0 : -20.0;
                n.Feed(OnTheAir(n.M->EncodeRawDataBurst8k(mode, payload), 6.0, offset, rng));
                const auto frames = n.M->TakeDecodedFramesForTest();
                // The payload fills the frame, so the bytes must match in full. A fault is noted
                // and the loop goes on, so one run lists every burst that failed.
                if (frames.size() != 1 || frames[0].Bytes != payload || frames[0].Slot != slot)
                    faults += " burst " + std::to_string(k) + ": " + std::to_string(frames.size()) + " frame(s)" +
                              (frames.empty() ? std::string() : ", slot " + std::to_string(frames[0].Slot));
            }
            return faults;
        }));
    for (int slot = 0; slot < 4; ++slot)
        EXPECT_EQ(runs[std::size_t(slot)].get(), "") << "mode " << KModes[slot] << " at +6 dB";
}

TEST(ArqNative, AFrameInSlot2StopsSlot3AndReopensTheOthers)
{
    QH_NEED_CODEC2();
    Support::TTempDataDir data;
    TNative n;
    ASSERT_TRUE(n.Start());
    const auto before = n.M->NativeSlotsForTest();
    const QByteArray payload = QByteArrayLiteral("slot two");
    std::vector<std::int16_t> air = n.M->EncodeRawDataBurst8k(12, payload);
    air.resize(air.size() + KArqSampleRate, 0);
    bool seen = false;
    // Blocks go in one at a time and feeding stops at the one that yields the frame. Later blocks
    // would refill the reopened slots and spoil the ring length check. A tail shorter than a block
    // is not fed.
    for (std::size_t at = 0; at + KArqBlockSamples <= air.size() && !seen; at += KArqBlockSamples) {
        n.M->FeedRxSamples8k(air.data() + at, KArqBlockSamples);
        const auto frames = n.M->TakeDecodedFramesForTest();
        if (frames.empty())
            continue;
        seen = true;
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].Slot, 2);
        EXPECT_EQ(frames[0].Bytes.left(payload.size()), payload);
        const auto after = n.M->NativeSlotsForTest();
        for (int i : {0, 1, 3})
            EXPECT_EQ(after[std::size_t(i)].Opens, before[std::size_t(i)].Opens + 1) << "slot " << i;
        EXPECT_EQ(after[2].Opens, before[2].Opens) << "the slot that decoded keeps its decoder";
        for (int i : {0, 1, 3})
            EXPECT_EQ(after[std::size_t(i)].RxRingLen, 0) << "slot " << i << " starts afresh, slot 3 never saw the block";
    }
    // The checks inside the loop run only when a frame arrives; without this line a burst that
    // never decoded would pass.
    EXPECT_TRUE(seen);
}

TEST(ArqNative, ConstellationOfADecodedDatac1BurstClustersOnQpsk)
{
    QH_NEED_CODEC2();
    Support::TTempDataDir data;
    TNative n;
    ASSERT_TRUE(n.Start());
    std::mt19937 rng(15);
    const QByteArray payload = RandomPayload(n.M->NativeSlotsForTest()[3].PayloadBytes, rng);
    n.Feed(OnTheAir(n.M->EncodeRawDataBurst8k(10, payload), 15.0, 0.0, rng));
    ASSERT_EQ(n.M->TakeDecodedFramesForTest().size(), 1u);
    const TArqTelemetry t = n.M->GetTelemetry();
    ASSERT_EQ(t.ValidConstellationCount(), 96);
    // The four points at the scaled mean magnitude.
    const double r = 0.85 / std::sqrt(2.0);
    const std::pair<double, double> qpsk[4] = {{r, r}, {-r, r}, {-r, -r}, {r, -r}};
    double sum = 0;
    for (const auto& p : t.ValidConstellation()) {
        double best = 9;
        for (const auto& [i, q] : qpsk)
            best = std::min(best, std::hypot(p.I - i, p.Q - q));
        sum += best;
    }
    // The points lie about 0.60 from the nearest decision axis, so a mean distance under 0.25
    // means tight clusters rather than a scatter.
    EXPECT_LT(sum / 96, 0.25);
    EXPECT_TRUE(t.HasSnr);
    EXPECT_GT(t.SnrDb, 8.0f);
}

TEST(ArqNative, BlocksWhileKeyedLeaveTheSpectrumAndReadMinus90)
{
    QH_NEED_CODEC2();
    Support::TTempDataDir data;
    TNative n([](TArqSettings& s) { s.RxGainDb = 6.0f; });
    std::vector<std::vector<float>> rows;
    n.M->OnSpectrumRow = [&](const std::vector<float>& ABins, const TArqTelemetry&) { rows.push_back(ABins); };
    ASSERT_TRUE(n.Start());
    std::vector<std::int16_t> tone(4000);
    // An amplitude of 3277 is a tenth of the 32768 full scale, which is -20 dBFS.
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = std::int16_t(std::lrint(3277 * std::sin(2 * std::numbers::pi * 1500.0 * double(i) / 8000.0)));
    n.Feed(tone);
    // 4000 samples at one row per 400 make ten.
    ASSERT_EQ(rows.size(), 10u) << "a row every 400 samples";
    // -20 dBFS peak, a sine's rms 3 dB under it, 6 dB of gain.
    EXPECT_NEAR(n.M->GetTelemetry().RxLevelDbFs, -20 - 3.01 + 6, 0.1);
    EXPECT_GT(rows.back()[88], -20.0f);
    n.M->SetTxKeyState(true);
    // Unkeyed, this much silence would add ten more rows and pull the level reading down
    // gradually; keyed, the count stands still and the level reads exactly -90.
    n.Feed(std::vector<std::int16_t>(4000, 0));
    EXPECT_EQ(n.M->GetTelemetry().RxLevelDbFs, -90.0f);
    EXPECT_EQ(rows.size(), 10u) << "no rows while keyed";
    n.M->SetTxKeyState(false);
    // Just enough for one new row. These 400 zeros do enter the ring beside the tone, hence the
    // looser limit of -30 below instead of -20.
    n.Feed(std::vector<std::int16_t>(400, 0));
    ASSERT_EQ(rows.size(), 11u);
    // The ring still held the tone: the keyed silence never reached it.
    EXPECT_GT(rows.back()[88], -30.0f);
}

TEST(ArqNative, BusyChannelReachesTelemetryAndTheHostOnce)
{
    QH_NEED_CODEC2();
    Support::TTempDataDir data;
    const std::uint16_t port = Support::FreePortPair();
    TNative n([port](TArqSettings& s) {
        s.TncServerMode = atsmVaraTcp;
        s.TncServerPort = port;
    });
    ASSERT_TRUE(n.Start());
    Support::TTncHost host;
    ASSERT_TRUE(host.Connect(port));
    // The client's connect can complete before the service has accepted it, so events are pumped
    // until the server reports its host. Otherwise the busy message could be sent to nobody.
    ASSERT_TRUE(Support::PumpUntil([&] { return n.M->TncServer().HasConnectedHost(); }, std::chrono::seconds(5)));
    std::mt19937 rng(7);
    std::normal_distribution<double> gauss(0, 30);
    std::vector<std::int16_t> quiet(16000);
    for (auto& s : quiet)
        s = std::int16_t(std::lrint(gauss(rng)));
    n.Feed(quiet); // the floor settles on the noise
    EXPECT_FALSE(n.M->GetTelemetry().ChannelBusy);
    std::vector<std::int16_t> carrier(8000);
    // The sine's rms is about 2121 against noise of 30, roughly 37 dB above the floor that the
    // quiet stretch set.
    for (std::size_t i = 0; i < carrier.size(); ++i)
        carrier[i] = std::int16_t(std::lrint(gauss(rng) + 3000 * std::sin(2 * std::numbers::pi * 1500.0 * double(i) / 8000.0)));
    n.Feed(carrier);
    EXPECT_TRUE(n.M->GetTelemetry().ChannelBusy);
    EXPECT_TRUE(host.ReadUntil("BUSY ON\r"));
    // The channel stays busy, so no new message is due. The 8000 samples hold exactly 1500 cycles,
    // so the tone continues without a phase jump.
    n.Feed(carrier);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // This text is not expected to come; the call serves to collect whatever else arrives within
    // 100 ms before the messages are counted.
    host.ReadUntil("never", 100);
    const std::string seen = host.In();
    std::size_t count = 0;
    for (std::size_t at = seen.find("BUSY ON"); at != std::string::npos; at = seen.find("BUSY ON", at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << "told once per change";
    // Detection off: the carrier no longer counts.
    auto s = n.M->GetSettings();
    s.BusyChannelDetect = false;
    n.M->ApplySettings(s);
    // A single stretch of 400 samples, with the same carrier still present, must clear the flag
    // and tell the host, so the change comes from the setting and not from a quiet channel.
    n.Feed(std::vector<std::int16_t>(carrier.begin(), carrier.begin() + 400));
    EXPECT_FALSE(n.M->GetTelemetry().ChannelBusy);
    EXPECT_TRUE(host.ReadUntil("BUSY OFF\r"));
    n.M->StopModem();
}

} // namespace
