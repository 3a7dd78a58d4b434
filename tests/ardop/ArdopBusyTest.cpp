// The busy-channel detector: its watched band, its busy and clear rules on spectra
// made to order, and whole runs on WAV files of noise bands read by WAV decoding.
#include "ArdopRxSupport.h"
#include "Dsp.Fft.h"
#include "ardop_busy.h"

#include <gtest/gtest.h>

using namespace ArdopTest;

namespace {

// White noise of ASigma plus, between ALoHz and AHiHz, noise whose density is ADb
// above it.
std::vector<std::int16_t> NoiseWithBand(std::size_t AFrames, double ASigma, double ALoHz, double AHiHz, double ADb,
                                        std::uint32_t ASeed)
{
    const std::size_t n = std::size_t(1) << 17;
    std::vector<std::int16_t> out;
    std::mt19937 gen(ASeed);
    std::normal_distribution<double> d(0, 1);
    Dsp::Fft::TRealFft<double> fft(n);
    std::vector<double> x(n), y(n);
    std::vector<std::complex<double>> X(fft.Bins());
    const double band = ASigma * std::pow(10.0, ADb / 20);
    while (out.size() < AFrames) {
        for (auto& v : x)
            v = d(gen) * band;
        fft.Forward(x, X);
        for (std::size_t k = 0; k < X.size(); ++k) {
            const double hz = double(k) * 12000.0 / double(n);
            if (hz < ALoHz || hz > AHiHz || ADb <= -100)
                X[k] = 0;
        }
        fft.Inverse(X, y);
        for (std::size_t i = 0; i < n && out.size() < AFrames; ++i)
            out.push_back(std::int16_t(std::clamp(std::nearbyint(y[i] / double(n) + d(gen) * ASigma), -32768.0, 32767.0)));
    }
    return out;
}

// Evaluations until the detector first said busy (-1: never), from a WAV file read by
// WAV decoding, as a receiving TNC in DISC would hear it.
struct TBusyRun
{
    int Evaluations = 0;
    int BusyAt = -1;
    int Changes = 0;
    std::size_t Notices = 0;
};

TBusyRun RunWav(const std::vector<std::int16_t>& AX, int ABandwidthCode = 7, int ABusyDet = 5)
{
    TTempDir dir;
    const std::string path = (dir.Path / "band.wav").string();
    WriteWavSamples(path, AX);
    TRxStation s;
    auto& x = s.C.Ctx;
    x.Host.ARQBandwidth = ABandwidthCode;
    x.Host.BusyDet = ABusyDet;
    TBusyRun run;
    std::uint64_t last = x.Busy.LastBusyCheck;
    bool was = false;
    x.Sound.Receive = [&](const std::int16_t*, int) {
        if (x.Busy.LastBusyCheck == last)
            return;
        last = x.Busy.LastBusyCheck;
        ++run.Evaluations;
        const bool busy = x.Run.blnBusyStatus != 0;
        if (busy && run.BusyAt < 0)
            run.BusyAt = run.Evaluations;
        run.Changes += busy != was;
        was = busy;
    };
    x.Cmd.DecodeWav[x.Cmd.DecodeWavCount++] = path;
    Ardop::decode_wav(x);
    run.Notices = s.C.Count("BUSY TRUE");
    return run;
}

} // namespace

TEST(ArdopBusy, TheWatchedBandFollowsTheBandwidthAndTuningRange)
{
    struct Row
    {
        int Hz, TuningRange, First, Last;
    };
    for (const Row& r : {Row{2000, 100, 10, 196}, Row{500, 100, 74, 132}, Row{2000, 200, 3, 203},
                         Row{200, 0, 95, 111}, Row{1000, 0, 61, 145}, Row{0, 0, 103, 103}}) {
        SCOPED_TRACE(testing::Message() << r.Hz << " Hz, range " << r.TuningRange);
        int first = 0, last = 0;
        Ardop::BusyBand(r.Hz, r.TuningRange, first, last);
        EXPECT_EQ(first, r.First);
        EXPECT_EQ(last, r.Last);
    }
}

namespace {

// A flat spectrum, or one with eight strong bins in the middle of the band.
std::array<float, Ardop::KBusyBins> Spectrum(bool ABusy)
{
    std::array<float, Ardop::KBusyBins> p{};
    for (std::size_t j = 0; j < p.size(); ++j)
        p[j] = 1.0f + 0.01f * float(j % 7);
    if (ABusy)
        for (std::size_t j = 100; j < 108; ++j)
            p[j] = 100;
    return p;
}

} // namespace

TEST(ArdopBusy, ThreeInARowTurnBusyAndTheHoldKeepsIt)
{
    struct Row
    {
        const char* Name;
        std::string Met; // the condition of each evaluation, one each 100 ms
        std::string Expected;
    };
    const Row rows[] = {
        {"one or two are not enough, three are", "110111", "000001"},
        {"a clear one between starts the count again", "1101101", "0000000"},
        // ClearBusy put the last trip five seconds back.
        {"three, then clear after three clear ones", "1110000", "0011100"},
        // The fourth and fifth trip at 10400 and 10500: clear once 5 s have passed.
        {"four or more hold it five seconds after the last", "11111" + std::string(52, '0'),
         "00" + std::string(53, '1') + "00"},
        {"held, and three clear ones in a row still needed", "1111" + std::string(50, '0') + "1010000",
         "00" + std::string(57, '1') + "00"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        TRxStation s;
        s.Now = 10000;
        Ardop::ClearBusy(s.C.Ctx);
        std::string got;
        for (const char c : r.Met) {
            s.Now += 100;
            got += Ardop::BusyCount(s.C.Ctx, c == '1') ? '1' : '0';
        }
        EXPECT_EQ(got, r.Expected);
    }
}

TEST(ArdopBusy, TheConditionNeedsAStrongPartOfTheBandAndASetting)
{
    struct Row
    {
        const char* Name;
        bool Strong;
        int BusyDet, Bandwidth;
        bool Met;
    };
    const Row rows[] = {
        {"eight strong bins", true, 5, 7, true},       {"a flat band", false, 5, 7, false},
        {"BusyDet 0 is never busy", true, 0, 7, false}, {"the undefined bandwidth never", true, 5, 8, false},
        {"the least sensitive setting still sees 40 dB", true, 10, 7, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        TRxStation s;
        s.C.Ctx.Host.BusyDet = r.BusyDet;
        s.C.Ctx.Host.ARQBandwidth = r.Bandwidth;
        auto p = Spectrum(r.Strong);
        if (r.Strong)
            for (std::size_t j = 100; j < 108; ++j)
                p[j] = 10000;
        bool met = false;
        for (int i = 0; i < 20; ++i)
            met = Ardop::BusyCondition(s.C.Ctx, p.data(), 10, 196);
        EXPECT_EQ(met, r.Met);
    }
    // Digital silence (no power at all) and a tone in it leave the running means
    // usable: the band is clear, then busy, then clear again.
    TRxStation s;
    const std::array<float, Ardop::KBusyBins> silence{};
    const auto tone = [&] {
        auto t = silence;
        t[103] = 1e6f;
        return t;
    }();
    std::string got;
    for (const auto* p : {&silence, &silence, &tone, &tone, &silence, &silence}) {
        bool met = false;
        for (int i = 0; i < 30; ++i)
            met = Ardop::BusyCondition(s.C.Ctx, p->data(), 10, 196);
        got += met ? '1' : '0';
    }
    EXPECT_EQ(got, "001100");
}

TEST(ArdopBusy, ClearBusyRestartsTheDetectorAndTheNextEvaluationReports)
{
    TRxStation s;
    auto& x = s.C.Ctx;
    s.Now = 10000;
    Ardop::ClearBusy(x);
    const auto busy = Spectrum(true);
    for (int i = 0; i < 5; ++i) {
        s.Now += 100;
        Ardop::BusyDetect3(x, busy.data(), 10, 196);
    }
    ASSERT_TRUE(x.Busy.blnLastBusy);
    x.Run.blnBusyStatus = 1;
    Ardop::ClearBusy(x);
    EXPECT_FALSE(x.Busy.blnLastBusy);
    EXPECT_EQ(x.Busy.intBusyOnCnt, 0);
    EXPECT_EQ(x.Run.blnBusyStatus, 1);
    EXPECT_EQ(x.Busy.dttLastBusyClear, s.Now + 610);
    // One evaluation of silence reports the change to the host.
    x.Busy.LastReported = true;
    const std::vector<std::int16_t> silence(1024, 0);
    s.Now += 100;
    Ardop::UpdateBusyDetector(x, silence.data());
    EXPECT_EQ(x.Run.blnBusyStatus, 0);
    EXPECT_EQ(s.C.Count("BUSY FALSE"), 1u);
}

// WAV files of noise bands read by WAV decoding (every 100 ms one evaluation).
TEST(ArdopBusy, ABandOfNoiseInsideTheBandwidthTripsBusy)
{
    struct Row
    {
        const char* Name;
        double LoHz, HiHz, Db;
        int Bandwidth;
        int BusyBy; // busy at this evaluation or before (never before the third); -1: never
    };
    const Row rows[] = {
        {"300 Hz of voice-band noise 10 dB over the floor, inside 2000 Hz", 1200, 1500, 10, 7, 3},
        {"150 Hz of it inside 500 Hz", 1425, 1575, 10, 5, 5},
        {"the same above the 500 Hz band", 2200, 2500, 10, 5, -1},
        {"white noise alone", 0, 0, -200, 7, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        const auto x = NoiseWithBand(12000 * 20, 300, r.LoHz, r.HiHz, r.Db, 7);
        const TBusyRun run = RunWav(x, r.Bandwidth);
        EXPECT_GE(run.Evaluations, 195);
        if (r.BusyBy > 0) {
            EXPECT_GE(run.BusyAt, 3);
            EXPECT_LE(run.BusyAt, r.BusyBy);
            EXPECT_EQ(run.Changes, 1);
            EXPECT_EQ(run.Notices, 1u);
        } else {
            EXPECT_EQ(run.BusyAt, -1);
            EXPECT_EQ(run.Changes, 0);
            EXPECT_EQ(run.Notices, 0u);
        }
    }
}

TEST(ArdopBusy, OutsideDiscNoNoticesButTheDisplaysKeepTheirData)
{
    TRxStation s;
    auto& x = s.C.Ctx;
    x.Run.ProtocolState = Ardop::ISS;
    const auto band = NoiseWithBand(12000 * 3, 300, 1200, 1500, 20, 9);
    s.Feed(band);
    EXPECT_EQ(x.Busy.LastBusyCheck, 0u);
    EXPECT_EQ(x.Run.blnBusyStatus, 0);
    int frames = 0;
    x.Busy.WebGuiClients = true;
    x.Busy.WebFftData = [&](const float*, int ACount) {
        EXPECT_EQ(ACount, Ardop::KBusyBins);
        ++frames;
    };
    s.Feed(band);
    EXPECT_GE(frames, 25);
    EXPECT_EQ(x.Run.blnBusyStatus, 0);
    EXPECT_EQ(s.C.Count("BUSY"), 0u);
}

TEST(ArdopBusy, TheDisplayLinesHoldTheirMarkersAndScales)
{
    TRxStation s;
    auto& x = s.C.Ctx;
    x.Busy.First = 10;
    x.Busy.Last = 196;
    x.Sound.CurrentLevel = 77;
    // A total of exactly 5000 (which would divide by zero) still gives colours.
    std::array<float, Ardop::KBusyBins> p{};
    p.fill(5000.0f / Ardop::KBusyBins);
    const auto w = Ardop::WaterfallLine(x, p.data());
    for (int j = 0; j < Ardop::KBusyBins; ++j)
        EXPECT_TRUE(w[std::size_t(j)] >= 1 && w[std::size_t(j)] <= 13) << j;
    EXPECT_EQ(w[102], 1);
    EXPECT_EQ(w[9], 3);
    EXPECT_EQ(w[10], 3);
    EXPECT_EQ(w[196], 3);
    EXPECT_EQ(w[197], 3);
    EXPECT_EQ(w[206], 77);
    EXPECT_EQ(w[207], 0);
    x.Run.blnBusyStatus = 1;
    EXPECT_EQ(Ardop::WaterfallLine(x, p.data())[10], 13);
    x.Host.BusyDet = 0;
    EXPECT_EQ(Ardop::WaterfallLine(x, p.data())[10], 12);
    // Spectrum: 0 at the strongest bin, 63 at -40 dB and below; silence is all 63.
    x.Busy.dblMagSpectrum.fill(1);
    x.Busy.dblMagSpectrum[50] = 10000;
    x.Busy.dblMagSpectrum[51] = 100;
    const auto sp = Ardop::SpectrumLine(x);
    EXPECT_EQ(sp[50], 0);
    EXPECT_EQ(sp[51], 31);
    EXPECT_EQ(sp[0], 63);
    EXPECT_EQ(sp[208], 10);
    EXPECT_EQ(sp[209], 196);
    x.Busy.dblMagSpectrum.fill(0);
    x.Busy.dblMaxScale = 0;
    EXPECT_EQ(Ardop::SpectrumLine(x)[5], 63);
}
