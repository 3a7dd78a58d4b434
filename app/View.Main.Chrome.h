#pragma once
// TMainChrome: the main window's frame around the tool tabs: the banner (logo,
// title, subtitle, the audio buttons, the theme combo, "?"), the footer (credit,
// web site, data folder) and the station-configuration warning banner with its
// two buttons, their building, placing and look. What a click does beyond the
// chrome goes back to the window through the callbacks. Main thread only.
#include "Model.Config.h"
#include "Model.StatusBanners.h"
#include "Model.ThemeKinds.h"

#include <QHash>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;
class QFrame;
class TMainResponsiveLayout;
class TPaintedFrame;
class TToolWindowHost;

class TMainChrome
{
public:
    struct TDeps
    {
        // The main window: the warning banner's visibility is relative to it, and
        // the rig tab's bridge button is found in it.
        QWidget* Window = nullptr;
        TToolWindowHost* ToolWindows = nullptr;
        // Gets the banners and the subtitle, and lays out again when the warning
        // banner comes or goes.
        TMainResponsiveLayout* Layout = nullptr;
        std::function<bool()> IsDark;
        // The station configuration's check; none while there is no store.
        std::function<std::optional<Model::Config::TStationConfigValidationResult>()> ValidateStation;
        std::function<void(int APageIndex)> OpenConfigScreen;
        // "?" on the banner: help for the button.
        std::function<void(QWidget* ATarget)> OpenHelp;
        // The operator picked a theme in the combo (its index).
        std::function<void(int AIndex)> ThemePicked;
        // The footer's web-site button.
        std::function<void()> OpenWebsite;
        // Restyles the two audio buttons for their parts' current states.
        std::function<void()> RestyleAudioButtons;
    };

    explicit TMainChrome(TDeps ADeps);

    // The banner and the footer, added to the window's column above and below
    // the tool tabs.
    void BuildBanner(QWidget* AParent, QVBoxLayout* AColumn);
    void BuildFooter(QWidget* AParent, QVBoxLayout* AColumn);
    // The banner's controls at its right edge, the warning banner (under the
    // banner in AColumn) and the footer's web-site button.
    void BuildControls(QVBoxLayout* AColumn);

    TPaintedFrame* Banner() const { return recAppBanner; }
    QComboBox* ThemeCombo() const { return cmbTheme; }
    void SetSubtitle(const QString& AText);
    // The recorder's window exists: its banner button works.
    void EnableRecorderButton();
    // The bridge's window exists: its banner button works.
    void EnableBridgeButton();

    // Shows, hides or moves the station-configuration warning banner.
    void RefreshStationConfigWarningBanner();
    // The bridge's state on the banner's "Audio EQ" and the rig tab's button.
    void ShowBridgeButtons(const Model::StatusBanners::TBridgeButtons& AState);
    // The recorder's state on the banner's "Audio Rec" button.
    void ShowRecorderButton(const Model::StatusBanners::TBannerButton& AState);
    // The look of the banners (before the menu's) and of the footer's controls
    // and the theme combo (after it).
    void ApplyBannerTheme(const Model::Theme::TThemePalette& APalette);
    void ApplyFooterTheme(const Model::Theme::TThemePalette& APalette);
    void LayoutBannerControls();

private:
    void btnStationWarnConfigureClick();
    void btnStationWarnDismissClick();
    void ApplyStationWarnBannerTheme(const Model::Theme::TThemePalette& APalette);
    bool IsDark() const { return FDeps.IsDark && FDeps.IsDark(); }
    // Styles an audio status button for AKind in the current theme unless it already
    // wears that style: the status arrives several times a second, mostly unchanged.
    void StyleStatusButton(QPushButton* AButton, Model::MainMenu::TButtonKind AKind, double AFontSize);

    TDeps FDeps;
    TPaintedFrame* recAppBanner = nullptr;
    QLabel* lblAppTitle = nullptr;
    QLabel* lblAppSubtitle = nullptr;
    QPushButton* btnBannerHelp = nullptr;
    QLabel* lblTheme = nullptr;
    QComboBox* cmbTheme = nullptr;
    QPushButton* btnBannerAudioRec = nullptr;
    QPushButton* btnBannerQuillAudio = nullptr;
    QPointer<QPushButton> FRigBridgeButton; // the rig tab's bridge button, found once
    // Per status button: the style key it was last given here and the sheet that gave.
    QHash<const QPushButton*, std::pair<QString, QString>> FStatusStyles;
    QWidget* FBannerRight = nullptr; // holds the controls at the banner's right edge
    QFrame* recAppFooter = nullptr;
    QLabel* lblFooterCredit = nullptr;
    QLabel* lblFooterDataFolder = nullptr;
    QString FDataFolderText;
    QPushButton* btnFooterWebsite = nullptr;
    TPaintedFrame* recStationWarnBanner = nullptr;
    TPaintedFrame* recStationWarnBadge = nullptr;
    QLabel* lblStationWarnBadge = nullptr;
    QLabel* lblStationWarnText = nullptr;
    QPushButton* btnStationWarnDismiss = nullptr;
    QPushButton* btnStationWarnConfigure = nullptr;
    bool FStationConfigWarnDismissed = false;
    int FStationWarnConfigPageIdx = 0;
};
