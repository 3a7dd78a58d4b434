/*
 * Gives buttons, panels and labels their shared look and makes labels clickable.
 * StyleToolBarButton records a button's kind on the button itself, where ToolBarButtonKind reads
 * it back, so no separate table has to be kept in step. FitButtonFont works on the font that
 * styling left behind and must therefore run after it, and again after each restyle. A null widget
 * is ignored throughout.
 */
#include "View.Chrome.h"

#include "Theme.Manager.h"
#include "View.ConfigWidgets.h"

#include <QFontMetricsF>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

namespace View::Chrome {

namespace {

constexpr char KKindProperty[] = "qhButtonKind";

// The label is the parent, so the filter is deleted with it and needs no other owner.
class TLabelClick : public QObject
{
public:
    TLabelClick(QLabel* ALabel, std::function<void()> AOnClick) : QObject(ALabel), FOnClick(std::move(AOnClick)) {}

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override
    {
        // Acts on the release, not the press. Returning true keeps the event from the label; other
        // buttons and an empty callback fall through to normal handling.
        if (AEvent->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(AEvent)->button() == Qt::LeftButton && FOnClick) {
            FOnClick();
            return true;
        }
        return QObject::eventFilter(AWatched, AEvent);
    }

private:
    std::function<void()> FOnClick;
};

} // namespace

void StyleToolBarButton(QPushButton* AButton, const Model::Theme::TThemePalette& APalette,
                        Model::MainMenu::TButtonKind AKind, double AFontSize, bool ALeftAligned)
{
    using View::ConfigWidgets::TRole;
    if (!AButton)
        return;
    AButton->setProperty(KKindProperty, int(AKind));
    View::ConfigWidgets::SetRole(AButton, AKind == Model::MainMenu::bkPrimary  ? TRole::Primary
                                          : AKind == Model::MainMenu::bkDanger ? TRole::Danger
                                                                               : TRole::Secondary);
    // One font set, not the standard one and then the given one: a button
    // restyled on every status update would otherwise change font twice each time.
    View::ConfigWidgets::StyleButton(AButton, APalette, AFontSize > 0 ? AFontSize : 12);
    // Appended after the standard sheet because the later of two equal rules wins, which lets this
    // alignment and padding override it.
    if (ALeftAligned)
        AButton->setStyleSheet(AButton->styleSheet() +
                               QStringLiteral("QPushButton { text-align: left; padding: 0px 4px; }"));
}

Model::MainMenu::TButtonKind ToolBarButtonKind(const QPushButton* AButton)
{
    const QVariant v = AButton ? AButton->property(KKindProperty) : QVariant();
    // A null button, or one never styled here, counts as secondary.
    return v.isValid() ? Model::MainMenu::TButtonKind(v.toInt()) : Model::MainMenu::bkSecondary;
}

void OnLabelClick(QLabel* ALabel, std::function<void()> AOnClick)
{
    if (!ALabel)
        return;
    ALabel->installEventFilter(new TLabelClick(ALabel, std::move(AOnClick)));
    ALabel->setCursor(Qt::PointingHandCursor);
}

void FitButtonFont(QPushButton* AButton, double APadding, double AMinSize)
{
    if (!AButton)
        return;
    QFont f = AButton->font();
    // A doubled ampersand is drawn as one, so it is measured as one.
    const QString text = AButton->text().replace(QStringLiteral("&&"), QStringLiteral("&"));
    const double room = AButton->width() - APadding;
    // The default of 9 units becomes 6.75 points.
    const double minPoints = AMinSize * 72.0 / 96.0; // design units, as UiFont takes them
    // Shrinks in quarter points and stops at the minimum even if the text is still too wide. A
    // font sized in pixels reports -1 points, so the loop leaves it alone.
    while (f.pointSizeF() > minPoints && QFontMetricsF(f).horizontalAdvance(text) > room)
        f.setPointSizeF(f.pointSizeF() - 0.25);
    AButton->setFont(f);
}

void StylePanel(QFrame* APanel, Model::Theme::TAlphaColor AFill, Model::Theme::TAlphaColor AStroke, bool AWithStroke)
{
    if (!APanel)
        return;
    const QString name = APanel->objectName();
    // The object name in the selector keeps the rule off child frames, labels included, as QLabel
    // is a QFrame. The panel must therefore be named before this call, and renaming it later would
    // detach the style.
    APanel->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: %3; }")
                              .arg(name, Theme::Manager::ColorToHtmlHex(AFill),
                                   AWithStroke ? QStringLiteral("1px solid ") + Theme::Manager::ColorToHtmlHex(AStroke)
                                               : QStringLiteral("none")));
    APanel->update();
}

void StyleHtmlLabel(QLabel* ALabel, Model::Theme::TAlphaColor AColor, double ASize, bool ABold)
{
    if (!ALabel)
        return;
    QFont f = Theme::Manager::UiFont(ASize > 0 ? ASize : 12, ABold);
    ALabel->setFont(f);
    QPalette pal = ALabel->palette();
    pal.setColor(QPalette::WindowText, Theme::Manager::ToQColor(AColor));
    ALabel->setPalette(pal);
    ALabel->setAutoFillBackground(false);
}

} // namespace View::Chrome
