#pragma once
// TRigMemoryForm: the tool window "Quillhaven - VFO Memory Presets". An editor
// card for one preset (new or stored), the list of stored presets with a search
// box, and the actions: read the rig's last snapshot into the editor, tune the
// rig from the editor, save or update, delete with confirmation, save the current
// VFO as a new preset, and import the nearest FM repeaters of the repeater
// directory (through the outside-service client given to it; without one the
// button stays disabled), merging them into the store by name and frequency.
//
// The window never talks to the rig: it knows it only through the snapshots the
// main window hands in, and acts on it only by raising OnRecallPreset. Closing
// hides it; it lives as long as the main window. Theme changes restyle a visible
// window at once and a hidden one at its next show. Main thread only; no handler
// lets an exception out (a database error becomes an error status with SQLite's
// text, and the editor keeps what was entered).
// It stands in the tool-window frame (square panels; its pill is the rig's); the
// editor card, the list card and the repeater import are parts (View.RigMemory.Parts).
#include "Model.RigControl.Records.h"
#include "Model.ThemeKinds.h"
#include "Service.RigConsoleSeams.h"
#include "View.ShapePanel.h"
#include "View.ToolWindow.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QPushButton;
class QResizeEvent;
class QVBoxLayout;

namespace Storage {
class TConfigStorage;
class TRigMemoryStorage;
} // namespace Storage

namespace View::RigMemory {

using Model::RigControl::TRigMemoryPreset;
using Model::RigControl::TRigSnapshot;
using Model::Theme::TStatusKind;

class TMemoryEditorPart;
class TMemoryListPart;
class TRepeaterImportPart;

class TRigMemoryForm : public View::ToolWindow::TToolWindow
{
    Q_OBJECT

public:
    explicit TRigMemoryForm(QWidget* AParent = nullptr);
    ~TRigMemoryForm() override;

    // The store, the configuration store and the service client are not owned; the
    // client must outlive the window. AStyleBook is only held (the window draws its
    // own theme). No configuration store or client keeps the previous one.
    void AttachDependencies(Storage::TRigMemoryStorage* AStorage, QObject* AStyleBook,
                            Storage::TConfigStorage* AConfigStorage,
                            Service::RigConsole::IExternalServiceClient* AServiceClient = nullptr);
    void ApplyTheme(bool AIsDark);
    void UpdateSnapshot(const TRigSnapshot& ASnap);
    // A preset stored elsewhere (the rig tab's "save current VFO"): shown only
    // while the window is visible.
    void NotifyExternalPresetSaved(const TRigMemoryPreset& APreset);
    void OpenWindow(const TRigSnapshot& ASnap);
    void ToggleWindow(const TRigSnapshot& ASnap);
    // Reloads the list for the search text (also after a restore replaced the file).
    void ReloadForSearch();

    // Events; an unassigned one is skipped. Help: OnRequestHelp of the frame.
    std::function<void(const TRigMemoryPreset&)> OnRecallPreset;
    std::function<void(const TRigMemoryPreset&)> OnPresetSavedFromWindow;
    // The Yes/No question before a delete (No is the default) and the message box
    // of a refused save; message boxes unless replaced (tests answer them).
    std::function<bool(const QString& AQuestion)> OnConfirm;
    std::function<void(const QString& AText)> OnShowMessage;

    bool RepeaterBookBusy() const;
    // The editor's status pill.
    TStatusKind StatusKind() const;
    std::int64_t EditingId() const;
    QList<TRigMemoryPreset> Presets() const;
    // The Id kept with a list row as the view shows it; 0 outside the list.
    std::int64_t PresetIdAtRow(int ARow) const;

protected:
    void ApplyBodyTheme(const Model::Theme::TThemePalette& APalette) override;
    bool EscapeCloses(QWidget* AFocus) const override;
    void showEvent(QShowEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;

private:
    void BuildBody(QVBoxLayout* ABody);
    void WireParts();
    void LayoutBody();
    void RefreshRigPill();
    void ShowStatus(TStatusKind AKind, const QString& AText);
    void ReloadPresetList(std::int64_t ASelectId);
    bool TryBuildPresetFromEditor(TRigMemoryPreset& APreset, QString& AError);
    void StorePreset(TRigMemoryPreset& APreset);

    void SaveCurrentVfoClicked();
    void CaptureRigClicked();
    void TuneClicked();
    void SaveClicked();
    void NewClicked();
    void DeleteClicked();
    void RowClicked(int ARow);

    // Runs AFn; a failure becomes an error status and goes no further.
    template <class F> void WithStatusErrors(F&& AFn);
    // A control's handler: guarded by the frame, its failures shown as status.
    std::function<void()> Handler(const char* AWhat, void (TRigMemoryForm::*AFn)());

    Storage::TRigMemoryStorage* FStorage = nullptr;
    QObject* FStyleBookRef = nullptr;
    TRigSnapshot FSnap;
    QPushButton* btnMemSaveCurrentVfo = nullptr;
    QWidget* FBody = nullptr;
    std::unique_ptr<TMemoryEditorPart> FEditor;
    std::unique_ptr<TMemoryListPart> FList;
    std::unique_ptr<TRepeaterImportPart> FImport;
};

} // namespace View::RigMemory
