#pragma once
// A panel painted in its own fill and border, for the banners, cards, bars and
// pills of the tool windows. An invalid colour paints nothing of that part.
#include <QColor>
#include <QFrame>

namespace View {

class TShapePanel : public QFrame
{
    Q_OBJECT

public:
    enum class TShape
    {
        Card,   // corner radius 8, border all round
        Pill,   // corner radius half the height
        Square, // square corners, border all round
        Bar     // square corners, border lines along the top and bottom only
    };
    TShapePanel(const QString& AObjectName, TShape AShape, QWidget* AParent);
    void SetColors(const QColor& AFill, const QColor& ABorder);
    QColor Fill() const { return FFill; }
    QColor Border() const { return FBorder; }
    // Cards and squares: another corner radius (0 for square corners).
    void SetCornerRadius(qreal ARadius);

protected:
    void paintEvent(QPaintEvent* AEvent) override;

private:
    TShape FShape;
    QColor FFill;
    QColor FBorder;
    qreal FCornerRadius;
};

} // namespace View
