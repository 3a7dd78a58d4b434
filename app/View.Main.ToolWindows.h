#pragma once
// TToolWindowHost: the main window's tool windows as the menu, the shortcuts, the
// theme switch, the help requests, the hint manager and the sign-off reach them,
// and the ones that remember their bounds. A part's creation step fills its row;
// a row left empty keeps its menu entry disabled and its shortcut without effect.
// Main thread only.
#include "Model.MainMenu.h"
#include "Model.WindowState.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <utility>
#include <vector>

// One tool window's row.
struct TToolWindowBinding
{
    QPointer<QWidget> Window;
    std::function<void()> Open;
    // Empty: hide when visible, else open.
    std::function<void()> Toggle;
    // Empty: hide. Closing the Modes console also stops its modes.
    std::function<void()> Close;
    std::function<void(bool AIsDark)> ApplyTheme;
    // Binds the window's help request; empty for windows that raise none.
    std::function<void(std::function<void(QObject* ASender)>)> BindRequestHelp;
};

class TToolWindowHost
{
public:
    using TToolWindow = Model::MainMenu::TToolWindow;
    using TRememberedWindow = std::pair<Model::WindowState::TRememberedWindow, QPointer<QWidget>>;

    // ATrace hears "open <window>", "toggle <window>" and "theme <window>".
    explicit TToolWindowHost(std::function<void(const QString&)> ATrace = {});

    // Puts a tool window in its row; its menu entry and shortcut work from then on.
    void Register(TToolWindow AWindow, TToolWindowBinding ABinding);
    // Empties a row (the window is about to be freed).
    void Unregister(TToolWindow AWindow);
    void UnregisterAll();
    const TToolWindowBinding& Binding(TToolWindow AWindow) const;
    // Null when the window does not exist (yet).
    QWidget* Window(TToolWindow AWindow) const;
    bool IsVisible(TToolWindow AWindow) const;

    // Nothing for an empty row.
    void Open(TToolWindow AWindow) const;
    void Toggle(TToolWindow AWindow) const;
    // Closes or hides every window (the sign-off).
    void HideAll() const;
    void ApplyTheme(bool AIsDark) const;
    // Every present window's help request goes to AHandler.
    void BindRequestHelp(const std::function<void(QObject* ASender)>& AHandler) const;
    // The present windows in the order the hint manager registers them.
    std::vector<QWidget*> PresentWindows() const;

    // A window that remembers its bounds; AFirst puts it before the others (the
    // restore and save order).
    void Remember(Model::WindowState::TRememberedWindow AKind, QWidget* AWindow, bool AFirst = false);
    const std::vector<TRememberedWindow>& Remembered() const { return FRemembered; }

private:
    void Trace(const char* AWhat, TToolWindow AWindow) const;

    std::function<void(const QString&)> FTrace;
    std::array<TToolWindowBinding, Model::MainMenu::twCount> FBindings;
    std::vector<TRememberedWindow> FRemembered;
};
