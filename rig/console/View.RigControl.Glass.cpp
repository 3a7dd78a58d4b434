// The glass VFO display of the rig tab as a painted face and an input
// surface: the face over PnlGlassDisplay, hover and wheel tuning over the two
// VFO rows, clicks on the rows, the step badge, the automatic-mode badge and the
// function badges, the short banners, and the meters card's RF power prompt.
// Hit tests use the layout the face was painted with, so what is clicked is
// what is drawn.
#include "View.RigControl.Internal.h"

#include "Model.GlassVfoLayout.h"
#include "Model.Numbers.h"
#include "Model.RigControl.Bands.h"
#include "Model.RigMeters.h"
#include "Model.RigTuning.h"
#include "Service.RigControl.h"
#include "Storage.Config.h"
#include "View.GlassVfo.h"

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

constexpr std::uint64_t KMemSavedBannerMs = 2600;
constexpr std::uint64_t KSelfSpotBannerMs = 4200;

bool Contains(const QRectF& ARect, double AX, double AY)
{
    return ARect.width() > 0 && AX >= ARect.left() && AX <= ARect.right() && AY >= ARect.top() &&
           AY <= ARect.bottom();
}

QString ModeBOrA(const TRigSnapshot& ASnap)
{
    return ASnap.ModeB.trimmed().isEmpty() ? ASnap.ModeA : ASnap.ModeB;
}

} // namespace

// ---- the hooks: face and event routing

TRigControlController::TGlassHooks::TGlassHooks(TRigControlController& AOwner)
    : FOwner(AOwner), FDisplay(AOwner.FCtrl.PnlGlassDisplay), FMeters(AOwner.FCtrl.PnlMetersCard)
{
    FBannerTimer = new QTimer(this);
    FBannerTimer->setSingleShot(true);
    connect(FBannerTimer, &QTimer::timeout, this, [this] { FOwner.RepaintGlassDisplay(); });
    if (FDisplay) {
        auto* face = new View::GlassVfo::TGlassVfoDisplay(FDisplay);
        face->setGeometry(FDisplay->rect());
        // Under the display's own buttons, which keep their clicks.
        face->lower();
        face->OnQueryView = [this] {
            TGlassVfoView view = FOwner.BuildGlassView();
            if (!view.Banner.isEmpty()) {
                const std::uint64_t now = FOwner.Now(), until = FOwner.FTuning.VfoSavedUntilTick();
                FBannerTimer->start(int(std::min<std::uint64_t>(until > now ? until - now : 0, 60000)) + 20);
            }
            return view;
        };
        face->OnPainted = [this](const View::GlassVfo::TGlassPaintResult& ADrawn) {
            FOwner.FVfoARect = ADrawn.Layout.VfoA;
            FOwner.FVfoBRect = ADrawn.Layout.VfoB;
            FOwner.FVfoStepPillRect = ADrawn.Layout.StepPill;
            FOwner.FVfoAutoModePillRect = ADrawn.AutoModePill;
        };
        face->show();
        FFace = face;
        FDisplay->setMouseTracking(true);
        FDisplay->installEventFilter(this);
    }
    if (FMeters)
        FMeters->installEventFilter(this);
    if (QPushButton* save = AOwner.FCtrl.BtnVfoSaveMem)
        connect(save, &QPushButton::clicked, this, [this] { FOwner.HandleSaveVfoMemoryClick(); });
}

TRigControlController::TGlassHooks::~TGlassHooks()
{
    if (FDisplay)
        FDisplay->removeEventFilter(this);
    if (FMeters)
        FMeters->removeEventFilter(this);
    delete FFace.data();
}

QWidget* TRigControlController::TGlassHooks::Face() const
{
    return FFace.data();
}

bool TRigControlController::TGlassHooks::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    bool handled = false;
    FOwner.Guarded("glass display input", [&] {
        if (AWatched == FDisplay) {
            switch (AEvent->type()) {
            case QEvent::Resize:
                if (FFace)
                    FFace->setGeometry(FDisplay->rect());
                break;
            case QEvent::MouseMove: {
                const auto* e = static_cast<QMouseEvent*>(AEvent);
                FOwner.HandleGlassDisplayMouseMove(e->modifiers(), e->position().x(), e->position().y());
                break;
            }
            case QEvent::Leave:
                FOwner.HandleGlassDisplayMouseLeave();
                break;
            case QEvent::Wheel: {
                auto* e = static_cast<QWheelEvent*>(AEvent);
                // The VFO under the pointer is the one the wheel tunes.
                if (QRectF(FDisplay->rect()).contains(e->position()))
                    FOwner.UpdateVfoHoverTarget(e->position().x(), e->position().y());
                const int delta = e->angleDelta().y() != 0 ? e->angleDelta().y() : e->angleDelta().x();
                FOwner.HandleGlassDisplayMouseWheel(e->modifiers(), delta, handled);
                if (handled)
                    e->accept();
                break;
            }
            case QEvent::MouseButtonPress: {
                const auto* e = static_cast<QMouseEvent*>(AEvent);
                FOwner.HandleGlassDisplayMouseDown(e->button(), e->modifiers(), e->position().x(),
                                                   e->position().y());
                break;
            }
            default:
                break;
            }
        } else if (AWatched == FMeters && AEvent->type() == QEvent::MouseButtonPress) {
            const auto* e = static_cast<QMouseEvent*>(AEvent);
            FOwner.HandleMetersCardMouseDown(e->button(), e->modifiers(), e->position().x(), e->position().y());
        }
    });
    return handled || QObject::eventFilter(AWatched, AEvent);
}

// ---- what the face shows

TGlassVfoView TRigControlController::BuildGlassView() const
{
    TGlassVfoView v;
    v.Snap = FSnap;
    v.Verdict = CheckCurrentPrivileges();
    v.Hover = FVfoHoverTarget;
    v.Banner = FTuning.GetVfoBannerText();
    v.FollowBandConventions = FModeLocks.FollowBandConventions();
    v.AutoModeOverride = FModeLocks.AutoModeManualOverride();
    v.AutoModeText = FModeLocks.GetAutoModeBadgeText(false);
    v.AutoModeTextCompact = FModeLocks.GetAutoModeBadgeText(true);
    v.TuneSnapHz = FTuning.GetTuneSnapHz();
    v.WheelStepA = FTuning.GetWheelStepHz(FSnap.ModeA, Qt::NoModifier);
    v.WheelStepB = FTuning.GetWheelStepHz(ModeBOrA(FSnap), Qt::NoModifier);
    v.WheelStepActive = FTuning.GetWheelStepHz(FSnap.GetActiveMode(), Qt::NoModifier);
    return v;
}

QString TRigControlController::GetStepBadgeText(bool ACompact) const
{
    return StepBadgeText(BuildGlassView(), ACompact);
}

void TRigControlController::RepaintGlassDisplay()
{
    if (FCtrl.PnlGlassDisplay)
        FCtrl.PnlGlassDisplay->update();
    if (QWidget* face = FGlassHooks.Face())
        face->update();
}

// ---- banners (ShowVfoBanner repaints the display)

void TRigControlController::NotifyMemorySavedOnVfo(const QString& APresetName)
{
    Guarded("memory banner", [&] { FTuning.ShowVfoBanner(QStringLiteral("MEM SAVED • ") + APresetName.trimmed(), KMemSavedBannerMs); });
}

void TRigControlController::NotifySelfSpotOnVfo(const QString& ASummaryBanner)
{
    Guarded("self-spot banner", [&] { FTuning.ShowVfoBanner(ASummaryBanner.trimmed(), KSelfSpotBannerMs); });
}

void TRigControlController::HandleSaveVfoMemoryClick()
{
    Guarded("save memory", [&] {
        if (OnSaveVfoMemory)
            OnSaveVfoMemory();
    });
}

// ---- hover

bool TRigControlController::OverDisplayButton(double AX, double AY) const
{
    for (QPushButton* b : {FCtrl.BtnVfoSelfSpot, FCtrl.BtnVfoSaveMem}) {
        // Shown on the display (the tab itself may be hidden).
        if (!b || !b->isVisibleTo(FCtrl.PnlGlassDisplay))
            continue;
        const QPoint origin = FCtrl.PnlGlassDisplay->mapFromGlobal(b->mapToGlobal(QPoint(0, 0)));
        if (Contains(QRectF(QRect(origin, b->size())), AX, AY))
            return true;
    }
    return false;
}

void TRigControlController::UpdateVfoHoverTarget(double AX, double AY)
{
    QWidget* display = FCtrl.PnlGlassDisplay;
    if (!display)
        return;
    const TGlassLayout g = ComputeGlassLayout(QRectF(display->rect()));
    FVfoARect = g.VfoA;
    FVfoBRect = g.VfoB;
    FVfoStepPillRect = g.StepPill;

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
    if (target != FVfoHoverTarget) {
        FVfoHoverTarget = target;
        RepaintGlassDisplay();
    }
}

void TRigControlController::HandleGlassDisplayMouseMove(Qt::KeyboardModifiers, double AX, double AY)
{
    Guarded("display hover", [&] { UpdateVfoHoverTarget(AX, AY); });
}

void TRigControlController::HandleGlassDisplayMouseLeave()
{
    Guarded("display leave", [&] {
        if (FVfoHoverTarget == vhtNone)
            return;
        FVfoHoverTarget = vhtNone;
        if (FCtrl.PnlGlassDisplay)
            FCtrl.PnlGlassDisplay->unsetCursor();
        RepaintGlassDisplay();
    });
}

// ---- wheel and clicks

void TRigControlController::HandleGlassDisplayMouseWheel(Qt::KeyboardModifiers AShift, int AWheelDelta,
                                                         bool& AHandled)
{
    if (AWheelDelta == 0)
        return;
    AHandled = true;
    Guarded("display wheel", [&] {
        const bool targetB =
            FVfoHoverTarget == vhtVfoB || (FVfoHoverTarget != vhtVfoA && FSnap.IsVfoBActive());
        Model::RigTuning::TTuneRequest r;
        r.Kind = Model::RigTuning::trkWheel;
        r.TargetVfoB = targetB;
        r.Shift = AShift.testFlag(Qt::ShiftModifier);
        r.Notches = AWheelDelta / 120;
        if (r.Notches == 0)
            r.Notches = AWheelDelta > 0 ? 1 : -1;
        FTuning.Tune(r);
    });
}

void TRigControlController::HandleGlassDisplayMouseDown(Qt::MouseButton AButton, Qt::KeyboardModifiers, double AX,
                                                        double AY)
{
    Guarded("display click", [&] {
        QWidget* display = FCtrl.PnlGlassDisplay;
        if (!display || OverDisplayButton(AX, AY))
            return;
        const TGlassLayout g = ComputeGlassLayout(QRectF(display->rect()));

        if (Contains(g.StepPill, AX, AY)) {
            if (AButton == Qt::LeftButton)
                FTuning.CycleTuneStep(true);
            else if (AButton == Qt::RightButton)
                FTuning.CycleTuneStep(false);
            return;
        }
        if (FVfoAutoModePillRect.width() > 4 && Contains(FVfoAutoModePillRect, AX, AY)) {
            if (AButton == Qt::LeftButton)
                FModeLocks.ToggleAutoMode();
            return;
        }
        if (AButton != Qt::LeftButton)
            return;

        if (Contains(g.VfoA, AX, AY)) {
            if (FSnap.IsVfoBActive())
                SelectActiveVfo(false);
            return;
        }
        if (Contains(g.VfoB, AX, AY)) {
            if (!FSnap.IsVfoBActive())
                SelectActiveVfo(true);
            return;
        }

        const int chip = FunctionBadgeAt(g, QPointF(AX, AY));
        if (chip < 0)
            return;
        Service::RigControl::TRigControlService& s = *FService;
        switch (chip) {
        case 0: s.CyclePreamp(); break;
        case 1: s.CycleAttenuator(); break;
        case 2: s.CycleAgc(); break;
        case 3: s.ToggleNoiseBlanker(); break;
        case 4: s.ToggleNoiseReduction(); break;
        case 5: s.ToggleAutoNotch(); break;
        case 6: s.ToggleCompressor(); break;
        case 7: s.ToggleVox(); break;
        case 8: s.ToggleTuner(); break;
        case 9: s.ToggleBreakIn(); break;
        case 10: HandleSplitClick(); break;
        default: s.ToggleDialLock(); break;
        }
        // Offline the service changed only its own copy: show it at once.
        if (!FService->IsConnectedOrConnecting()) {
            const TRigSnapshot latest = FService->GetLatestSnapshot();
            ApplySnapshot(latest);
            NotifySnapshotChanged();
        }
    });
}

// ---- meters card: RF power

void TRigControlController::HandleMetersCardMouseDown(Qt::MouseButton AButton, Qt::KeyboardModifiers, double AX,
                                                      double AY)
{
    Guarded("meters card click", [&] {
        if (AButton != Qt::LeftButton || !FCtrl.PnlMetersCard)
            return;
        // The gauges' own layout, so the power gauge is hit where it is drawn.
        const auto tiles = Model::RigMeters::MetersTileRects(QRectF(FCtrl.PnlMetersCard->rect()));
        if (tiles[1].width() <= 20)
            return;
        if (Contains(tiles[1], AX, AY))
            PromptSetRfPowerWatts();
    });
}

void TRigControlController::PromptSetRfPowerWatts()
{
    Guarded("power prompt", [&] {
        if (FPowerDialog) {
            FPowerDialog->raise();
            FPowerDialog->activateWindow();
            return;
        }
        const TPowerPromptRange range = PowerPromptRange(FSnap, GetStationPowerWatts());
        QWidget* owner = FCtrl.PnlMetersCard ? FCtrl.PnlMetersCard->window() : nullptr;
        auto* dialog = new QInputDialog(owner);
        dialog->setObjectName(QStringLiteral("dlgRigRfPower"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::NonModal);
        dialog->setInputMode(QInputDialog::TextInput);
        dialog->setWindowTitle(QStringLiteral("Set Rig RF Output Power"));
        dialog->setLabelText(PowerPromptText(range));
        dialog->setTextValue(Model::Numbers::FormatFixed(range.Proposed, 0));
        connect(dialog, &QInputDialog::finished, this, [this, dialog](int AResult) {
            Guarded("power entry", [&] {
                if (AResult != QDialog::Accepted)
                    return;
                const std::optional<double> watts = ParsePowerEntry(dialog->textValue());
                if (!watts)
                    return;
                FService->SetRfPowerWatts(*watts);
                if (!FService->IsConnectedOrConnecting()) {
                    const TRigSnapshot latest = FService->GetLatestSnapshot();
                    ApplySnapshot(latest);
                    NotifySnapshotChanged();
                }
                NotifyLiveVfoTelemetry();
            });
        });
        FPowerDialog = dialog;
        dialog->show();
    });
}

} // namespace View::RigControl
