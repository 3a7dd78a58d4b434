// The glass VFO display painted into images: the face and its border by
// transmit and privilege state at a wide and a compact size, the banner in
// place of the band plan, the automatic-mode badge only where it fits, and a
// repaint of one part giving the same pixels as a whole paint.
#include "View.GlassVfo.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

using namespace Model::GlassVfo;
using View::GlassVfo::PaintGlassVfo;
using View::GlassVfo::TGlassPaintResult;

struct TPainted
{
    QImage Image;
    TGlassPaintResult Result;
};

TPainted Paint(const TGlassVfoView& AView, int AWidth, int AHeight)
{
    TPainted p{QImage(AWidth, AHeight, QImage::Format_ARGB32_Premultiplied), {}};
    p.Image.fill(Qt::transparent);
    QPainter painter(&p.Image);
    p.Result = PaintGlassVfo(painter, QRectF(0, 0, AWidth, AHeight), AView);
    return p;
}

TGlassVfoView Allowed()
{
    TGlassVfoView v;
    v.Verdict.IsAllowed = true;
    v.Verdict.InAmateurBand = true;
    v.Verdict.ClassLabel = QStringLiteral("EXTRA");
    v.AutoModeText = QStringLiteral("AUTO: ON");
    v.AutoModeTextCompact = QStringLiteral("AUTO ON");
    v.WheelStepA = v.WheelStepB = v.WheelStepActive = 500;
    return v;
}

// Each channel of APixel lies between those of the two colours (with a small
// margin for the gradient's dithering).
void ExpectBetween(QRgb APixel, QRgb AFrom, QRgb ATo, const char* AWhat)
{
    const auto check = [&](int AValue, int AA, int AB) {
        EXPECT_GE(AValue, std::min(AA, AB) - 2) << AWhat;
        EXPECT_LE(AValue, std::max(AA, AB) + 2) << AWhat;
    };
    check(qRed(APixel), qRed(AFrom), qRed(ATo));
    check(qGreen(APixel), qGreen(AFrom), qGreen(ATo));
    check(qBlue(APixel), qBlue(AFrom), qBlue(ATo));
}

void ExpectNear(QRgb APixel, QRgb AColor, int ATolerance, const char* AWhat)
{
    EXPECT_NEAR(qRed(APixel), qRed(AColor), ATolerance) << AWhat;
    EXPECT_NEAR(qGreen(APixel), qGreen(AColor), ATolerance) << AWhat;
    EXPECT_NEAR(qBlue(APixel), qBlue(AColor), ATolerance) << AWhat;
}

TEST(GlassPaint, FaceAndBorderByTransmitAndPrivilegeAtTwoSizes)
{
    for (const QSize size : {QSize(640, 250), QSize(400, 180)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        const int w = size.width(), h = size.height();
        // A face pixel left of the rows, half-way down, and the top border's middle.
        const QPoint face(5, h / 2), border(w / 2, 1);

        TGlassVfoView rx = Allowed();
        TPainted p = Paint(rx, w, h);
        ExpectBetween(p.Image.pixel(face), 0xFF070F1E, 0xFF0D1A30, "receive face");
        const QRgb blue = p.Image.pixel(border);
        EXPECT_GT(qBlue(blue), qRed(blue) + 60) << "receive border is blue";

        TGlassVfoView tx = Allowed();
        tx.Snap.IsTransmitting = true;
        p = Paint(tx, w, h);
        ExpectNear(p.Image.pixel(border), 0xFFEF4444, 14, "transmit border");
        ExpectBetween(p.Image.pixel(face), 0xFF070F1E, 0xFF0D1A30, "transmit face");

        TGlassVfoView blocked = Allowed();
        blocked.Verdict.IsAllowed = false;
        blocked.Verdict.WarningDetail = QStringLiteral("General: no CW below 7.025 MHz");
        p = Paint(blocked, w, h);
        ExpectBetween(p.Image.pixel(face), 0xFF140B14, 0xFF1B1020, "blocked face");
        ExpectNear(p.Image.pixel(border), 0xFFF97316, 14, "blocked border");

        // Red whatever the verdict while transmitting.
        blocked.Snap.IsTransmitting = true;
        ExpectNear(Paint(blocked, w, h).Image.pixel(border), 0xFFEF4444, 14, "blocked transmit border");
    }
}

TEST(GlassPaint, BannerTakesTheStripAndWarningsShowWhenNotAllowed)
{
    TGlassVfoView v = Allowed();
    v.Banner = QStringLiteral("MEM SAVED • Net");
    TPainted p = Paint(v, 640, 250);
    const QRectF strip = p.Result.Layout.Strip;
    const QPoint inside(int(strip.left()) + 3, int(strip.center().y()));
    ExpectNear(p.Image.pixel(inside), 0xFF065F46, 6, "memory banner");

    v.Banner = QStringLiteral("DIAL LOCKED • Click LOCK to tune");
    ExpectNear(Paint(v, 640, 250).Image.pixel(inside), 0xFF7C2D12, 6, "dial lock banner");

    v.Banner.clear();
    v.Verdict.IsAllowed = false;
    v.Verdict.WarningDetail = QStringLiteral("out of band");
    // 0xCC7F1D1D over the blocked face.
    const QRgb warning = Paint(v, 640, 250).Image.pixel(inside);
    EXPECT_GT(qRed(warning), 90);
    EXPECT_LT(qGreen(warning), 40);
}

TEST(GlassPaint, TheAutomaticModeBadgeIsDrawnOnlyWhereItFits)
{
    const TGlassVfoView v = Allowed();
    const TPainted wide = Paint(v, 640, 250);
    const QRectF badge = wide.Result.AutoModePill;
    ASSERT_GT(badge.width(), 4);
    EXPECT_GE(badge.left(), wide.Result.Layout.ChipRowStart);
    EXPECT_LE(badge.right(), wide.Result.Layout.ChipRowEnd);
    EXPECT_DOUBLE_EQ(badge.top(), wide.Result.Layout.ChipTop);
    ExpectNear(wide.Image.pixel(int(badge.left()) + 3, int(badge.center().y())), 0xFF0C4A6E, 8, "badge fill");

    // 280 wide: the class chip and the badge find no room.
    EXPECT_TRUE(Paint(v, 280, 180).Result.AutoModePill.isEmpty());
}

TEST(GlassPaint, APartRepaintedShowsWhatAWholePaintShows)
{
    // The rig tab repaints only the link pill for a new event count; the paint
    // skips what lies outside the exposed part, which must not change a pixel.
    TGlassVfoView v = Allowed();
    v.Snap.State = Model::RigControl::rcsConnected;
    v.Snap.EventNotificationCount = 1234;
    v.Snap.PollLatencyMs = 48;
    v.Snap.PreampDb = 10;
    for (const QSize size : {QSize(640, 250), QSize(400, 180)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        const TPainted whole = Paint(v, size.width(), size.height());
        const TGlassLayout& g = whole.Result.Layout;
        const std::pair<const char*, QRectF> parts[] = {
            {"link pill", g.LinkPill.adjusted(-1, -1, 1, 1)},
            {"VFO A row", g.VfoA},
            {"first badge", g.Badges[0]},
            {"band strip", g.Strip},
            {"across the chip row and VFO B", QRectF(g.StepPill.center(), g.VfoB.center())},
        };
        for (const auto& [what, part] : parts) {
            SCOPED_TRACE(what);
            ASSERT_FALSE(part.isEmpty());
            const QRect exposed = part.toAlignedRect();
            QImage image = whole.Image.copy();
            {
                QPainter blank(&image);
                blank.setCompositionMode(QPainter::CompositionMode_Source);
                blank.fillRect(exposed, Qt::magenta);
            }
            QPainter painter(&image);
            painter.setClipRect(exposed);
            PaintGlassVfo(painter, QRectF(QPointF(0, 0), QSizeF(size)), v, QRectF(exposed));
            painter.end();
            EXPECT_EQ(image, whole.Image);
        }
    }
}

} // namespace
