#pragma once
// Hover hints for every window of the program: a 50 ms poll finds the front-most
// control under the cursor that has a hint text, and once the mouse has rested on it
// for more than 1.5 s the text shows in a themed tooltip window of our own beside the
// cursor. Texts come from the hint catalogue by objectName, else from a generated
// text by control kind and what the operator reads on or beside it; they live in a widget property of their own, never in
// toolTip, and Qt's own tooltip never shows over a control that has a hint.
//
// Qt mapping of the control tree: a tab's hint belongs to its page widget (name the
// page as the tab) and shows over the tab's header, never over the page's area; a
// splitter's hint shows over its handles only. Hidden widgets and their children are
// skipped, which leaves out the pages of unselected tabs; disabled controls still
// show their hint (it tells what the control would do), but a disabled window or one
// blocked by a modal dialog shows none.
//
// Main thread only: the timer fires there and every window and control belongs to it.
#include "Model.ControlHints.h"
#include "Model.HintCatalogue.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QWidget;
class THintToolTipWindow;

namespace View::ControlHints {

// The hint text of a control (empty when none). Windows that change a hint at run
// time (a multi-select combo listing its choice) write it with SetControlHint.
QString ControlHint(const QWidget* AControl);
void SetControlHint(QWidget* AControl, const QString& AText);

// How the operator names a control from its window: its own caption (a button's or
// check box's text, a tab page's tab text), else its accessible name, else the text of
// the label that stands for it; empty when nothing in the window names it.
QString OperatorLabel(const QWidget* AControl);

// Monotonic milliseconds.
using THintClock = std::function<std::uint64_t()>;

// The pointer as one poll reads it: where it is in screen coordinates and whether a
// left, right or middle button is down. An empty result skips the tick.
struct TPointerState
{
    QPoint ScreenPt;
    bool ButtonDown = false;
};
using THintPointerSource = std::function<std::optional<TPointerState>()>;

class TControlHintManager : public QObject
{
    Q_OBJECT

public:
    // Enabled, light, no hint visible, the catalogue loaded, the poll running.
    explicit TControlHintManager(QObject* AOwner = nullptr);
    // Stops the poll and hides and frees the tooltip window.
    ~TControlHintManager() override;

    // Off hides a visible tooltip and forgets the hovered control; the poll runs
    // exactly while enabled. The operator profile's ShowControlHints drives it.
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool AValue);

    // Restyles an existing tooltip window at once; later ones are made in this theme.
    void ApplyTheme(bool AIsDark);
    bool IsDark() const { return FIsDark; }

    // Adds the window once (forgotten when it is destroyed) and, on every call,
    // assigns the hints of its controls with PopulateComponentHints.
    void RegisterForm(QWidget* AForm);
    int RegisteredFormCount() const;

    // Every control below ARoot: a catalogue name replaces whatever hint it had; else a
    // hint already set stays; else it gets the generated text of its kind, if any.
    // Qt's internal parts of composite controls get no generated text.
    void PopulateComponentHints(QWidget* ARoot);

    void HideHint();

    // The control under a point in AForm's coordinates and its trimmed hint text;
    // nullptr and an empty text when there is none. Also serves F1 help.
    QWidget* ResolveHintControlAtClientPoint(QWidget* AForm, QPointF AClientPt, QString& AHintText) const;

    // One step of the hover state machine: AScreenPt is where the tooltip goes.
    void ProcessHoverAt(QWidget* AForm, QPointF AClientPt, QPoint AScreenPt, std::uint64_t ANowMs, bool AMouseDown);

    // One poll: reads the pointer and the clock, finds the window under the pointer
    // (any visible, enabled window of the program, registered or not) and steps.
    void HoverTimerTick();

    // The window under a screen point as the poll picks it; nullptr for none.
    QWidget* FormAtScreenPoint(QPoint AScreenPt) const;

    bool IsHintVisible() const { return FMachine.IsHintVisible(); }
    QString ActiveHintText() const { return FMachine.ActiveHintText(); }
    QWidget* ActiveControl() const { return FActiveControl; }
    bool IsPolling() const { return FTimer.isActive(); }
    // The tooltip window; nullptr until the first tooltip shows.
    const QWidget* ToolTipWindow() const;

    // Test seams: the clock and the pointer the poll reads (steady clock and QCursor
    // by default).
    void SetClock(THintClock AClock);
    void SetPointerSource(THintPointerSource ASource);

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void Apply(const Model::ControlHints::THoverDecision& ADecision, QWidget* AForm, QPoint AScreenPt);
    void TrackControl(QWidget* AControl);
    void ControlDestroyed(QObject* AObject);
    void FormDestroyed(QObject* AObject);
    THintToolTipWindow* EnsureToolTipWindow();

    bool FEnabled = true;
    bool FIsDark = false;
    QTimer FTimer;
    Model::HintCatalogue::THintMap FHintMap;
    QList<QObject*> FRegisteredForms; // identity only; removed on destruction
    Model::ControlHints::THoverHintMachine FMachine;
    QPointer<QWidget> FHoveredControl;
    QPointer<QWidget> FActiveControl;
    std::unique_ptr<THintToolTipWindow> FToolTipWnd;
    THintClock FClock;
    THintPointerSource FPointerSource;
};

} // namespace View::ControlHints
