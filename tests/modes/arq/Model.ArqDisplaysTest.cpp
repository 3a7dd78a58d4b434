// The ARQ tab's painted views as numbers: the colour map and waterfall rows, the
// passband canvas's geometry, passbands and titles, the constellation's circle
// and dots, the status card's pill, summary and meters, the directory's cells.
#include "Model.ArqDisplays.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <vector>

// A namespace of its own: the test program may be built as one unit.
namespace ArqDisplaysModelTests {

using namespace Model::ArqDisplays;
using namespace Model::ArqData;
using Model::Theme::GetThemePalette;

namespace {

// Coordinates such as 47.04 come out of double arithmetic, so they are compared within a tolerance
// far below a pixel instead of for equality.
constexpr double KEps = 1e-9;

// Compares the four edges rather than position and size. QRectF stores a width and a height, so
// right() and bottom() are sums, and a wrong origin shows up there too. The checks don't stop the
// test, so one run reports each edge that is off, tagged with AWhat.
void ExpectRect(const QRectF& AActual, double AL, double AT, double AR, double AB, const char* AWhat)
{
    EXPECT_NEAR(AActual.left(), AL, KEps) << AWhat;
    EXPECT_NEAR(AActual.top(), AT, KEps) << AWhat;
    EXPECT_NEAR(AActual.right(), AR, KEps) << AWhat;
    EXPECT_NEAR(AActual.bottom(), AB, KEps) << AWhat;
}

// Telemetry of a running modem in the given link state. The other fields keep their defaults, so a
// case built on it differs only in what it sets afterwards.
TArqTelemetry Running(TArqLinkState AState, const char* ARemote = "")
{
    TArqTelemetry t;
    t.ModemRunning = true;
    t.LinkState = AState;
    t.RemoteCallsign = QString::fromLatin1(ARemote);
    return t;
}

} // namespace

// Entry i stands for v = i / 255. Entry 71 is 0.278 and 72 is 0.282, so the pair straddles the
// start at 0.28 and a shifted breakpoint changes one of the two colours. The exact half in entry
// 204 has to come out as 0x72, that is 114; cutting off the fraction would give 113.
TEST(ArqDisplaysColorMap, EndsBreakpointsAndTheExactHalf)
{
    const TColorLut lut = BuildColorLut();
    struct TCase
    {
        int Index;
        TAlphaColor Color;
    };
    // Either side of each range's start (v = 0.28, 0.62, 0.86 lie between
    // entries 71/72, 158/159, 219/220); entry 204's blue is exactly 113.5.
    const TCase cases[] = {{0, 0xFF080E1Eu},   {71, 0xFF16428Bu},  {72, 0xFF16438Du},  {128, 0xFF289CC4u},
                           {158, 0xFF32CCE2u}, {159, 0xFF35CCE0u}, {204, 0xFFC4E472u}, {219, 0xFFF4EC4Du},
                           {220, 0xFFF5EC4Fu}, {255, 0xFFFFFFF1u}};
    for (const TCase& c : cases)
        EXPECT_EQ(lut[std::size_t(c.Index)], c.Color) << "entry " << c.Index;
    // The top byte is alpha: each entry has to be opaque, not only the ten sampled above.
    for (const TAlphaColor c : lut)
        EXPECT_EQ(c >> 24, 0xFFu);
}

// The entry is (dB + 95) / 72 * 255, rounded and held to 0..255. At -23.1 dB that is 254.65, which
// rounds to 255; at -23.2 dB it is 254.29, which gives 254. Levels outside -95..-23 dB take the
// end entries.
TEST(ArqDisplaysColorMap, LevelEntries)
{
    struct TCase
    {
        float Db;
        int Index;
    };
    const TCase cases[] = {{-200.0f, 0}, {-95.0f, 0}, {-94.8f, 1},  {-59.0f, 128}, // 127.5 goes to the even 128
                           {-23.0f, 255}, {0.0f, 255}, {-23.1f, 255}, {-23.2f, 254}};
    for (const TCase& c : cases)
        EXPECT_EQ(WaterfallLevelIndex(c.Db), c.Index) << c.Db;
    // NaN compares false with everything and converting it to an integer is undefined in C++, so
    // it needs a defined result: the floor entry. Infinity is held to the top like other loud
    // levels.
    EXPECT_EQ(WaterfallLevelIndex(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(WaterfallLevelIndex(std::numeric_limits<float>::infinity()), 255);
}

// One image is carried through the whole test, so each step relies on the rows that the steps
// before it left behind.
TEST(ArqDisplaysWaterfall, RowsScrollDownNewestOnTop)
{
    const TColorLut lut = BuildColorLut();
    TWaterfall w;
    PushWaterfallRow(w, std::vector<float>(196, -23.0f), lut); // no image yet: nothing
    EXPECT_FALSE(w.Exists());

    // The reset is what creates the image; until then a pushed row is dropped.
    ResetWaterfall(w, lut);
    ASSERT_TRUE(w.Exists());
    // A fresh image is filled with the floor colour. ASSERT ends the test at the first wrong cell
    // instead of printing a failure for each one.
    for (int r = 0; r < KWaterfallRows; ++r)
        for (int c = 0; c < KWaterfallColumns; ++c)
            ASSERT_EQ(w.At(r, c), lut[0]);

    // A ramp from the floor at column 0 to the top at 195: the columns are not mirrored.
    std::vector<float> ramp(196);
    // Column 0 gets -95 dB, entry 0, and column 195 gets -95 + 72 = -23 dB, entry 255. With
    // different ends, the row also shows its direction.
    for (int x = 0; x < 196; ++x)
        ramp[std::size_t(x)] = -95.0f + 72.0f * float(x) / 195.0f;
    PushWaterfallRow(w, ramp, lut);
    EXPECT_EQ(w.At(0, 0), lut[0]);
    EXPECT_EQ(w.At(0, 195), lut[255]);
    EXPECT_EQ(w.At(1, 195), lut[0]);

    // Both rows are checked because a refused row must not scroll the image either: had it
    // scrolled, the ramp's bright end would now be in row 1.
    PushWaterfallRow(w, std::vector<float>(195, -23.0f), lut); // short row: nothing
    EXPECT_EQ(w.At(0, 195), lut[255]);
    EXPECT_EQ(w.At(1, 195), lut[0]);

    std::vector<float> top(197, -23.0f);
    top[196] = -95.0f; // past the 196th bin: not shown
    PushWaterfallRow(w, top, lut);
    EXPECT_EQ(w.At(0, 0), lut[255]);
    EXPECT_EQ(w.At(1, 0), lut[0]);   // the ramp moved down
    EXPECT_EQ(w.At(1, 195), lut[255]);

    // 70 more rows take the ramp to the last row; one more and it is gone.
    for (int i = 0; i < 70; ++i)
        PushWaterfallRow(w, std::vector<float>(196, -59.0f), lut);
    // The ramp was in row 1, so 70 pushes bring it to row 71. Its dark left and bright right ends
    // tell it apart from the flat rows around it.
    EXPECT_EQ(w.At(71, 195), lut[255]);
    EXPECT_EQ(w.At(71, 0), lut[0]);
    PushWaterfallRow(w, std::vector<float>(196, -59.0f), lut);
    EXPECT_EQ(w.At(71, 0), lut[255]); // the all-top row is now the oldest
    EXPECT_EQ(w.At(0, 0), lut[128]);

    // Resetting an image that already holds rows clears it from top to bottom.
    ResetWaterfall(w, lut);
    EXPECT_EQ(w.At(0, 0), lut[0]);
    EXPECT_EQ(w.At(71, 0), lut[0]);
}

// A panel is drawn only if both sides are at least 60. The numbers are worked out even when it is
// not, so the last two rows check them as well.
TEST(ArqDisplaysCanvas, GeometryForPanelSizes)
{
    struct TCase
    {
        QRectF Panel;
        bool Drawn;
        double Y0, SH, WY, WH;
    };
    // SH is 0.42 of the height less 26, so 138 gives 0.42 * 112 = 47.04. WY lies 2 below the end
    // of that part: 22 + 47.04 + 2 = 71.04. WH runs to 2 above the panel's bottom: 138 - 71.04 - 2
    // = 64.96. Y0 is the panel's top plus 22, which the row starting at y 5 proves.
    const TCase cases[] = {
        {QRectF(0, 0, 640, 138), true, 22, 47.04, 71.04, 64.96},
        {QRectF(0, 0, 1000, 400), true, 22, 157.08, 181.08, 216.92},
        // Both floors: SH 34 instead of 14.28, WH 24 instead of 0.
        {QRectF(10, 5, 300, 60), true, 27, 34, 63, 24},
        {QRectF(0, 0, 60, 60), true, 22, 34, 58, 24},
        {QRectF(0, 0, 59, 200), false, 22, 73.08, 97.08, 100.92},
        {QRectF(0, 0, 200, 59), false, 22, 34, 58, 24},
    };
    for (const TCase& c : cases) {
        const TSpectrumGeometry g = SpectrumGeometry(c.Panel);
        EXPECT_EQ(g.Drawn, c.Drawn) << c.Panel.width() << "x" << c.Panel.height();
        EXPECT_NEAR(g.Y0, c.Y0, KEps);
        EXPECT_NEAR(g.SH, c.SH, 1e-9);
        EXPECT_NEAR(g.WY, c.WY, 1e-9);
        EXPECT_NEAR(g.WH, c.WH, 1e-9);
    }

    // The axis covers 100 to 3200 Hz. This panel is 310 wide, which makes 10 Hz a pixel, so 1500
    // Hz lands at 10 + 140 = 150. Its origin is not zero, so a calculation that forgets left() or
    // top() fails.
    const QRectF p(10, 5, 310, 138);
    EXPECT_NEAR(SpectrumX(p, 100), 10, KEps);
    EXPECT_NEAR(SpectrumX(p, 1500), 150, KEps);
    EXPECT_NEAR(SpectrumX(p, 3200), 320, KEps);
    const TSpectrumGeometry g = SpectrumGeometry(p);
    // The waterfall stays one pixel inside the panel on the left and right, while the passband is
    // placed by frequency alone and fills the height SH.
    ExpectRect(WaterfallRect(p, g), 11, g.WY, 319, g.WY + g.WH, "waterfall");
    ExpectRect(PassbandRect(p, g, {1400, 1600}), 140, g.Y0, 160, g.Y0 + g.SH, "passband");
}

TEST(ArqDisplaysCanvas, PassbandsAndTitles)
{
    struct TCase
    {
        TArqBandwidth Bandwidth;
        double Lo, Hi;
        const char* Title;
    };
    // The passband is 1500 Hz plus and minus half the bandwidth: 2300 gives 350 to 2650. A value
    // outside the enumeration falls back to the 500 Hz passband and title.
    const TCase cases[] = {
        {abw200, 1400, 1600, "ARQ PASSBAND  |  OFDM  |  1500 Hz +/- 100 Hz"},
        {abw500, 1250, 1750, "ARQ PASSBAND  |  OFDM  |  1500 Hz +/- 250 Hz"},
        {abw2300, 350, 2650, "ARQ PASSBAND  |  OFDM  |  1500 Hz +/- 1150 Hz"},
        {abw2750, 125, 2875, "ARQ PASSBAND  |  OFDM  |  1500 Hz +/- 1375 Hz"},
        {TArqBandwidth(99), 1250, 1750, "ARQ PASSBAND  |  OFDM  |  1500 Hz +/- 250 Hz"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(Passband(c.Bandwidth), (TPassband{c.Lo, c.Hi})) << c.Title;
        EXPECT_EQ(SpectrumTitle(aekCodec2Ofdm, c.Bandwidth, false), QString::fromLatin1(c.Title));
    }
    // The engine's name is part of the title, and the busy mark is appended after the bandwidth.
    EXPECT_EQ(SpectrumTitle(aekExternalVaraTnc, abw2750, true),
              QStringLiteral("ARQ PASSBAND  |  VARA-TCP  |  1500 Hz +/- 1375 Hz  [BUSY]"));
}

// The level runs from Y0 + SH = 69.04 at -95 dB up to Y0 + 4 = 26 at -23 dB and is held at both
// ends. Half way, at -59 dB, is (69.04 + 26) / 2 = 47.52. The index is divided by the count less
// one, so that the last bin reaches the right edge: 39 / 195 * 640 = 128.
TEST(ArqDisplaysCanvas, TracePoints)
{
    const QRectF p(0, 0, 640, 138);
    const TSpectrumGeometry g = SpectrumGeometry(p); // Y0 22, SH 47.04
    struct TCase
    {
        int Index;
        float Db;
        double X, Y;
    };
    const TCase cases[] = {
        {0, -95.0f, 0, 69.04},    {0, -120.0f, 0, 69.04}, // floor
        {195, -23.0f, 640, 26},   {195, 10.0f, 640, 26},  // four pixels under the top
        {39, -59.0f, 128, 47.52}, // half way up; bin 39 of 196 at a fifth of the width
    };
    for (const TCase& c : cases) {
        const QPointF pt = TracePoint(p, g, c.Index, 196, c.Db);
        EXPECT_NEAR(pt.x(), c.X, 1e-9) << c.Index << " " << c.Db;
        EXPECT_NEAR(pt.y(), c.Y, 1e-9) << c.Index << " " << c.Db;
    }
    // A NaN level is drawn at the floor, so one bad bin can't put a NaN coordinate into the trace.
    EXPECT_NEAR(TracePoint(p, g, 5, 196, std::numeric_limits<float>::quiet_NaN()).y(), 69.04, 1e-9);
}

TEST(ArqDisplaysConstellation, GeometryDotsAndLimit)
{
    struct TCase
    {
        QRectF Card;
        double PT, Cx, Cy, Radius;
    };
    // The radius is 0.46 of the smaller of width less 16 and height less 30, but at least 18. For
    // 150 x 138 that is 0.46 * 108 = 49.68. The 30 x 30 card leaves nothing after the margins and
    // gets the floor of 18.
    const TCase cases[] = {
        {QRectF(0, 0, 150, 138), 20, 75, 77, 49.68},
        {QRectF(0, 0, 400, 100), 20, 200, 58, 32.2},  // the height limits
        {QRectF(10, 10, 60, 200), 30, 40, 118, 20.24}, // the width limits
        {QRectF(0, 0, 30, 30), 20, 15, 23, 18},       // the radius floor
    };
    for (const TCase& c : cases) {
        const TConstellationGeometry g = ConstellationGeometry(c.Card);
        EXPECT_NEAR(g.PT, c.PT, KEps);
        EXPECT_NEAR(g.Cx, c.Cx, KEps);
        EXPECT_NEAR(g.Cy, c.Cy, KEps);
        EXPECT_NEAR(g.Radius, c.Radius, 1e-9) << c.Card.width() << "x" << c.Card.height();
    }

    const TConstellationGeometry g = ConstellationGeometry(QRectF(0, 0, 150, 138));
    struct TDot
    {
        float I, Q;
        double X, Y;
    };
    // A sample of 1 lies at 0.72 of the radius, and each axis is then held to the radius: 2.0
    // would be 1.44 and becomes 1, while -0.5 gives -0.36. NaN goes to the centre.
    const TDot dots[] = {
        {2.0f, 0.0f, 75 + 49.68, 77},         // on the circle's right edge
        {0.0f, -5.0f, 75, 77 + 49.68},        // held to the bottom
        {-0.5f, 0.5f, 75 - 0.36 * 49.68, 77 - 0.36 * 49.68}, // y grows upwards
        {std::numeric_limits<float>::quiet_NaN(), 0.0f, 75, 77},
    };
    for (const TDot& d : dots) {
        const QPointF pt = ConstellationDot(g, {d.I, d.Q});
        // The samples are floats, so the tolerance is wider here than for the pure double
        // geometry.
        EXPECT_NEAR(pt.x(), d.X, 1e-5) << d.I << "," << d.Q;
        EXPECT_NEAR(pt.y(), d.Y, 1e-5) << d.I << "," << d.Q;
    }
    // Reference points are already fractions of the radius and go through ConstellationPlace
    // without the sample scaling. This one lies 0.6 of the radius left of and above the centre.
    const QPointF ref = ConstellationPlace(g, KReferencePoints[1][0], KReferencePoints[1][1]);
    EXPECT_NEAR(ref.x(), 75 - 0.6 * 49.68, 1e-9);
    EXPECT_NEAR(ref.y(), 77 - 0.6 * 49.68, 1e-9);

    // The count is held to 0..96, so a negative or oversized one can't lead a drawing loop outside
    // that range.
    TArqTelemetry t;
    for (const auto& [count, dotted] : {std::pair{0, 0}, {5, 5}, {96, 96}, {200, 96}, {-3, 0}}) {
        t.ConstellationCount = count;
        EXPECT_EQ(ConstellationDotCount(t), dotted) << count;
    }
}

// The cases fix an order of precedence: a stopped modem wins over everything, then transmitting,
// and only then does the link state choose the text. That is why the first telemetry is keyed and
// connected and still has to read as stopped.
TEST(ArqDisplaysStats, PillPerTelemetry)
{
    using Model::Theme::skInfo;
    using Model::Theme::skSuccess;
    using Model::Theme::skWarning;
    TArqTelemetry stoppedKeyed;
    stoppedKeyed.Transmitting = true;
    stoppedKeyed.LinkState = alsConnected;
    TArqTelemetry keyed = Running(alsConnected, "W1AW");
    keyed.Transmitting = true;
    TArqTelemetry keyedIdle = Running(alsListening);
    keyedIdle.Transmitting = true;
    struct TCase
    {
        TArqTelemetry Telemetry;
        TStatsPill Pill;
    };
    // The remote callsign appears for the connected, calling and pinging states; listening and
    // closing ignore it even when it is set. A connected link without a callsign reads PEER.
    const TCase cases[] = {
        {TArqTelemetry{}, {TPillColors::Idle, skInfo, QStringLiteral("MODEM STOPPED")}},
        {stoppedKeyed, {TPillColors::Idle, skInfo, QStringLiteral("MODEM STOPPED")}},
        {keyed, {TPillColors::Status, skWarning, QStringLiteral("TX ARQ BURST")}},
        {keyedIdle, {TPillColors::Status, skWarning, QStringLiteral("TX ARQ BURST")}},
        {Running(alsConnected, "W1AW"), {TPillColors::Status, skSuccess, QStringLiteral("LINKED: W1AW")}},
        {Running(alsConnected), {TPillColors::Status, skSuccess, QStringLiteral("LINKED: PEER")}},
        {Running(alsCalling, "Q9XYZ"), {TPillColors::Status, skInfo, QStringLiteral("CALLING... Q9XYZ")}},
        {Running(alsPinging, "W1AW"), {TPillColors::Status, skInfo, QStringLiteral("PINGING... W1AW")}},
        {Running(alsListening, "W1AW"), {TPillColors::Status, skInfo, QStringLiteral("LISTENING")}},
        {Running(alsBeaconing), {TPillColors::Status, skInfo, QStringLiteral("BEACON TX")}},
        {Running(alsDisconnecting, "W1AW"), {TPillColors::Status, skInfo, QStringLiteral("CLOSING...")}},
        {Running(alsOffline), {TPillColors::Status, skInfo, QStringLiteral("OFFLINE")}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(StatsPill(c.Telemetry), c.Pill) << c.Pill.Text.toStdString();
}

// The bit rate is shown as at least 56, so 55 reads 56 bps. The engine's name only stands in while
// there is no gear name: once DATAC3 is set, ARDOP disappears from the line.
TEST(ArqDisplaysStats, SummaryLine)
{
    TArqTelemetry t;
    EXPECT_EQ(StatsSummary(t, aekCodec2Ofdm), QStringLiteral("OFDM  |  56 bps  |  TNC OFF"));
    t.BitrateBps = 55;
    EXPECT_EQ(StatsSummary(t, aekArdopNative), QStringLiteral("ARDOP  |  56 bps  |  TNC OFF"));
    t.BitrateBps = 1200;
    t.GearName = QStringLiteral("DATAC3");
    t.TncServerSummary = QStringLiteral("VARA :8300 LISTEN");
    EXPECT_EQ(StatsSummary(t, aekArdopNative), QStringLiteral("DATAC3  |  1200 bps  |  VARA :8300 LISTEN"));
}

// SNR fills as (dB + 10) / 30, the buffer as bytes / 4096, and both levels as (dB + 72) / 66, each
// held to 0..1. So 5 dB gives 15 / 30 = 0.5 and -60 dB gives 12 / 66. Only the bar is held: the
// text keeps the real value, such as 9000 B or 3 dB beside a full bar.
TEST(ArqDisplaysStats, MeterFractionsColoursAndTexts)
{
    struct TCase
    {
        bool HasSnr;
        float Snr;
        std::int32_t Buffer;
        float Rx, Tx;
        std::array<double, 4> Fraction;
        std::array<const char*, 4> Value;
    };
    const TCase cases[] = {
        // No SNR yet: empty and "-- dB" whatever SnrDb holds; RX -90 dBFS empty.
        {false, 15.0f, 0, -90.0f, -72.0f, {0, 0, 0, 0}, {"-- dB", "0 B", "-90 dB", "-72 dB"}},
        {true, 20.0f, 2048, -39.0f, -6.0f, {1, 0.5, 0.5, 1}, {"+20.0 dB", "2048 B", "-39 dB", "-6 dB"}},
        {true, 5.0f, 9000, 0.0f, -60.0f, {0.5, 1, 1, 12.0 / 66}, {"+5.0 dB", "9000 B", "0 dB", "-60 dB"}},
        {true, 0.0f, 1, -38.5f, -39.5f, {1.0 / 3, 1.0 / 4096, 33.5 / 66, 32.5 / 66},
         {"+0.0 dB", "1 B", "-38 dB", "-40 dB"}}, // "%.0f" halves to even
        {true, -12.25f, -5, -100.0f, 3.0f, {0, 0, 0, 1}, {"-12.2 dB", "-5 B", "-100 dB", "3 dB"}},
    };
    for (const TCase& c : cases) {
        TArqTelemetry t;
        t.HasSnr = c.HasSnr;
        t.SnrDb = c.Snr;
        t.TxBufferBytes = c.Buffer;
        t.RxLevelDbFs = c.Rx;
        t.TxLevelDbFs = c.Tx;
        const auto m = StatsMeters(t);
        for (std::size_t i = 0; i < 4; ++i) {
            // The telemetry holds floats, so fractions such as 1/3 are compared more loosely than
            // coordinates.
            EXPECT_NEAR(m[i].Fraction, c.Fraction[i], 1e-6) << c.Value[i];
            EXPECT_EQ(m[i].Value, QString::fromLatin1(c.Value[i]));
        }
    }
    // Labels and colours belong to the position in the array, so empty telemetry is enough to
    // check them.
    const auto m = StatsMeters(TArqTelemetry{});
    EXPECT_EQ(m[0].Label, QStringLiteral("SNR"));
    EXPECT_EQ(m[1].Label, QStringLiteral("BUF"));
    EXPECT_EQ(m[2].Label, QStringLiteral("RX"));
    EXPECT_EQ(m[3].Label, QStringLiteral("TX"));
    EXPECT_EQ(m[0].Color, 0xFF10B981u);
    EXPECT_EQ(m[1].Color, 0xFFF59E0Bu);
    EXPECT_EQ(m[2].Color, 0xFF38BDF8u);
    EXPECT_EQ(m[3].Color, 0xFFFBBF24u);
}

// German writes 7,5 and 12.000, so any formatting that follows Qt's default locale or the C
// library's would change these texts.
TEST(ArqDisplaysStats, TextsIgnoreTheLocale)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // setlocale returns null if the system lacks this locale. The C locale is then unchanged and
    // needs no restoring, and the test still covers Qt's half.
    const char* c = std::setlocale(LC_ALL, "de_DE.UTF-8");
    TArqTelemetry t;
    t.HasSnr = true;
    t.SnrDb = 7.5f;
    t.RxLevelDbFs = -12.0f;
    t.BitrateBps = 12000;
    const auto m = StatsMeters(t);
    const QString summary = StatsSummary(t, aekCodec2Ofdm);
    // Both locales are process-wide, so they are put back as soon as the texts are built, before
    // anything is checked.
    QLocale::setDefault(before);
    if (c)
        std::setlocale(LC_ALL, "C");
    EXPECT_EQ(m[0].Value, QStringLiteral("+7.5 dB"));
    EXPECT_EQ(m[2].Value, QStringLiteral("-12 dB"));
    EXPECT_EQ(summary, QStringLiteral("OFDM  |  12000 bps  |  TNC OFF"));
}

TEST(ArqDisplaysStats, GeometryForCardSizes)
{
    struct TCase
    {
        QRectF Card;
        double X0, BX, BW;
        QRectF Pill;
    };
    // The track begins 46 from the card's left and is the card's width less 134: 280 gives 146. A
    // 150 wide card would leave 16 and gets the floor of 72. The pill keeps 10 from both sides and
    // is 22 high.
    const TCase cases[] = {
        {QRectF(0, 0, 280, 138), 10, 46, 146, QRectF(QPointF(10, 6), QPointF(270, 28))},
        {QRectF(5, 2, 150, 100), 15, 51, 72, QRectF(QPointF(15, 8), QPointF(145, 30))}, // track floor 72
        {QRectF(0, 0, 420, 138), 10, 46, 286, QRectF(QPointF(10, 6), QPointF(410, 28))},
    };
    for (const TCase& c : cases) {
        const TStatsGeometry g = StatsGeometry(c.Card);
        EXPECT_NEAR(g.X0, c.X0, KEps);
        EXPECT_NEAR(g.BX, c.BX, KEps);
        EXPECT_NEAR(g.BW, c.BW, KEps);
        ExpectRect(g.Pill, c.Pill.left(), c.Pill.top(), c.Pill.right(), c.Pill.bottom(), "pill");
        EXPECT_NEAR(g.PillText.x(), c.X0 + 8, KEps);
        EXPECT_NEAR(g.PillText.y(), c.Card.top() + 9, KEps);
        EXPECT_NEAR(g.Summary.y(), c.Card.top() + 32, KEps);
        // The four meter rows are 18 apart, at 50, 68, 86 and 104 below the card's top.
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(g.RowY[std::size_t(i)], c.Card.top() + 50 + 18 * i, KEps);
    }

    // Row 1 is at y 68; its track starts one lower and is 10 high. The fill keeps one pixel inside
    // the track, which leaves 144 of the 146: half of that is 72, so the fill ends at 47 + 72 =
    // 119.
    const TStatsGeometry g = StatsGeometry(QRectF(0, 0, 280, 138));
    ExpectRect(MeterTrack(g, 1), 46, 69, 192, 79, "BUF track");
    ExpectRect(MeterFill(g, 1, 0.5), 47, 70, 119, 78, "BUF half fill");
    ExpectRect(MeterFill(g, 3, 1.0), 47, 106, 191, 114, "TX full fill");
    EXPECT_TRUE(MeterFill(g, 0, 0.01).isNull()); // 0.01 and less: no fill
    EXPECT_FALSE(MeterFill(g, 0, 0.011).isNull());
    // Texts sit one pixel above their row's y, 86 - 1 = 85, and the value starts 6 after the
    // track's end at 192.
    EXPECT_EQ(MeterLabelAt(g, 2), QPointF(10, 85));
    EXPECT_EQ(MeterValueAt(g, 2), QPointF(198, 85));
}

// The header test comes first and makes column and role irrelevant. In body rows, column 0 has the
// accent colour whatever the role, and only column 3 looks at the role.
TEST(ArqDisplaysDirectory, CellStylesPerTheme)
{
    for (const bool dark : {false, true}) {
        // The function under test is handed only the palette, not the dark flag, yet its role
        // colours differ between the themes.
        const auto P = GetThemePalette(dark);
        struct TCase
        {
            bool Header;
            int Column;
            TArqStationRole Role;
            TDirectoryCellStyle Style;
        };
        const TCase cases[] = {
            {true, 0, asrHeardPeer, {true, P.AccentText}},
            {true, 3, asrWinlinkRms, {true, P.AccentText}}, // the header's role column too
            {true, 5, asrCallingFreq, {true, P.AccentText}},
            {false, 0, asrWinlinkRms, {true, P.AccentText}},
            {false, 3, asrWinlinkRms, {true, dark ? 0xFF38BDF8u : 0xFF0284C7u}},
            {false, 3, asrHeardPeer, {true, dark ? 0xFF34D399u : 0xFF059669u}},
            {false, 3, asrCallingFreq, {true, P.SecondaryText}},
            {false, 3, TArqStationRole(7), {false, P.PrimaryText}},
            {false, 1, asrWinlinkRms, {false, P.PrimaryText}},
            {false, 4, asrHeardPeer, {false, P.PrimaryText}},
        };
        for (const TCase& c : cases)
            EXPECT_EQ(HandleDirectoryCellLayout(P, c.Header, c.Column, c.Role), c.Style)
                << (dark ? "dark " : "light ") << c.Header << " col " << c.Column << " role " << int(c.Role);
    }
}

} // namespace ArqDisplaysModelTests
