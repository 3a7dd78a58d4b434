#include "View.ElidedLabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

namespace View {

TElidedLabel::TElidedLabel(QWidget* AParent) : QLabel(AParent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

QString TElidedLabel::ElidedText(const QString& AText, const QFont& AFont, int AWidth)
{
    return QFontMetrics(AFont).elidedText(AText, Qt::ElideRight, std::max(0, AWidth), Qt::TextSingleLine);
}

void TElidedLabel::paintEvent(QPaintEvent* AEvent)
{
    const QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    if (QFontMetrics(font()).horizontalAdvance(text()) <= r.width()) {
        QLabel::paintEvent(AEvent);
        return;
    }
    QPainter painter(this);
    style()->drawItemText(&painter, r, static_cast<int>(QStyle::visualAlignment(layoutDirection(), alignment())),
                          palette(), isEnabled(), ElidedText(text(), font(), r.width()), foregroundRole());
}

} // namespace View
