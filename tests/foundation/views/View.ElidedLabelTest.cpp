#include "Theme.Manager.h"
#include "View.ElidedLabel.h"

#include <QFontMetrics>

#include <gtest/gtest.h>

namespace {

using View::TElidedLabel;

TEST(ElidedLabel, ShrinksWithinItsLimitBeforeEliding)
{
    const QFont design = Theme::Manager::UiFont(9, true);
    const QString text = QStringLiteral("Power (W)");
    const int full = QFontMetrics(design).horizontalAdvance(text);

    // Fits: the design font stays.
    EXPECT_EQ(TElidedLabel::FittedFont(text, design, full, 2.5), design);

    // A little too narrow: a smaller font that fits, no more than the limit below.
    const QFont fitted = TElidedLabel::FittedFont(text, design, full - 4, 2.5);
    EXPECT_LT(fitted.pointSizeF(), design.pointSizeF());
    EXPECT_GE(fitted.pointSizeF(), design.pointSizeF() - 2.5 * 72.0 / 96.0 - 1e-6);
    EXPECT_LE(QFontMetrics(fitted).horizontalAdvance(text), full - 4);
    EXPECT_TRUE(fitted.bold());
    EXPECT_EQ(TElidedLabel::ElidedText(text, fitted, full - 4), text);

    // Far too narrow: the smallest allowed font, and the text elided in it.
    const QFont smallest = TElidedLabel::FittedFont(text, design, full / 3, 2.5);
    EXPECT_NEAR(smallest.pointSizeF(), design.pointSizeF() - 2.5 * 72.0 / 96.0, 1e-6);
    EXPECT_TRUE(TElidedLabel::ElidedText(text, smallest, full / 3).endsWith(QChar(0x2026)));

    // Without a limit nothing shrinks.
    EXPECT_EQ(TElidedLabel::FittedFont(text, design, full - 4, 0).pointSizeF(), design.pointSizeF());
}

} // namespace
