/*
 * Paints a label's text on one line, smaller or cut with an ellipsis when it is too wide.
 * paintEvent picks the font with FittedFont and then shortens what still does not fit with
 * ElidedText, without changing text().
 */
#include "View.ElidedLabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

namespace View {

TElidedLabel::TElidedLabel(QWidget* AParent, double AShrinkLimitPx) : QLabel(AParent), FShrinkLimitPx(AShrinkLimitPx)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

QString TElidedLabel::ElidedText(const QString& AText, const QFont& AFont, int AWidth)
{
    return QFontMetrics(AFont).elidedText(AText, Qt::ElideRight, std::max(0, AWidth), Qt::TextSingleLine);
}

QFont TElidedLabel::FittedFont(const QString& AText, const QFont& AFont, int AWidth, double AShrinkLimitPx)
{
    // A font set in pixels reports a point size of -1 and is returned unchanged.
    if (QFontMetrics(AFont).horizontalAdvance(AText) <= AWidth || AFont.pointSizeF() <= 0)
        return AFont;
    // Design pixels are 1/96 inch; point sizes 1/72.
    constexpr double KPointsPerPixel = 72.0 / 96.0;
    QFont f = AFont;
    // With a limit of 1 px, a 12 pt font is tried at 11.625 and 11.25 pt, and the last is returned
    // even if still too wide. A limit of 0 skips the loop; 1e-9 absorbs rounding at the last step.
    for (double px = 0.5; px <= AShrinkLimitPx + 1e-9; px += 0.5) {
        f = AFont;
        f.setPointSizeF(std::max(1.0, AFont.pointSizeF() - px * KPointsPerPixel));
        if (QFontMetrics(f).horizontalAdvance(AText) <= AWidth)
            return f;
    }
    return f;
}

void TElidedLabel::paintEvent(QPaintEvent* AEvent)
{
    const QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    if (QFontMetrics(font()).horizontalAdvance(text()) <= r.width()) {
        QLabel::paintEvent(AEvent);
        return;
    }
    const QFont f = FittedFont(text(), font(), r.width(), FShrinkLimitPx);
    QPainter painter(this);
    painter.setFont(f);
    style()->drawItemText(&painter, r, static_cast<int>(QStyle::visualAlignment(layoutDirection(), alignment())),
                          palette(), isEnabled(), ElidedText(text(), f, r.width()), foregroundRole());
}

} // namespace View
