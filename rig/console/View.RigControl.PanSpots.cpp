// The panadapter card's spot overlays and its pointer: the overlays from the
// filtered feed or the store (Model::PanSpots), the hover read-out, click
// tuning of either VFO, and the wheel on the VFO, the span and the sensitivity.
#include "View.RigControl.PanSpots.h"

#include "View.RigControl.Internal.h"

#include "Model.RigTuning.h"
#include "Model.SdrPanadapter.h"
#include "Storage.BandActivity.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

namespace View::RigControl {

using namespace Model::PanSpots;

// Receives the canvas's pointer events through an event filter and turns them into tuning, span,
// sensitivity and hover changes. A press and a move both go through MapPanXToFrequency, so the
// read-out and the click start from the same mapping over the last frame, the plot of the last
// paint and FPanVisibleSpots. Before a plot wider than 20 pixels has been painted, presses and
// hover do nothing, while the wheel still works. The overlays come from the store until
// UpdateFilteredBandSpots first runs, which shuts RefreshPanRecentSpots off for the rest of the
// object's life.
TRigTabPanSpots::TRigTabPanSpots(TRigControlController& ATab) : T(ATab), FCanvas(ATab.FCtrl.PnlPanCanvas)
{
    if (FCanvas) {
        // Moves without a button held come only with tracking on.
        FCanvas->setMouseTracking(true);
        FCanvas->installEventFilter(this);
    }
}

void TRigTabPanSpots::RepaintCanvas()
{
    if (FCanvas)
        FCanvas->update();
}

void TRigTabPanSpots::SetOverlays(std::vector<TSdrBandSpotOverlay> AOverlays)
{
    // AOverlays is empty after the move, so the engine must be given the member. The member is
    // filled even without an engine, because painting and snapping read it.
    FPanVisibleSpots = std::move(AOverlays);
    if (auto* pan = T.FPan.PanadapterService())
        pan->SetBandSpots(FPanVisibleSpots);
}

void TRigTabPanSpots::UpdateFilteredBandSpots(const QList<Model::BandActivity::TBandSpot>& ASpots)
{
    // Nothing here resets this flag, so an empty filtered list also counts: it clears the overlays
    // and does not bring the store's spots back.
    FHasFilteredSpotFeed = true;
    SetOverlays(FilteredSpotOverlays(ASpots));
    RepaintCanvas();
}

void TRigTabPanSpots::RefreshPanRecentSpots(bool AForce)
{
    if (FHasFilteredSpotFeed || !T.FAppStorage)
        return;
    const std::uint64_t now = T.Now();
    // FRefreshedOnce lets the first call through whatever the clock reads. With a tick of 1500 and
    // the stored 0, the difference alone would look like a refresh 1.5 s ago and be held back.
    if (!AForce && FRefreshedOnce && now - FLastSpotRefreshTick < kStoreRefreshMs)
        return;
    // A forced refresh moves the tick too, so the next unforced one waits a full interval from
    // here.
    FLastSpotRefreshTick = now;
    FRefreshedOnce = true;
    SetOverlays(StoredSpotOverlays(T.FAppStorage->GetRecentSpots(kStoreRecentMinutes)));
}

std::int64_t TRigTabPanSpots::MapPanXToFrequency(double AX, Qt::KeyboardModifiers AShift, bool& ASnapped,
                                                 QString& ASpotCall) const
{
    const auto& frame = T.FPan.PanFrame();
    const auto* pan = T.FPan.PanadapterService();
    TPanMapInput in;
    in.View = Model::PanRender::PanView(frame.ViewStartHz, frame.ViewEndHz, pan ? pan->ViewStartHz() : 0,
                                        pan ? pan->ViewEndHz() : 0, T.FSnap.GetActiveFreqHz());
    in.Plot = T.FPan.PanPlotRect();
    // Spots and Peaks are borrowed pointers to the member and to the frame, which is enough
    // because the input lives only for this call.
    in.Spots = &FPanVisibleSpots;
    in.Peaks = &frame.Peaks;
    // A missing check box counts as ticked, so snapping stays on without it.
    const bool peaksUnchecked = T.FCtrl.ChkPanPeaks && !T.FCtrl.ChkPanPeaks->isChecked();
    in.SnapAllowed = !AShift.testFlag(Qt::ShiftModifier) && !peaksUnchecked;
    in.TuneStepHz = T.FTuning.GetTuneSnapHz();
    const TPanMapResult r = Model::PanSpots::MapPanXToFrequency(AX, in);
    ASnapped = r.Snapped;
    ASpotCall = r.SpotCall;
    return r.FreqHz;
}

void TRigTabPanSpots::HandlePanMouseDown(Qt::MouseButton AButton, Qt::KeyboardModifiers AShift, double AX)
{
    const QRectF plot = T.FPan.PanPlotRect();
    // Only x is tested, so a press counts at any height of the canvas. Both plot edges belong to
    // the plot.
    if (plot.width() <= 20 || AX < plot.left() || AX > plot.right())
        return;
    if (AButton != Qt::LeftButton && AButton != Qt::RightButton)
        return;
    // The dial lock holds for the card as for every other way of tuning.
    if (T.FSnap.DialLocked) {
        // The lock is tested after the plot and the button, so the banner appears only for a press
        // that would otherwise go on to tune.
        T.FTuning.ShowVfoBanner(Model::RigTuning::KDialLockBanner, Model::RigTuning::KDialLockBannerMs);
        return;
    }
    bool snapped = false;
    QString call;
    std::int64_t f = MapPanXToFrequency(AX, AShift, snapped, call);
    if (f <= 0)
        return;
    // The mapped frequency may be that of a spot or a peak, so it goes through the tuning's own
    // snapping before it reaches a VFO.
    f = T.FTuning.SnapTuneFreqHz(f);
    const bool activeB = T.FSnap.IsVfoBActive();
    // Left tunes the active VFO and right the other one, so with B active a right click moves A.
    if (AButton == Qt::LeftButton) {
        T.FTuning.TuneVfoTo(activeB, f, QString(), false, false);
        return;
    }
    T.FTuning.TuneVfoTo(!activeB, f, QString(), false, false);
    // Split is pressed only when it is off, so a second Ctrl and right click just moves the other
    // VFO again.
    if (AShift.testFlag(Qt::ControlModifier) && !T.FSnap.SplitEnabled)
        T.FVfoButtons.HandleSplitClick();
}

void TRigTabPanSpots::HandlePanMouseMove(Qt::KeyboardModifiers AShift, double AX, double AY)
{
    const QRectF plot = T.FPan.PanPlotRect();
    const bool inside = plot.width() > 20 && AX >= plot.left() && AX <= plot.right() && AY >= plot.top() &&
                        AY <= plot.bottom();
    // Moving from the plot to another part of the canvas brings no Leave event, so the read-out is
    // ended here.
    if (!inside) {
        if (T.FPan.PanHover().Active)
            HandlePanMouseLeave();
        return;
    }
    TPanHoverState hover;
    hover.Active = true;
    hover.X = AX;
    hover.Y = AY;
    hover.FreqHz = MapPanXToFrequency(AX, AShift, hover.Snapped, hover.SpotCall);
    T.FPan.SetPanHover(hover);
    RepaintCanvas();
}

void TRigTabPanSpots::HandlePanMouseLeave()
{
    // The copy keeps its last position and frequency; only Active and the call are cleared.
    // Returning when already inactive saves a repaint.
    TPanHoverState hover = T.FPan.PanHover();
    if (!hover.Active)
        return;
    hover.Active = false;
    hover.SpotCall.clear();
    T.FPan.SetPanHover(hover);
    RepaintCanvas();
}

void TRigTabPanSpots::HandlePanMouseWheel(Qt::KeyboardModifiers AShift, int AWheelDelta, bool& AHandled)
{
    if (AWheelDelta == 0)
        return;
    // Set before the modifiers are looked at, so a Ctrl turn without an engine or span combo is
    // still consumed. A zero delta returns earlier and leaves the event to others.
    AHandled = true;
    const bool up = AWheelDelta > 0;
    const bool alt = AShift.testFlag(Qt::AltModifier);
    const bool ctrl = AShift.testFlag(Qt::ControlModifier);
    const bool shift = AShift.testFlag(Qt::ShiftModifier);
    // This must come before the plain Ctrl test, or Ctrl with Shift would change the span. One
    // event moves 5 points, such as 60 to 65, however large its delta.
    if (alt || (ctrl && shift)) {
        T.FPan.SetPanSensitivity(T.FPan.PanSensitivityPct() + (up ? 5 : -5), true);
        return;
    }
    if (ctrl) {
        auto* pan = T.FPan.PanadapterService();
        QComboBox* span = T.FCtrl.CmbPanSpan;
        if (!pan || !span)
            return;
        const int next = StepSpanPreset(pan->SpanPreset(), up);
        // The index is set under Updating and the handler then called directly, so the span is
        // applied even when the index is unchanged and the combo emits nothing.
        T.Updating([&] { span->setCurrentIndex(next); });
        T.FPan.HandlePanSpanChanged();
        return;
    }
    const std::int64_t step = T.FTuning.GetWheelStepHz(T.FSnap.GetActiveMode(), AShift);
    T.FTuning.HandleStepFreq(up ? step : -step);
}

bool TRigTabPanSpots::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    // Declared outside the lambda so that the wheel's result reaches the return below; it stays
    // false for the other events.
    bool handled = false;
    if (AWatched != FCanvas)
        return QObject::eventFilter(AWatched, AEvent);
    T.Guarded("panadapter pointer", [&] {
        switch (AEvent->type()) {
        case QEvent::MouseButtonPress: {
            const auto* e = static_cast<QMouseEvent*>(AEvent);
            HandlePanMouseDown(e->button(), e->modifiers(), e->position().x());
            break;
        }
        case QEvent::MouseMove: {
            const auto* e = static_cast<QMouseEvent*>(AEvent);
            HandlePanMouseMove(e->modifiers(), e->position().x(), e->position().y());
            break;
        }
        case QEvent::Leave:
            HandlePanMouseLeave();
            break;
        case QEvent::Wheel: {
            auto* e = static_cast<QWheelEvent*>(AEvent);
            // With Alt held some platforms turn the wheel into a horizontal one.
            const int delta = e->angleDelta().y() != 0 ? e->angleDelta().y() : e->angleDelta().x();
            HandlePanMouseWheel(e->modifiers(), delta, handled);
            if (handled)
                e->accept();
            break;
        }
        default:
            break;
        }
    });
    // Only a handled wheel is kept from the canvas; presses, moves and leaves go on to it after
    // being handled here.
    return handled || QObject::eventFilter(AWatched, AEvent);
}

} // namespace View::RigControl
