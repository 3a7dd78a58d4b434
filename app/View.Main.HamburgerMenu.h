#pragma once
// THamburgerMenu: the banner's menu button and the popup menu it opens: every
// entry's text and enabled state from the program's state each time it opens
// (Model.MainMenu's rules), the entries' fonts fitted to their width, a window
// entry opening its tool window, and the menu's look. What the other entries do
// is the window's. Main thread only.
#include "Model.MainMenu.h"
#include "Model.ThemeKinds.h"

#include <array>
#include <functional>

class QFrame;
class QLabel;
class QPushButton;
class QWidget;
class TPaintedFrame;
class TToolWindowHost;

class THamburgerMenu
{
public:
    struct TDeps
    {
        // The popup's owner.
        QWidget* Window = nullptr;
        TToolWindowHost* ToolWindows = nullptr;
        // The program's state the entries' texts and states follow.
        std::function<Model::MainMenu::TMenuProgramState()> ProgramState;
        // An entry that opens no tool window, with its button.
        std::function<void(Model::MainMenu::TMenuEntry AEntry, QWidget* AButton)> RunEntry;
        // The footer line's web-site link.
        std::function<void()> OpenWebsite;
    };

    explicit THamburgerMenu(TDeps ADeps);

    // The menu button at the banner's left edge.
    void BuildButton(QWidget* ABanner);
    // The popup with its entries, each in the state its part stands in now.
    void BuildHamburgerMenu();
    void CloseHamburgerMenu();
    void ApplyMenuTheme(const Model::Theme::TThemePalette& APalette);

private:
    void btnHamburgerMenuClick();
    void LayoutHamburgerMenu();
    void FitMenuFonts();
    void MenuEntryClick(Model::MainMenu::TMenuEntry AEntry);

    TDeps FDeps;
    QPushButton* btnHamburgerMenu = nullptr;
    QFrame* popupHamburgerMenu = nullptr;
    TPaintedFrame* pnlHamburgerMenu = nullptr;
    QLabel* lblHamburgerTitle = nullptr;
    QLabel* lblHamburgerFooter = nullptr;
    std::array<QPushButton*, Model::MainMenu::meCount> FMenuButtons{};
};
