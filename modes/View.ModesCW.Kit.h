#pragma once
// What the CW tab's controller and its parts share: the tab's outer measures,
// the control names, the button and label looks, and small helpers over
// controls that may be missing (each does nothing for a null control).
// Main thread only.
#include "Model.ModesCwTab.h"
#include "Model.Theme.h"
#include "Platform.Contained.h"
#include "Theme.Manager.h"
#include "View.ConfigWidgets.h"
#include "View.ModesTabParts.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcModesCw)

namespace View::Modes::CwKit {

using Model::Theme::ColorToHtmlHex;
using Model::Theme::TAlphaColor;
using Model::Theme::TThemePalette;
using Theme::Manager::UiFont;
namespace Tab = Model::ModesCwTab;

// Runs AWork contained: an exception is logged and dropped.
template <class F> void Contained(const char* AWhat, F&& AWork) noexcept
{
    Platform::RunContained(lcModesCw, AWhat, std::forward<F>(AWork));
}

// The tab's outer layout (the cards place their own controls by formula).
inline constexpr int KMargin = 8;
inline constexpr int KGap = 6;
inline constexpr int KToolbarHeight = 88;
inline constexpr int KDeckHeight = 160;
inline constexpr int KQualityWidth = 330;
inline constexpr int KSplitterWidth = 6;
inline constexpr int KQuickLogHeight = 50;
inline constexpr int KHdrHeight = 32;
inline constexpr int KBarHeight = 40;
inline constexpr int KComposeHeight = 80;

inline std::int64_t NowMs()
{
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t.elapsed();
}

inline QString CwName(const char* AKind, const char* AField)
{
    return QString::fromLatin1(AKind) + QStringLiteral("Cw") + QString::fromLatin1(AField);
}

// Key presses of a line edit go to the part first; true consumes them.
class TKeyFilter : public TabParts::TKeyFilter
{
public:
    TKeyFilter(QObject* AParent, std::function<bool(int)> AOnKey)
        : TabParts::TKeyFilter(AParent, lcModesCw, [onKey = std::move(AOnKey)](QEvent* AEvent) {
              return AEvent->type() == QEvent::KeyPress && onKey(static_cast<QKeyEvent*>(AEvent)->key());
          })
    {
    }
};

inline void Place(QWidget* AW, const Tab::TRect& AR)
{
    if (AW)
        AW->setGeometry(AR.X, AR.Y, AR.W, AR.H);
}

using TabParts::Place;

enum class TButtonStyle
{
    Primary,
    Secondary,
    Danger
};

inline void StyleCwButton(QPushButton* AB, const TThemePalette& P, TButtonStyle AStyle)
{
    if (!AB)
        return;
    TAlphaColor fill, border, hover, hoverBorder, down, downBorder, text;
    switch (AStyle) {
    case TButtonStyle::Primary:
        fill = border = P.PrimaryButtonFill;
        hover = hoverBorder = P.PrimaryButtonHover;
        down = downBorder = P.PrimaryButtonDown;
        text = P.PrimaryButtonText;
        break;
    case TButtonStyle::Danger:
        fill = P.DangerButtonFill;
        border = hoverBorder = downBorder = P.DangerButtonBorder;
        hover = P.DangerButtonHover;
        down = P.DangerButtonDown;
        text = P.DangerButtonText;
        break;
    default:
        fill = P.SecondaryButtonFill;
        border = P.SecondaryButtonBorder;
        hover = P.SecondaryButtonHover;
        hoverBorder = downBorder = P.SecondaryButtonHoverBorder;
        down = P.SecondaryButtonDown;
        text = P.SecondaryButtonText;
        break;
    }
    AB->setFocusPolicy(Qt::NoFocus);
    AB->setFont(UiFont(11, true));
    AB->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background-color: %2; border: 1px solid %3; border-radius: 6px;"
                       " padding: 0px 4px; }"
                       "QPushButton:hover { background-color: %4; border-color: %5; }"
                       "QPushButton:pressed { background-color: %6; border-color: %7; }"
                       "QPushButton:disabled { color: %8; background-color: %9; border-color: %10; }")
            .arg(ColorToHtmlHex(text), ColorToHtmlHex(fill), ColorToHtmlHex(border), ColorToHtmlHex(hover),
                 ColorToHtmlHex(hoverBorder), ColorToHtmlHex(down), ColorToHtmlHex(downBorder),
                 ColorToHtmlHex(P.DisabledText), ColorToHtmlHex(P.DisabledFill))
            .arg(ColorToHtmlHex(P.DisabledBorder)));
}

inline void StyleCwLabel(QWidget* AL, TAlphaColor AColor, double ASize, bool ABold)
{
    if (!AL)
        return;
    AL->setFont(UiFont(ASize, ABold));
    View::ConfigWidgets::SetTextColor(AL, AColor);
}

// A long label text is set a little smaller, from AFrom down to ATo points,
// before it would be cut.
inline void FitLabelFont(QLabel* AL, double AFrom, double ATo)
{
    if (!AL || AL->width() <= 0)
        return;
    for (double size = AFrom; size >= ATo - 0.01; size -= 0.5) {
        AL->setFont(UiFont(size, true));
        if (QFontMetrics(AL->font()).horizontalAdvance(AL->text()) <= AL->width())
            break;
    }
}

using TabParts::FillCombo;

inline void SelectIndex(QComboBox* ACombo, int AIndex)
{
    if (ACombo && AIndex >= 0 && AIndex < ACombo->count())
        ACombo->setCurrentIndex(AIndex);
}

// The table value of a combo's selected item; false without a valid selection.
inline bool SelectedValue(const QComboBox* ACombo, const std::vector<int>& ATable, int& AValue)
{
    if (!ACombo)
        return false;
    const int i = ACombo->currentIndex();
    if (i < 0 || i >= int(ATable.size()))
        return false;
    AValue = ATable[std::size_t(i)];
    return true;
}

using TabParts::Trimmed;

inline void SetText(QLineEdit* AEdit, const QString& AText)
{
    if (AEdit)
        AEdit->setText(AText);
}

} // namespace View::Modes::CwKit
