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

Q_LOGGING_CATEGORY(lcToolWindow, "quillhaven.toolwindow")

namespace View::ToolWindow {

using Model::Theme::TAlphaColor;
using Model::Theme::TStatusKind;
using Model::Theme::TThemePalette;
using View::ConfigWidgets::TRole;

namespace {

View::TShapePanel::TShape Shape(TFrameLook ALook)
{
    return ALook == TFrameLook::Bars ? View::TShapePanel::TShape::Bar : View::TShapePanel::TShape::Card;
}

} // namespace

QLabel* PlainLabel(const QString& AName, const QString& AText, QWidget* AParent)
{
    auto* l = new QLabel(AText, AParent);
    if (!AName.isEmpty())
        l->setObjectName(AName);
    l->setTextFormat(Qt::PlainText);
    return l;
}

void StyleLabel(QLabel* ALabel, TAlphaColor AColor, double ASize, bool ABold)
{
    ALabel->setFont(Theme::Manager::UiFont(ASize, ABold));
    View::ConfigWidgets::SetTextColor(ALabel, AColor);
}

TToolWindow::TToolWindow(TFrameSpec ASpec, QWidget* AParent) : QWidget(AParent, Qt::Window), FSpec(std::move(ASpec))
{
    setObjectName(FSpec.ObjectName);
    setWindowTitle(FSpec.Caption);
    if (!FSpec.MinimumSize.isEmpty())
        setMinimumSize(FSpec.MinimumSize);
    if (!FSpec.DesignSize.isEmpty())
        resize(FSpec.DesignSize);
}

TToolWindow::~TToolWindow()
{
    FDestroying = true;
}

void TToolWindow::BuildFrame(const std::function<void(QWidget*, QHBoxLayout*)>& AActions,
                             const std::function<void(QVBoxLayout*)>& ABody)
{
    FRoot = new QVBoxLayout(this);
    FRoot->setContentsMargins(0, 0, 0, 0);
    FRoot->setSpacing(0);
    BuildBanner(AActions);
    auto* body = new QVBoxLayout;
    if (ABody)
        ABody(body);
    FRoot->addLayout(body, 1);
    BuildFooter();
    connect(FHelp, &QPushButton::clicked, this, [this] { RaiseHelp(FSpec.HelpAsWindow ? static_cast<QObject*>(this) : FHelp); });
    connect(FClose, &QPushButton::clicked, this, [this] { close(); });
}

void TToolWindow::BuildBanner(const std::function<void(QWidget*, QHBoxLayout*)>& AActions)
{
    const QString p = FSpec.Prefix;
    FBanner = new View::TShapePanel(QStringLiteral("rec%1Banner").arg(p), Shape(FSpec.Look), this);
    FBanner->setFixedHeight(FSpec.BannerHeight);
    auto* row = new QHBoxLayout(FBanner);
    row->setContentsMargins(FSpec.BannerMargins);
    row->setSpacing(10);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(FSpec.TitleSpacing);
    FTitle = PlainLabel(QStringLiteral("lbl%1Title").arg(p), FSpec.Title, FBanner);
    FSubtitle = PlainLabel(QStringLiteral("lbl%1Subtitle").arg(p), FSpec.Subtitle, FBanner);
    if (FSpec.RichTitle)
        FTitle->setTextFormat(Qt::RichText);
    if (FSpec.TitleHeight > 0)
        FTitle->setFixedHeight(FSpec.TitleHeight);
    if (FSpec.SubtitleHeight > 0)
        FSubtitle->setFixedHeight(FSpec.SubtitleHeight);
    FTitle->setMinimumWidth(140);
    if (FSpec.SubtitleWraps) {
        FSubtitle->setMinimumWidth(140);
        FSubtitle->setWordWrap(true);
    }
    titles->addWidget(FTitle);
    titles->addWidget(FSubtitle);
    row->addLayout(titles, 1);
    FPill = new View::TShapePanel(QStringLiteral("rec%1StatusPill").arg(p), View::TShapePanel::TShape::Pill, FBanner);
    FPill->setFixedHeight(FSpec.PillHeight);
    if (FSpec.PillWidth > 0)
        FPill->setFixedWidth(FSpec.PillWidth);
    auto* pill = new QHBoxLayout(FPill);
    pill->setContentsMargins(FSpec.PillPadding, 0, FSpec.PillPadding, 0);
    FPillLabel = PlainLabel(QStringLiteral("lbl%1StatusPill").arg(p), FSpec.PillText, FPill);
    FPillLabel->setAlignment(Qt::AlignCenter);
    pill->addWidget(FPillLabel);
    row->addWidget(FPill);
    if (AActions)
        AActions(FBanner, row);
    FHelp = View::ConfigWidgets::MakeButton(QStringLiteral("btn%1Help").arg(p), QStringLiteral("?"), TRole::Secondary,
                                            FSpec.HelpButtonSize, FBanner);
    FHelp->setFocusPolicy(FSpec.ButtonFocus);
    row->addWidget(FHelp);
    FRoot->addWidget(FBanner);
}

void TToolWindow::BuildFooter()
{
    const QString p = FSpec.Prefix;
    FFooter = new View::TShapePanel(QStringLiteral("rec%1Footer").arg(p), Shape(FSpec.Look), this);
    FFooter->setFixedHeight(FSpec.FooterHeight);
    auto* row = new QHBoxLayout(FFooter);
    row->setContentsMargins(FSpec.FooterMargins);
    if (FSpec.FooterSpacing >= 0)
        row->setSpacing(FSpec.FooterSpacing);
    const QString footerName = FSpec.FooterName.isEmpty() ? QStringLiteral("lbl%1FooterHint").arg(p) : FSpec.FooterName;
    FFooterLabel = PlainLabel(footerName, QString(), FFooter);
    if (FSpec.FooterRich)
        FFooterLabel->setTextFormat(Qt::RichText);
    FClose = View::ConfigWidgets::MakeButton(QStringLiteral("btn%1Close").arg(p), QStringLiteral("Close"),
                                             TRole::Secondary, FSpec.CloseButtonSize, FFooter);
    FClose->setFocusPolicy(FSpec.ButtonFocus);
    row->addWidget(FFooterLabel, 1);
    row->addWidget(FClose);
    FRoot->addWidget(FFooter);
}

void TToolWindow::ApplyTheme(bool AIsDark)
{
    using namespace Theme::Manager;
    FIsDark = AIsDark;
    FThemeDirty = false;
    const TThemePalette pal = GetThemePalette(FIsDark);
    ApplyToolWindowPalette(this, pal, FIsDark);
    if (FBanner) {
        FBanner->SetColors(ToQColor(pal.HeaderBackground), ToQColor(pal.HeaderBorder));
        FFooter->SetColors(ToQColor(pal.HeaderBackground), ToQColor(pal.HeaderBorder));
        StyleLabel(FTitle, pal.TitleText, FSpec.TitleFont, true);
        if (FSpec.RichTitle)
            FTitle->setText(FSpec.RichTitle(pal));
        StyleLabel(FSubtitle, pal.SubtitleText, FSpec.SubtitleFont, false);
        FPillLabel->setFont(UiFont(FSpec.PillFont, true));
        if (!FOwnPillColors)
            SetStatus(FStatusKind, FPillLabel->text());
        StyleLabel(FFooterLabel, pal.SecondaryText, FSpec.FooterFont, FSpec.FooterBold);
        for (QPushButton* b : {FHelp, FClose}) {
            if (FSpec.StyleButton)
                FSpec.StyleButton(b, pal);
            else
                View::ConfigWidgets::StyleButton(b, pal);
            const bool help = b == FHelp && FSpec.HelpButtonFont > 0;
            b->setFont(UiFont(help ? FSpec.HelpButtonFont : FSpec.ButtonFont, true));
        }
    }
    ApplyBodyTheme(pal);
}

void TToolWindow::BindHints(View::ControlHints::TControlHintManager& AHints)
{
    AHints.RegisterForm(this);
}

void TToolWindow::SetStatus(TStatusKind AKind, const QString& AText)
{
    FStatusKind = AKind;
    const Model::Theme::TStatusColors colors = Model::Theme::GetStatusColors(FIsDark, AKind);
    FPill->SetColors(Theme::Manager::ToQColor(colors.Fill), Theme::Manager::ToQColor(colors.Border));
    FPillLabel->setText(AText);
    View::ConfigWidgets::SetTextColor(FPillLabel, colors.Text);
}

void TToolWindow::SetStatusColors(const Model::Theme::TStatusColors& AColors, const QString& AText)
{
    FOwnPillColors = true;
    FPill->SetColors(Theme::Manager::ToQColor(AColors.Fill), Theme::Manager::ToQColor(AColors.Border));
    FPillLabel->setText(AText);
    View::ConfigWidgets::SetTextColor(FPillLabel, AColors.Text);
}

void TToolWindow::SetFooterText(const QString& AText)
{
    // Names and errors come from outside: escaped before they enter a rich label.
    FFooterLabel->setText(FSpec.FooterRich ? AText.toHtmlEscaped() : AText);
}

QLabel* TToolWindow::FooterLabel() const
{
    return FFooterLabel;
}


void TToolWindow::ShowOnHost()
{
    if (!testAttribute(Qt::WA_Moved) && parentWidget()) {
        const QRect host = parentWidget()->window()->geometry();
        move(host.center() - QPoint(width() / 2, height() / 2));
    }
    show();
    raise();
    activateWindow();
}

void TToolWindow::ToggleOnHost()
{
    if (isVisible())
        close();
    else
        ShowOnHost();
}

void TToolWindow::RestoreBounds(const TStoredBounds& ABounds)
{
    if (!ABounds.Restore)
        return;
    setGeometry(ABounds.Left, ABounds.Top, ABounds.Width, ABounds.Height);
    setAttribute(Qt::WA_Moved);
}

void TToolWindow::RunContained(const char* AWhat, const std::function<void()>& AWork) noexcept
{
    Platform::RunContained(FSpec.Log ? FSpec.Log : &lcToolWindow, AWhat, AWork);
}

void TToolWindow::RaiseHelp(QObject* ASender)
{
    if (OnRequestHelp)
        Guarded("help", [&] { OnRequestHelp(ASender); });
}

bool TToolWindow::EscapeCloses(QWidget*) const
{
    return true;
}

void TToolWindow::showEvent(QShowEvent* AEvent)
{
    QWidget::showEvent(AEvent);
    RunContained("show", [&] { ApplyTheme(FIsDark); });
}

void TToolWindow::closeEvent(QCloseEvent* AEvent)
{
    RunContained("save settings", [&] { SaveOnClose(); });
    AEvent->accept();
}

void TToolWindow::keyPressEvent(QKeyEvent* AEvent)
{
    if (AEvent->key() == Qt::Key_F1) {
        RaiseHelp(this);
        return;
    }
    if (AEvent->key() == Qt::Key_Escape) {
        if (EscapeCloses(focusWidget()))
            close();
        return;
    }
    QWidget::keyPressEvent(AEvent);
}

} // namespace View::ToolWindow
