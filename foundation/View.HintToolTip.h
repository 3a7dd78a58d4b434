#pragma once
// The hover-hint tooltip: a frameless top-level window that never takes the focus or
// the mouse, showing one plain text (angle brackets and "&" are ordinary characters)
// wrapped at a fixed width, in the colours of the theme palette.
#include <QColor>
#include <QPoint>
#include <QString>
#include <QWidget>

class THintToolTipWindow : public QWidget
{
    Q_OBJECT

public:
    THintToolTipWindow();

    // Restyles at once, visible or not.
    void ApplyTheme(bool AIsDark);
    bool IsDark() const { return FIsDark; }

    // Shows AText with its top left right of and below the cursor, moved back onto the
    // cursor's screen where it would leave it (above the cursor at the bottom edge).
    void ShowAt(const QString& AText, QPoint ACursorScreenPt);
    void HideTip();

    QString Text() const { return FText; }
    QColor FillColor() const { return FFill; }
    QColor BorderColor() const { return FBorder; }
    QColor TextColor() const { return FTextColor; }

    // The top left for a tooltip of ASize beside ACursor, kept inside AScreen.
    static QPoint PlaceBesideCursor(QPoint ACursor, QSize ASize, const QRect& AScreen);

protected:
    void paintEvent(QPaintEvent* AEvent) override;

private:
    QSize SizeForText() const;

    bool FIsDark = false;
    QString FText;
    QColor FFill;
    QColor FBorder;
    QColor FTextColor;
};
