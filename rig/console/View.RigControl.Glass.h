#pragma once
// The rig tab's glass VFO display as a painted face and an input surface: the
// face over PnlGlassDisplay, hover and wheel tuning over the two VFO rows,
// clicks on the rows, the step badge, the automatic-mode badge and the function
// badges, the display's hint while the link is in trouble, and the meters
// card's RF power prompt. Hit tests use the layout the face was painted with,
// so what is clicked is what is drawn. Main thread only; part of
// TRigControlController, whose state it reaches.
#include "Model.GlassVfo.h"

#include <QObject>
#include <QRect>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <utility>

class QTimer;
class QWidget;

namespace View::GlassVfo {
class TGlassVfoPatch;
}

namespace View::RigControl {

class TRepaintGateBase;

class TRigControlController;

class TRigTabGlass : public QObject
{
public:
    // Puts the face on the display and routes the pointer events of the display
    // and the meters card here (the controls must exist already).
    explicit TRigTabGlass(TRigControlController& ATab);
    ~TRigTabGlass() override;
    TRigTabGlass(const TRigTabGlass&) = delete;
    TRigTabGlass& operator=(const TRigTabGlass&) = delete;

    // Pointer input of the display (coordinates in the display's pixels) and of
    // the meters card.
    void HandleGlassDisplayMouseMove(Qt::KeyboardModifiers AShift, double AX, double AY);
    void HandleGlassDisplayMouseLeave();
    void HandleGlassDisplayMouseWheel(Qt::KeyboardModifiers AShift, int AWheelDelta, bool& AHandled);
    void HandleGlassDisplayMouseDown(Qt::MouseButton AButton, Qt::KeyboardModifiers AShift, double AX, double AY);
    void HandleMetersCardMouseDown(Qt::MouseButton AButton, Qt::KeyboardModifiers AShift, double AX, double AY);
    // Opens the non-modal power dialog; its answer is handled when it closes.
    void PromptSetRfPowerWatts();

    // What one paint of the display shows.
    Model::GlassVfo::TGlassVfoView BuildGlassView() const;
    Model::GlassVfo::TVfoHoverTarget VfoHoverTarget() const { return FVfoHoverTarget; }
    QRectF VfoAutoModePillRect() const { return FVfoAutoModePillRect; }
    void RepaintGlassDisplay();
    // After a snapshot: the face only when what it shows changed.
    void RepaintGlassFaceIfChanged();
    // While the link is in trouble the display's hint is the link's status text;
    // its own hint comes back afterwards.
    void ShowLinkTroubleHint(bool ATrouble, const QString& AStatusText);

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void UpdateVfoHoverTarget(double AX, double AY);
    bool OverDisplayButton(double AX, double AY) const;
    // Offline the service changed only its own copy: the tab shows it at once.
    void ShowServiceStateWhenOffline();

    TRigControlController& T;
    QPointer<QWidget> FDisplay;
    QPointer<QWidget> FMeters;
    QPointer<QWidget> FFace;
    TRepaintGateBase* FFaceGate = nullptr;
    QRectF FLinkPillRect; // where the last paint put the header's link pill
    // Repaints the link pill alone, without the face and the windows under it; the
    // link's numbers it was last asked to show.
    QPointer<View::GlassVfo::TGlassVfoPatch> FLinkPatch;
    std::pair<std::int32_t, std::int32_t> FPatchLink{-1, -1};
    // Repaints once a shown banner's time is up, so it goes without a new snapshot.
    QTimer* FBannerTimer = nullptr;
    QPointer<QWidget> FPowerDialog;

    Model::GlassVfo::TVfoHoverTarget FVfoHoverTarget = Model::GlassVfo::vhtNone;
    // As last painted (the automatic-mode badge only exists where it was drawn).
    QRectF FVfoARect, FVfoBRect, FVfoStepPillRect, FVfoAutoModePillRect;
    // The display's own hint while its hint holds the link's status text.
    QString FGlassHint;
    bool FGlassHintSaved = false;
};

} // namespace View::RigControl
