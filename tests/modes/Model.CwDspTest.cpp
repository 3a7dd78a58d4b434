#include "Model.CwDsp.h"
#include "Model.ModesCW.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace Model::CwDsp;
using Model::ModesCW::BuildKeyTiming;
using Model::ModesCW::TCwSettings;

namespace {

struct TSink : IDecoderSink
{
    QString Text;
    int Rows = 0;
    void DecodedText(std::string_view AText) override { Text += QString::fromUtf8(AText.data(), qsizetype(AText.size())); }
    void SpectrumRow(const std::vector<float>& ARow, const TCwSignalLevels&) override
    {
        EXPECT_EQ(ARow.size(), std::size_t(KSpectrumRowBins));
        ++Rows;
    }
};

// A tone of ASeconds at AHz and amplitude AAmp over weak noise.
std::vector<std::int16_t> Tone(double AHz, double ASeconds, double AAmp, std::uint32_t ASeed = 7)
{
    std::vector<std::int16_t> out(std::size_t(ASeconds * KSampleRate));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double noise = ((NextLcg(ASeed) >> 8) & 0xFFFF) / 32768.0 - 1;
        out[i] = std::int16_t(std::lround(AAmp * std::sin(2 * std::numbers::pi * AHz * double(i) / KSampleRate) + 20 * noise));
    }
    return out;
}

void Feed(TCwDecoderKernel& K, const std::vector<std::int16_t>& A, TSink& S)
{
    for (std::size_t at = 0; at < A.size(); at += KAudioBlock)
        K.Ingest(A.data() + at, int(std::min<std::size_t>(KAudioBlock, A.size() - at)), S);
}

// Envelope values that give about -20 dBFS (key down) and -80 dBFS (key up).
constexpr double KLoud = 0.05;
constexpr double KQuiet = 0.00005;

void Ticks(TCwDecoderKernel& K, TSink& S, double AEnvelope, int ACount)
{
    for (int i = 0; i < ACount; ++i)
        K.ProcessEnvelopeTick(AEnvelope, S);
}

TEST(CwDecoderKernel, ACarrierThereAtStartNeverKeys)
{
    TCwDecoderKernel k;
    TSink s;
    const auto carrier = Tone(650, 3.0, 9000);
    for (std::size_t at = 0; at < carrier.size(); at += KEnvelopeTick) {
        k.Ingest(carrier.data() + at, KEnvelopeTick, s);
        ASSERT_FALSE(k.KeyIsDown()) << at;
    }
    EXPECT_TRUE(s.Text.isEmpty());
    EXPECT_EQ(s.Rows, int(carrier.size()) / KSpectrumHop);
}

TEST(CwDecoderKernel, AToneThirtyDbUpKeysWithinTwoTicksButNotInWarmUp)
{
    TCwDecoderKernel k;
    TSink s;
    // A strong tone from the very first sample: no key-down in the first 6 ticks.
    TCwDecoderKernel w;
    const auto loud = Tone(650, 0.024, 9000);
    for (int t = 0; t < 6; ++t) {
        w.Ingest(loud.data() + t * KEnvelopeTick, KEnvelopeTick, s);
        EXPECT_FALSE(w.KeyIsDown()) << t;
    }
    // A quiet floor, then a tone well above it.
    Feed(k, Tone(650, 0.5, 0), s);
    const float floorDb = k.Telemetry().NoiseFloorDbFs;
    const auto tone = Tone(650, 0.2, 1500, 99);
    k.Ingest(tone.data(), KEnvelopeTick, s);
    k.Ingest(tone.data() + KEnvelopeTick, KEnvelopeTick, s);
    EXPECT_TRUE(k.KeyIsDown());
    k.Ingest(tone.data() + 2 * KEnvelopeTick, 256, s);
    EXPECT_GE(k.Telemetry().SignalPeakDbFs - floorDb, 30.0f);
}

TEST(CwDecoderKernel, AfcPullsWithinItsLimits)
{
    TCwSettings st = TCwSettings::CreateDefault();
    TSink s;
    {
        TCwDecoderKernel k;
        k.ApplySettings(st);
        Feed(k, Tone(800, 1.5, 6000), s);
        EXPECT_GT(k.EffectivePitchHz(), 790);
        EXPECT_LE(k.EffectivePitchHz(), 830);
        EXPECT_NEAR(k.Telemetry().PitchOffsetHz, 150, 8);
    }
    {
        TCwDecoderKernel k;
        k.ApplySettings(st);
        Feed(k, Tone(900, 1.0, 6000), s);
        EXPECT_EQ(k.EffectivePitchHz(), 650) << "250 Hz away lies outside the search";
    }
    {
        TCwDecoderKernel k;
        k.ApplySettings(st);
        Feed(k, Tone(1000, 1.5, 6000), s);
        EXPECT_EQ(k.EffectivePitchHz(), 650);
        Feed(k, Tone(825, 1.5, 6000), s);
        EXPECT_GT(k.EffectivePitchHz(), 815);
        EXPECT_LE(k.EffectivePitchHz(), 830);
        k.ApplySettings(st);
        EXPECT_EQ(k.EffectivePitchHz(), 810) << "a kept pitch is held to target + 160";
        st.AfcEnabled = false;
        k.ApplySettings(st);
        EXPECT_EQ(k.EffectivePitchHz(), 650);
    }
}

TEST(CwDecoderKernel, ParisAtTwentyWpm)
{
    TCwDecoderKernel k;
    TSink s;
    Feed(k, SynthesizeCwPcm("PARIS PARIS PARIS PARIS", 650, 20, 30, 400, 0, 50), s);
    EXPECT_EQ(s.Text.trimmed(), QStringLiteral("PARIS PARIS PARIS PARIS"));
    // The envelope filters lengthen each mark a little, so the estimate sits a
    // few milliseconds above the keyed 60 ms.
    EXPECT_NEAR(k.DotLengthMs(), 62, 7);
    EXPECT_NEAR(k.Telemetry().EstimatedRxWpm, 19, 2.5);
    EXPECT_GT(k.Telemetry().SnrDb, 20);
    EXPECT_NE(k.Telemetry().QualityGrade, Model::ModesCW::csqNoSignal);
}

TEST(CwDecoderKernel, DetectorClicksErrorSignsAndManualSpeed)
{
    TCwDecoderKernel k;
    TSink s;
    Ticks(k, s, KQuiet, 50);
    // A 10 ms click (two ticks) is no symbol.
    Ticks(k, s, KLoud, 2);
    Ticks(k, s, KQuiet, 100);
    EXPECT_TRUE(s.Text.isEmpty());
    // 15 dots in a row: the pattern stops at 10 and reads as an error sign.
    for (int d = 0; d < 15; ++d) {
        Ticks(k, s, KLoud, 15);
        Ticks(k, s, KQuiet, 15);
    }
    Ticks(k, s, KQuiet, 100);
    EXPECT_EQ(s.Text, QStringLiteral("<HH> "));

    // Without automatic speed the dot length stays what the manual speed gives.
    TCwSettings st = TCwSettings::CreateDefault();
    st.AutoRxWpm = false;
    st.ManualRxWpm = 12;
    k.ApplySettings(st);
    EXPECT_EQ(k.DotLengthMs(), 100);
    Ticks(k, s, KLoud, 8);
    Ticks(k, s, KQuiet, 40);
    EXPECT_EQ(k.DotLengthMs(), 100);
    EXPECT_EQ(k.Telemetry().EstimatedRxWpm, 12);
}

TEST(CwDecoderKernel, MutedWhileSendingAndQualityWithoutSignal)
{
    TCwDecoderKernel k;
    TSink s;
    Feed(k, Tone(650, 0.3, 0), s);
    TCwSettings st = TCwSettings::CreateDefault();
    st.TxMethod = Model::ModesCW::ctmAudioTone;
    k.ApplySettings(st);
    k.Telemetry().Transmitting = true;
    const TCwSignalLevels before = k.Telemetry();
    Feed(k, Tone(650, 0.5, 9000), s);
    const TCwSignalLevels& after = k.Telemetry();
    EXPECT_EQ(after.InputLevelDbFs, before.InputLevelDbFs);
    EXPECT_EQ(after.SignalPeakDbFs, before.SignalPeakDbFs);
    EXPECT_EQ(after.NoiseFloorDbFs, before.NoiseFloorDbFs);
    EXPECT_EQ(after.KeyDown, before.KeyDown);
    EXPECT_EQ(s.Rows, int(0.3 * KSampleRate) / KSpectrumHop) << "no rows while muted";
    // Without a signal the grade is no signal and the score 0.
    {
        TCwDecoderKernel quiet;
        const std::vector<std::int16_t> zeros(8000, 0);
        Feed(quiet, zeros, s);
        EXPECT_LT(quiet.Telemetry().SnrDb, 4.5f);
        EXPECT_EQ(quiet.Telemetry().QualityScorePct, 0);
        EXPECT_EQ(quiet.Telemetry().QualityGrade, Model::ModesCW::csqNoSignal);
    }
    // Sidetone practice is not muted.
    st.TxMethod = Model::ModesCW::ctmSidetoneOnly;
    k.ApplySettings(st);
    Feed(k, Tone(650, 0.2, 9000), s);
    EXPECT_GT(k.Telemetry().InputLevelDbFs, before.InputLevelDbFs + 20);
}

// A modem keeps one telemetry store: the kernel measures into the attached
// record and reads the modem's transmit state from it.
TEST(CwDecoderKernel, AnAttachedRecordTakesTheLevelsAndGivesTheTransmitState)
{
    TCwDecoderKernel k;
    TSink s;
    TCwSettings st = TCwSettings::CreateDefault();
    st.TxMethod = Model::ModesCW::ctmAudioTone;
    k.ApplySettings(st);
    Feed(k, Tone(650, 0.3, 9000), s);
    TCwSignalLevels outside;
    k.AttachTelemetry(&outside);
    EXPECT_EQ(&k.Telemetry(), &outside);
    EXPECT_EQ(outside.InputLevelDbFs, k.Telemetry().InputLevelDbFs);
    EXPECT_GT(outside.InputLevelDbFs, -40.0f) << "given the kernel's levels so far";

    outside.Transmitting = true;
    const int rows = s.Rows;
    Feed(k, Tone(650, 0.3, 0), s);
    EXPECT_EQ(s.Rows, rows) << "muted by the attached record's transmit state";
    outside.Transmitting = false;
    Feed(k, Tone(650, 0.5, 0), s);
    EXPECT_GT(s.Rows, rows);
    EXPECT_LT(outside.InputLevelDbFs, -40.0f) << "silence measured into the attached record";

    k.AttachTelemetry(nullptr);
    EXPECT_NE(&k.Telemetry(), &outside);
    EXPECT_EQ(k.Telemetry().InputLevelDbFs, outside.InputLevelDbFs);
    const float kept = outside.InputLevelDbFs;
    Feed(k, Tone(650, 0.3, 9000), s);
    EXPECT_EQ(outside.InputLevelDbFs, kept) << "detached";
    EXPECT_GT(k.Telemetry().InputLevelDbFs, -40.0f);
}

TEST(CwDecoderKernel, StopMidCharacterFlushesIt)
{
    TCwDecoderKernel k;
    TSink s;
    Ticks(k, s, KQuiet, 50);
    Ticks(k, s, KLoud, 15);
    Ticks(k, s, KQuiet, 15);
    Ticks(k, s, KLoud, 45);
    Ticks(k, s, KQuiet, 5);
    EXPECT_TRUE(s.Text.isEmpty());
    EXPECT_EQ(k.FlushPendingCharacter(), "A");
    EXPECT_TRUE(k.FlushPendingCharacter().empty());
}

// Keyed text as envelope ticks (4 ms each).
void KeyedTicks(TCwDecoderKernel& K, TSink& S, const QString& AText, int AWpm)
{
    for (const auto& e : BuildKeyTiming(AText, AWpm, 0, 50))
        Ticks(K, S, e.KeyDown ? KLoud : KQuiet, int(std::lround(e.DurationMs / 4)));
}

TEST(CwDecoderKernel, ADipInsideADashIsNoSpace)
{
    TCwDecoderKernel k;
    TSink s;
    Ticks(k, s, KQuiet, 50);
    // Once the speed is known, a dot and then a dash with a 20 ms fade in its
    // middle read "A", not "R".
    KeyedTicks(k, s, QStringLiteral("PARIS"), 20);
    Ticks(k, s, KQuiet, 90);
    Ticks(k, s, KLoud, 15);
    Ticks(k, s, KQuiet, 15);
    Ticks(k, s, KLoud, 20);
    Ticks(k, s, KQuiet, 5);
    Ticks(k, s, KLoud, 20);
    Ticks(k, s, KQuiet, 100);
    EXPECT_EQ(s.Text, QStringLiteral("PARIS A "));
}

TEST(CwTone, RenderedElementsRampsAndVolume)
{
    const auto timing = BuildKeyTiming(QStringLiteral("E"), 20, 0, 50); // 60 ms down, 60 ms up
    const TToneRender r = RenderToneSchedule(timing, 650, 100);
    ASSERT_EQ(r.Ends, (std::vector<int>{960, 1920}));
    ASSERT_EQ(r.Pcm.size(), 1920u);
    int peak = 0;
    for (int i = 0; i < 960; ++i)
        peak = std::max(peak, std::abs(int(r.Pcm[std::size_t(i)])));
    EXPECT_NEAR(peak, 26000, 30);
    EXPECT_LT(std::abs(int(r.Pcm[1])), 200) << "raised-cosine ramp at the start";
    for (int i = 960; i < 1920; ++i)
        ASSERT_EQ(r.Pcm[std::size_t(i)], 0);
    EXPECT_TRUE(RenderToneSchedule({}, 650, 70).Pcm.empty());
    for (std::int16_t v : RenderToneSchedule(timing, 650, 0).Pcm)
        ASSERT_EQ(v, 0);
    // Volume and pitch are limited; the longest keying stays within 16 bits.
    const auto loud = RenderToneSchedule(timing, 5000, 250);
    EXPECT_EQ(loud.Pcm.size(), 1920u);
    const std::vector<std::int16_t> synth = SynthesizeCwPcm("E", 650, 20, 90, 10, 0, 50);
    EXPECT_EQ(synth.size(), std::size_t(2880 + 1920 + 1280));
}

// A signal keyed from the very first sample (the simulator's, or a station
// already sending when decoding starts) is copied from its first character on:
// the floor the warm-up took from the tone must not hold the first marks back.
TEST(CwDecoderKernel, ASignalKeyedFromTheFirstSampleKeepsItsFirstCharacter)
{
    const auto keyedAtOnce = [](int AWpm) {
        std::vector<std::int16_t> pcm =
            RenderToneSchedule(BuildKeyTiming(QStringLiteral("CQ TEST"), AWpm, 0, 50), 650, 58).Pcm;
        pcm.insert(pcm.end(), KSampleRate, 0);
        std::uint32_t seed = 7;
        for (std::int16_t& v : pcm)
            v = std::int16_t(v + int(((NextLcg(seed) >> 8) & 0xFFFF) / 32768.0 * 40 - 20));
        return pcm;
    };
    const auto simulator = [] {
        TCwSignalSimulator sim;
        std::vector<std::int16_t> pcm(std::size_t(900) * KAudioBlock);
        for (std::size_t at = 0; at < pcm.size(); at += KAudioBlock)
            sim.NextBlock(650, 35, "Q9ZZZ", pcm.data() + at);
        return pcm;
    };
    const struct
    {
        const char* Name;
        std::vector<std::int16_t> Pcm;
        const char* Start;
    } rows[] = {
        {"the simulator's demo QSO", simulator(), "CQ CQ POTA DE W1AW W1AW K"},
        {"a clean tone at 20 WPM", keyedAtOnce(20), "CQ TEST"},
        {"a clean tone at 30 WPM", keyedAtOnce(30), "CQ TEST"},
    };
    for (const auto& row : rows) {
        TCwDecoderKernel k;
        TSink s;
        Feed(k, row.Pcm, s);
        EXPECT_TRUE(s.Text.startsWith(QLatin1String(row.Start))) << row.Name << ": " << s.Text.toStdString();
    }
}

TEST(CwSimulator, ItsDemoQsoDecodes)
{
    TCwSignalSimulator sim;
    TCwDecoderKernel k;
    TSink s;
    std::int16_t block[KAudioBlock];
    // Long enough for the CQ and the start of the answer.
    for (int b = 0; b < 900; ++b) {
        sim.NextBlock(650, 35, "Q9ZZZ", block);
        k.Ingest(block, KAudioBlock, s);
    }
    // The first element falls into the detector's warm-up.
    EXPECT_TRUE(s.Text.contains(QStringLiteral("Q CQ POTA DE W1AW W1AW K"))) << s.Text.toStdString();
    EXPECT_TRUE(s.Text.contains(QStringLiteral("Q9ZZZ DE W1AW"))) << s.Text.toStdString();
    EXPECT_NEAR(k.Telemetry().DetectedPitchHz, 685, 10);
}

} // namespace
