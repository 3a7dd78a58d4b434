/*
 * Builds the memory window from an editor card, a list card and a repeater import, and passes data
 * between these parts, the preset store and the main window. User actions come in through the
 * parts' handlers, which WireParts binds to methods here, and errors end up as text in the
 * editor's status pill. The parts do not call each other: a stored or recalled preset goes through
 * this class, which loads the editor, refills the list and calls the owner's optional callbacks.
 * FSnap holds the latest rig state for captures and the banner pill, and AttachDependencies has to
 * supply the store before presets can be listed or saved.
 */
#include "View.RigMemory.h"

#include "Model.RigControl.Format.h"
#include "Model.RigMemory.h"
#include "Storage.Database.h"
#include "Storage.RigMemory.h"
#include "Theme.Manager.h"
#include "View.ConfigWidgets.h"
#include "View.RigMemory.Parts.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <exception>

Q_LOGGING_CATEGORY(lcMemoryWindow, "quillhaven.rig.memorywindow")

namespace View::RigMemory {

using namespace Model::RigControl;
using namespace Model::RigMemory;
using Model::Theme::TThemePalette;

namespace {

// The frame in this window's sizes, fonts and object names.
View::ToolWindow::TFrameSpec FrameSpec()
{
    View::ToolWindow::TFrameSpec s;
    s.ObjectName = QStringLiteral("RigMemoryForm");
    s.Caption = QStringLiteral("Quillhaven - VFO Memory Presets");
    s.Prefix = QStringLiteral("Mem");
    s.Title = QStringLiteral("VFO MEMORY PRESETS");
    s.Subtitle = QStringLiteral("One-Click VFO Capture, Full Radio Recall & Free-Form Notes  |  Ctrl+Shift+M");
    s.PillText = QStringLiteral("STANDBY");
    s.PillName = QStringLiteral("RigPill");
    s.PillLabelName = QStringLiteral("lblMemRigStatus");
    s.MinimumSize = QSize(kMinClientWidth, kMinClientHeight);
    s.DesignSize = QSize(kDesignClientWidth, kDesignClientHeight);
    s.Log = &lcMemoryWindow;
    s.Look = View::ToolWindow::TFrameLook::Squares;
    s.BannerHeight = kBannerHeight;
    s.BannerMargins = QMargins(16, 6, 12, 6);
    // This 8 and the title gap of 12 set below add up to the 20 between the titles and the pill,
    // so change them together.
    s.BannerSpacing = 8;
    // The titles end 20 short of the pill, as the window was drawn.
    s.TitleGap = 12;
    s.TitleHeight = 24;
    s.SubtitleHeight = 18;
    s.TitleSpacing = 0;
    s.PillHeight = 30;
    s.PillWidth = 200;
    s.PillPadding = 8;
    s.HelpButtonSize = QSize(34, 32);
    s.FooterHeight = kFooterHeight;
    s.FooterMargins = QMargins(16, 8, 12, 8);
    s.FooterName = QStringLiteral("lblMemFooter");
    s.FooterBold = false;
    s.CloseButtonSize = QSize(84, 30);
    // With tab focus only, a mouse click on a button leaves the keyboard focus in the field being
    // edited.
    s.ButtonFocus = Qt::TabFocus;
    s.StyleButton = [](QPushButton* AButton, const TThemePalette& APalette) { StyleMemoryButton(AButton, APalette); };
    s.TitleFont = 15;
    s.SubtitleFont = 11;
    s.PillFont = 11;
    s.FooterFont = 11;
    s.ButtonFont = 11.5;
    return s;
}

} // namespace

// ---- creation -------------------------------------------------------------------

TRigMemoryForm::TRigMemoryForm(QWidget* AParent) : TToolWindow(FrameSpec(), AParent), FSnap(TRigSnapshot::CreateDefault())
{
    // The two callbacks create the banner button and the three parts, so BuildFrame has to come
    // before WireParts, LoadFromSnapshot and LayoutBody, which all dereference them.
    BuildFrame(
        [this](QWidget* ABanner, QHBoxLayout* ARow) {
            btnMemSaveCurrentVfo =
                View::ConfigWidgets::MakeButton(QStringLiteral("btnMemSaveCurrentVfo"), QStringLiteral("+ Save Current VFO"),
                                                View::ConfigWidgets::TRole::Primary, QSize(152, 32), ABanner);
            btnMemSaveCurrentVfo->setFocusPolicy(Qt::TabFocus);
            ARow->addWidget(btnMemSaveCurrentVfo);
        },
        [this](QVBoxLayout* ABody) { BuildBody(ABody); });
    // The subtitle is cut at the titles' width rather than widening the window.
    Subtitle()->setMinimumWidth(140);
    SetFooterText(QStringLiteral("Toggle window anytime with Ctrl+Shift+M  |  Click any row to tune rig & load preset"));
    WireParts();
    // FSnap still holds the default snapshot here, so the editor starts as a new preset with
    // defined values before the first rig update arrives.
    FEditor->LoadFromSnapshot(FSnap, false);
    LayoutBody();
}

// The members are destroyed only after this body has run, so the part objects still exist while
// their widgets are deleted. Their own destructors then run with the widgets gone and must not
// touch them.
TRigMemoryForm::~TRigMemoryForm()
{
    MarkDestroying();
    // The parts' widgets go first, so no signal of theirs reaches a part that is gone.
    delete FBody;
}

void TRigMemoryForm::BuildBody(QVBoxLayout* ABody)
{
    FBody = new QWidget(this);
    FBody->setObjectName(QStringLiteral("pnlMemBody"));
    // Each part puts its widgets under FBody but is itself owned by a unique_ptr of the form. The
    // cards get their places from LayoutBody, not from ABody.
    FEditor = std::make_unique<TMemoryEditorPart>(FBody);
    FList = std::make_unique<TMemoryListPart>(FBody);
    FImport = std::make_unique<TRepeaterImportPart>(FBody);
    ABody->addWidget(FBody, 1);
}

// Wraps a member function for use as a button handler. WithStatusErrors sits inside Guarded, so an
// exception from the action becomes status text before Guarded could see it. AWhat is kept as a
// bare pointer and has to outlive the handler, which string literals do.
std::function<void()> TRigMemoryForm::Handler(const char* AWhat, void (TRigMemoryForm::*AFn)())
{
    return [this, AWhat, AFn] { Guarded(AWhat, [&] { WithStatusErrors([&] { (this->*AFn)(); }); }); };
}

void TRigMemoryForm::WireParts()
{
    TMemoryEditorPart::THandlers& e = FEditor->Handlers;
    e.CaptureRig = Handler("read rig", &TRigMemoryForm::CaptureRigClicked);
    e.Tune = Handler("tune", &TRigMemoryForm::TuneClicked);
    e.Save = Handler("save", &TRigMemoryForm::SaveClicked);
    e.New = Handler("new", &TRigMemoryForm::NewClicked);
    e.Delete = Handler("delete", &TRigMemoryForm::DeleteClicked);
    TMemoryListPart::THandlers& l = FList->Handlers;
    l.RowClicked = [this](int ARow) { Guarded("recall", [&] { WithStatusErrors([&] { RowClicked(ARow); }); }); };
    // There is no WithStatusErrors here because ReloadForSearch brings its own.
    l.SearchChanged = [this] { Guarded("search", [&] { ReloadForSearch(); }); };
    l.RepeaterBook = [this] { Guarded("import", [&] { WithStatusErrors([&] { FImport->Start(IsDark()); }); }); };
    TRepeaterImportPart::THandlers& i = FImport->Handlers;
    // The import part passes its steps through here, so an error in a step is reported in the
    // status pill just like one from a button.
    i.Run = [this](const std::function<void()>& AStep) { Guarded("import", [&] { WithStatusErrors(AStep); }); };
    i.StateChanged = [this] { FList->ShowImportState(FImport->Busy(), FImport->Available()); };
    i.Status = [this](TStatusKind AKind, const QString& AText) { ShowStatus(AKind, AText); };
    i.Imported = [this](std::int64_t AFirstId) {
        // The list is refilled first so that the received rows are there to select. An AFirstId of
        // 0 selects nothing and leaves the editor as it was.
        ReloadPresetList(AFirstId);
        TRigMemoryPreset first;
        if (AFirstId > 0 && FStorage->GetPresetById(AFirstId, first))
            FEditor->LoadFromPreset(first);
    };
    connect(btnMemSaveCurrentVfo, &QPushButton::clicked, this,
            Handler("save current vfo", &TRigMemoryForm::SaveCurrentVfoClicked));

    // Ctrl+Shift+M hides the window from anywhere in it.
    auto* toggle = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+M")), this);
    // Hiding is enough here, since a window shortcut fires only while its own window is active;
    // opening goes through ToggleWindow or OpenWindow.
    toggle->setContext(Qt::WindowShortcut);
    connect(toggle, &QShortcut::activated, this, &QWidget::hide);
}

// Runs AFn and turns whatever it throws into an error status, so the caller carries on with its
// next statement: OpenWindow still shows the window when the list cannot be read. The rest of AFn
// is skipped after a throw. The body is defined in this source file, so the template can only be
// used from here.
template <class F> void TRigMemoryForm::WithStatusErrors(F&& AFn)
{
    try {
        AFn();
    } catch (const Storage::TDatabaseError& e) {
        ShowStatus(Model::Theme::skError, e.Text());
    } catch (const std::exception& e) {
        ShowStatus(Model::Theme::skError, QString::fromUtf8(e.what()));
    } catch (...) {
        ShowStatus(Model::Theme::skError, QStringLiteral("Unexpected error."));
    }
}

// ---- public operations ----------------------------------------------------------

void TRigMemoryForm::AttachDependencies(Storage::TRigMemoryStorage* AStorage, QObject* AStyleBook,
                                        Storage::TConfigStorage* AConfigStorage,
                                        Service::RigConsole::IExternalServiceClient* AServiceClient)
{
    // The store is replaced outright, even by null, whereas the import part keeps its earlier
    // configuration store and client when given null. None of these objects is owned by the form.
    FStorage = AStorage;
    FStyleBookRef = AStyleBook;
    FImport->Attach(AStorage, AConfigStorage, AServiceClient);
    // Whether the import button is usable depends on the client just attached, so its state is
    // shown again after Attach.
    FList->ShowImportState(FImport->Busy(), FImport->Available());
    WithStatusErrors([&] { ReloadPresetList(0); });
}

void TRigMemoryForm::ApplyTheme(bool AIsDark)
{
    ApplyThemeWhenShown(AIsDark);
}

// Keeps the snapshot even while the window is hidden, because the next capture or open reads it.
// The editor is left alone, so rig updates do not overwrite what the user is typing.
void TRigMemoryForm::UpdateSnapshot(const TRigSnapshot& ASnap)
{
    FSnap = ASnap;
    if (isVisible())
        RefreshRigPill();
}

// Shows a preset that was saved elsewhere, replacing the editor's contents. A hidden window can
// skip this, as showEvent reads the list again.
void TRigMemoryForm::NotifyExternalPresetSaved(const TRigMemoryPreset& APreset)
{
    if (!isVisible())
        return;
    WithStatusErrors([&] {
        FEditor->LoadFromPreset(APreset);
        ReloadPresetList(APreset.Id);
        // The Id goes in first, then one arg call fills the other three together, so a name
        // containing "%3" is not taken for a placeholder.
        ShowStatus(Model::Theme::skSuccess, QStringLiteral("Saved from VFO: #%1 \"%2\" (%3 MHz %4).")
                                                .arg(APreset.Id)
                                                .arg(APreset.Name, APreset.GetFreqAMHzText(), APreset.ModeA));
    });
}

void TRigMemoryForm::OpenWindow(const TRigSnapshot& ASnap)
{
    FSnap = ASnap;
    // A stored preset under edit survives closing and reopening the window. With no stored preset,
    // the editor is filled afresh from the rig, and unsaved entries are replaced.
    if (FEditor->EditingId() <= 0)
        FEditor->LoadFromSnapshot(FSnap, false);
    // When the window is already visible, show() sends no show event, so the list and the pill are
    // refreshed here as well.
    WithStatusErrors([&] { ReloadPresetList(FEditor->EditingId()); });
    RefreshRigPill();
    // Every open comes up over the main window.
    if (!isVisible() && parentWidget()) {
        // Puts this window's middle on the host's: with a host centre of (960, 540) and a size of
        // 1000 by 800, it moves to (460, 140).
        const QRect host = parentWidget()->window()->frameGeometry();
        move(host.center() - QPoint(width() / 2, height() / 2));
    }
    show();
    raise();
    activateWindow();
}

void TRigMemoryForm::ToggleWindow(const TRigSnapshot& ASnap)
{
    if (isVisible())
        hide();
    else
        OpenWindow(ASnap);
}

// Selects the edited preset again after each refill, so that searching does not drop the link
// between list and editor.
void TRigMemoryForm::ReloadForSearch()
{
    WithStatusErrors([&] { ReloadPresetList(FEditor->EditingId()); });
}

bool TRigMemoryForm::RepeaterBookBusy() const
{
    return FImport->Busy();
}

TStatusKind TRigMemoryForm::StatusKind() const
{
    return FEditor->StatusKind();
}

std::int64_t TRigMemoryForm::EditingId() const
{
    return FEditor->EditingId();
}

QList<TRigMemoryPreset> TRigMemoryForm::Presets() const
{
    return FList->Presets();
}

std::int64_t TRigMemoryForm::PresetIdAtRow(int ARow) const
{
    return FList->PresetIdAtRow(ARow);
}

// ---- window events and layout ---------------------------------------------------

void TRigMemoryForm::showEvent(QShowEvent* AEvent)
{
    TToolWindow::showEvent(AEvent);
    LayoutBody();
    // Catches up with presets stored or deleted while the window was hidden.
    WithStatusErrors([&] { ReloadPresetList(FEditor->EditingId()); });
    RefreshRigPill();
}

void TRigMemoryForm::resizeEvent(QResizeEvent* AEvent)
{
    TToolWindow::resizeEvent(AEvent);
    LayoutBody();
}

// The notes field is not a QLineEdit, so it is compared by pointer. With no focused widget both
// tests pass and Escape closes the window.
bool TRigMemoryForm::EscapeCloses(QWidget* AFocus) const
{
    // Escape in a text field stays with the field.
    return !qobject_cast<QLineEdit*>(AFocus) && AFocus != FEditor->NotesMemo();
}

// The two cards by the window's size: the body starts under the banner and ends
// above the footer.
void TRigMemoryForm::LayoutBody()
{
    // The cards keep 12 at each side, which gives the 24, and the list leaves 8 below it. If the
    // editor card were 400 high, the list would start at 418, and a body of 700 would leave it
    // 274. A body of 450 would leave only 24, so the minimum of 60 applies and the list runs past
    // the body's end.
    const int cw = width();
    const int bodyHeight = height() - kBannerHeight - kFooterHeight;
    const int cardW = cw - 24;
    FEditor->Card()->setGeometry(12, 10, cardW, kEditorCardHeight);
    FEditor->Layout(cw);
    const int listTop = 10 + kEditorCardHeight + 8;
    FList->Layout(cw, QRect(12, listTop, cardW, std::max(60, bodyHeight - 8 - listTop)));
}

void TRigMemoryForm::ApplyBodyTheme(const TThemePalette& APalette)
{
    const bool dark = IsDark();
    const TMemoryWindowColors own = GetMemoryWindowColors(dark);
    FEditor->ApplyTheme(APalette, own, dark);
    FList->ApplyTheme(APalette, own, dark);
    StyleMemoryButton(btnMemSaveCurrentVfo, APalette);
    btnMemSaveCurrentVfo->setFont(Theme::Manager::UiFont(11.5, true));
    FImport->ApplyTheme(dark);
    RefreshRigPill();
}

// Sets the rig pill in the banner through SetStatus; results of user actions go to the editor's
// pill through ShowStatus. States without a case of their own still show the snapshot's frequency
// and mode, but without the word ONLINE.
void TRigMemoryForm::RefreshRigPill()
{
    switch (FSnap.State) {
    case rcsConnecting:
        SetStatus(Model::Theme::skInfo, QStringLiteral("CONNECTING..."));
        break;
    case rcsConnected:
        SetStatus(Model::Theme::skSuccess,
                  QStringLiteral("ONLINE \u2022 %1 %2").arg(FormatFreqMHz(FSnap.FreqAHz), FSnap.ModeA));
        break;
    case rcsError:
        SetStatus(Model::Theme::skError, QStringLiteral("CAT ERROR"));
        break;
    default:
        SetStatus(Model::Theme::skReady, QStringLiteral("VFO \u2022 %1 %2").arg(FormatFreqMHz(FSnap.FreqAHz), FSnap.ModeA));
        break;
    }
}

void TRigMemoryForm::ShowStatus(TStatusKind AKind, const QString& AText)
{
    FEditor->SetStatus(AKind, AText);
}

// ---- list and editor --------------------------------------------------------------

void TRigMemoryForm::ReloadPresetList(std::int64_t ASelectId)
{
    // Without a store the list keeps its present rows. The search text limits the rows, while
    // GetCount supplies the stored total shown with them.
    if (!FStorage)
        return;
    FList->Fill(FStorage->GetPresets(FList->SearchText()), FStorage->GetCount());
    if (ASelectId > 0)
        FList->SelectPreset(ASelectId);
}

// Combines the editor's values with the stored preset as the starting point, or with a default one
// if the preset is new or its row is gone. The editor's Id is passed on in either case, which
// SaveClicked relies on to notice a vanished row.
bool TRigMemoryForm::TryBuildPresetFromEditor(TRigMemoryPreset& APreset, QString& AError)
{
    const std::int64_t id = FEditor->EditingId();
    TRigMemoryPreset start;
    if (id > 0 && FStorage) {
        TRigMemoryPreset stored;
        if (FStorage->GetPresetById(id, stored))
            start = stored;
    }
    return TryBuildPreset(FEditor->Read(), id, start, FSnap.RigModel, APreset, AError);
}

// Stores APreset (its Id set by the store), shows it in the editor and the list
// and tells the main window.
void TRigMemoryForm::StorePreset(TRigMemoryPreset& APreset)
{
    // Saving comes first because the later steps need the Id it sets. If it throws, the editor,
    // list and main window stay untouched. Callers check FStorage beforehand and show their own
    // status afterwards.
    FStorage->SavePreset(APreset);
    FEditor->LoadFromPreset(APreset);
    ReloadPresetList(APreset.Id);
    if (OnPresetSavedFromWindow)
        OnPresetSavedFromWindow(APreset);
}

// ---- actions ----------------------------------------------------------------------

void TRigMemoryForm::RowClicked(int ARow)
{
    // The row only yields an Id; the preset itself is read from the store again, so a recall uses
    // the stored values rather than the list's copy. A row without a preset, or one deleted
    // meanwhile, does nothing.
    const std::int64_t id = FList->PresetIdAtRow(ARow);
    if (id <= 0 || !FStorage)
        return;
    TRigMemoryPreset p;
    if (!FStorage->GetPresetById(id, p))
        return;
    FEditor->LoadFromPreset(p);
    if (OnRecallPreset)
        OnRecallPreset(p);
    ShowStatus(Model::Theme::skInfo,
               QStringLiteral("Recalled \"%1\" -> %2 MHz %3 (%4). Modify fields to update or Delete.")
                   .arg(p.Name, p.GetFreqAMHzText(), p.ModeA, p.GetFilterSummaryText()));
}

void TRigMemoryForm::TuneClicked()
{
    // Tunes from the editor's present fields, including unsaved edits, and stores nothing.
    TRigMemoryPreset p;
    QString error;
    if (!TryBuildPresetFromEditor(p, error)) {
        ShowStatus(Model::Theme::skError, error);
        return;
    }
    if (OnRecallPreset)
        OnRecallPreset(p);
    ShowStatus(Model::Theme::skInfo, QStringLiteral("Tuned rig to \"%1\" (%2 MHz %3, %4).")
                                         .arg(p.Name, p.GetFreqAMHzText(), p.ModeA, p.GetFilterSummaryText()));
}

void TRigMemoryForm::CaptureRigClicked()
{
    // With a stored preset open, the capture replaces its settings but keeps Id, name and notes,
    // so the next save updates that preset. Nothing is stored until then.
    const std::int64_t id = FEditor->EditingId();
    FEditor->LoadFromSnapshot(FSnap, id > 0);
    if (id > 0)
        ShowStatus(Model::Theme::skInfo,
                   QStringLiteral("Captured live VFO/DSP settings into preset #%1. Click Update Preset to save.").arg(id));
    else
        ShowStatus(Model::Theme::skInfo,
                   QStringLiteral("Captured live VFO (%1 MHz %2). Enter optional name/notes and click Save Preset.")
                       .arg(FormatFreqMHz(FSnap.FreqAHz), FSnap.ModeA));
}

void TRigMemoryForm::SaveCurrentVfoClicked()
{
    if (!FStorage)
        return;
    TRigMemoryPreset p = TRigMemoryPreset::CaptureFromSnapshot(FSnap, QString(), QString());
    // An Id of 0 makes this a new preset even when the editor holds a stored one. StorePreset then
    // loads the new preset into the editor in its place.
    p.Id = 0;
    StorePreset(p);
    ShowStatus(Model::Theme::skSuccess, QStringLiteral("Saved VFO memory #%1 \"%2\" (%3 MHz %4, %5).")
                                            .arg(p.Id)
                                            .arg(p.Name, p.GetFreqAMHzText(), p.ModeA, p.GetFilterSummaryText()));
}

void TRigMemoryForm::SaveClicked()
{
    if (!FStorage)
        return;
    TRigMemoryPreset p;
    QString error;
    if (!TryBuildPresetFromEditor(p, error)) {
        ShowStatus(Model::Theme::skError, error);
        if (OnShowMessage)
            OnShowMessage(error);
        else
            QMessageBox::warning(this, windowTitle(), error);
        return;
    }
    // Taken before StorePreset, which may change p.Id. If preset 12 was being edited but its row
    // is gone and the store assigns 15, the two differ and the message reports a new preset #15. A
    // new preset has 0 here and is never reported as updated.
    const std::int64_t asked = p.Id;
    StorePreset(p);
    // A stored preset whose row had gone was stored as a new one: say so.
    const bool updated = asked > 0 && p.Id == asked;
    const QString format = updated ? QStringLiteral("Updated memory preset #%1 \"%2\" (%3 MHz %4).")
                                   : QStringLiteral("Saved new memory preset #%1 \"%2\" (%3 MHz %4).");
    ShowStatus(Model::Theme::skSuccess, format.arg(p.Id).arg(p.Name, p.GetFreqAMHzText(), p.ModeA));
}

void TRigMemoryForm::NewClicked()
{
    // Passing false drops the stored Id, so the next save creates a preset instead of changing the
    // one shown before.
    FEditor->LoadFromSnapshot(FSnap, false);
    if (isVisible())
        FEditor->FocusName();
    ShowStatus(Model::Theme::skReady,
               QStringLiteral("Ready for new memory preset \u2014 edit fields/notes or click Save Preset."));
}

void TRigMemoryForm::DeleteClicked()
{
    const std::int64_t id = FEditor->EditingId();
    if (id <= 0 || !FStorage)
        return;
    // Read before the editor is reset, since the closing message needs it too. It is the name as
    // typed, which may differ from the stored one.
    const QString name = FEditor->NameText().trimmed();
    const QString question = QStringLiteral("Delete memory preset #%1 (\"%2\")?").arg(id).arg(name);
    bool yes = false;
    // OnConfirm, when set, replaces the message box. The box defaults to No, so pressing Enter
    // does not delete.
    if (OnConfirm)
        yes = OnConfirm(question);
    else
        yes = QMessageBox::question(this, windowTitle(), question, QMessageBox::Yes | QMessageBox::No,
                                    QMessageBox::No) == QMessageBox::Yes;
    if (!yes || !FStorage->DeletePreset(id))
        return;
    // The editor goes back to a new preset, so that a later save does not refer to the deleted Id.
    FEditor->LoadFromSnapshot(FSnap, false);
    ReloadPresetList(0);
    ShowStatus(Model::Theme::skWarning, QStringLiteral("Deleted memory preset #%1 (\"%2\").").arg(id).arg(name));
}

} // namespace View::RigMemory
