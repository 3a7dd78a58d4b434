#pragma once
// A one-line plain-text label that ends in "…" when its text does not fit,
// instead of being cut mid-letter. The full text stays the label's text (what
// text() returns and the accessible name); only the painting is shortened.
// Colour and font come from the label's palette and font as for any QLabel.
#include <QLabel>

namespace View {

class TElidedLabel : public QLabel
{
public:
    explicit TElidedLabel(QWidget* AParent = nullptr);

    // The text as painted into AWidth pixels with AFont.
    static QString ElidedText(const QString& AText, const QFont& AFont, int AWidth);

protected:
    void paintEvent(QPaintEvent* AEvent) override;
};

} // namespace View
