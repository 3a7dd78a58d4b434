// The writes of rigctld clients, carried out on the rig tab. Each changes the
// tab's copy of the rig state first and then goes to the rig through the rig
// control service while a rig is connected or connecting, or becomes the
// service's offline VFO state while none is, as the operator's own actions do;
// frequency, mode and VFO writes start the same quiet windows, so the tab does
// not take the client's changes for the operator's on the rig. The server has
// answered the client already; nothing here reports back to it except through
// the snapshots the tab raises afterwards.
#include "View.RigControl.Internal.h"

#include "Model.RigModeLock.h"
#include "Model.RigTuning.h"
#include "Model.RigControl.Tones.h"
#include "Model.Rigctld.Command.h"
#include "Service.RigControl.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace View::RigControl {

using namespace Model::RigControl;
using namespace Model::RigControlTab;
using Model::Rigctld::TRigctldControlCommand;

namespace {

// Clients tune no lower than this.
constexpr std::int64_t KExternalFreqFloorHz = 30000;
// A CTCSS tone counts as set from 60 Hz; this one stands in for a tone not set.
constexpr double KToneSetHz = 60.0;
constexpr double KDefaultToneHz = 100.0;

bool ToneSet(double AHz)
{
    return AHz >= KToneSetHz;
}

} // namespace

class TRigctldExecutor
{
public:
    explicit TRigctldExecutor(TRigControlController& AOwner) : T(AOwner), S(*AOwner.FService) {}

    void Run(const TRigctldControlCommand& C)
    {
        using namespace Model::Rigctld;
        switch (C.Kind) {
        case rakSetActiveVfo:
            T.FVfoButtons.SelectActiveVfo(C.BoolVal);
            break;
        case rakSetFreqA:
        case rakSetFreqB:
            // As a typed QSY without the tuning step: band memory, conventions and locks apply.
            T.FTuning.TuneVfoTo(C.Kind == rakSetFreqB, std::max(C.FreqHz, KExternalFreqFloorHz), QString(), false, false);
            break;
        case rakSetModeAndPassband:
            SetMode(C.ModeStr, C.PassbandHz);
            break;
        case rakSetSplitModeAndPassband:
            SetTransmitMode(C.ModeStr, C.PassbandHz);
            break;
        case rakSetSplitVfo:
            SetSplit(C.BoolVal);
            break;
        case rakSetPtt:
            if (Online())
                S.SetPtt(C.BoolVal);
            else
                T.FSnap.IsTransmitting = C.BoolVal;
            T.RepaintCards();
            break;
        case rakSetRit:
            if (Online()) {
                S.SetRitOffset(C.IntVal, C.IntVal != 0);
            } else {
                T.FSnap.RitOffsetHz = C.IntVal;
                T.FSnap.RitEnabled = C.IntVal != 0;
            }
            T.RepaintCards();
            break;
        case rakSetXit:
            SetXit(C.IntVal);
            break;
        case rakSetRfPowerWatts:
            S.SetRfPowerWatts(std::max(1.0, C.FloatVal));
            if (!Online())
                Refresh();
            T.NotifyLiveVfoTelemetry();
            break;
        case rakVfoOpCopyAB:
            T.FVfoButtons.HandleEqualABClick();
            break;
        case rakVfoOpSwapAB:
            T.FVfoButtons.HandleSwapABClick();
            break;
        case rakVfoOpTune:
            T.FVfoButtons.HandleAtuClick();
            Refresh();
            break;
        case rakSetFunc:
            SetFunc(C.TextVal.trimmed().toUpper(), C.BoolVal);
            break;
        case rakSetRepeaterShift:
            SetRepeaterShift(C.TextVal);
            break;
        case rakSetRepeaterOffset:
            S.SetRepeaterShiftAndOffset(T.FSnap.GetDuplexMode(), std::max<std::int64_t>(0, C.FreqHz));
            Refresh();
            break;
        case rakSetCtcssTone:
            SetCtcssTone(C.FloatVal);
            break;
        case rakSetCtcssSql:
            SetCtcssSql(C.FloatVal);
            break;
        case rakSetDcsCode:
            SetDcs(C.IntVal);
            break;
        case rakRawCat:
            if (const QString refused = T.SendRawCatCommand(C.TextVal); !refused.isEmpty())
                qCWarning(lcRigTab) << "rigctld raw CAT not sent:" << refused;
            break;
        }
    }

private:
    bool Online() const { return S.IsConnectedOrConnecting(); }
    void Quiet(std::uint64_t AMs) { T.FTuning.OpenQuietWindow(AMs); }
    void Recompute()
    {
        T.FSnap.RxFreqHz = T.FSnap.GetEffectiveRxFreqHz();
        T.FSnap.TxFreqHz = T.FSnap.GetEffectiveTxFreqHz();
    }
    void StoreOffline() { T.FTuning.StoreOfflineVfoState(); }
    // After a write the service applied to its own state: the tab takes it.
    void Refresh()
    {
        T.FSnap = S.GetLatestSnapshot();
        T.RepaintCards();
        if (!Online())
            T.ApplySnapshot(T.FSnap);
    }

    // Mode and filter of the active VFO; a passband below 1 Hz is the mode's normal one.
    // A mode lock (CW, FreeDV, ARQ) replaces a mode it refuses, as for the operator;
    // a passband the client gave is kept even then.
    void SetMode(const QString& AMode, std::int32_t APassbandHz)
    {
        Model::RigTuning::TTuneRequest r;
        r.Kind = Model::RigTuning::trkExternalMode;
        r.Mode = AMode;
        r.PassbandHz = APassbandHz;
        const Model::RigTuning::TTuneDecision d = Model::RigTuning::DecideTuning(T.FTuning.TuneInput(r));
        T.SyncModeFilterCombos(d.Mode, d.PassbandHz);
        T.FTuning.ApplyActiveModeDecision(d);
        if (!Online())
            StoreOffline();
        T.FTuning.RememberBandLastState(T.FSnap.GetActiveFreqHz(), d.Mode, T.FSnap.PassbandHz);
        T.FTuning.SaveVfoStateSettings();
        T.NotifyLiveVfoTelemetry();
    }

    // The transmit (B) VFO's mode. On a rig it goes through the service's VFO B
    // tuning, whose mode writer reaches the radio where the family has the
    // command; the server refuses the write for the families where it has not,
    // and one that still arrives (the server's copy was older) is not shown as made.
    void SetTransmitMode(const QString& AMode, std::int32_t APassbandHz)
    {
        TRigSnapshot& f = T.FSnap;
        QString mode = AMode.trimmed().toUpper();
        if (mode.isEmpty())
            mode = f.ModeA;
        if (Online()) {
            if (mode.compare(f.ModeB.trimmed(), Qt::CaseInsensitive) == 0)
                return; // VFO B has it already
            if (!Model::Rigctld::CanWriteTransmitVfoMode(f)) {
                qCWarning(lcRigTab) << "rigctld split mode" << mode << "not written: the rig has no VFO B mode write";
                return;
            }
            f.ModeB = mode;
            Quiet(Model::RigTuning::KQuietTuneMs);
            T.FTuning.Online().ModeB = mode;
            S.TuneBandModeAndFreq(QString(), f.FreqBHz, mode, APassbandHz, false, true);
        } else {
            f.ModeB = mode;
            StoreOffline();
        }
        T.RepaintCards();
        T.FTuning.SaveVfoStateSettings();
    }

    void SetSplit(bool AOn)
    {
        T.FSnap.SplitEnabled = AOn;
        Recompute();
        if (Online())
            S.SetSplit(AOn);
        else
            StoreOffline();
        T.FTheme.ApplyVfoToggleColors();
        T.RepaintCards();
        T.FTuning.SaveVfoStateSettings();
    }

    // The service has no XIT write: only the virtual VFO takes it (the server
    // refuses it while a rig is connected).
    void SetXit(std::int32_t AOffsetHz)
    {
        if (Online() && !Model::Rigctld::CanWriteXit(T.FSnap)) {
            qCWarning(lcRigTab) << "rigctld XIT not written: the rig control service has no XIT write";
            return;
        }
        T.FSnap.XitOffsetHz = AOffsetHz;
        T.FSnap.XitEnabled = AOffsetHz != 0;
        T.RepaintCards();
    }

    // A switch toggles only when its state differs, so a repeated request
    // changes nothing.
    void SetFunc(const QString& AName, bool AOn)
    {
        struct TToggle
        {
            const char* Name;
            bool TRigSnapshot::*State;
            void (Service::RigControl::TRigControlService::*Toggle)();
        };
        using Svc = Service::RigControl::TRigControlService;
        static constexpr TToggle KToggles[] = {
            {"NB", &TRigSnapshot::NoiseBlanker, &Svc::ToggleNoiseBlanker},
            {"NR", &TRigSnapshot::NoiseReduction, &Svc::ToggleNoiseReduction},
            {"ANF", &TRigSnapshot::AutoNotch, &Svc::ToggleAutoNotch},
            {"COMP", &TRigSnapshot::CompressorOn, &Svc::ToggleCompressor},
            {"VOX", &TRigSnapshot::VoxOn, &Svc::ToggleVox},
            {"TUNER", &TRigSnapshot::TunerOn, &Svc::ToggleTuner},
            {"LOCK", &TRigSnapshot::DialLocked, &Svc::ToggleDialLock},
            {"FBKIN", &TRigSnapshot::BreakInOn, &Svc::ToggleBreakIn},
        };
        TRigSnapshot& f = T.FSnap;
        bool kept = false; // the tab's own copy holds the change (no refresh)
        const auto* row = std::find_if(std::begin(KToggles), std::end(KToggles),
                                       [&](const TToggle& R) { return AName == QLatin1String(R.Name); });
        if (row != std::end(KToggles)) {
            if (f.*row->State != AOn)
                (S.*row->Toggle)();
        } else if (AName == QLatin1String("RIT")) {
            if (Online()) {
                S.SetRitOffset(f.RitOffsetHz, AOn);
            } else {
                f.RitEnabled = AOn;
                kept = true;
            }
        } else if (AName == QLatin1String("XIT")) {
            if (Online() && !Model::Rigctld::CanWriteXit(f))
                return;
            f.XitEnabled = AOn;
            kept = true;
        } else if (AName == QLatin1String("TONE")) {
            const double tx = ToneSet(f.CtcssToneHz) ? f.CtcssToneHz : KDefaultToneHz;
            const double rx = ToneSet(f.RxCtcssToneHz) ? f.RxCtcssToneHz : f.CtcssToneHz;
            S.SetRepeaterTone(AOn ? rtmToneEnc : rtmOff, tx, rx, f.DcsCode, f.DcsPolarity);
            f = S.GetLatestSnapshot();
        } else if (AName == QLatin1String("TSQL")) {
            const double tone = ToneSet(f.CtcssToneHz) ? f.CtcssToneHz : KDefaultToneHz;
            S.SetRepeaterTone(AOn ? rtmToneSql : rtmOff, tone, tone, f.DcsCode, f.DcsPolarity);
            f = S.GetLatestSnapshot();
        } else {
            return;
        }
        T.RepaintCards();
        if (!Online() && !kept)
            Refresh();
    }

    void SetRepeaterShift(const QString& AText)
    {
        const TRigDuplexMode duplex = ParseDuplexMode(AText);
        const bool shifted = duplex == rdmMinus || duplex == rdmPlus;
        std::int64_t offset = T.FSnap.RepeaterOffsetHz;
        if (shifted && offset < 1)
            offset = DefaultRepeaterOffsetHz(T.FSnap.GetEffectiveRxFreqHz());
        S.SetRepeaterShiftAndOffset(duplex, shifted ? offset : 0);
        Refresh();
    }

    // Setting the encoder tone keeps tone squelch and cross modes; off only ends
    // the encoder itself.
    void SetCtcssTone(double AHz)
    {
        const TRigSnapshot& f = T.FSnap;
        if (AHz <= 0) {
            if (f.ToneMode == rtmToneEnc)
                S.SetRepeaterTone(rtmOff, f.CtcssToneHz, f.RxCtcssToneHz, f.DcsCode, f.DcsPolarity);
        } else {
            const TRigToneMode mode = f.ToneMode == rtmOff || f.ToneMode == rtmDcs ? rtmToneEnc : f.ToneMode;
            const double rx = f.ToneMode == rtmCross && ToneSet(f.RxCtcssToneHz) ? f.RxCtcssToneHz : AHz;
            S.SetRepeaterTone(mode, AHz, rx, f.DcsCode, f.DcsPolarity);
        }
        Refresh();
    }

    // A squelch tone other than a running encoder's makes cross tone.
    void SetCtcssSql(double AHz)
    {
        const TRigSnapshot& f = T.FSnap;
        if (AHz <= 0) {
            if (f.ToneMode == rtmToneSql || f.ToneMode == rtmCross)
                S.SetRepeaterTone(rtmOff, f.CtcssToneHz, f.CtcssToneHz, f.DcsCode, f.DcsPolarity);
        } else {
            double tx = ToneSet(f.CtcssToneHz) ? f.CtcssToneHz : AHz;
            TRigToneMode mode = rtmToneSql;
            if ((f.ToneMode == rtmToneEnc || f.ToneMode == rtmCross) && std::abs(tx - AHz) >= 0.05)
                mode = rtmCross;
            else
                tx = AHz;
            S.SetRepeaterTone(mode, tx, AHz, f.DcsCode, f.DcsPolarity);
        }
        Refresh();
    }

    void SetDcs(std::int32_t ACode)
    {
        const TRigSnapshot& f = T.FSnap;
        if (ACode > 0)
            S.SetRepeaterTone(rtmDcs, f.CtcssToneHz, f.RxCtcssToneHz, ACode, f.DcsPolarity);
        else
            S.SetRepeaterTone(rtmOff, f.CtcssToneHz, f.RxCtcssToneHz, f.DcsCode, f.DcsPolarity);
        Refresh();
    }

    TRigControlController& T;
    Service::RigControl::TRigControlService& S;
};

void TRigControlController::ExecuteExternalRigctldCommand(const TRigctldControlCommand& ACmd)
{
    Guarded("rigctld command", [&] { TRigctldExecutor(*this).Run(ACmd); });
    Guarded("rigctld snapshot", [&] { NotifySnapshotChanged(); });
}

} // namespace View::RigControl
