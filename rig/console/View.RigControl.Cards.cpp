// The rig tab's owner-drawn meters and chart cards, painted from the snapshot
// and the meter history.
#include "View.RigControl.Internal.h"

#include "View.RigCards.h"

namespace View::RigControl {

void TRigControlController::HandleMetersCardDraw(QPainter& AGraphics, const QRectF& ARect)
{
    Guarded("meters card drawing", [&] {
        View::RigCards::PaintMetersCard(AGraphics, ARect, FSnap, FMeters.SmoothSMeter(), FMeters.SmoothPower(),
                                        FMeters.SmoothSwr(), FTheme.IsDark());
    });
}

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

} // namespace View::RigControl
