// The glass display unit (TRigTabGlass) and the controller's banners on the
// display.
#include "View.RigControl.Glass.h"

#include "View.RigControl.Internal.h"

#include "Model.GlassVfoLayout.h"
#include "Model.Numbers.h"
#include "Model.RigControl.Bands.h"
#include "Model.RigMeters.h"
#include "Model.RigTuning.h"
#include "Service.RigControl.h"
#include "Storage.Config.h"
#include "View.ControlHints.h"
#include "View.GlassVfo.h"
#include "View.RepaintGate.h"

#include <QEvent>
#include <QInputDialog>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>

namespace View::RigControl {

using namespace Model::GlassVfo;
using Model::RigControl::rcsConnected;

namespace {

// What the face draws from: the view, with what it does not show set aside.
struct TGlassFaceState
{
    TGlassVfoView View;
    explicit TGlassFaceState(TGlassVfoView AView) : View(std::move(AView))
    {
        // Snapshot values that are not drawn are levelled out here, so a change in them alone does
        // not make two states differ.
        View.Snap = DrawnSnapshot(View.Snap, true);
    }
    bool operator==(const TGlassFaceState& B) const
    {
        // Compares the view field by field. A new field that the face draws has to be added here
        // as well, otherwise a change in it alone would not count as a difference and the gate
        // would not see it.
        const TGlassVfoView& a = View;
        const TGlassVfoView& b = B.View;
        const auto sameVerdict = [](const auto& X, const auto& Y) {
            return X.InAmateurBand == Y.InAmateurBand && X.IsAllowed == Y.IsAllowed &&
                   X.OperatorClass == Y.OperatorClass && X.ClassLabel == Y.ClassLabel && X.BandName == Y.BandName &&
                   X.BandTitle == Y.BandTitle && X.WarningShort == Y.WarningShort && X.WarningDetail == Y.WarningDetail;
        };
        return a.Snap == b.Snap && sameVerdict(a.Verdict, b.Verdict) && a.Hover == b.Hover && a.Banner == b.Banner &&
               a.FollowBandConventions == b.FollowBandConventions && a.AutoModeOverride == b.AutoModeOverride &&
               a.AutoModeText == b.AutoModeText && a.AutoModeTextCompact == b.AutoModeTextCompact &&
               a.TuneSnapHz == b.TuneSnapHz && a.WheelStepA == b.WheelStepA && a.WheelStepB == b.WheelStepB &&
               a.WheelStepActive == b.WheelStepActive;
    }
    // Equal but for what the header's link pill shows.
    bool SameButLink(const TGlassFaceState& B) const
    {
        // Works on copies with the event count and latency set to zero on both sides. States with
        // counts 12 and 13 and latencies 40 and 45, otherwise alike, give true. Fully equal states
        // give true as well.
        TGlassFaceState a = *this, b = B;
        a.View.Snap.EventNotificationCount = b.View.Snap.EventNotificationCount = 0;
        a.View.Snap.PollLatencyMs = b.View.Snap.PollLatencyMs = 0;
        return a == b;
    }
};

// Banner times in milliseconds: 2.6 seconds for a saved memory and 4.2 seconds for a self-spot.
constexpr std::uint64_t KMemSavedBannerMs = 2600;
constexpr std::uint64_t KSelfSpotBannerMs = 4200;

// The edges count as inside, so a point on an edge shared by two areas hits both, and the order of
// the caller's tests decides. An area without width, such as one not drawn yet, is never hit.
bool Contains(const QRectF& ARect, double AX, double AY)
{
    return ARect.width() > 0 && AX >= ARect.left() && AX <= ARect.right() && AY >= ARect.top() && AY <= ARect.bottom();
}

} // namespace

// ---- the face and the event routing

TRigTabGlass::TRigTabGlass(TRigControlController& ATab)
    : T(ATab), FDisplay(ATab.FCtrl.PnlGlassDisplay), FMeters(ATab.FCtrl.PnlMetersCard)
{
    // Fires once after a banner has run out and repaints, so the banner also disappears when
    // nothing else changes on the display.
    FBannerTimer = new QTimer(this);
    FBannerTimer->setSingleShot(true);
    connect(FBannerTimer, &QTimer::timeout, this, [this] { RepaintGlassDisplay(); });
    if (FDisplay) {
        auto* face = new View::GlassVfo::TGlassVfoDisplay(FDisplay);
        face->setGeometry(FDisplay->rect());
        // Under the display's own buttons, which keep their clicks.
        face->lower();
        // Supplies the view to the face and, while a banner is up, arms the timer for its end.
        // Each query restarts the timer, so a newer banner moves the repaint to its own end.
        face->OnQueryView = [this] {
            TGlassVfoView view = BuildGlassView();
            if (!view.Banner.isEmpty()) {
                // The comparison keeps the unsigned subtraction from wrapping once the time has
                // passed. With now at 10000 and until at 12600 the timer runs 2620 ms; with until
                // in the past it runs 20 ms. The wait is capped at a minute, and the extra 20 ms
                // puts the repaint after the end of the banner.
                const std::uint64_t now = T.Now(), until = T.FTuning.VfoSavedUntilTick();
                FBannerTimer->start(int(std::min<std::uint64_t>(until > now ? until - now : 0, 60000)) + 20);
            }
            return view;
        };
        FLinkPatch = new View::GlassVfo::TGlassVfoPatch(face);
        // Takes over the areas as they were really drawn, for the hover and click tests. The
        // auto-mode pill's area comes only from here, as it is part of the paint result and not of
        // the layout.
        face->OnPainted = [this](const View::GlassVfo::TGlassPaintResult& ADrawn) {
            FVfoARect = ADrawn.Layout.VfoA;
            FVfoBRect = ADrawn.Layout.VfoB;
            FVfoStepPillRect = ADrawn.Layout.StepPill;
            FVfoAutoModePillRect = ADrawn.AutoModePill;
            const QRectF link = ADrawn.Layout.LinkPill;
            if (link != FLinkPillRect) {
                // Not moved while the face is being painted: after it.
                const QRect patch = link.isEmpty() ? QRect() : link.toAlignedRect().adjusted(-1, -1, 1, 1);
                // Copied, because the queued call runs after this callback has returned and ADrawn
                // may be gone by then. As this is the context object, the call is dropped if the
                // glass unit is destroyed first.
                const View::GlassVfo::TGlassLayout layout = ADrawn.Layout;
                QMetaObject::invokeMethod(
                    this,
                    [this, patch, layout] {
                        if (FLinkPatch)
                            FLinkPatch->Place(patch, layout);
                    },
                    Qt::QueuedConnection);
            }
            FLinkPillRect = link;
        };
        face->show();
        FFace = face;
        // The link pill's event count and latency change with nearly every poll:
        // alone, they repaint that pill only, through its patch where it has one.
        FFaceGate = new TRepaintGate<TGlassFaceState>(
            face, [this] { return TGlassFaceState{BuildGlassView()}; }, this,
            [this](const TGlassFaceState& APainted, const TGlassFaceState& ANow) -> std::optional<QRect> {
                // When more than the link values changed, or the pill has not been drawn yet, the
                // change cannot be confined to the pill, and an empty rectangle is returned.
                if (!APainted.SameButLink(ANow) || FLinkPillRect.isEmpty())
                    return QRect();
                if (FLinkPatch && FLinkPatch->isVisible()) {
                    // The last pair sent to the patch is remembered, so the patch is updated only
                    // when the count or latency differs from what it was last told.
                    const std::pair<std::int32_t, std::int32_t> link{ANow.View.Snap.EventNotificationCount,
                                                                     ANow.View.Snap.PollLatencyMs};
                    if (link != FPatchLink) {
                        FPatchLink = link;
                        FLinkPatch->update();
                    }
                    // The patch shows the change itself, so no area of the face is named for
                    // repainting.
                    return std::nullopt;
                }
                // Without a visible patch, the pill's own area is returned, with the same
                // one-pixel margin as the patch. A pill at (10.4, 5.2) sized 40 by 12 aligns to
                // (10, 5) sized 41 by 13 and grows to (9, 4) sized 43 by 15.
                return FLinkPillRect.toAlignedRect().adjusted(-1, -1, 1, 1);
            });
        // Without mouse tracking, move events would arrive only while a button is held, and
        // hovering would not work.
        FDisplay->setMouseTracking(true);
        FDisplay->installEventFilter(this);
    }
    if (FMeters)
        FMeters->installEventFilter(this);
    if (QPushButton* save = ATab.FCtrl.BtnVfoSaveMem)
        connect(save, &QPushButton::clicked, this, [this] { T.HandleSaveVfoMemoryClick(); });
}

// The face is a child of the display, and its callbacks capture this, so it is deleted here and
// not left to the display. If the display has already taken it along, the pointer is null and the
// delete does nothing.
TRigTabGlass::~TRigTabGlass()
{
    if (FDisplay)
        FDisplay->removeEventFilter(this);
    if (FMeters)
        FMeters->removeEventFilter(this);
    delete FFace.data();
}

// Routes the display's and the meters card's events to the handlers. Only the wheel can set
// handled and so be consumed here. The other events are acted on and then passed on as usual.
bool TRigTabGlass::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    bool handled = false;
    T.Guarded("glass display input", [&] {
        if (AWatched == FDisplay) {
            switch (AEvent->type()) {
            case QEvent::Resize:
                // The face is not in a layout, so it has to follow the display's size by hand.
                if (FFace)
                    FFace->setGeometry(FDisplay->rect());
                break;
            case QEvent::MouseMove: {
                const auto* e = static_cast<QMouseEvent*>(AEvent);
                HandleGlassDisplayMouseMove(e->modifiers(), e->position().x(), e->position().y());
                break;
            }
            case QEvent::Leave:
                HandleGlassDisplayMouseLeave();
                break;
            case QEvent::Wheel: {
                auto* e = static_cast<QWheelEvent*>(AEvent);
                // The VFO under the pointer is the one the wheel tunes.
                if (QRectF(FDisplay->rect()).contains(e->position()))
                    UpdateVfoHoverTarget(e->position().x(), e->position().y());
                // A purely horizontal wheel movement has no vertical part, so its horizontal delta
                // is used instead.
                const int delta = e->angleDelta().y() != 0 ? e->angleDelta().y() : e->angleDelta().x();
                HandleGlassDisplayMouseWheel(e->modifiers(), delta, handled);
                if (handled)
                    e->accept();
                break;
            }
            case QEvent::MouseButtonPress: {
                const auto* e = static_cast<QMouseEvent*>(AEvent);
                HandleGlassDisplayMouseDown(e->button(), e->modifiers(), e->position().x(), e->position().y());
                break;
            }
            default:
                break;
            }
        } else if (AWatched == FMeters && AEvent->type() == QEvent::MouseButtonPress) {
            const auto* e = static_cast<QMouseEvent*>(AEvent);
            HandleMetersCardMouseDown(e->button(), e->modifiers(), e->position().x(), e->position().y());
        }
    });
    return handled || QObject::eventFilter(AWatched, AEvent);
}

// ---- what the face shows

TGlassVfoView TRigTabGlass::BuildGlassView() const
{
    // Collects everything the face shows. The face's query and the repaint gate both call this, so
    // what is compared and what is painted come from the same source.
    TGlassVfoView v;
    const TRigSnapshot& snap = T.FSnap;
    v.Snap = snap;
    v.Verdict = T.CheckCurrentPrivileges();
    v.Hover = FVfoHoverTarget;
    v.Banner = T.FTuning.GetVfoBannerText();
    v.FollowBandConventions = T.FModeLocks.FollowBandConventions();
    v.AutoModeOverride = T.FModeLocks.AutoModeManualOverride();
    v.AutoModeText = T.FModeLocks.GetAutoModeBadgeText(false);
    v.AutoModeTextCompact = T.FModeLocks.GetAutoModeBadgeText(true);
    const TRigTabTuning& tuning = T.FTuning;
    v.TuneSnapHz = tuning.GetTuneSnapHz();
    // The three steps are asked for without modifiers, so the view holds the plain wheel step even
    // while Shift is held.
    v.WheelStepA = tuning.GetWheelStepHz(snap.ModeA, Qt::NoModifier);
    v.WheelStepB = tuning.GetWheelStepHz(Model::RigTuning::ModeBOrA(snap), Qt::NoModifier);
    v.WheelStepActive = tuning.GetWheelStepHz(snap.GetActiveMode(), Qt::NoModifier);
    return v;
}

// Goes through the gate, which compares states first. Use this for routine updates, and
// RepaintGlassDisplay where a repaint is wanted in any case.
void TRigTabGlass::RepaintGlassFaceIfChanged()
{
    if (FFaceGate)
        FFaceGate->Update();
}

// Asks for a repaint without comparing. The display and the face are separate widgets, so both are
// updated.
void TRigTabGlass::RepaintGlassDisplay()
{
    if (FDisplay)
        FDisplay->update();
    if (FFace)
        FFace->update();
}

// ---- hover

bool TRigTabGlass::OverDisplayButton(double AX, double AY) const
{
    for (QPushButton* b : {T.FCtrl.BtnVfoSelfSpot, T.FCtrl.BtnVfoSaveMem}) {
        // Shown on the display (the tab itself may be hidden).
        if (!b || !b->isVisibleTo(FDisplay))
            continue;
        // The point is in display coordinates, while a button may sit in another parent, so its
        // corner is converted by way of global coordinates.
        const QPoint origin = FDisplay->mapFromGlobal(b->mapToGlobal(QPoint(0, 0)));
        if (Contains(QRectF(QRect(origin, b->size())), AX, AY))
            return true;
    }
    return false;
}

// Finds the area under the pointer and sets cursor and highlight to match. The layout is computed
// from the current size, so the test is right even between a resize and the next paint.
void TRigTabGlass::UpdateVfoHoverTarget(double AX, double AY)
{
    QWidget* display = FDisplay;
    if (!display)
        return;
    const TGlassLayout g = ComputeGlassLayout(QRectF(display->rect()));
    FVfoARect = g.VfoA;
    FVfoBRect = g.VfoB;
    FVfoStepPillRect = g.StepPill;

    // The first match wins. The buttons come first, so a pointer over a button that lies on a VFO
    // area highlights nothing.
    TVfoHoverTarget target = vhtNone;
    if (OverDisplayButton(AX, AY))
        target = vhtNone;
    else if (Contains(FVfoARect, AX, AY))
        target = vhtVfoA;
    else if (Contains(FVfoBRect, AX, AY))
        target = vhtVfoB;
    else if (Contains(FVfoStepPillRect, AX, AY))
        target = vhtStepBadge;
    else if (FVfoAutoModePillRect.width() > 4 && Contains(FVfoAutoModePillRect, AX, AY))
        target = vhtAutoModeBadge;

    if (target == vhtNone)
        display->unsetCursor();
    else
        display->setCursor(Qt::PointingHandCursor);
    // Moving about within one area does not repaint; only a change of target does.
    if (target != FVfoHoverTarget) {
        FVfoHoverTarget = target;
        RepaintGlassDisplay();
    }
}

void TRigTabGlass::HandleGlassDisplayMouseMove(Qt::KeyboardModifiers, double AX, double AY)
{
    T.Guarded("display hover", [&] { UpdateVfoHoverTarget(AX, AY); });
}

void TRigTabGlass::HandleGlassDisplayMouseLeave()
{
    // A leave event has no position to test, so the target is cleared directly. With no target
    // set, the cursor is already back to normal and there is nothing to repaint.
    T.Guarded("display leave", [&] {
        if (FVfoHoverTarget == vhtNone)
            return;
        FVfoHoverTarget = vhtNone;
        if (FDisplay)
            FDisplay->unsetCursor();
        RepaintGlassDisplay();
    });
}

// ---- wheel and clicks

void TRigTabGlass::HandleGlassDisplayMouseWheel(Qt::KeyboardModifiers AShift, int AWheelDelta, bool& AHandled)
{
    // AHandled stays untouched here, so an event without movement is passed on to the display.
    if (AWheelDelta == 0)
        return;
    AHandled = true;
    T.Guarded("display wheel", [&] {
        // The VFO under the pointer is tuned, whichever one is active. Elsewhere on the display
        // the active one is: with B active, the wheel over A tunes A, and over the step pill it
        // tunes B.
        const bool targetB = FVfoHoverTarget == vhtVfoB || (FVfoHoverTarget != vhtVfoA && T.FSnap.IsVfoBActive());
        Model::RigTuning::TTuneRequest r;
        r.Kind = Model::RigTuning::trkWheel;
        r.TargetVfoB = targetB;
        r.Shift = AShift.testFlag(Qt::ShiftModifier);
        // A normal wheel click is 120 units, so 240 gives 2 notches. Integer division turns a
        // finer movement such as 40 or -40 into 0, which is then raised to 1 or -1 so that it
        // still tunes.
        r.Notches = AWheelDelta / 120;
        if (r.Notches == 0)
            r.Notches = AWheelDelta > 0 ? 1 : -1;
        T.FTuning.Tune(r);
    });
}

// Tests the areas in a fixed order: display buttons, step pill, auto-mode pill, the two VFOs, then
// the function badges. Each hit ends the handling, so one click has one effect.
void TRigTabGlass::HandleGlassDisplayMouseDown(Qt::MouseButton AButton, Qt::KeyboardModifiers, double AX, double AY)
{
    T.Guarded("display click", [&] {
        QWidget* display = FDisplay;
        if (!display || OverDisplayButton(AX, AY))
            return;
        const TGlassLayout g = ComputeGlassLayout(QRectF(display->rect()));

        // The left button cycles the step one way and the right button the other. This and the
        // next test come before the left-button check, because the pill also answers the right
        // button.
        if (Contains(g.StepPill, AX, AY)) {
            if (AButton == Qt::LeftButton)
                T.FTuning.CycleTuneStep(true);
            else if (AButton == Qt::RightButton)
                T.FTuning.CycleTuneStep(false);
            return;
        }
        // The area is the one from the last paint. A width of 4 or less is taken as no pill being
        // shown.
        if (FVfoAutoModePillRect.width() > 4 && Contains(FVfoAutoModePillRect, AX, AY)) {
            if (AButton == Qt::LeftButton)
                T.FModeLocks.ToggleAutoMode();
            return;
        }
        if (AButton != Qt::LeftButton)
            return;

        // Clicking the VFO that is already active does nothing, so no needless switch is
        // requested.
        if (Contains(g.VfoA, AX, AY)) {
            if (T.FSnap.IsVfoBActive())
                T.FVfoButtons.SelectActiveVfo(false);
            return;
        }
        if (Contains(g.VfoB, AX, AY)) {
            if (!T.FSnap.IsVfoBActive())
                T.FVfoButtons.SelectActiveVfo(true);
            return;
        }

        // Gives the index of the badge under the point, negative for none. The cases below depend
        // on the order of the badges in the layout, and a change there has to be made here too.
        const int chip = FunctionBadgeAt(g, QPointF(AX, AY));
        if (chip < 0)
            return;
        Service::RigControl::TRigControlService& s = *T.FService;
        switch (chip) {
        case 0:
            s.CyclePreamp();
            break;
        case 1:
            s.CycleAttenuator();
            break;
        case 2:
            s.CycleAgc();
            break;
        case 3:
            s.ToggleNoiseBlanker();
            break;
        case 4:
            s.ToggleNoiseReduction();
            break;
        case 5:
            s.ToggleAutoNotch();
            break;
        case 6:
            s.ToggleCompressor();
            break;
        case 7:
            s.ToggleVox();
            break;
        case 8:
            s.ToggleTuner();
            break;
        case 9:
            s.ToggleBreakIn();
            break;
        case 10:
            T.FVfoButtons.HandleSplitClick();
            break;
        // Takes in every index from 11 upwards, so a badge added after the dial lock needs a case
        // of its own.
        default:
            s.ToggleDialLock();
            break;
        }
        ShowServiceStateWhenOffline();
    });
}

// ---- meters card: RF power

void TRigTabGlass::HandleMetersCardMouseDown(Qt::MouseButton AButton, Qt::KeyboardModifiers, double AX, double AY)
{
    T.Guarded("meters card click", [&] {
        if (AButton != Qt::LeftButton || !FMeters)
            return;
        // The gauges' own layout, so the power gauge is hit where it is drawn.
        const auto tiles = Model::RigMeters::MetersTileRects(QRectF(FMeters->rect()));
        // Tile 1 is the power gauge. On a card so narrow that the gauge is 20 pixels wide or less,
        // it does not react to clicks.
        if (tiles[1].width() <= 20)
            return;
        if (Contains(tiles[1], AX, AY))
            PromptSetRfPowerWatts();
    });
}

// Opens the power prompt without blocking, so the tab keeps running while it is up. The wattage is
// sent only from the finished handler.
void TRigTabGlass::PromptSetRfPowerWatts()
{
    T.Guarded("power prompt", [&] {
        // Only one prompt at a time: a further click brings the open one to the front.
        if (FPowerDialog) {
            FPowerDialog->raise();
            FPowerDialog->activateWindow();
            return;
        }
        // Range and proposed value are worked out once, when the prompt opens, and do not follow
        // later changes at the rig.
        const TPowerPromptRange range = PowerPromptRange(T.FSnap, T.GetStationPowerWatts());
        QWidget* owner = FMeters ? FMeters->window() : nullptr;
        auto* dialog = new QInputDialog(owner);
        dialog->setObjectName(QStringLiteral("dlgRigRfPower"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::NonModal);
        dialog->setInputMode(QInputDialog::TextInput);
        dialog->setWindowTitle(QStringLiteral("Set Rig RF Output Power"));
        dialog->setLabelText(PowerPromptText(range));
        dialog->setTextValue(Model::Numbers::FormatFixed(range.Proposed, 0));
        // Runs after this method has returned. The dialog can still be read, since Qt defers its
        // deletion on close. Cancelling, or text that gives no number, leaves the power as it is.
        connect(dialog, &QInputDialog::finished, this, [this, dialog](int AResult) {
            T.Guarded("power entry", [&] {
                if (AResult != QDialog::Accepted)
                    return;
                const std::optional<double> watts = ParsePowerEntry(dialog->textValue());
                if (!watts)
                    return;
                T.FService->SetRfPowerWatts(*watts);
                ShowServiceStateWhenOffline();
                T.NotifyLiveVfoTelemetry();
            });
        });
        FPowerDialog = dialog;
        dialog->show();
    });
}

// Lets a click show its effect while no rig is connected: the service's latest snapshot is fetched
// and applied at once. It is applied before the notification, so listeners find the new state.
// While connected or connecting, this does nothing.
void TRigTabGlass::ShowServiceStateWhenOffline()
{
    if (T.FService->IsConnectedOrConnecting())
        return;
    const TRigSnapshot latest = T.FService->GetLatestSnapshot();
    T.ApplySnapshot(latest);
    T.NotifySnapshotChanged();
}

// ---- the display's hint

void TRigTabGlass::ShowLinkTroubleHint(bool ATrouble, const QString& AStatusText)
{
    if (!FDisplay)
        return;
    // The normal hint is saved only on the first call of a trouble period. Without the flag, a
    // second trouble call would save the first status text as the normal hint, and that would be
    // put back later.
    if (ATrouble && !FGlassHintSaved) {
        FGlassHint = View::ControlHints::ControlHint(FDisplay);
        FGlassHintSaved = true;
    }
    if (ATrouble)
        View::ControlHints::SetControlHint(FDisplay, AStatusText);
    else if (FGlassHintSaved) {
        // Clearing the flag makes the next trouble period save the hint afresh, including any
        // change made to it in between.
        View::ControlHints::SetControlHint(FDisplay, FGlassHint);
        FGlassHintSaved = false;
    }
}

// ---- banners (ShowVfoBanner repaints the display)

void TRigControlController::NotifyMemorySavedOnVfo(const QString& APresetName)
{
    // Surrounding blanks are trimmed from the name, so " Net " is shown as "MEM SAVED • Net".
    Guarded("memory banner",
            [&] { FTuning.ShowVfoBanner(QStringLiteral("MEM SAVED • ") + APresetName.trimmed(), KMemSavedBannerMs); });
}

void TRigControlController::NotifySelfSpotOnVfo(const QString& ASummaryBanner)
{
    Guarded("self-spot banner", [&] { FTuning.ShowVfoBanner(ASummaryBanner.trimmed(), KSelfSpotBannerMs); });
}

// The saving itself is left to the callback. Without one, the click has no effect.
void TRigControlController::HandleSaveVfoMemoryClick()
{
    Guarded("save memory", [&] {
        if (OnSaveVfoMemory)
            OnSaveVfoMemory();
    });
}

} // namespace View::RigControl
