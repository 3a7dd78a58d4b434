#pragma once
// TMainHelpPart: the main window's guidance and settings windows. It owns the
// context-help window (hidden, bound to the shell's help seam; it follows the
// application's active window, the main window when there is none), the control
// hint manager (on the main window and every tool window present when it is
// made), the About window and the station-configuration window; it creates,
// wires and frees them, answers every help request (F1, "?", each window's own)
// and opens the configuration window on a page. Its neighbours reach it through
// TLinks given at construction. Main thread only.
#include "Model.ShellSeams.h"

#include <QPoint>
#include <QString>

#include <functional>
#include <memory>

class QObject;
class QWidget;
class TAboutForm;
class TConfigForm;
class TToolWindowHost;
namespace Storage {
class TBandActivityStorage;
class TConfigStorage;
} // namespace Storage
namespace Service::ConfigSeams {
class IExternalServiceClient;
class IFCCLookupService;
} // namespace Service::ConfigSeams
namespace View::ControlHints {
class TControlHintManager;
}
namespace View::Help {
class THelpForm;
}

class TMainHelpPart
{
public:
    struct TLinks
    {
        // Hears "help <window> <control>" and "config page <n>".
        std::function<void(const QString&)> Trace;
        // The pointer position in screen coordinates (default: QCursor).
        std::function<QPoint()> CursorPos;
        // The store the operator profile's hint setting is read from.
        std::function<Storage::TConfigStorage*()> ConfigStorage;
        // The About window's links and its "Check for updates".
        std::function<void(const QString& AUrl)> OpenUrl;
        std::function<void()> CheckUpdates;
        // The configuration window stored a change.
        std::function<void()> ConfigurationChanged;
    };

    // AWindow: the parent of the windows and the help's fallback context.
    TMainHelpPart(QWidget& AWindow, TToolWindowHost& AToolWindows, TLinks ALinks);
    ~TMainHelpPart();
    TMainHelpPart(const TMainHelpPart&) = delete;
    TMainHelpPart& operator=(const TMainHelpPart&) = delete;

    // ---- creation and freeing (the main window's tables)
    void CreateAboutForm();
    // AUpdateServiceExists: the About window's check button works.
    void WireAboutForm(bool AUpdateServiceExists);
    void CreateConfigForm(Storage::TConfigStorage* AConfig, Service::ConfigSeams::IFCCLookupService* ALookup,
                          Service::ConfigSeams::IExternalServiceClient* AServiceClient);
    void WireConfigForm();
    void CreateHelp(Storage::TBandActivityStorage* ASettings);
    void WireHelp();
    void DestroyHelp();
    // Every present tool window's help request to HandleRequestHelp.
    void WireHelpRequests();
    void CreateHintManager();
    void EnableHintsFromProfile();
    void DestroyHintManager();
    // The About and configuration windows (children of the main window).
    void DestroyWindows();

    TConfigForm* ConfigForm() const { return FConfigForm; }
    TAboutForm* AboutForm() const { return FAboutForm; }
    View::ControlHints::TControlHintManager* HintManager() const { return FHintManager.get(); }
    // The help window's seam; null before its creation and after its freeing.
    Model::ShellSeams::IHelpForm* HelpForm() const { return FHelpForm; }

    // Help for a window or control: a window asks for the control under the
    // pointer (else its focus), a control for itself.
    void HandleRequestHelp(QObject* ASender);
    // Help on AForm (null: the main window), at ATarget when given.
    void OpenContextHelp(QWidget* AForm, QWidget* ATarget);
    void OpenConfigScreen(int APageIndex);

private:
    // The window whose help the help window tracks: the active one, else the main window.
    QWidget* QueryActiveForm();
    void Trace(const QString& AText) const;

    QWidget& FWindow;
    TToolWindowHost& FToolWindows;
    TLinks FLinks;
    TAboutForm* FAboutForm = nullptr;   // a child window, freed by DestroyWindows
    TConfigForm* FConfigForm = nullptr; // a child window, freed by DestroyWindows
    std::unique_ptr<View::ControlHints::TControlHintManager> FHintManager;
    // The help window with its seam.
    std::unique_ptr<View::Help::THelpForm> FHelpWindow;
    std::unique_ptr<Model::ShellSeams::IHelpForm> FHelpSeam;
    Model::ShellSeams::IHelpForm* FHelpForm = nullptr;
};
