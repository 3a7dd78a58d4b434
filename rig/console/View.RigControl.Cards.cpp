// The rig tab's owner-drawn meters and chart cards, painted from the snapshot
// and the meter history.
#include "View.RigControl.Internal.h"

#include "View.RigCards.h"

#include <QWidget>

namespace View::RigControl {

// The snapshot is passed with the three smoothed readings from FMeters, so the card gets both the
// current state and the damped values.
void TRigControlController::HandleMetersCardDraw(QPainter& AGraphics, const QRectF& ARect)
{
    Guarded("meters card drawing", [&] {
        View::RigCards::PaintMetersCard(AGraphics, ARect, FSnap, FMeters.SmoothSMeter(), FMeters.SmoothPower(),
                                        FMeters.SmoothSwr(), FTheme.IsDark());
    });
}

// Copies the three history arrays into a fresh TChartHistory for each paint, replacing its default
// fill of -54 dB.
void TRigControlController::HandleChartCardDraw(QPainter& AGraphics, const QRectF& ARect)
{
    Guarded("chart card drawing", [&] {
        View::RigCards::TChartHistory history;
        history.SignalDb = FMeters.HistSignalDb();
        history.PowerPct = FMeters.HistPowerPct();
        history.IsTx = FMeters.HistIsTx();
        View::RigCards::PaintChartCard(AGraphics, ARect, FSnap, history, FTheme.IsDark());
    });
}

// Gathers a new context for each paint, so FPan draws from current state.
void TRigControlController::HandlePanCanvasDraw(QPainter& AGraphics, const QRectF& ARect)
{
    Guarded("panadapter drawing", [&] {
        TPanPaintContext context;
        context.Snap = FSnap;
        context.Privileges = CheckCurrentPrivileges();
        context.TuneSnapHz = FTuning.GetTuneSnapHz();
        context.TuneStepLabel = FTuning.GetTuneStepLabel();
        // Without a canvas widget the scale falls back to 1.0.
        context.Scale = FCtrl.PnlPanCanvas ? FCtrl.PnlPanCanvas->devicePixelRatioF() : 1.0;
        context.Hover = FPan.PanHover();
        // Passed by address, not copied: the list must stay unchanged while the drawing runs.
        context.Spots = &FPanSpots.PanVisibleSpots();
        FPan.HandlePanCanvasDraw(AGraphics, ARect, context);
    });
}

} // namespace View::RigControl
