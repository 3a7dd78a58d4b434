/*
 * Shows a delayed hint beside the cursor for the control under it. Hint texts sit in a dynamic
 * property of each control, filled by PopulateComponentHints when a window is registered. A timer
 * tick then reads the pointer, picks the window with FormAtScreenPoint, finds the control with
 * ResolveHintControlAtClientPoint and steps FMachine, whose decision Apply turns into showing or
 * hiding the tooltip window. FMachine and FHoveredControl must move together: each StepIdle is
 * followed by clearing the pointer, and a newly hovered control is stored before Apply runs.
 */
#include "View.ControlHints.h"

#include "Model.Text.h"
#include "View.HintToolTip.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QFormLayout>
#include <QHash>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>
#include <QWidget>
#include <QWindow>

#include <chrono>

namespace View::ControlHints {

using Model::ControlHints::THintControlKind;
using Model::ControlHints::THoverDecision;

namespace {

// The property that holds a control's hint; toolTip stays free so Qt never shows it.
constexpr const char* HintProperty = "qhHint";

// The address serves as identity and is never dereferenced here. Converting to QObject first
// matters because QWidget has more than one base class: the hovered QWidget and the QObject that
// destroyed() reports then give the same key.
const void* Key(const QObject* AObject)
{
    return AObject;
}

QString TrimmedHint(const QWidget* AControl)
{
    return Model::Text::TrimLow(ControlHint(AControl));
}

// The tab widget and index when AWidget is one of its pages.
QTabWidget* TabOfPage(const QWidget* AWidget, int& AIndex)
{
    // QTabWidget keeps its pages in an inner QStackedWidget, so a page's grandparent is the tab
    // widget. A stack that stands alone has no such grandparent and leaves AIndex at -1.
    const auto* stack = qobject_cast<const QStackedWidget*>(AWidget->parentWidget());
    auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
    AIndex = tabs ? tabs->indexOf(const_cast<QWidget*>(AWidget)) : -1;
    return AIndex >= 0 ? tabs : nullptr;
}

bool Contains(const QWidget* AWidget, QPointF ALocal)
{
    return ALocal.x() >= 0 && ALocal.y() >= 0 && ALocal.x() < AWidget->width() && ALocal.y() < AWidget->height();
}

QWidget* FindHintControl(QWidget* AWidget, QPointF ALocal);

// The children from the front-most (last) to the back; the first that finds a control wins.
QWidget* FindInChildren(QWidget* AParent, QPointF ALocal)
{
    const QObjectList& children = AParent->children();
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        auto* child = qobject_cast<QWidget*>(*it);
        if (!child)
            continue;
        // pos() is relative to the parent, so the point moves into the child's coordinates: (50,
        // 30) over a child at (40, 20) becomes (10, 10).
        if (QWidget* found = FindHintControl(child, ALocal - QPointF(child->pos())))
            return found;
    }
    return nullptr;
}

// Front-most control with a hint at ALocal (in AWidget's coordinates). Qt clips
// every widget's children to it, so a point outside a widget finds nothing inside.
QWidget* FindHintControl(QWidget* AWidget, QPointF ALocal)
{
    // A dialog parented to a widget in here is a window of its own, with its position in screen
    // coordinates, so it must not be searched as a child. isHidden() tests the widget's own state;
    // a hidden ancestor below the form has already ended the descent.
    if (AWidget->isHidden() || AWidget->isWindow() || !Contains(AWidget, ALocal))
        return nullptr;

    // A tab header answers with the hint of its page. Without a hinted page, or over the empty
    // part of the bar, the search goes on to the bar's own children and hint.
    if (auto* bar = qobject_cast<QTabBar*>(AWidget)) {
        const int index = bar->tabAt(ALocal.toPoint());
        auto* tabs = qobject_cast<QTabWidget*>(bar->parentWidget());
        if (index >= 0 && tabs && bar->isTabVisible(index)) {
            QWidget* page = tabs->widget(index);
            if (page && !TrimmedHint(page).isEmpty())
                return page;
        }
    }

    // Children come before the widget's own hint, so a hinted button inside a hinted panel wins
    // and the panel answers only where no child does.
    if (QWidget* found = FindInChildren(AWidget, ALocal))
        return found;

    // A handle speaks for its splitter and reports the splitter, not itself. The splitter's
    // remaining area and the area of a tab page give no hint of their own, by the test below.
    if (auto* handle = qobject_cast<QSplitterHandle*>(AWidget)) {
        QSplitter* splitter = handle->splitter();
        return splitter && !TrimmedHint(splitter).isEmpty() ? splitter : nullptr;
    }
    int index = -1;
    if (qobject_cast<QSplitter*>(AWidget) || TabOfPage(AWidget, index))
        return nullptr;
    return TrimmedHint(AWidget).isEmpty() ? nullptr : AWidget;
}

// Order decides here. The tab test comes first because a page may be of any widget class, and tool
// button, check box and radio button come before QAbstractButton, which they derive from and which
// would otherwise claim them. ACaption and APrompt are written only by the branches that have such
// a text, so callers pass them in empty.
THintControlKind KindOf(const QWidget* AWidget, QString& ACaption, QString& APrompt)
{
    int index = -1;
    if (const QTabWidget* tabs = TabOfPage(AWidget, index)) {
        ACaption = tabs->tabText(index);
        return THintControlKind::hckTab;
    }
    if (const auto* b = qobject_cast<const QToolButton*>(AWidget)) {
        ACaption = b->text();
        return THintControlKind::hckToolButton;
    }
    if (const auto* b = qobject_cast<const QCheckBox*>(AWidget)) {
        ACaption = b->text();
        return THintControlKind::hckCheckBox;
    }
    if (const auto* b = qobject_cast<const QRadioButton*>(AWidget)) {
        ACaption = b->text();
        return THintControlKind::hckRadioButton;
    }
    if (const auto* b = qobject_cast<const QAbstractButton*>(AWidget)) {
        ACaption = b->text();
        return THintControlKind::hckButton;
    }
    if (const auto* e = qobject_cast<const QLineEdit*>(AWidget)) {
        APrompt = e->placeholderText();
        return THintControlKind::hckEdit;
    }
    if (qobject_cast<const QAbstractSpinBox*>(AWidget))
        return THintControlKind::hckEdit;
    if (qobject_cast<const QTextEdit*>(AWidget) || qobject_cast<const QPlainTextEdit*>(AWidget))
        return THintControlKind::hckMemo;
    if (qobject_cast<const QComboBox*>(AWidget))
        return THintControlKind::hckCombo;
    if (qobject_cast<const QTableView*>(AWidget) || qobject_cast<const QTreeView*>(AWidget))
        return THintControlKind::hckGrid;
    if (qobject_cast<const QListView*>(AWidget))
        return THintControlKind::hckList;
    if (qobject_cast<const QSplitter*>(AWidget))
        return THintControlKind::hckSplitter;
    if (qobject_cast<const QAbstractSlider*>(AWidget))
        return THintControlKind::hckSlider;
    if (qobject_cast<const QProgressBar*>(AWidget))
        return THintControlKind::hckProgressBar;
    // A label is read where it stands, and a text that only repeated it would tell
    // nothing; panels, cards and painted widgets have nothing to read.
    return THintControlKind::hckNone;
}

// The texts of the labels that stand for a control: a label's buddy, and the label of
// a form layout's row.
QHash<const QWidget*, QString> BuddyLabels(const QWidget* ARoot)
{
    // Buddies go in first and the form rows fill only the gaps, so an explicit buddy beats the row
    // label. If two labels share a buddy, the later insert replaces the earlier text.
    QHash<const QWidget*, QString> out;
    for (const QLabel* l : ARoot->findChildren<QLabel*>())
        if (const QWidget* buddy = l->buddy())
            out.insert(buddy, l->text());
    for (const QFormLayout* form : ARoot->findChildren<QFormLayout*>())
        for (int row = 0; row < form->rowCount(); ++row) {
            const QLayoutItem* field = form->itemAt(row, QFormLayout::FieldRole);
            const QLayoutItem* label = form->itemAt(row, QFormLayout::LabelRole);
            const auto* l = label ? qobject_cast<const QLabel*>(label->widget()) : nullptr;
            if (field && field->widget() && l && !out.contains(field->widget()))
                out.insert(field->widget(), l->text());
        }
    return out;
}

// What else names a control in its window when it has no caption of its own.
QString OtherLabel(const QWidget* AWidget, const QHash<const QWidget*, QString>& ABuddies)
{
    const QString accessible = Model::ControlHints::LabelAsName(AWidget->accessibleName());
    return accessible.isEmpty() ? Model::ControlHints::LabelAsName(ABuddies.value(AWidget)) : accessible;
}

// Qt's own parts of a composite control (a spin box's edit, a scroll area's bars, an
// item view's editors) are not controls of the window: a generated text on them would
// cover the hint of the control they belong to.
bool IsInternalPart(const QWidget* AWidget, const QWidget* ARoot)
{
    if (AWidget->objectName().startsWith(QLatin1String("qt_")))
        return true;
    // The walk stops before ARoot, so the class of the root itself never makes its children
    // internal.
    for (const QWidget* p = AWidget->parentWidget(); p && p != ARoot; p = p->parentWidget()) {
        if (qobject_cast<const QAbstractSpinBox*>(p) || qobject_cast<const QComboBox*>(p) ||
            qobject_cast<const QAbstractItemView*>(p) || qobject_cast<const QLineEdit*>(p) ||
            qobject_cast<const QTextEdit*>(p) || qobject_cast<const QPlainTextEdit*>(p) ||
            qobject_cast<const QAbstractButton*>(p) || qobject_cast<const QTabBar*>(p) ||
            qobject_cast<const QAbstractSlider*>(p))
            return true;
    }
    return false;
}

// A window blocked by a modal dialog counts as disabled, as its native owner would be.
bool BlockedByModal(const QWidget* AForm)
{
    const QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == AForm)
        return false;
    for (const QWidget* p = AForm->parentWidget(); p; p = p->parentWidget())
        if (p == modal)
            return false;
    // A window-modal dialog blocks only the windows above it in its parent chain: with its parent
    // in window A it blocks A and A's own parent windows, but not an unrelated window B. An
    // application-modal one blocks every window that the tests above have not let through.
    if (modal->windowModality() == Qt::WindowModal) {
        for (const QWidget* p = modal->parentWidget(); p; p = p->parentWidget())
            if (p->window() == AForm)
                return true;
        return false;
    }
    return true;
}

std::uint64_t SteadyMs()
{
    using namespace std::chrono;
    return std::uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::optional<TPointerState> CursorState()
{
    TPointerState s;
    s.ScreenPt = QCursor::pos();
    s.ButtonDown = (QGuiApplication::mouseButtons() & (Qt::LeftButton | Qt::RightButton | Qt::MiddleButton)) != 0;
    return s;
}

} // namespace

QString OperatorLabel(const QWidget* AControl)
{
    if (!AControl)
        return {};
    QString caption, prompt;
    // Called for the caption alone; the kind and the prompt are dropped. A control whose caption
    // is empty once stripped falls back to its accessible name or label, and that scans the whole
    // window for labels on each call.
    KindOf(AControl, caption, prompt);
    caption = Model::ControlHints::StripHintMarkup(caption);
    if (!caption.isEmpty())
        return caption;
    return OtherLabel(AControl, BuddyLabels(AControl->window()));
}

QString ControlHint(const QWidget* AControl)
{
    return AControl ? AControl->property(HintProperty).toString() : QString();
}

void SetControlHint(QWidget* AControl, const QString& AText)
{
    if (AControl)
        AControl->setProperty(HintProperty, AText);
}

TControlHintManager::TControlHintManager(QObject* AOwner)
    : QObject(AOwner), FHintMap(Model::HintCatalogue::BuildHintCatalogue()), FClock(SteadyMs),
      FPointerSource(CursorState)
{
    FTimer.setInterval(Model::ControlHints::HintPollIntervalMs);
    connect(&FTimer, &QTimer::timeout, this, &TControlHintManager::HoverTimerTick);
    // On the application object the filter sees the events of every widget, including those in
    // windows never registered, which lets eventFilter stop Qt's tooltips there too.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
    FTimer.start();
}

TControlHintManager::~TControlHintManager()
{
    FTimer.stop();
    if (FToolTipWnd)
        FToolTipWnd->HideTip();
    FToolTipWnd.reset();
}

void TControlHintManager::SetEnabled(bool AValue)
{
    if (AValue == FEnabled)
        return;
    FEnabled = AValue;
    if (FEnabled) {
        FTimer.start();
        return;
    }
    FTimer.stop();
    Apply(FMachine.StepIdle(), nullptr, {});
    FHoveredControl = nullptr;
}

void TControlHintManager::ApplyTheme(bool AIsDark)
{
    FIsDark = AIsDark;
    if (FToolTipWnd)
        FToolTipWnd->ApplyTheme(AIsDark);
}

void TControlHintManager::RegisterForm(QWidget* AForm)
{
    if (!AForm)
        return;
    if (!FRegisteredForms.contains(AForm)) {
        FRegisteredForms.append(AForm);
        connect(AForm, &QObject::destroyed, this, &TControlHintManager::FormDestroyed);
    }
    PopulateComponentHints(AForm);
}

int TControlHintManager::RegisteredFormCount() const
{
    return int(FRegisteredForms.size());
}

void TControlHintManager::FormDestroyed(QObject* AObject)
{
    // destroyed() comes from the QObject destructor, when the widget part is already gone, so
    // AObject is only compared by address.
    FRegisteredForms.removeAll(AObject);
}

void TControlHintManager::PopulateComponentHints(QWidget* ARoot)
{
    if (!ARoot)
        return;
    const QList<QWidget*> controls = ARoot->findChildren<QWidget*>();
    const QHash<const QWidget*, QString> buddies = BuddyLabels(ARoot);
    for (QWidget* c : controls) {
        if (c == FToolTipWnd.get())
            continue;
        const QString name = c->objectName();
        if (!name.isEmpty() && FHintMap.Contains(name)) {
            SetControlHint(c, FHintMap.Find(name));
            continue;
        }
        // This also keeps a text generated by an earlier pass, so a caption changed later does not
        // alter the hint; whoever changes it must call SetControlHint.
        if (!TrimmedHint(c).isEmpty() || IsInternalPart(c, ARoot))
            continue;
        QString caption, prompt;
        const THintControlKind kind = KindOf(c, caption, prompt);
        const QString text =
            Model::ControlHints::BuildFallbackHint(kind, caption, prompt, OtherLabel(c, buddies));
        if (!text.isEmpty())
            SetControlHint(c, text);
    }
}

// Hides through the machine, not on the window directly, so that IsHintVisible() and the window
// stay in step.
void TControlHintManager::HideHint()
{
    Apply(FMachine.Hide(), nullptr, {});
}

QWidget* TControlHintManager::ResolveHintControlAtClientPoint(QWidget* AForm, QPointF AClientPt,
                                                              QString& AHintText) const
{
    AHintText.clear();
    if (!AForm || AClientPt.x() < 0 || AClientPt.y() < 0 || AClientPt.x() > AForm->width() ||
        AClientPt.y() > AForm->height())
        return nullptr;
    // The search starts at the children because FindHintControl rejects windows; a hint set on the
    // form itself is therefore never found.
    QWidget* found = FindInChildren(AForm, AClientPt);
    if (found)
        AHintText = TrimmedHint(found);
    return found;
}

void TControlHintManager::ProcessHoverAt(QWidget* AForm, QPointF AClientPt, QPoint AScreenPt, std::uint64_t ANowMs,
                                         bool AMouseDown)
{
    QString text;
    QWidget* control = nullptr;
    // A pressed button, a disabled manager and a missing form all count as pointing at nothing,
    // which takes the idle path below.
    if (!AMouseDown && FEnabled && AForm)
        control = ResolveHintControlAtClientPoint(AForm, AClientPt, text);
    if (!control || text.isEmpty()) {
        Apply(FMachine.StepIdle(), AForm, AScreenPt);
        FHoveredControl = nullptr;
        return;
    }
    // The machine is keyed by a bare address, so it must be told when that control dies.
    // Connecting is needed only when the control changes.
    if (control != FHoveredControl)
        TrackControl(control);
    // Must precede Apply, which copies FHoveredControl into FActiveControl when the hint shows.
    FHoveredControl = control;
    Apply(FMachine.Step(Key(control), text, AClientPt, ANowMs), AForm, AScreenPt);
}

void TControlHintManager::HoverTimerTick()
{
    const std::optional<TPointerState> pointer = FPointerSource ? FPointerSource() : std::nullopt;
    // No reading leaves the machine and a visible hint as they are, unlike the missing window
    // below, which counts as idle.
    if (!pointer)
        return;
    QWidget* form = FormAtScreenPoint(pointer->ScreenPt);
    if (!form) {
        Apply(FMachine.StepIdle(), nullptr, pointer->ScreenPt);
        FHoveredControl = nullptr;
        return;
    }
    const QPointF client = form->mapFromGlobal(QPointF(pointer->ScreenPt));
    ProcessHoverAt(form, client, pointer->ScreenPt, FClock ? FClock() : SteadyMs(), pointer->ButtonDown);
}

QWidget* TControlHintManager::FormAtScreenPoint(QPoint AScreenPt) const
{
    const QWindow* tipWindow = FToolTipWnd ? FToolTipWnd->windowHandle() : nullptr;
    const QWindow* window = QGuiApplication::topLevelAt(AScreenPt);
    QWidget* form = nullptr;
    // Listing the top-level widgets walks every widget of the program; this runs
    // on every tick of the hover timer, so the window's own widget is looked up.
    if (window && window != tipWindow) {
        // find() maps the native id to a widget. The handle comparison rejects a match that does
        // not belong to this window, and only then does the slow scan run.
        form = QWidget::find(window->winId());
        if (!form || form->windowHandle() != window) {
            form = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->windowHandle() == window) {
                    form = w;
                    break;
                }
        }
    } else if (window) {
        const QList<QWidget*> tops = QApplication::topLevelWidgets();
        // The pointer is over our tooltip: take the window beneath it. Qt does not tell
        // the stacking order of top-level windows, so the active one goes first.
        QWidget* active = QApplication::activeWindow();
        if (active && active != FToolTipWnd.get() && active->isVisible() && active->frameGeometry().contains(AScreenPt))
            form = active;
        for (QWidget* w : tops) {
            if (form)
                break;
            if (w != FToolTipWnd.get() && w->isVisible() && w->frameGeometry().contains(AScreenPt))
                form = w;
        }
    }
    if (!form)
        return nullptr;
    form = form->window();
    // A window that fails here ends the lookup with no hint; the next window beneath it is not
    // tried.
    if (form == FToolTipWnd.get() || !form->isVisible() || !form->isEnabled() || BlockedByModal(form))
        return nullptr;
    return form;
}

const QWidget* TControlHintManager::ToolTipWindow() const
{
    return FToolTipWnd.get();
}

void TControlHintManager::SetClock(THintClock AClock)
{
    FClock = AClock ? std::move(AClock) : THintClock(SteadyMs);
}

void TControlHintManager::SetPointerSource(THintPointerSource ASource)
{
    FPointerSource = ASource ? std::move(ASource) : THintPointerSource(CursorState);
}

bool TControlHintManager::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    // Qt's own tooltip never competes with ours over a control that has a hint.
    if (AEvent->type() == QEvent::ToolTip && AWatched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(AWatched);
        QWidget* form = widget->window();
        const auto* help = static_cast<QHelpEvent*>(AEvent);
        QString text;
        // Tests the point, not AWatched, because the hint may belong to a parent, a tab page or a
        // splitter rather than to the widget that got the event. Returning true ends the event
        // there.
        if (form != FToolTipWnd.get() &&
            ResolveHintControlAtClientPoint(form, form->mapFromGlobal(QPointF(help->globalPos())), text))
            return true;
    }
    return QObject::eventFilter(AWatched, AEvent);
}

void TControlHintManager::Apply(const THoverDecision& ADecision, QWidget* /*AForm*/, QPoint AScreenPt)
{
    // Hide comes before show, so a decision carrying both flags ends with the new text on screen.
    if (ADecision.HideTip && FToolTipWnd)
        FToolTipWnd->HideTip();
    if (!FMachine.IsHintVisible())
        FActiveControl = nullptr;
    if (ADecision.ShowTip) {
        FActiveControl = FHoveredControl;
        if (THintToolTipWindow* tip = EnsureToolTipWindow())
            tip->ShowAt(FMachine.ActiveHintText(), AScreenPt);
    }
}

void TControlHintManager::TrackControl(QWidget* AControl)
{
    // The pointer can return to a control that is already connected; the unique connection keeps
    // ControlDestroyed to one call per control.
    connect(AControl, &QObject::destroyed, this, &TControlHintManager::ControlDestroyed, Qt::UniqueConnection);
}

void TControlHintManager::ControlDestroyed(QObject* AObject)
{
    Apply(FMachine.ForgetControl(Key(AObject)), nullptr, {});
    // A control stays connected after the pointer has left it, so its end must not clear the
    // control hovered now; the machine's own record decides.
    if (!FMachine.HoveredControl())
        FHoveredControl = nullptr;
}

THintToolTipWindow* TControlHintManager::EnsureToolTipWindow()
{
    if (!FToolTipWnd) {
        FToolTipWnd = std::make_unique<THintToolTipWindow>();
        // A new tooltip window starts in the light theme, so the theme chosen before it existed is
        // applied now.
        FToolTipWnd->ApplyTheme(FIsDark);
    }
    return FToolTipWnd.get();
}

} // namespace View::ControlHints
