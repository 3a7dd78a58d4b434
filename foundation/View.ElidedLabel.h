#pragma once
// A one-line plain-text label that ends in "…" when its text does not fit,
// instead of being cut mid-letter. The full text stays the label's text (what
// text() returns and the accessible name); only the painting is shortened.
// Colour and font come from the label's palette and font as for any QLabel.
// With a shrink limit the text is first set up to that many design pixels
// smaller, in half-pixel steps, and elided only if it still does not fit.
#include <QLabel>

namespace View {

class TElidedLabel : public QLabel
{
public:
    explicit TElidedLabel(QWidget* AParent = nullptr, double AShrinkLimitPx = 0);

    // The text as painted into AWidth pixels with AFont.
    static QString ElidedText(const QString& AText, const QFont& AFont, int AWidth);
    // AFont, or the largest font at most AShrinkLimitPx smaller in which AText
    // fits AWidth pixels, else the smallest of them.
    static QFont FittedFont(const QString& AText, const QFont& AFont, int AWidth, double AShrinkLimitPx);

protected:
    void paintEvent(QPaintEvent* AEvent) override;

private:
    double FShrinkLimitPx;
};

} // namespace View
