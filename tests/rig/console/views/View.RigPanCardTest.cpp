// The panadapter card on real pixels: frame intake (history length, clearing on
// a view move, the theme switch, the control texts), the waterfall's colour map
// and recolouring, and the paint routine rendered into a QImage with a frame the
// receive chain built from two tones: trace height at a tone, the waterfall's
// colour there, the VFO marker's column, the stopped frame, the cases that draw
// no trace, the smallest plot; and the trace's span painter against QPainter.
#include "Service.SdrReceiveChain.h"
#include "View.RigControl.PanTrace.h"
#include "View.RigControl.Panadapter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

using namespace Model::PanRender;
using Model::Sdr::TSdrSpectrumFrame;
using View::RigControl::TPanPaintContext;
using View::RigControl::TRigTabPanadapter;
using View::RigControl::TRigTabPanadapterLinks;

namespace {

constexpr std::int64_t kCentreHz = 14100000;
constexpr double kRateHz = 2048000; // 250 Hz per FFT bin
constexpr int kFft = Service::SdrReceiveChain::kFftSize;
// Tone A makes 300 whole turns within one FFT block and tone B makes 500 in the other direction,
// so each falls exactly on a bin. With 250 Hz per bin they lie 75 kHz above and 125 kHz below the
// centre. The bin numbers are repeated in TwoToneFrame and must change together with these.
constexpr std::int64_t kToneAHz = kCentreHz + 300 * 250; // −30 dBFS
constexpr std::int64_t kToneBHz = kCentreHz - 500 * 250; // −50 dBFS

// Bins of one level (a flat spectrum).
TSdrSpectrumFrame FlatFrame(float ALevelDb, std::int64_t AStartHz = 14000000, int ACount = 4096)
{
    TSdrSpectrumFrame f;
    f.IsRunning = true;
    f.IsSimulated = true;
    f.ViewStartHz = AStartHz;
    // The width is fixed at 350 kHz, so a different start moves both edges of the view by the same
    // amount.
    f.ViewEndHz = AStartHz + 350000;
    // The automatic reference is derived from this floor, and the expected values in the tests
    // below depend on it.
    f.NoiseFloorDb = -110;
    f.Fps = 24;
    // The bins are held through a shared pointer to const data, which lets the card keep them as
    // history rows without copying.
    f.BinsDb = std::make_shared<const std::vector<float>>(std::size_t(ACount), ALevelDb);
    return f;
}

// A frame of the receive chain: two tones over a little noise, the whole rate in view.
TSdrSpectrumFrame TwoToneFrame()
{
    using namespace Service::SdrReceiveChain;
    TSdrIqRing ring;
    TSdrSpectrumBuilder builder;
    TSdrFrameInputs in;
    in.UsingHardware = false;
    in.HwCenterHz = in.HwTuneHz = kCentreHz;
    in.HwSampleRateHz = kRateHz;
    // Half the rate on each side of the centre: 1.024 MHz down and up, so the view runs from
    // 13.076 to 15.124 MHz.
    in.ViewStartHz = kCentreHz - std::int64_t(kRateHz / 2);
    in.ViewEndHz = kCentreHz + std::int64_t(kRateHz / 2);
    // A fixed seed gives the same noise on each run, so the pixel checks do not vary.
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> noise(-3e-5, 3e-5);
    std::vector<float> iq(2 * std::size_t(kFft));
    for (int k = 0; k < kFft; ++k) {
        const double a = 2 * std::numbers::pi * 300 * k / kFft, b = 2 * std::numbers::pi * -500 * k / kFft;
        iq[2 * std::size_t(k)] = float(0.0316 * std::cos(a) + 0.00316 * std::cos(b) + noise(gen));
        iq[2 * std::size_t(k) + 1] = float(0.0316 * std::sin(a) + 0.00316 * std::sin(b) + noise(gen));
    }
    TSdrSpectrumFrame frame;
    // The same block is fed four times through one builder, at 1000, 1042, 1084 and 1126 ms, which
    // is about 24 frames a second. The ring is reset before each push so that it holds that block
    // alone, and the last frame is the one returned.
    for (int i = 0; i < 4; ++i) {
        ring.Reset();
        ring.PushFloatIq(iq.data(), kFft);
        in.NowMs = 1000 + 42 * i;
        EXPECT_TRUE(builder.BuildSpectrumFrame(ring, in, frame));
    }
    return frame;
}

// A panadapter with the controls it is linked to, without the rest of the window. The controls are
// declared before Pan, so they are destroyed after it, and the raw pointers in the links stay
// valid for Pan's whole life.
struct TCard
{
    QComboBox Reference;
    QCheckBox Peaks;
    QPushButton Start;
    QLabel Status;
    bool Transitioning = false;
    std::unique_ptr<TRigTabPanadapter> Pan;

    TCard()
    {
        // The order counts because the tests choose by index: 0 is the automatic reference and 3
        // is −50 dB.
        Reference.addItems({"Auto Ref", "Ref -20 dB", "Ref -35 dB", "Ref -50 dB", "Ref -65 dB"});
        Peaks.setChecked(false);
        TRigTabPanadapterLinks links;
        links.Reference = &Reference;
        links.Peaks = &Peaks;
        links.Start = &Start;
        links.Status = &Status;
        // The flag is asked for through the callback, so a test can start and end a theme switch
        // by setting the member.
        links.ThemeTransitioning = [this] { return Transitioning; };
        Pan = std::make_unique<TRigTabPanadapter>(links, nullptr);
    }
};

// The smallest state used for painting: connected, VFO A on the given frequency, and transmission
// allowed there. VFO B is always placed at 14.225 MHz.
TPanPaintContext Context(std::int64_t AActiveHz)
{
    TPanPaintContext c;
    c.Snap.State = Model::RigControl::rcsConnected;
    c.Snap.FreqAHz = AActiveHz;
    c.Snap.FreqBHz = 14225000;
    c.Snap.ModeA = QStringLiteral("USB");
    c.Privileges.IsAllowed = true;
    c.Privileges.ClassLabel = QStringLiteral("EXTRA");
    return c;
}

QImage PaintCard(TRigTabPanadapter& APan, const QSize& ASize, const TPanPaintContext& AContext)
{
    QImage img(ASize, QImage::Format_ARGB32_Premultiplied);
    // The black ground gives pixels that the card leaves unpainted a known value, so two images
    // can be compared as a whole.
    img.fill(Qt::black);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    APan.HandlePanCanvasDraw(p, QRectF(QPointF(0, 0), QSizeF(ASize)), AContext);
    return img;
}

// The largest difference in a single channel, with alpha left out. For (10, 20, 30) and (12, 50,
// 31) the differences are 2, 30 and 1, so the result is 30.
int ChannelDistance(QRgb A, QRgb B)
{
    return std::max({std::abs(qRed(A) - qRed(B)), std::abs(qGreen(A) - qGreen(B)), std::abs(qBlue(A) - qBlue(B))});
}

} // namespace

TEST(PanIntake, HistoryKeeps1200RowsSharingTheFramesBins)
{
    TCard card;
    TSdrSpectrumFrame f = FlatFrame(-90);
    for (int i = 0; i < 1300; ++i)
        card.Pan->HandlePanFrame(f);
    // Of the 1300 frames the oldest 100 have dropped out. Index 0 is the newest row and 1199 the
    // last one; asking for row 1200 gives an empty pointer.
    EXPECT_EQ(card.Pan->WaterfallValidRows(), 1200);
    EXPECT_EQ(card.Pan->WaterfallRow(0).get(), f.BinsDb.get()); // shared, not copied
    EXPECT_EQ(card.Pan->WaterfallRow(1199).get(), f.BinsDb.get());
    EXPECT_FALSE(card.Pan->WaterfallRow(1200));
    // Frames of 7 values or fewer add no row.
    card.Pan->ClearPanWaterfall();
    // Seven and eight values sit on either side of the limit, so the pair pins down the exact
    // count at which a frame earns a row.
    card.Pan->HandlePanFrame(FlatFrame(-90, 14000000, 7));
    EXPECT_EQ(card.Pan->WaterfallValidRows(), 0);
    card.Pan->HandlePanFrame(FlatFrame(-90, 14000000, 8));
    EXPECT_EQ(card.Pan->WaterfallValidRows(), 1);
}

TEST(PanIntake, AViewMoveOfMoreThan500HzClearsTheWaterfall)
{
    // Each pair holds the shift in hertz and the rows expected afterwards. A shift of exactly 500
    // Hz keeps both rows. At 501 Hz the history is cleared first and the new frame then adds its
    // own row, which is why 1 is left and not 0.
    for (const auto& [move, rows] : {std::pair{500, 2}, {-500, 2}, {501, 1}, {-501, 1}}) {
        TCard card;
        card.Pan->HandlePanFrame(FlatFrame(-90, 14000000));
        card.Pan->HandlePanFrame(FlatFrame(-90, 14000000 + move));
        EXPECT_EQ(card.Pan->WaterfallValidRows(), rows) << move;
    }
    // The end moving alone counts too.
    TCard card;
    card.Pan->HandlePanFrame(FlatFrame(-90));
    TSdrSpectrumFrame wider = FlatFrame(-90);
    wider.ViewEndHz += 501;
    card.Pan->HandlePanFrame(wider);
    EXPECT_EQ(card.Pan->WaterfallValidRows(), 1);
}

TEST(PanIntake, ControlTextsAutomaticReferenceAndTheThemeSwitch)
{
    TCard card;
    card.Start.setText(QStringLiteral("Start SDR"));
    TSdrSpectrumFrame f = FlatFrame(-90);
    card.Pan->HandlePanFrame(f);
    EXPECT_EQ(card.Start.text(), QStringLiteral("Stop SDR"));
    EXPECT_EQ(card.Status.text(), QStringLiteral("Sim \u2022 24 fps"));
    // One frame moves the automatic reference a fifth of the way from its start at −32 dB to the
    // target of −52.04 dB: −32 + 0.2 · (−20.04) = −36.008 dB.
    EXPECT_NEAR(card.Pan->PanAutoRefDb(), -32 + 0.2f * (-52.04f + 32), 1e-3);
    f.IsSimulated = false;
    f.HardwareSampleRateHz = 2400000;
    // A rate of 0 is shown as 1 fps, so the text has a lower limit. The sample rate of 2400000 is
    // shortened to 2.4M.
    f.Fps = 0;
    card.Pan->HandlePanFrame(f);
    EXPECT_EQ(card.Status.text(), QStringLiteral("LIVE 2.4M \u2022 1 fps"));
    // The overload text replaces the whole status, although the frame is still live.
    f.OverloadWarning = true;
    card.Pan->HandlePanFrame(f);
    EXPECT_EQ(card.Status.text(), QStringLiteral("ADC OVERLOAD"));

    // During a theme switch the frame is stored and nothing else changes.
    const int rows = card.Pan->WaterfallValidRows();
    const float ref = card.Pan->PanAutoRefDb();
    // WaterfallImage returns a reference to the card's own image, so a copy is needed to keep the
    // present state for the comparison.
    const QImage before = card.Pan->WaterfallImage().copy();
    card.Transitioning = true;
    card.Pan->HandlePanFrame(TSdrSpectrumFrame());
    EXPECT_FALSE(card.Pan->PanFrame().IsRunning);
    EXPECT_EQ(card.Start.text(), QStringLiteral("Stop SDR"));
    EXPECT_EQ(card.Status.text(), QStringLiteral("ADC OVERLOAD"));
    // A running frame with its view about 1 MHz higher would normally clear the history and move
    // the reference. Here it must do neither, while PanFrame already returns it.
    card.Pan->HandlePanFrame(FlatFrame(-60, 15000000));
    EXPECT_EQ(card.Pan->WaterfallValidRows(), rows);
    EXPECT_FLOAT_EQ(card.Pan->PanAutoRefDb(), ref);
    EXPECT_EQ(card.Pan->WaterfallImage(), before);
    EXPECT_EQ(card.Pan->PanFrame().ViewStartHz, 15000000);

    // The stopped frame keeps the waterfall's image and history.
    card.Transitioning = false;
    // The same kind of stopped frame now reaches the controls, because the switch is over. Its
    // view limits differ from those of the frame before, and still the history is not cleared.
    card.Pan->HandlePanFrame(TSdrSpectrumFrame());
    EXPECT_EQ(card.Start.text(), QStringLiteral("Start SDR"));
    EXPECT_EQ(card.Status.text(), QStringLiteral("Disconnected"));
    EXPECT_EQ(card.Pan->WaterfallValidRows(), rows);
    EXPECT_EQ(card.Pan->WaterfallImage(), before);
}

TEST(PanWaterfall, ColourMapEntriesAndTheNewestRow)
{
    TCard card;
    card.Reference.setCurrentIndex(3); // Ref −50 dB
    card.Pan->HandlePanFrame(FlatFrame(-85));
    // Both are references into the card, so the checks after the next frame see its new content
    // without fetching them again.
    const auto& lut = card.Pan->WaterfallColorLut();
    const QImage& img = card.Pan->WaterfallImage();
    EXPECT_EQ(img.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(img.size(), QSize(1024, 192));
    // With the reference at −50 dB and the default sensitivity, −85 dB falls on entry 1024, the
    // middle of a map with 2048 entries. A flat spectrum must give that colour from the first
    // column to the last.
    EXPECT_EQ(img.pixel(0, 0), lut[1024]);
    EXPECT_EQ(img.pixel(1023, 0), lut[1024]);
    // Scheme ends: the palette's first and last stops through the sensitivity curve.
    EXPECT_EQ(lut[0], Model::PanColors::PanPaletteColor(Model::PanColors::pcsThermal, 0));
    EXPECT_EQ(lut[2047], 0xFFFFFFFFu);
    // Rows without data have the scheme's waterfall back.
    EXPECT_EQ(img.pixel(10, 1), Model::PanColors::PanColorSchemeColors(Model::PanColors::pcsThermal).WaterfallBack);

    // A second row scrolls the first down by one line.
    card.Pan->HandlePanFrame(FlatFrame(-60));
    EXPECT_EQ(img.pixel(5, 1), lut[1024]);
    // The arguments name reference entry 3 and sensitivity 60, the one the card starts with. The
    // automatic reference is passed as 0, which the card's own value is not, so the two agree only
    // if a fixed reference leaves it out.
    EXPECT_EQ(img.pixel(5, 0), lut[std::size_t(WaterfallColorIndex(-60, PanLevelRange(3, 0, 60)))]);

    card.Pan->SetPanColorScheme(Model::PanColors::pcsDaylight);
    EXPECT_EQ(card.Pan->WaterfallColorLut()[0], 0xFFF1F5F9u);
    // The row keeps its level and therefore its index of 1024, but takes the colour from the new
    // scheme's map. Rows without data change as well, to the new background.
    EXPECT_EQ(card.Pan->WaterfallImage().pixel(5, 1), card.Pan->WaterfallColorLut()[1024]);
    EXPECT_EQ(card.Pan->WaterfallImage().pixel(5, 2), 0xFFF1F5F9u);
}

TEST(PanWaterfall, NewSensitivityRecoloursTheWholeHistoryAndMovesTheReference)
{
    TCard card;
    const TSdrSpectrumFrame low = FlatFrame(-95), high = FlatFrame(-70);
    // The frames alternate from low at 0 to high at 99. The newest is on top, so row y shows frame
    // 99 − y: even rows are high and odd rows low.
    for (int i = 0; i < 100; ++i)
        card.Pan->HandlePanFrame(i % 2 ? high : low);
    // No frame follows this call, so the recolouring and the jump of the reference must both come
    // from the setter itself.
    card.Pan->SetPanSensitivityPct(100);
    EXPECT_FLOAT_EQ(card.Pan->PanAutoRefDb(), AutoRefTarget(-110, 100)); // at once, not smoothed
    const TPanLevelRange r = PanLevelRange(0, card.Pan->PanAutoRefDb(), 100);
    EXPECT_FLOAT_EQ(r.RangeDb, 46);
    const auto& lut = card.Pan->WaterfallColorLut();
    const QImage& img = card.Pan->WaterfallImage();
    for (int y = 0; y < 100; ++y) {
        const float level = y % 2 ? -95 : -70; // row 0 is the newest (high)
        ASSERT_EQ(img.pixel(300, y), lut[std::size_t(WaterfallColorIndex(level, r))]) << y;
    }
    // Row 100 is the first without a frame and must keep the background after the recolouring.
    EXPECT_EQ(img.pixel(300, 100), Model::PanColors::PanColorSchemeColors(Model::PanColors::pcsThermal).WaterfallBack);
}

TEST(PanWaterfall, ResizeRepaintsFromTheRowsAndClampsTheSize)
{
    TCard card;
    for (int i = 0; i < 5; ++i)
        card.Pan->HandlePanFrame(FlatFrame(-80));
    // The width is raised from 100 to 256 and the height cut from 5000 to 1200, which is also the
    // number of rows the history can hold. The next call is within the limits and is taken as
    // asked.
    card.Pan->EnsureWaterfallBitmap(100, 5000);
    EXPECT_EQ(card.Pan->WaterfallImage().size(), QSize(256, 1200));
    card.Pan->EnsureWaterfallBitmap(1900, 300);
    const QImage& img = card.Pan->WaterfallImage();
    EXPECT_EQ(img.size(), QSize(1900, 300));
    // Five frames fill rows 0 to 4. The last column of row 4 shows that the stored bins were
    // spread again over the new width, and row 5 below must be background.
    EXPECT_EQ(img.pixel(1899, 4), card.Pan->WaterfallColorLut()[std::size_t(
                                      WaterfallColorIndex(-80, card.Pan->PanLevelRange()))]);
    EXPECT_EQ(img.pixel(0, 5), Model::PanColors::PanColorSchemeColors(Model::PanColors::pcsThermal).WaterfallBack);
}

TEST(PanPaint, TwoToneFrameOnRealPixels)
{
    TCard card;
    const TSdrSpectrumFrame frame = TwoToneFrame();
    ASSERT_TRUE(frame.IsRunning);
    ASSERT_EQ(frame.BinsDb->size(), 4096u);
    // Three equal frames give the waterfall three equal rows, so a check on row 1 can use the
    // values worked out for the newest one.
    for (int i = 0; i < 3; ++i)
        card.Pan->HandlePanFrame(frame);
    const QSize size(1000, 420);
    // The VFO stands 400 kHz above the centre and the tones at +75 and −125 kHz, so the marker's
    // column cannot be mistaken for a trace peak.
    const std::int64_t active = kCentreHz + 400000;
    const QImage img = PaintCard(*card.Pan, size, Context(active));

    // The test calculates layout, view and range with the same functions as the card, so it can
    // find the pixels to look at without fixed coordinates.
    const TPanCardLayout l = PanCardLayout(QRectF(QPointF(0, 0), QSizeF(size)), false);
    EXPECT_EQ(card.Pan->PanPlotRect(), l.Plot);
    const TPanView view = PanView(frame.ViewStartHz, frame.ViewEndHz, 0, 0, active);
    const auto colours = Model::PanColors::PanColorSchemeColors(Model::PanColors::pcsThermal);
    const TPanLevelRange range = card.Pan->PanLevelRange();

    // The trace line at each tone lies within a few pixels of its computed height.
    const int n = PanTracePointCount(l.Spectrum.width(), 1, 4096);
    std::vector<float> trace(std::size_t(n), 0.0f);
    ResampleBinsToPixels(frame.BinsDb->data(), 4096, n, false, trace.data());
    for (const std::int64_t tone : {kToneAHz, kToneBHz}) {
        const double tx = PanFreqToX(tone, view, l.Plot);
        // The n points of the trace span the full width, so the first lies at the left edge and
        // the last at the right one. The position is scaled by n − 1 and rounded.
        const int i = int(std::lround((tx - l.Spectrum.left()) / l.Spectrum.width() * (n - 1)));
        float top = trace[std::size_t(i)];
        // Rounding may land one point beside the peak, so the highest of the three neighbours is
        // taken as the height to look for.
        for (int k = std::max(0, i - 1); k <= std::min(n - 1, i + 1); ++k)
            top = std::max(top, trace[std::size_t(k)]);
        const double y = PanLevelToY(top, range, 60, l.Spectrum);
        EXPECT_LT(y, l.Spectrum.bottom() - 40) << tone; // a tone, well above the floor
        // Searches three columns and seven rows around the calculated point. Antialiasing blends
        // the line with what lies under it, hence a tolerance of 24 per channel instead of an
        // exact colour.
        bool found = false;
        for (int dx = -1; dx <= 1 && !found; ++dx)
            for (int py = int(y) - 3; py <= int(y) + 3 && !found; ++py)
                found = ChannelDistance(img.pixel(int(tx) + dx, py), colours.TraceLine) <= 24;
        EXPECT_TRUE(found) << tone;
    }

    // The waterfall at the tone: the colour map entry of its level, drawn 1:1.
    const QImage& wf = card.Pan->WaterfallImage();
    // The image has as many columns as the area it is painted into, so nothing is scaled and
    // single pixels can be compared exactly further down.
    ASSERT_EQ(wf.width(), int(l.Waterfall.width()));
    std::vector<float> row(std::size_t(wf.width()));
    ResampleBinsToPixels(frame.BinsDb->data(), 4096, wf.width(), true, row.data());
    const int col = int(std::lround(PanFreqToX(kToneAHz, view, l.Plot) - l.Plot.left()));
    const QRgb expect = card.Pan->WaterfallColorLut()[std::size_t(WaterfallColorIndex(row[std::size_t(col)], range))];
    EXPECT_EQ(wf.pixel(col, 0), expect);
    EXPECT_EQ(img.pixel(int(l.Waterfall.left()) + col, int(l.Waterfall.top()) + 1), wf.pixel(col, 1));
    // The three channels add up to at most 765, so 300 separates a tone from the dark lower end of
    // the map.
    EXPECT_GT(qRed(expect) + qGreen(expect) + qBlue(expect), 300); // bright, not the floor

    // The main VFO marker's column in the waterfall.
    const double mx = PanFreqToX(active, view, l.Plot);
    bool marker = false;
    for (int x = int(mx) - 1; x <= int(mx) + 1; ++x)
        marker |= ChannelDistance(img.pixel(x, int(l.Waterfall.center().y())), colours.VfoMarker) <= 8;
    EXPECT_TRUE(marker);

    // Stopped: the waterfall image stays, the trace goes, the status box says so.
    const QImage wfBefore = wf.copy();
    card.Pan->HandlePanFrame(TSdrSpectrumFrame());
    const QImage stopped = PaintCard(*card.Pan, size, Context(active));
    EXPECT_EQ(card.Pan->WaterfallImage(), wfBefore);
    EXPECT_EQ(PanStatusText(card.Pan->PanFrame(), {}, 60), QStringLiteral("SDR Disconnected \u2022 Click Start SDR"));
    const double tx = PanFreqToX(kToneAHz, view, l.Plot);
    // Where the tone's peak stood, no pixel may come near the trace colour any more. The top 40
    // rows and the last rows of the spectrum are left out of the scan.
    for (int py = int(l.Spectrum.top()) + 40; py < int(l.Spectrum.bottom()) - 2; ++py)
        ASSERT_GT(ChannelDistance(stopped.pixel(int(tx), py), colours.TraceLine), 60) << py;
    EXPECT_EQ(stopped.pixel(int(l.Waterfall.left()) + col, int(l.Waterfall.top()) + 1), wf.pixel(col, 1));
}

TEST(PanPaint, NoTraceForFewBinsNorPeakHoldOfAnotherLength)
{
    const QSize size(900, 380);
    // Each call builds a fresh card, so neither the history nor the reference of one frame reaches
    // the next picture. What differs between two results comes from the frame or the peaks box
    // alone.
    const auto paintWith = [&](const TSdrSpectrumFrame& AFrame, bool APeaks) {
        TCard card;
        card.Peaks.setChecked(APeaks);
        card.Pan->HandlePanFrame(AFrame);
        // The spectrum area only: frames of 8..15 values still add a waterfall row.
        const QRectF s = PanCardLayout(QRectF(QPointF(0, 0), QSizeF(size)), false).Spectrum;
        return PaintCard(*card.Pan, size, Context(14100000)).copy(s.toRect());
    };
    TSdrSpectrumFrame none = FlatFrame(-80);
    // A frame without any bins is the picture to compare with: 15 values must look exactly like
    // it, and 16 must not.
    none.BinsDb.reset();
    TSdrSpectrumFrame few = FlatFrame(-80, 14000000, 15);
    EXPECT_EQ(paintWith(few, true), paintWith(none, true));
    TSdrSpectrumFrame sixteen = FlatFrame(-80, 14000000, 16);
    EXPECT_NE(paintWith(sixteen, true), paintWith(none, true));

    TSdrSpectrumFrame plain = FlatFrame(-80), odd = FlatFrame(-80), held = FlatFrame(-80);
    // The peak list is one value shorter than the 4096 bins and has to be ignored. The list of
    // equal length is drawn, but only while the peaks box is checked.
    odd.PeakBinsDb = std::make_shared<const std::vector<float>>(4095, -40.0f);
    held.PeakBinsDb = std::make_shared<const std::vector<float>>(4096, -40.0f);
    EXPECT_EQ(paintWith(odd, true), paintWith(plain, true));
    EXPECT_NE(paintWith(held, true), paintWith(plain, true));
    EXPECT_EQ(paintWith(held, false), paintWith(plain, false)); // peaks off
}

TEST(PanPaint, TooSmallAPlotDrawsOnlyTheCard)
{
    TCard card;
    card.Pan->HandlePanFrame(FlatFrame(-80));
    const auto fill = Model::PanColors::PanColorSchemeColors(Model::PanColors::pcsThermal).CardFill;
    // One size is too narrow and the other too low, so each dimension is tested by itself. The
    // outer three pixels are skipped, and all the rest must have the plain card fill.
    for (const QSize size : {QSize(133, 300), QSize(600, 79)}) {
        const QImage img = PaintCard(*card.Pan, size, Context(14100000));
        for (int y = 3; y < size.height() - 3; ++y)
            for (int x = 3; x < size.width() - 3; ++x)
                ASSERT_EQ(img.pixel(x, y), fill) << x << "," << y;
        // The plot rectangle is brought up to date even when nothing is drawn into it.
        EXPECT_EQ(card.Pan->PanPlotRect(), PanCardLayout(QRectF(QPointF(0, 0), QSizeF(size)), false).Plot);
    }
}

TEST(PanTraceSpans, MatchQPaintersPolylineWithinEightPerChannel)
{
    // The receive chain's spectrum as the trace, at one point per pixel.
    const TSdrSpectrumFrame frame = TwoToneFrame();
    const int w = 946, h = 208, n = w;
    std::vector<float> db(std::size_t(n), 0.0f), y(std::size_t(n), 0.0f);
    ResampleBinsToPixels(frame.BinsDb->data(), 4096, n, false, db.data());
    const TPanLevelRange range = PanLevelRange(0, AutoRefTarget(frame.NoiseFloorDb, 60), 60);
    const QRectF s(0, 0, w, h);
    // The levels are turned into heights once, and both painters get these same values, so any
    // difference comes from the drawing.
    for (int i = 0; i < n; ++i)
        y[std::size_t(i)] = float(PanLevelToY(db[std::size_t(i)], range, 60, s));
    const auto c = Model::PanColors::PanColorSchemeColors(Model::PanColors::pcsThermal);
    // Slightly more than one pixel, 946 / 945, so that the last point lies on the right edge at x
    // = 946.
    const double step = double(w) / (n - 1);

    QImage ours(w, h, QImage::Format_ARGB32_Premultiplied);
    ours.fill(Qt::transparent);
    View::RigControl::PanTrace::StrokeTraceWithGlow(ours, y.data(), n, step, 2.8, c.TraceGlow, 1.35, c.TraceLine);
    // One pass for both pens paints what two strokes paint.
    QImage twice(w, h, QImage::Format_ARGB32_Premultiplied);
    twice.fill(Qt::transparent);
    View::RigControl::PanTrace::StrokeTrace(twice, y.data(), n, step, 2.8, c.TraceGlow);
    View::RigControl::PanTrace::StrokeTrace(twice, y.data(), n, step, 1.35, c.TraceLine);
    // An exact comparison: doing glow and line in one pass may save time but must not alter a
    // single pixel.
    EXPECT_EQ(ours, twice);

    QImage theirs(w, h, QImage::Format_ARGB32_Premultiplied);
    theirs.fill(Qt::transparent);
    {
        QPainter p(&theirs);
        p.setRenderHint(QPainter::Antialiasing);
        QPolygonF line;
        for (int i = 0; i < n; ++i)
            line << QPointF(i * step, y[std::size_t(i)]);
        p.setPen(QPen(QColor::fromRgba(c.TraceGlow), 2.8));
        p.drawPolyline(line);
        p.setPen(QPen(QColor::fromRgba(c.TraceLine), 1.35));
        p.drawPolyline(line);
    }
    // Both over the spectrum's background, compared over the trace's bounding box.
    const auto flatten = [&](const QImage& ALayer) {
        QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
        out.fill(QColor::fromRgba(c.SpectrumBottom));
        QPainter p(&out);
        p.drawImage(0, 0, ALayer);
        return out;
    };
    const QImage a = flatten(ours), b = flatten(theirs);
    // Rows count downwards, so the smallest y is the top of the trace. The box is widened by two
    // rows on each side, as the wider pen reaches 1.4 pixels beyond the line.
    const float top = *std::min_element(y.begin(), y.end()), bottom = *std::max_element(y.begin(), y.end());
    double sum = 0, touched = 0;
    long count = 0, touchedCount = 0;
    const QRgb bg = QColor::fromRgba(c.SpectrumBottom).rgba();
    for (int py = std::max(0, int(top) - 2); py < std::min(h, int(bottom) + 3); ++py)
        for (int px = 0; px < w; ++px) {
            const QRgb pa = a.pixel(px, py), pb = b.pixel(px, py);
            const int d =
                std::abs(qRed(pa) - qRed(pb)) + std::abs(qGreen(pa) - qGreen(pb)) + std::abs(qBlue(pa) - qBlue(pb));
            sum += d;
            // d adds up three channels, so the count grows by three and the quotient is a mean per
            // channel.
            count += 3;
            // A second mean leaves out pixels that both painters left as background, since these
            // add no difference and pull the first mean down. It is printed for information and
            // not checked.
            if (pa != bg || pb != bg) {
                touched += d;
                touchedCount += 3;
            }
        }
    EXPECT_LE(sum / count, 8.0);
    // A sum of zero would mean that both images came from the same drawing code and that the
    // comparison shows nothing.
    EXPECT_GT(sum, 0.0); // not the same painter
    std::printf("trace spans vs QPainter: mean |difference| %.2f per channel over the box, %.2f over the pixels "
                "either painter touched\n",
                sum / count, touched / std::max(1L, touchedCount));
}
