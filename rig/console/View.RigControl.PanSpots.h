#pragma once
// The panadapter card's spots and pointer: the overlays it draws and snaps to
// (from the store until the band-activity window's first filtered list, then
// only from those lists), handed to the engine as well; the pointer over the
// canvas: the hover read-out, a click tunes a VFO to the frequency under it
// (snapped to a spot or a peak nearby), the wheel steps the VFO, the span or
// the sensitivity. Main thread only; part of TRigControlController, whose
// state it reaches.
#include "Model.PanSpots.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtCore/qnamespace.h>

#include <cstdint>
#include <vector>

class QWidget;

namespace View::RigControl {

class TRigControlController;

class TRigTabPanSpots : public QObject
{
public:
    // Routes the canvas's pointer events here (the controls must exist already).
    explicit TRigTabPanSpots(TRigControlController& ATab);
    TRigTabPanSpots(const TRigTabPanSpots&) = delete;
    TRigTabPanSpots& operator=(const TRigTabPanSpots&) = delete;

    // The band-activity window's filtered list (the activity grid already has it).
    void UpdateFilteredBandSpots(const QList<Model::BandActivity::TBandSpot>& ASpots);
    // The last 20 minutes of the store, at most every 4 s unless AForce, until
    // the first filtered list arrives.
    void RefreshPanRecentSpots(bool AForce);
    const std::vector<Model::Sdr::TSdrBandSpotOverlay>& PanVisibleSpots() const { return FPanVisibleSpots; }
    bool HasFilteredSpotFeed() const { return FHasFilteredSpotFeed; }

    // The frequency under canvas x AX (Shift: no snapping).
    std::int64_t MapPanXToFrequency(double AX, Qt::KeyboardModifiers AShift, bool& ASnapped, QString& ASpotCall) const;

    // The canvas's pointer (canvas coordinates).
    void HandlePanMouseDown(Qt::MouseButton AButton, Qt::KeyboardModifiers AShift, double AX);
    void HandlePanMouseMove(Qt::KeyboardModifiers AShift, double AX, double AY);
    void HandlePanMouseLeave();
    void HandlePanMouseWheel(Qt::KeyboardModifiers AShift, int AWheelDelta, bool& AHandled);

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void SetOverlays(std::vector<Model::Sdr::TSdrBandSpotOverlay> AOverlays);
    void RepaintCanvas();

    TRigControlController& T;
    QPointer<QWidget> FCanvas;
    std::vector<Model::Sdr::TSdrBandSpotOverlay> FPanVisibleSpots;
    bool FHasFilteredSpotFeed = false;
    std::uint64_t FLastSpotRefreshTick = 0;
    bool FRefreshedOnce = false;
};

} // namespace View::RigControl
