// The main window's look: the theme mode in force and the restyling of the
// window's own chrome from the palette.
#include "View.Main.h"

#include "View.RigMemory.h"

#include <QFrame>
#include <QLabel>
#include <QTabWidget>

using namespace Theme::Manager;

namespace {

QString Css(TAlphaColor AColor)
{
    return ColorToHtmlHex(AColor);
}

} // namespace

void TMainForm::ApplyThemeMode(TThemeMode AMode, bool AForce)
{
    if (FApplyingTheme)
        return;
    FThemeMode = AMode;
    const bool dark = ResolveThemeIsDark(AMode);
    if (!AForce && dark == FIsDark)
        return;
    TFlagGuard guard(FApplyingTheme);
    FIsDark = dark;
    ApplyDarkTitleBar(this, FIsDark);
    ApplyMainWindowTheme();
    if (FRigMemoryForm)
        FRigMemoryForm->ApplyTheme(FIsDark);
}

void TMainForm::StylePanel(QFrame* APanel, TAlphaColor AFill, TAlphaColor AStroke, bool AWithStroke)
{
    if (!APanel)
        return;
    const QString name = APanel->objectName();
    APanel->setStyleSheet(
        QStringLiteral("QFrame#%1 { background: %2; border: %3; }")
            .arg(name, Css(AFill), AWithStroke ? QStringLiteral("1px solid ") + Css(AStroke) : QStringLiteral("none")));
    APanel->update();
}

void TMainForm::StyleHtmlLabel(QLabel* ALabel, TAlphaColor AColor, double ASize, bool ABold)
{
    if (!ALabel)
        return;
    QFont f = UiFont(ASize > 0 ? ASize : 12, ABold);
    ALabel->setFont(f);
    QPalette pal = ALabel->palette();
    pal.setColor(QPalette::WindowText, ToQColor(AColor));
    ALabel->setPalette(pal);
    ALabel->setAutoFillBackground(false);
}

void TMainForm::ApplyMainWindowTheme()
{
    const TThemePalette p = GetThemePalette(FIsDark);
    setPalette(ToQPalette(p));
    setAutoFillBackground(true);

    StylePanel(recAppBanner, p.HeaderBackground, p.HeaderBorder, true);
    if (lblAppTitle) {
        lblAppTitle->setText(QStringLiteral("<font color=\"%1\"><b>Quillhaven</b></font>").arg(Css(p.TitleText)));
        StyleHtmlLabel(lblAppTitle, p.TitleText, 19, true);
    }
    StyleHtmlLabel(lblAppSubtitle, p.SubtitleText, 12, false);
    if (recAppBanner)
        recAppBanner->update();

    StylePanel(recAppFooter, p.HeaderBackground, p.HeaderBorder, true);
    ApplyModernTabStyle(tabMainTools, FIsDark, 174, 38, 16);
    StyleHtmlLabel(lblFooterCredit, p.MutedText, 11, false);
    if (lblFooterDataFolder) {
        lblFooterDataFolder->setText(QStringLiteral("<font color=\"%1\">Data folder: </font>"
                                                    "<font color=\"%2\"><b>%3</b></font>")
                                         .arg(Css(p.MutedText), Css(p.PrimaryText), FDataFolderText.toHtmlEscaped()));
        StyleHtmlLabel(lblFooterDataFolder, p.PrimaryText, 11, false);
    }
    ApplyLayoutControlsTheme(p);
}
