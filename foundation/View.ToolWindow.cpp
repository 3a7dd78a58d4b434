/*
 * Builds the chrome around a tool window's body from its spec, then colours it and keeps its texts
 * current. Init sets up the bare window, Build creates banner, body and footer, and ApplyTheme
 * styles them and can be repeated. Parts the spec leaves out stay null, so the later steps test
 * their pointers. The theme flag and the last status kind are kept, because either a new status or
 * a new theme repaints the pill from both.
 */
#include "View.ToolWindow.h"

#include "Platform.Contained.h"
#include "Theme.Manager.h"
#include "View.ConfigWidgets.h"
#include "View.ControlHints.h"
#include "View.ShapePanel.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// The fallback category for windows whose spec sets no Log.
Q_LOGGING_CATEGORY(lcToolWindow, "quillhaven.toolwindow")

namespace View::ToolWindow {

using Model::Theme::TAlphaColor;
using Model::Theme::TStatusKind;
using Model::Theme::TThemePalette;
using View::ConfigWidgets::TRole;

namespace {

View::TShapePanel::TShape Shape(TFrameLook ALook)
{
    switch (ALook) {
    case TFrameLook::Bars:
        return View::TShapePanel::TShape::Bar;
    case TFrameLook::Squares:
        return View::TShapePanel::TShape::Square;
    case TFrameLook::Cards:
        break;
    }
    return View::TShapePanel::TShape::Card;
}

} // namespace

QPushButton* NewButton(QWidget* AParent, const QString& AName, const QString& AText, TButtonKeys AKeys)
{
    auto* b = new QPushButton(AText, AParent);
    b->setObjectName(AName);
    switch (AKeys) {
    case TButtonKeys::NoDefault:
        // Push buttons inside a QDialog are auto-default, so without this Enter could press one of
        // them.
        b->setAutoDefault(false);
        break;
    case TButtonKeys::TabOnly:
        b->setFocusPolicy(Qt::TabFocus);
        break;
    case TButtonKeys::Pointer:
        b->setFocusPolicy(Qt::NoFocus);
        b->setCursor(Qt::PointingHandCursor);
        break;
    }
    return b;
}

QLabel* PlainLabel(const QString& AName, const QString& AText, QWidget* AParent)
{
    auto* l = new QLabel(AText, AParent);
    if (!AName.isEmpty())
        l->setObjectName(AName);
    // QLabel's default format guesses, and would render text that looks like markup. Callers that
    // want rich text switch it on afterwards.
    l->setTextFormat(Qt::PlainText);
    return l;
}

void StyleLabel(QLabel* ALabel, TAlphaColor AColor, double ASize, bool ABold)
{
    ALabel->setFont(Theme::Manager::UiFont(ASize, ABold));
    View::ConfigWidgets::SetTextColor(ALabel, AColor);
}

TFrameCore::TFrameCore(TFrameSpec ASpec) : FSpec(std::move(ASpec)) {}

void TFrameCore::Init(QWidget* AWindow) const
{
    AWindow->setObjectName(FSpec.ObjectName);
    AWindow->setWindowTitle(FSpec.Caption);
    // QSize counts as empty when either side is zero or less, so an unset size, or one with only a
    // width, leaves the window as it is.
    if (!FSpec.MinimumSize.isEmpty())
        AWindow->setMinimumSize(FSpec.MinimumSize);
    if (!FSpec.DesignSize.isEmpty())
        AWindow->resize(FSpec.DesignSize);
}

// Meant to run once per window. FRoot must exist first, because the banner and footer builders add
// themselves to it, and their order of calls is the order from top to bottom.
void TFrameCore::Build(QWidget* AWindow, const std::function<void(QWidget*, QHBoxLayout*)>& AActions,
                       const std::function<void(QVBoxLayout*)>& ABody, std::function<void(QObject*)> ARaiseHelp,
                       const TFooterRow& AFooterRow)
{
    FRoot = new QVBoxLayout(AWindow);
    FRoot->setContentsMargins(0, 0, 0, 0);
    FRoot->setSpacing(0);
    BuildBanner(AWindow, AActions);
    auto* body = new QVBoxLayout;
    if (ABody)
        ABody(body);
    // The stretch gives the body all spare height; banner and footer have fixed heights.
    FRoot->addLayout(body, 1);
    BuildFooter(AWindow, AFooterRow);
    if (FHelp) {
        QObject* sender = FSpec.HelpAsWindow ? static_cast<QObject*>(AWindow) : FHelp;
        // The lambda outlives this call, so it holds its own copies of the callback and the
        // sender. With AWindow as context the connection ends with the window.
        QObject::connect(FHelp, &QPushButton::clicked, AWindow, [ARaiseHelp, sender] { ARaiseHelp(sender); });
    }
    QObject::connect(FClose, &QPushButton::clicked, AWindow, [AWindow] { AWindow->close(); });
}

View::TShapePanel* TFrameCore::NewPanel(const QString& AName, QWidget* AParent) const
{
    if (FSpec.MakePanel)
        return FSpec.MakePanel(AName, AParent);
    return new View::TShapePanel(AName, Shape(FSpec.Look), AParent);
}

// Fills the row from left to right: titles, gap, pill, the window's own buttons, help. Each step
// appends to the row, so moving one moves its control on screen.
void TFrameCore::BuildBanner(QWidget* AWindow, const std::function<void(QWidget*, QHBoxLayout*)>& AActions)
{
    const QString p = FSpec.Prefix;
    FBanner = NewPanel(QStringLiteral("rec%1Banner").arg(p), AWindow);
    FBanner->setFixedHeight(FSpec.BannerHeight);
    auto* row = new QHBoxLayout(FBanner);
    row->setContentsMargins(FSpec.BannerMargins);
    row->setSpacing(FSpec.BannerSpacing);
    QBoxLayout* titles = nullptr;
    if (FSpec.TitlesSideBySide)
        titles = new QHBoxLayout;
    else
        titles = new QVBoxLayout;
    titles->setSpacing(FSpec.TitlesSideBySide ? FSpec.BannerSpacing : FSpec.TitleSpacing);
    FTitle = PlainLabel(QStringLiteral("lbl%1Title").arg(p), FSpec.Title, FBanner);
    FSubtitle = PlainLabel(QStringLiteral("lbl%1Subtitle").arg(p), FSpec.Subtitle, FBanner);
    // Only the format changes here; the label shows the plain Title until ApplyTheme makes the
    // markup from a palette.
    if (FSpec.RichTitle)
        FTitle->setTextFormat(Qt::RichText);
    if (FSpec.SubtitleRich)
        FSubtitle->setTextFormat(Qt::RichText);
    // With TitleHeight 30 and TitleOverlap 6 the label is 24 high. The top margin of 6 leaves 18
    // for the text, whose middle lies at 6 + 9 = 15, as in a full line of 30.
    if (FSpec.TitleHeight > 0)
        FTitle->setFixedHeight(FSpec.TitleHeight - FSpec.TitleOverlap);
    // Centred in a line shortened at the bottom: the same margin at the top keeps
    // the text's place.
    if (FSpec.TitleOverlap > 0)
        FTitle->setContentsMargins(0, FSpec.TitleOverlap, 0, 0);
    if (FSpec.SubtitleHeight > 0)
        FSubtitle->setFixedHeight(FSpec.SubtitleHeight);
    // An explicit minimum replaces the one QLabel derives from its text, so a long title is
    // clipped rather than keeping the window from getting narrower.
    FTitle->setMinimumWidth(140);
    if (FSpec.SubtitleWraps) {
        FSubtitle->setMinimumWidth(140);
        FSubtitle->setWordWrap(true);
    }
    titles->addWidget(FTitle);
    titles->addWidget(FSubtitle);
    if (FSpec.TitlesSideBySide)
        titles->addStretch(1);
    row->addLayout(titles, 1);
    if (FSpec.TitleGap > 0)
        row->addSpacing(FSpec.TitleGap);
    if (FSpec.StatusPill)
        BuildPill(row);
    if (AActions)
        AActions(FBanner, row);
    if (FSpec.HelpButton) {
        FHelp = View::ConfigWidgets::MakeButton(QStringLiteral("btn%1Help").arg(p), QStringLiteral("?"),
                                                TRole::Secondary, FSpec.HelpButtonSize, FBanner);
        FHelp->setFocusPolicy(FSpec.ButtonFocus);
        row->addWidget(FHelp);
    }
    FRoot->addWidget(FBanner);
}

void TFrameCore::BuildPill(QHBoxLayout* ARow)
{
    const QString p = FSpec.Prefix;
    // Made directly and not through NewPanel, so neither MakePanel nor the frame's look changes
    // the pill's shape.
    FPill = new View::TShapePanel(QStringLiteral("rec%1%2").arg(p, FSpec.PillName), View::TShapePanel::TShape::Pill, FBanner);
    FPill->setFixedHeight(FSpec.PillHeight);
    if (FSpec.PillWidth > 0)
        FPill->setFixedWidth(FSpec.PillWidth);
    auto* pill = new QHBoxLayout(FPill);
    pill->setContentsMargins(FSpec.PillPadding, 0, FSpec.PillPadding, 0);
    const QString pillLabel =
        FSpec.PillLabelName.isEmpty() ? QStringLiteral("lbl%1%2").arg(p, FSpec.PillName) : FSpec.PillLabelName;
    FPillLabel = PlainLabel(pillLabel, FSpec.PillText, FPill);
    if (FSpec.PillRich)
        FPillLabel->setTextFormat(Qt::RichText);
    FPillLabel->setAlignment(Qt::AlignCenter);
    pill->addWidget(FPillLabel);
    ARow->addWidget(FPill);
}

void TFrameCore::BuildFooter(QWidget* AWindow, const TFooterRow& AFooterRow)
{
    const QString p = FSpec.Prefix;
    FFooter = NewPanel(QStringLiteral("rec%1%2").arg(p, FSpec.FooterPanelName), AWindow);
    FFooter->setFixedHeight(FSpec.FooterHeight);
    auto* row = new QHBoxLayout(FFooter);
    row->setContentsMargins(FSpec.FooterMargins);
    if (FSpec.FooterSpacing >= 0)
        row->setSpacing(FSpec.FooterSpacing);
    if (FSpec.FooterHint) {
        const QString footerName =
            FSpec.FooterName.isEmpty() ? QStringLiteral("lbl%1FooterHint").arg(p) : FSpec.FooterName;
        FFooterLabel = PlainLabel(footerName, QString(), FFooter);
        if (FSpec.FooterRich)
            FFooterLabel->setTextFormat(Qt::RichText);
        // The stretch lets the hint take the free width and pushes what follows to the right.
        row->addWidget(FFooterLabel, 1);
    }
    if (AFooterRow)
        AFooterRow(FFooter, row);
    FClose = View::ConfigWidgets::MakeButton(QStringLiteral("btn%1Close").arg(p), QStringLiteral("Close"),
                                             TRole::Secondary, FSpec.CloseButtonSize, FFooter);
    FClose->setFocusPolicy(FSpec.ButtonFocus);
    row->addWidget(FClose);
    // isNull means all four margins are zero. A single non-zero margin is enough to put the footer
    // into a layout of its own, which keeps it off the window's edges.
    if (FSpec.FooterInset.isNull()) {
        FRoot->addWidget(FFooter);
        return;
    }
    auto* inset = new QVBoxLayout;
    inset->setContentsMargins(FSpec.FooterInset);
    inset->addWidget(FFooter);
    FRoot->addLayout(inset);
}

TThemePalette TFrameCore::ApplyTheme(QWidget* AWindow, bool AIsDark)
{
    using namespace Theme::Manager;
    // Stored before anything is painted, because RepaintPill reads FIsDark and not a parameter.
    FIsDark = AIsDark;
    FThemeDirty = false;
    const TThemePalette pal = GetThemePalette(FIsDark);
    ApplyToolWindowPalette(AWindow, pal, FIsDark);
    // Before Build there is only the window palette to apply. Past this check the footer, title
    // and Close are used untested, so ApplyTheme must not be called from Build's callbacks, where
    // FBanner is set but the footer is still unfinished.
    if (!FBanner)
        return pal;
    FBanner->SetColors(ToQColor(pal.HeaderBackground), ToQColor(pal.HeaderBorder));
    // The spec holds pointers to palette members, so the same choice of colour is looked up afresh
    // in whichever palette is current.
    FFooter->SetColors(ToQColor(pal.*FSpec.FooterFill), ToQColor(pal.*FSpec.FooterBorder));
    StyleLabel(FTitle, pal.TitleText, FSpec.TitleFont, true);
    if (FSpec.RichTitle)
        FTitle->setText(FSpec.RichTitle(pal));
    StyleLabel(FSubtitle, pal.SubtitleText, FSpec.SubtitleFont, false);
    if (FPill) {
        FPillLabel->setFont(UiFont(FSpec.PillFont, true));
        if (!FOwnPillColors)
            RepaintPill();
    }
    if (FFooterLabel)
        StyleLabel(FFooterLabel, pal.SecondaryText, FSpec.FooterFont, FSpec.FooterBold);
    for (QPushButton* b : {FHelp, FClose}) {
        if (!b)
            continue;
        if (FSpec.StyleButton)
            FSpec.StyleButton(b, pal);
        else
            View::ConfigWidgets::StyleButton(b, pal);
        // HelpButtonFont 14 gives "?" size 14 while Close keeps ButtonFont, 11.5 by default; at 0
        // both get ButtonFont. The font is set after styling, so it replaces one set by
        // StyleButton.
        const bool help = b == FHelp && FSpec.HelpButtonFont > 0;
        b->setFont(UiFont(help ? FSpec.HelpButtonFont : FSpec.ButtonFont, true));
    }
    return pal;
}

void TFrameCore::SetStatus(TStatusKind AKind, const QString& AText)
{
    // Kept for RepaintPill, which ApplyTheme also calls when it has no status at hand.
    FStatusKind = AKind;
    if (!FPill)
        return;
    // Texts with names and findings in them: escaped before they enter a rich label.
    FPillLabel->setText(FSpec.PillRich ? AText.toHtmlEscaped() : AText);
    RepaintPill();
}

// Needs a pill; both callers check for it. DeferTheme changes FIsDark too, so a status set on a
// hidden window already gets the colours of the coming theme.
void TFrameCore::RepaintPill()
{
    const Model::Theme::TStatusColors colors = Model::Theme::GetStatusColors(FIsDark, FStatusKind);
    FPill->SetColors(Theme::Manager::ToQColor(colors.Fill), Theme::Manager::ToQColor(colors.Border));
    View::ConfigWidgets::SetTextColor(FPillLabel, colors.Text);
}

void TFrameCore::SetStatusColors(const Model::Theme::TStatusColors& AColors, const QString& AText)
{
    // Nothing clears this flag, so from here on ApplyTheme renews the pill's font but leaves its
    // colours to the window.
    FOwnPillColors = true;
    if (!FPill)
        return;
    FPill->SetColors(Theme::Manager::ToQColor(AColors.Fill), Theme::Manager::ToQColor(AColors.Border));
    FPillLabel->setText(AText);
    View::ConfigWidgets::SetTextColor(FPillLabel, AColors.Text);
}

void TFrameCore::SetPillWidth(int AWidth)
{
    if (FPill)
        FPill->setFixedWidth(AWidth);
}

void TFrameCore::SetFooterText(const QString& AText)
{
    if (!FFooterLabel)
        return;
    // Names and errors come from outside: escaped before they enter a rich label.
    FFooterLabel->setText(FSpec.FooterRich ? AText.toHtmlEscaped() : AText);
}

// Being noexcept, this would end the program if an exception got out, so the work goes through the
// platform's wrapper.
void TFrameCore::RunContained(const char* AWhat, const std::function<void()>& AWork) const noexcept
{
    Platform::RunContained(FSpec.Log ? FSpec.Log : &lcToolWindow, AWhat, AWork);
}

void TFrameCore::ShowOnHost(QWidget* AWindow)
{
    // Qt sets WA_Moved once a window has an explicit position, and move() below does so too, so
    // centring happens once and later shows keep the user's place. A host at (100, 100) of 800 by
    // 600 has its centre at (499, 399), so a 400 by 300 window goes to (299, 249).
    if (!AWindow->testAttribute(Qt::WA_Moved) && AWindow->parentWidget()) {
        const QRect host = AWindow->parentWidget()->window()->geometry();
        AWindow->move(host.center() - QPoint(AWindow->width() / 2, AWindow->height() / 2));
    }
    AWindow->show();
    AWindow->raise();
    AWindow->activateWindow();
}

void TFrameCore::RestoreBounds(QWidget* AWindow, const TStoredBounds& ABounds)
{
    if (!ABounds.Restore)
        return;
    AWindow->setGeometry(ABounds.Left, ABounds.Top, ABounds.Width, ABounds.Height);
    // This is the mark ShowOnHost tests, so bounds restored before the first show are not
    // overwritten by centring.
    AWindow->setAttribute(Qt::WA_Moved);
}

// Defined here because the header only forward-declares the hint manager.
template <class TBase> void TToolWindowOf<TBase>::BindHints(View::ControlHints::TControlHintManager& AHints)
{
    AHints.RegisterForm(this);
}

// The header declares these two instantiations extern, so they must be emitted here. A window over
// another base class would need its own pair of lines, or BindHints would not link.
template class TToolWindowOf<QWidget>;
template class TToolWindowOf<QDialog>;

} // namespace View::ToolWindow
