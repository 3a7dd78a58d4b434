#pragma once
// TToolWindow: the frame every tool window stands in, so that no window writes
// it again: the banner (title, subtitle, status pill, the window's own banner
// buttons, the help "?"), the body the window fills, the footer (hint text and
// Close), the theme (palette, banner and footer colours, the frame's fonts and
// buttons, a restyle on every show and every live theme switch), F1 and Escape,
// the remembered bounds, the guarded handlers (none runs while the window is
// being destroyed or while stored settings are put into its controls) and the
// hint binding. Object names come from the window's prefix: "Rct" gives
// recRctBanner, lblRctTitle, lblRctSubtitle, recRctStatusPill, lblRctStatusPill,
// btnRctHelp, recRctFooter, lblRctFooterHint and btnRctClose.
//
// The parts template (every tool window or tab is built this way):
// - a pure layout model, `Model.<Name>Window` (Qt Core only): sizes, texts,
//   settings keys and batches, the rules of the status pill and the footer, as
//   plain functions that tests call (app/Model.MainLayout, support/Model.HelpWindow);
// - this frame, which the window class derives from and configures with a
//   TFrameSpec; the window class itself only composes: it creates its parts in
//   the body, wires them and answers the frame's two hooks;
// - controller parts of at most ~60 members, each owning its controls and their
//   state; a part reaches another part's control or state only through a typed
//   getter of the part that owns it (never findChild by object name, never a friend).
// Example, the rigctld server window (gateways/View.RigctldServer):
//     class TRigctldServerForm : public View::ToolWindow::TToolWindow {
//         ...
//         void ApplyBodyTheme(const TThemePalette& APalette) override; // parts' ApplyTheme
//         void SaveOnClose() override;                                  // its settings batch
//         TRigctldConfigPart* FConfig;     // the endpoint card, owns its controls
//         TTrafficMonitorPart* FMonitor;   // the monitor card, owns its lines
//     };
//     TRigctldServerForm::TRigctldServerForm(QWidget* AParent)
//         : TToolWindow(Spec(), AParent) // Spec(): names, texts, sizes of Model.RigctldWindow
//     {
//         BuildFrame([this](QWidget* ABanner, QHBoxLayout* ARow) { /* Start/Stop button */ },
//                    [this](QVBoxLayout* ABody) { /* FConfig, FMonitor */ });
//         FMonitor->OnCleared = ...; // parts meet through typed calls only
//     }
//
// A window that must open modally (exec) stands in TToolDialog, the same frame
// over QDialog: Close, Escape and the title bar's close then reject the dialog.
// A dialog whose status and buttons sit in one row at the bottom (the station
// configuration) takes the dialog-row variant: no pill (StatusPill), title and
// subtitle side by side (TitlesSideBySide), and a footer without the hint label
// (FooterHint) that the window fills before Close (BuildFrame's AFooterRow),
// inset from the window's edges (FooterInset).
// Main thread only. The window owns nothing of the services it shows; it hides
// on close and is shown again, never recreated.
#include "Model.Theme.h"

#include <QCloseEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMargins>
#include <QShowEvent>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <type_traits>
#include <utility>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace View {
class TShapePanel;
}
namespace View::ControlHints {
class TControlHintManager;
}

namespace View::ToolWindow {

// The function Q_LOGGING_CATEGORY defines; contained faults are logged there.
using TLogCategory = const QLoggingCategory& (*)();

// The frame's look: rounded cards (the default), flat full-width bars, or
// square panels with a border all round.
enum class TFrameLook { Cards, Bars, Squares };

// What a window tells its frame.
struct TFrameSpec
{
    QString ObjectName;
    QString Caption;
    Qt::WindowFlags Flags = Qt::Window;
    // The infix of the frame's object names (see above).
    QString Prefix;
    QString Title;
    QString Subtitle;
    QString PillText;
    QSize MinimumSize;
    QSize DesignSize;
    TLogCategory Log = nullptr;

    int BannerHeight = 74;
    QMargins BannerMargins{16, 10, 12, 10};
    int BannerSpacing = 10; // between the banner's pill and buttons
    int TitleGap = 0;       // added between the titles and the pill
    int PillHeight = 30;
    int PillPadding = 10; // left and right of the pill's text
    // A subtitle that takes a second line at the smallest width.
    bool SubtitleWraps = false;
    int FooterHeight = 52;
    QMargins FooterMargins{16, 8, 14, 8};
    QSize HelpButtonSize{34, 34};
    QSize CloseButtonSize{100, 34};

    double TitleFont = 15;
    double SubtitleFont = 10.6;
    double PillFont = 10.8;
    double FooterFont = 10.8;
    double ButtonFont = 11.5;

    // The second look, for windows drawn with flat bars:
    TFrameLook Look = TFrameLook::Cards;
    // A rich-text title made from the palette on every theme application (the
    // markup carries its colours); empty: Title as plain text.
    std::function<QString(const Model::Theme::TThemePalette&)> RichTitle;
    // Fixed heights of the title lines (0: by their text) and the gap between them.
    int TitleHeight = 0;
    int SubtitleHeight = 0;
    int TitleSpacing = 2;
    // The subtitle's line starts this many pixels above the title's end; the
    // title's text stays where a TitleHeight line would put it.
    int TitleOverlap = 0;
    int PillWidth = 0; // 0: as wide as its text and padding
    // "?" reports the window as the sender, as F1 does (help for the control under
    // the pointer or in focus), instead of the button itself.
    bool HelpAsWindow = false;
    double HelpButtonFont = 0; // 0: ButtonFont
    Qt::FocusPolicy ButtonFocus = Qt::StrongFocus;
    // Styles "?" and Close before the frame sets their fonts; empty: the theme's
    // button look (View::ConfigWidgets::StyleButton).
    std::function<void(QPushButton*, const Model::Theme::TThemePalette&)> StyleButton;
    // The footer label: its object name (empty: lbl<Prefix>FooterHint), rich text
    // (SetFooterText escapes what it is given), bold, and its gap to Close (-1: the style's).
    QString FooterName;
    bool FooterRich = false;
    bool FooterBold = true;
    int FooterSpacing = -1;
    // The footer's fill and border in the palette.
    Model::Theme::TAlphaColor Model::Theme::TThemePalette::*FooterFill = &Model::Theme::TThemePalette::HeaderBackground;
    Model::Theme::TAlphaColor Model::Theme::TThemePalette::*FooterBorder = &Model::Theme::TThemePalette::HeaderBorder;
    // A window that asks no help of its own has no "?".
    bool HelpButton = true;
    // The pill's name after the prefix: rec<Prefix><PillName>, lbl<Prefix><PillName>.
    QString PillName = QStringLiteral("StatusPill");
    // The footer panel's name after the prefix: rec<Prefix><FooterPanelName>.
    QString FooterPanelName = QStringLiteral("Footer");
    // The pill's text label, when it is not lbl<Prefix><PillName>.
    QString PillLabelName;
    // Rich-text subtitle (Subtitle is markup) and pill (SetStatus escapes its text).
    bool SubtitleRich = false;
    bool PillRich = false;

    // The dialog-row variant (see above):
    bool StatusPill = true;
    bool TitlesSideBySide = false;
    bool FooterHint = true;
    QMargins FooterInset;
    // Makes the banner and footer panels (a window whose tests know them by a
    // panel class of its own); empty: plain shape panels of the look.
    std::function<View::TShapePanel*(const QString& AName, QWidget* AParent)> MakePanel;
};

// A stored window rectangle; Restore only when the stored size is worth applying.
struct TStoredBounds
{
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    bool Restore = false;
};

// How a window's plain button takes the keyboard and the mouse.
enum class TButtonKeys
{
    NoDefault, // focus by click and Tab; never the dialog's default for Enter
    TabOnly,   // focus by Tab only
    Pointer,   // no focus; a pointing-hand cursor (the help window's link buttons)
};
// A push button with its object name and text: the windows make their buttons here.
QPushButton* NewButton(QWidget* AParent, const QString& AName, const QString& AText,
                       TButtonKeys AKeys = TButtonKeys::NoDefault);

// A plain-text label; AName may be empty (a caption no test looks for).
QLabel* PlainLabel(const QString& AName, const QString& AText, QWidget* AParent);
// A label's font (design size) and text colour.
void StyleLabel(QLabel* ALabel, Model::Theme::TAlphaColor AColor, double ASize, bool ABold);

// The frame's chrome and state, apart from the window class it stands in
// (TToolWindowOf below is the thin part that depends on that class).
class TFrameCore
{
public:
    explicit TFrameCore(TFrameSpec ASpec);
    TFrameCore(const TFrameCore&) = delete;
    TFrameCore& operator=(const TFrameCore&) = delete;

    const TFrameSpec& Spec() const { return FSpec; }
    // Names, caption and sizes of the window.
    void Init(QWidget* AWindow) const;
    using TFooterRow = std::function<void(View::TShapePanel* AFooter, QHBoxLayout* ARow)>;
    void Build(QWidget* AWindow, const std::function<void(QWidget*, QHBoxLayout*)>& AActions,
               const std::function<void(QVBoxLayout*)>& ABody, std::function<void(QObject*)> ARaiseHelp,
               const TFooterRow& AFooterRow = {});
    // Styles the frame in the theme AIsDark and returns its palette for the body.
    Model::Theme::TThemePalette ApplyTheme(QWidget* AWindow, bool AIsDark);

    bool IsDark() const { return FIsDark; }
    bool ThemeDirty() const { return FThemeDirty; }
    // Takes AIsDark for the next application (the next show).
    void DeferTheme(bool AIsDark)
    {
        FIsDark = AIsDark;
        FThemeDirty = true;
    }
    void SetStatus(Model::Theme::TStatusKind AKind, const QString& AText);
    void SetStatusColors(const Model::Theme::TStatusColors& AColors, const QString& AText);
    void SetPillWidth(int AWidth);
    void SetFooterText(const QString& AText);
    QLabel* FooterLabel() const { return FFooterLabel; }
    QLabel* PillLabel() const { return FPillLabel; }
    QPushButton* HelpButton() const { return FHelp; }
    QPushButton* CloseButton() const { return FClose; }
    QLabel* Title() const { return FTitle; }
    QLabel* Subtitle() const { return FSubtitle; }
    void RunContained(const char* AWhat, const std::function<void()>& AWork) const noexcept;
    static void ShowOnHost(QWidget* AWindow);
    static void RestoreBounds(QWidget* AWindow, const TStoredBounds& ABounds);

    bool FDestroying = false;
    int FRestoring = 0;

private:
    void BuildBanner(QWidget* AWindow, const std::function<void(QWidget*, QHBoxLayout*)>& AActions);
    void BuildPill(QHBoxLayout* ARow);
    void BuildFooter(QWidget* AWindow, const TFooterRow& AFooterRow);
    View::TShapePanel* NewPanel(const QString& AName, QWidget* AParent) const;
    void RepaintPill();

    TFrameSpec FSpec;
    bool FIsDark = true;
    bool FThemeDirty = true;
    bool FOwnPillColors = false;
    Model::Theme::TStatusKind FStatusKind = Model::Theme::TStatusKind::skReady;
    QVBoxLayout* FRoot = nullptr;
    View::TShapePanel* FBanner = nullptr;
    QLabel* FTitle = nullptr;
    QLabel* FSubtitle = nullptr;
    View::TShapePanel* FPill = nullptr;
    QLabel* FPillLabel = nullptr;
    QPushButton* FHelp = nullptr;
    View::TShapePanel* FFooter = nullptr;
    QLabel* FFooterLabel = nullptr;
    QPushButton* FClose = nullptr;
};

// The frame over a window class: QWidget for a tool window, QDialog for one that
// also opens modally.
template <class TBase> class TToolWindowOf : public TBase
{
public:
    TToolWindowOf(TFrameSpec ASpec, QWidget* AParent) : TBase(AParent, ASpec.Flags), FCore(std::move(ASpec))
    {
        FCore.Init(this);
    }
    ~TToolWindowOf() override { FCore.FDestroying = true; }

    // Restyles the frame and then the body (ApplyBodyTheme); the theme switch
    // calls it on every present window, the show handler again.
    void ApplyTheme(bool AIsDark) { ApplyBodyTheme(FCore.ApplyTheme(this, AIsDark)); }
    // A visible window restyles at once; a hidden one keeps AIsDark for its next
    // show (ThemeDirty until then).
    void ApplyThemeWhenShown(bool AIsDark)
    {
        if (this->isVisible())
            ApplyTheme(AIsDark);
        else
            FCore.DeferTheme(AIsDark);
    }
    bool IsDark() const { return FCore.IsDark(); }
    bool ThemeDirty() const { return FCore.ThemeDirty(); }
    // Lets the hint manager fill this window's hints (again after a rebuild).
    void BindHints(View::ControlHints::TControlHintManager& AHints);

    // Raised by "?" (sender: the button, or the window with HelpAsWindow) and F1
    // (sender: the window).
    std::function<void(QObject* ASender)> OnRequestHelp;

protected:
    // Builds banner, body and footer in this order (so the focus chain runs the
    // same way): AActions adds the window's banner buttons between the pill and
    // "?"; ABody fills the body; AFooterRow adds the footer's controls before
    // Close (after the hint label, when there is one).
    void BuildFrame(const std::function<void(QWidget* ABanner, QHBoxLayout* ARow)>& AActions,
                    const std::function<void(QVBoxLayout* ABody)>& ABody, const TFrameCore::TFooterRow& AFooterRow = {})
    {
        FCore.Build(
            this, AActions, ABody, [this](QObject* ASender) { RaiseHelp(ASender); }, AFooterRow);
    }

    void SetStatus(Model::Theme::TStatusKind AKind, const QString& AText) { FCore.SetStatus(AKind, AText); }
    // A pill in colours of the window's own (set again in ApplyBodyTheme on a
    // theme switch; the frame leaves them alone from then on).
    void SetStatusColors(const Model::Theme::TStatusColors& AColors, const QString& AText)
    {
        FCore.SetStatusColors(AColors, AText);
    }
    void SetPillWidth(int AWidth) { FCore.SetPillWidth(AWidth); }
    void SetFooterText(const QString& AText) { FCore.SetFooterText(AText); }
    QLabel* FooterLabel() const { return FCore.FooterLabel(); }
    QLabel* PillLabel() const { return FCore.PillLabel(); }
    QPushButton* HelpButton() const { return FCore.HelpButton(); }
    QPushButton* CloseButton() const { return FCore.CloseButton(); }
    QLabel* Title() const { return FCore.Title(); }
    QLabel* Subtitle() const { return FCore.Subtitle(); }

    // Shows the window (centred on its host the first time, unless bounds were
    // restored), raises and activates it.
    void ShowOnHost() { TFrameCore::ShowOnHost(this); }
    void ToggleOnHost()
    {
        if (this->isVisible())
            this->close();
        else
            ShowOnHost();
    }
    void RestoreBounds(const TStoredBounds& ABounds) { TFrameCore::RestoreBounds(this, ABounds); }

    // Runs AWork contained (an exception is logged and dropped), but not while
    // the window is being destroyed or restoring.
    template <class F> void Guarded(const char* AWhat, F&& AWork) noexcept
    {
        if (!FCore.FDestroying && FCore.FRestoring == 0)
            RunContained(AWhat, std::function<void()>(std::forward<F>(AWork)));
    }
    // Runs AWork contained, also while restoring (the window's own refreshes).
    void RunContained(const char* AWhat, const std::function<void()>& AWork) noexcept { FCore.RunContained(AWhat, AWork); }
    // A derived window's destructor calls this first: from then on no handler runs.
    void MarkDestroying() { FCore.FDestroying = true; }
    bool Destroying() const { return FCore.FDestroying; }
    bool Restoring() const { return FCore.FRestoring > 0; }

    // Held while stored settings go into the controls: guarded handlers stay quiet.
    class TRestoreScope
    {
    public:
        explicit TRestoreScope(TToolWindowOf& AWindow) : FWindow(AWindow) { ++FWindow.FCore.FRestoring; }
        ~TRestoreScope() { --FWindow.FCore.FRestoring; }
        TRestoreScope(const TRestoreScope&) = delete;
        TRestoreScope& operator=(const TRestoreScope&) = delete;

    private:
        TToolWindowOf& FWindow;
    };

    virtual void ApplyBodyTheme(const Model::Theme::TThemePalette& APalette) = 0;
    // On close (hide): the window writes its settings.
    virtual void SaveOnClose() {}
    // Escape closes the window unless AFocus is a control that uses the key.
    virtual bool EscapeCloses(QWidget* /*AFocus*/) const { return true; }

    void showEvent(QShowEvent* AEvent) override
    {
        TBase::showEvent(AEvent);
        RunContained("show", [&] { ApplyTheme(FCore.IsDark()); });
    }
    void closeEvent(QCloseEvent* AEvent) override
    {
        RunContained("save settings", [&] { SaveOnClose(); });
        // A dialog rejects (which also ends a modal run); a window just hides.
        if constexpr (std::is_base_of_v<QDialog, TBase>)
            TBase::closeEvent(AEvent);
        else
            AEvent->accept();
    }
    void keyPressEvent(QKeyEvent* AEvent) override
    {
        if (AEvent->key() == Qt::Key_F1) {
            RaiseHelp(this);
            return;
        }
        if (AEvent->key() == Qt::Key_Escape) {
            if (EscapeCloses(this->focusWidget()))
                this->close();
            return;
        }
        TBase::keyPressEvent(AEvent);
    }

private:
    void RaiseHelp(QObject* ASender)
    {
        if (OnRequestHelp)
            Guarded("help", [&] { OnRequestHelp(ASender); });
    }

    TFrameCore FCore;
};

extern template class TToolWindowOf<QWidget>;
extern template class TToolWindowOf<QDialog>;

// Classes rather than aliases, so a window names its base as TToolWindow.
class TToolWindow : public TToolWindowOf<QWidget>
{
public:
    using TToolWindowOf::TToolWindowOf;
};

class TToolDialog : public TToolWindowOf<QDialog>
{
public:
    using TToolWindowOf::TToolWindowOf;
};

} // namespace View::ToolWindow
