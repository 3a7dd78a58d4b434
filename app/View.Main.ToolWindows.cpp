/*
 * Holds one row of callbacks per tool window, indexed by the window's id, and drives the windows
 * through it. A row is filled by Register and emptied by Unregister; while its window is null,
 * opening, toggling, hiding, theming and help binding pass it over. A callback set in the row
 * replaces the plain show or hide. The remembered windows are a separate list that Unregister
 * leaves alone.
 */
#include "View.Main.ToolWindows.h"

using Model::MainMenu::TToolWindow;
using namespace Model::MainMenu;

namespace {

// The sign-off and the hint manager take the windows in this order.
constexpr TToolWindow KOrder[] = {
    twCallsignLookup, twBandActivity,    twModes,         twTelemetry,   twMemoryPresets, twSelfSpot,
    twRigctldServer,  twRemoteLogServer, twAudioRecorder, twAudioBridge, twRigIniEditor,  twBackupRestore,
    twAbout,          twUpdate,          twConfig,        twHelp,
};
static_assert(std::size(KOrder) == twCount);

// Binding returns a reference, so an id out of range needs a lasting empty row to refer to.
const TToolWindowBinding KEmpty;

} // namespace

TToolWindowHost::TToolWindowHost(std::function<void(const QString&)> ATrace) : FTrace(std::move(ATrace)) {}

void TToolWindowHost::Register(TToolWindow AWindow, TToolWindowBinding ABinding)
{
    if (AWindow < twCount)
        FBindings[AWindow] = std::move(ABinding);
}

void TToolWindowHost::Unregister(TToolWindow AWindow)
{
    if (AWindow < twCount)
        FBindings[AWindow] = {};
}

void TToolWindowHost::UnregisterAll()
{
    for (TToolWindowBinding& b : FBindings)
        b = {};
}

const TToolWindowBinding& TToolWindowHost::Binding(TToolWindow AWindow) const
{
    return AWindow < twCount ? FBindings[AWindow] : KEmpty;
}

QWidget* TToolWindowHost::Window(TToolWindow AWindow) const
{
    return Binding(AWindow).Window;
}

bool TToolWindowHost::IsVisible(TToolWindow AWindow) const
{
    const QWidget* w = Window(AWindow);
    return w && w->isVisible();
}

void TToolWindowHost::Trace(const char* AWhat, TToolWindow AWindow) const
{
    if (FTrace)
        FTrace(QString::fromLatin1(AWhat) + QLatin1Char(' ') + QString::fromLatin1(ToolWindowName(AWindow)));
}

void TToolWindowHost::Open(TToolWindow AWindow) const
{
    const TToolWindowBinding& b = Binding(AWindow);
    if (!b.Window)
        return;
    Trace("open", AWindow);
    // A row's own Open replaces show and raise altogether: the update window's is empty, so
    // opening it from here leaves only the trace line.
    if (b.Open) {
        b.Open();
    } else {
        b.Window->show();
        b.Window->raise();
    }
}

void TToolWindowHost::Toggle(TToolWindow AWindow) const
{
    const TToolWindowBinding& b = Binding(AWindow);
    if (!b.Window)
        return;
    Trace("toggle", AWindow);
    // Without its own Toggle, a hidden window goes through Open and leaves two trace lines,
    // "toggle" and then "open".
    if (b.Toggle)
        b.Toggle();
    else if (b.Window->isVisible())
        b.Window->hide();
    else
        Open(AWindow);
}

void TToolWindowHost::HideAll() const
{
    // The lookup, band-activity and Modes windows close (the console stops its
    // modes); the rest are hidden.
    for (TToolWindow id : KOrder) {
        const TToolWindowBinding& w = FBindings[id];
        if (!w.Window)
            continue;
        // Close runs even when the window is already hidden, so its other effects still happen;
        // the plain hide is for visible windows.
        if (w.Close)
            w.Close();
        else if (w.Window->isVisible())
            w.Window->hide();
    }
}

void TToolWindowHost::ApplyTheme(bool AIsDark) const
{
    for (int i = 0; i < twCount; ++i) {
        const TToolWindowBinding& w = FBindings[i];
        if (!w.Window || !w.ApplyTheme)
            continue;
        Trace("theme", TToolWindow(i));
        w.ApplyTheme(AIsDark);
    }
}

void TToolWindowHost::BindRequestHelp(const std::function<void(QObject* ASender)>& AHandler) const
{
    for (const TToolWindowBinding& b : FBindings)
        if (b.Window && b.BindRequestHelp)
            b.BindRequestHelp(AHandler);
}

std::vector<QWidget*> TToolWindowHost::PresentWindows() const
{
    std::vector<QWidget*> out;
    for (TToolWindow id : KOrder)
        if (QWidget* w = FBindings[id].Window)
            out.push_back(w);
    return out;
}

// AFirst inserts at the front: A, B, then C with AFirst gives C, A, B. Duplicates are not looked
// for.
void TToolWindowHost::Remember(Model::WindowState::TRememberedWindow AKind, QWidget* AWindow, bool AFirst)
{
    if (AFirst)
        FRemembered.insert(FRemembered.begin(), {AKind, AWindow});
    else
        FRemembered.push_back({AKind, AWindow});
}
