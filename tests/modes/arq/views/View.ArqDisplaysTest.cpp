// The ARQ tab's painters drawn offscreen into images, in both themes: a few
// pixels that matter (newest waterfall row on top, the busy fill, the trace's
// colour, the outermost constellation dot and the 96-dot limit, the status
// pill and a full SNR bar), the directory delegate's fonts and colours, and,
// when QH_ARQ_DISPLAY_SHOTS names a folder, pictures of the three cards.
#include "Support.ArqDisplayScene.h"
#include "View.ArqDisplays.h"

#include "Theme.Manager.h"

#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QTableView>

#include <gtest/gtest.h>

#include <cstdlib>

// A namespace of its own: the test program may be built as one unit.
namespace ArqDisplaysViewTests {

using namespace View::ArqDisplays;
using namespace Model::ArqData;
namespace D = Model::ArqDisplays;
using Model::Theme::GetStatusColors;
using Model::Theme::GetThemePalette;

namespace {

constexpr QRgb KUntouched = 0xFFFF00FFu;

QImage Blank(int AW, int AH)
{
    QImage img(AW, AH, QImage::Format_ARGB32_Premultiplied);
    img.fill(KUntouched);
    return img;
}

// AOver (with its alpha) over the opaque ABelow.
QRgb Over(QRgb AOver, QRgb ABelow)
{
    const double a = qAlpha(AOver) / 255.0;
    auto ch = [a](int AO, int AB) { return int(std::lround(AO * a + AB * (1 - a))); };
    return qRgb(ch(qRed(AOver), qRed(ABelow)), ch(qGreen(AOver), qGreen(ABelow)), ch(qBlue(AOver), qBlue(ABelow)));
}

::testing::AssertionResult Near(QRgb AActual, QRgb AExpected, int ATolerance = 2)
{
    const int d = std::max({std::abs(qRed(AActual) - qRed(AExpected)), std::abs(qGreen(AActual) - qGreen(AExpected)),
                            std::abs(qBlue(AActual) - qBlue(AExpected))});
    if (d <= ATolerance && qAlpha(AActual) == qAlpha(AExpected))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << QStringLiteral("%1 is not %2").arg(AActual, 8, 16).arg(AExpected, 8, 16).toStdString();
}

class ArqDisplaysPaint : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override { Displays.ApplyTheme(GetThemePalette(GetParam())); }
    bool Dark() const { return GetParam(); }
    TArqDisplays Displays;
};

} // namespace

TEST_P(ArqDisplaysPaint, SpectrumCanvasNewestRowOnTopBusyFillAndTrace)
{
    // Tall enough that every waterfall row is three pixels high.
    const QRectF r(0, 0, 640, 400);
    const D::TSpectrumGeometry g = D::SpectrumGeometry(r);
    for (int i = 0; i < 30; ++i)
        Displays.PushSpectrumRow(std::vector<float>(196, -95.0f));
    Displays.PushSpectrumRow(std::vector<float>(196, -23.0f)); // brightest, one row down
    std::vector<float> mid(196, -59.0f);                        // the newest; the trace half way up
    Displays.PushSpectrumRow(mid);

    TArqTelemetry t;
    TArqSettings s;
    s.Bandwidth = abw2750;
    const double rowH = g.WH / 72;
    for (const bool busy : {false, true}) {
        for (const bool keyed : {false, true}) {
            t.ChannelBusy = busy;
            t.Transmitting = keyed;
            QImage img = Blank(640, 400);
            {
                QPainter p(&img);
                Displays.PaintSpectrumCanvas(p, r, t, s);
            }
            // Row 0 is the -59 dB row, row 1 the -23 dB one, the rest the floor.
            EXPECT_TRUE(Near(img.pixel(50, int(g.WY + rowH * 0.5)), Displays.ColorLut()[128]));
            EXPECT_TRUE(Near(img.pixel(50, int(g.WY + rowH * 1.5)), Displays.ColorLut()[255]));
            EXPECT_TRUE(Near(img.pixel(50, int(g.WY + g.WH) - 2), Displays.ColorLut()[0]));
            // Inside the passband under the trace, away from the scale lines.
            const QRgb fill = Over(busy ? D::KPassbandBusyFill : D::KPassbandFill, D::KCanvasFill);
            EXPECT_TRUE(Near(img.pixel(240, int(g.Y0 + g.SH) - 4), fill)) << "busy " << busy;
            // The trace, drawn over the passband.
            const int ty = int(D::TracePoint(r, g, 0, 196, -59.0f).y());
            EXPECT_TRUE(Near(img.pixel(240, ty), keyed ? D::KTraceTransmit : D::KTraceReceive, 3)) << "keyed " << keyed;
            EXPECT_TRUE(Near(img.pixel(0, 60), Dark() ? D::KCanvasBorderDark : D::KCanvasBorderLight));
        }
    }

    // Outside a narrow passband the canvas keeps its own fill.
    s.Bandwidth = abw200;
    QImage img = Blank(640, 400);
    {
        QPainter p(&img);
        Displays.PaintSpectrumCanvas(p, r, t, s);
    }
    EXPECT_TRUE(Near(img.pixel(int(D::SpectrumX(r, 1000)) + 20, int(g.Y0 + g.SH) - 4), D::KCanvasFill));

    // A panel 59 pixels in either direction shows nothing of its own.
    for (const QSize size : {QSize(59, 400), QSize(640, 59)}) {
        QImage small = Blank(size.width(), size.height());
        {
            QPainter p(&small);
            Displays.PaintSpectrumCanvas(p, QRectF(QPointF(0, 0), QSizeF(size)), t, s);
        }
        for (int y = 0; y < small.height(); y += 7)
            for (int x = 0; x < small.width(); x += 7)
                ASSERT_EQ(small.pixel(x, y), KUntouched) << size.width() << "x" << size.height();
    }
}

TEST_P(ArqDisplaysPaint, ConstellationEdgeDotAndTheNinetySixLimit)
{
    const QRectF r(0, 0, 150, 138);
    const D::TConstellationGeometry g = D::ConstellationGeometry(r);
    TArqTelemetry t;
    t.Constellation.fill({0, 0});
    t.Constellation[0] = {2, 0};      // on the right edge
    t.Constellation[95] = {-1, -1};   // the 96th: drawn
    auto paint = [&] {
        QImage img = Blank(150, 138);
        QPainter p(&img);
        Displays.PaintConstellationCard(p, r, t);
        p.end();
        return img;
    };
    const QPointF edge = D::ConstellationDot(g, t.Constellation[0]);
    const QPointF last = D::ConstellationDot(g, t.Constellation[95]);

    t.ConstellationCount = 500;
    QImage img = paint();
    EXPECT_TRUE(Near(img.pixel(int(edge.x()), int(edge.y())), D::KConstellationDot));
    EXPECT_TRUE(Near(img.pixel(int(last.x()), int(last.y())), D::KConstellationDot));
    EXPECT_TRUE(Near(img.pixel(4, 130), D::KConstellationFill));
    EXPECT_TRUE(Near(img.pixel(0, 70), GetThemePalette(Dark()).CardBorder));

    t.ConstellationCount = 95;
    img = paint();
    EXPECT_FALSE(Near(img.pixel(int(last.x()), int(last.y())), D::KConstellationDot, 40));
    EXPECT_TRUE(Near(img.pixel(int(edge.x()), int(edge.y())), D::KConstellationDot));

    t.ConstellationCount = 0;
    img = paint();
    EXPECT_FALSE(Near(img.pixel(int(edge.x()), int(edge.y())), D::KConstellationDot, 40));
}

TEST_P(ArqDisplaysPaint, StatsCardPillAndBars)
{
    const QRectF r(0, 0, 280, 138);
    const D::TStatsGeometry g = D::StatsGeometry(r);
    const auto P = GetThemePalette(Dark());
    auto paint = [&](const TArqTelemetry& AT) {
        QImage img = Blank(280, 138);
        QPainter p(&img);
        Displays.PaintStatsCard(p, r, AT, TArqSettings{});
        p.end();
        return img;
    };
    // The pill's right end carries no text.
    const QPoint pillEnd(int(g.Pill.right()) - 8, int(g.Pill.center().y()));
    const int snrY = int(g.RowY[0]) + 6;
    const QPoint snrEnd(int(g.BX + g.BW) - 4, snrY);

    TArqTelemetry stopped;
    QImage img = paint(stopped);
    EXPECT_TRUE(Near(img.pixel(pillEnd), P.BadgeBackground));
    EXPECT_TRUE(Near(img.pixel(snrEnd), Dark() ? D::KMeterTrackDark : D::KMeterTrackLight)); // no SNR yet
    EXPECT_TRUE(Near(img.pixel(int(r.right()) - 4, int(r.bottom()) - 4), P.CardBackground));

    TArqTelemetry linked;
    linked.ModemRunning = true;
    linked.LinkState = alsConnected;
    linked.HasSnr = true;
    linked.SnrDb = 20;
    img = paint(linked);
    EXPECT_TRUE(Near(img.pixel(pillEnd), GetStatusColors(Dark(), Model::Theme::skSuccess).Fill));
    EXPECT_TRUE(Near(img.pixel(snrEnd), 0xFF10B981u)); // 20 dB fills the bar
    linked.Transmitting = true;
    img = paint(linked);
    EXPECT_TRUE(Near(img.pixel(pillEnd), GetStatusColors(Dark(), Model::Theme::skWarning).Fill));
}

INSTANTIATE_TEST_SUITE_P(Themes, ArqDisplaysPaint, ::testing::Values(false, true),
                         [](const auto& AInfo) { return AInfo.param ? "Dark" : "Light"; });

// What each card keeps drawn between repaints follows a theme switch, a new
// panel size and a new device scale.
TEST(ArqDisplaysPaintCache, BackdropsFollowThemeSizeAndScale)
{
    TArqDisplays displays;
    const TArqTelemetry t;
    const TArqSettings s;
    auto stats = [&](int AW, int AH, int AScale) {
        QImage img(AW * AScale, AH * AScale, QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(AScale);
        img.fill(KUntouched);
        QPainter p(&img);
        displays.PaintStatsCard(p, QRectF(0, 0, AW, AH), t, s);
        p.end();
        return img;
    };
    const auto light = GetThemePalette(false), dark = GetThemePalette(true);
    displays.ApplyTheme(light);
    EXPECT_TRUE(Near(stats(280, 138, 1).pixel(270, 130), light.CardBackground));
    displays.ApplyTheme(dark);
    EXPECT_TRUE(Near(stats(280, 138, 1).pixel(270, 130), dark.CardBackground));
    EXPECT_TRUE(Near(stats(280, 138, 1).pixel(279, 70), dark.CardBorder));
    // Wider: the border moves to the new right edge and the old one is card.
    QImage wide = stats(320, 138, 1);
    EXPECT_TRUE(Near(wide.pixel(319, 70), dark.CardBorder));
    EXPECT_TRUE(Near(wide.pixel(279, 130), dark.CardBackground));
    // Scale 2: the whole device image is painted, the border on its last column.
    QImage sharp = stats(320, 138, 2);
    EXPECT_TRUE(Near(sharp.pixel(639, 140), dark.CardBorder));
    EXPECT_TRUE(Near(sharp.pixel(600, 260), dark.CardBackground));

    QImage canvas(640 * 2, 138 * 2, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(2);
    canvas.fill(KUntouched);
    {
        QPainter p(&canvas);
        displays.PaintSpectrumCanvas(p, QRectF(0, 0, 640, 138), t, s);
    }
    EXPECT_TRUE(Near(canvas.pixel(1279, 140), D::KCanvasBorderDark));
    const D::TSpectrumGeometry g = D::SpectrumGeometry(QRectF(0, 0, 640, 138));
    EXPECT_TRUE(Near(canvas.pixel(100, int(2 * (g.WY + g.WH)) - 4), displays.ColorLut()[0]));
}

namespace {

// The delegate's own option, as the view asks for it.
class TProbe : public TArqDirectoryCellDelegate
{
public:
    using TArqDirectoryCellDelegate::initStyleOption;
};

QStandardItemModel* DirectoryModel(QObject* AParent)
{
    auto* m = new QStandardItemModel(3, 5, AParent);
    const TArqStationRole roles[] = {asrWinlinkRms, asrHeardPeer, asrCallingFreq};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 5; ++c) {
            auto* item = new QStandardItem(c == 3 ? QStringLiteral("WINLINK RMS") : QStringLiteral("Q9ABC"));
            item->setData(int(roles[r]), KArqStationRoleDataRole);
            m->setItem(r, c, item);
        }
        m->setHeaderData(r, Qt::Horizontal, QStringLiteral("Callsign"));
    }
    return m;
}

// Whether some pixel of the rectangle has the colour (glyph cores are fully covered).
bool HasColour(const QImage& AImage, const QRect& ARect, QRgb AColour)
{
    for (int y = ARect.top(); y <= ARect.bottom(); ++y)
        for (int x = ARect.left(); x <= ARect.right(); ++x)
            if (Near(AImage.pixel(x, y), AColour, 6))
                return true;
    return false;
}

} // namespace

TEST(ArqDisplaysDirectory, DelegateFontsAndColoursPerRoleAndTheme)
{
    QStandardItemModel model;
    auto* m = DirectoryModel(&model);
    auto* plain = new QStandardItem(QStringLiteral("no role"));
    m->setItem(0, 4, plain); // a cell whose row answers no role in this column is still plain
    TProbe probe;
    for (const bool dark : {false, true}) {
        const auto P = GetThemePalette(dark);
        probe.ApplyTheme(P);
        struct TCase
        {
            int Row, Column;
            bool Bold;
            QRgb Colour;
        };
        const TCase cases[] = {
            {0, 0, true, P.AccentText},
            {0, 3, true, dark ? 0xFF38BDF8u : 0xFF0284C7u},
            {1, 3, true, dark ? 0xFF34D399u : 0xFF059669u},
            {2, 3, true, P.SecondaryText},
            {1, 2, false, P.PrimaryText},
            {0, 4, false, P.PrimaryText},
        };
        for (const TCase& c : cases) {
            QStyleOptionViewItem opt;
            probe.initStyleOption(&opt, m->index(c.Row, c.Column));
            EXPECT_EQ(opt.font.bold(), c.Bold) << c.Row << "," << c.Column;
            EXPECT_EQ(opt.palette.color(QPalette::Text).rgba(), c.Colour) << c.Row << "," << c.Column;
            EXPECT_EQ(opt.font, Theme::Manager::UiFont(9.8, c.Bold)) << c.Row << "," << c.Column;
        }
    }
}

TEST(ArqDisplaysDirectory, GridStyleSheetDoesNotRecolourCellsOrHeader)
{
    for (const bool dark : {false, true}) {
        const auto P = GetThemePalette(dark);
        QTableView view;
        view.setModel(DirectoryModel(&view));
        auto* delegate = new TArqDirectoryCellDelegate(&view);
        delegate->ApplyTheme(P);
        view.setItemDelegate(delegate);
        // The tab's own sheet: fills, a text colour for every cell and a header background.
        view.setStyleSheet(QStringLiteral("QTableView { background-color: %1; color: #FF0000; }"
                                          "QHeaderView::section { background-color: %2; color: #FF0000; border: none; }")
                               .arg(Model::Theme::ColorToHtmlHex(P.CardBackground),
                                    Model::Theme::ColorToHtmlHex(P.SubtleSurface)));
        ApplyDirectoryHeaderLook(view.horizontalHeader(), P);
        view.resize(560, 160);
        view.show();
        QImage shot = view.grab().toImage();

        const QRect role = view.visualRect(view.model()->index(0, 3)).translated(view.viewport()->pos());
        const QRect other = view.visualRect(view.model()->index(0, 1)).translated(view.viewport()->pos());
        EXPECT_TRUE(HasColour(shot, role, dark ? 0xFF38BDF8u : 0xFF0284C7u)) << dark;
        EXPECT_TRUE(HasColour(shot, other, P.PrimaryText)) << dark;
        EXPECT_FALSE(HasColour(shot, role.united(other), 0xFFFF0000u)) << dark;

        QHeaderView* h = view.horizontalHeader();
        const QRect head(h->pos(), h->size());
        EXPECT_TRUE(HasColour(shot, head, P.AccentText)) << dark;
        // The end of the first section carries no text: the tab's fill stays.
        const QPoint sectionEnd(h->pos().x() + h->sectionViewportPosition(0) + h->sectionSize(0) - 4, head.center().y());
        EXPECT_TRUE(Near(shot.pixel(sectionEnd), P.SubtleSurface)) << dark;
        EXPECT_TRUE(h->font().bold());
    }
}

// Pictures of the three cards at the console's design and minimum widths, when
// QH_ARQ_DISPLAY_SHOTS names a folder (scripts/screenshot sets it).
TEST(ArqDisplaysShots, Pictures)
{
    const QString folder = qEnvironmentVariable("QH_ARQ_DISPLAY_SHOTS");
    if (folder.isEmpty())
        GTEST_SKIP() << "QH_ARQ_DISPLAY_SHOTS not set";
    QDir().mkpath(folder);
    using namespace Support::ArqDisplayScene;
    // The design width also at scale 2, where clipped or crowded texts show.
    for (const auto& [width, scale] : {std::pair{1120, 1}, {1100, 1}, {1120, 2}}) {
        for (const bool dark : {false, true}) {
            const auto P = GetThemePalette(dark);
            TArqDisplays displays;
            displays.ApplyTheme(P);
            TRowSource rows;
            for (int i = 0; i < 200; ++i)
                displays.PushSpectrumRow(rows.Row(i));
            const TDeck deck = Deck(width);
            const TArqTelemetry t = LinkedTelemetry();
            QImage img(deck.Width * scale, deck.Height * scale, QImage::Format_ARGB32_Premultiplied);
            img.setDevicePixelRatio(scale);
            img.fill(QColor::fromRgba(P.CardBackground));
            {
                QPainter p(&img);
                displays.PaintSpectrumCanvas(p, deck.Spectrum, t, Settings());
                displays.PaintConstellationCard(p, deck.Constellation, t);
                displays.PaintStatsCard(p, deck.Stats, t, Settings());
            }
            const QString path = QDir(folder).filePath(QStringLiteral("arq-displays-%1-%2%3.png")
                                                           .arg(width)
                                                           .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                                                scale == 1 ? QString() : QStringLiteral("@2x")));
            ASSERT_TRUE(img.save(path)) << path.toStdString();
            std::printf("%s\n", qPrintable(path));
        }
    }
}

} // namespace ArqDisplaysViewTests
