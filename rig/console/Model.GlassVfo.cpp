#include "Model.GlassVfo.h"

#include "Model.Numbers.h"
#include "Model.RigControl.Families.h"
#include "Model.RigControl.Format.h"

#include <algorithm>
#include <cmath>

namespace Model::GlassVfo {

using namespace Model::RigControl;
using Model::Numbers::ClampLo;
using Model::Numbers::FormatFixed;
using Model::Numbers::RoundHalfEven;

namespace {

constexpr TAlphaColor KWhite = 0xFFFFFFFF;

QString Num(std::int64_t AValue)
{
    return QString::number(AValue);
}

} // namespace

// ---- texts

QString StepText(std::int64_t AStepHz)
{
    if (AStepHz == 2500)
        return QStringLiteral("2.5k");
    if (AStepHz >= 1000 && AStepHz % 1000 == 0)
        return Num(AStepHz / 1000) + QLatin1Char('k');
    return Num(AStepHz) + QStringLiteral("Hz");
}

QString StepBadgeText(const TGlassVfoView& AView, bool ACompact)
{
    const bool automatic = AView.TuneSnapHz == 0;
    std::int64_t step = AView.TuneSnapHz;
    if (automatic)
        step = AView.Hover == vhtVfoB   ? AView.WheelStepB
               : AView.Hover == vhtVfoA ? AView.WheelStepA
                                        : AView.WheelStepActive;
    const QString text = StepText(step);
    if (ACompact)
        return QStringLiteral("STP ") + text;
    return automatic ? QStringLiteral("STEP AUTO (") + text + QLatin1Char(')') : QStringLiteral("STEP ") + text;
}

QString WheelHintText(std::int64_t AStepHz, bool ASelected, double ARoom)
{
    const QString hint = QStringLiteral("WHEEL ") + StepText(AStepHz);
    if (!ASelected && ARoom >= 175)
        return QStringLiteral("CLICK TO SELECT • ") + hint;
    return hint;
}

QString FormatPassbandText(std::int32_t AHz)
{
    if (AHz >= 10000)
        return QStringLiteral("FIL ") + FormatFixed(AHz / 1000.0, 0) + QLatin1Char('k');
    if (AHz < 1000)
        return QStringLiteral("FIL ") + Num(std::max<std::int32_t>(50, AHz));
    return QStringLiteral("FIL ") + FormatFixed(AHz / 1000.0, 1) + QLatin1Char('k');
}

QString MhzDigitsText(std::int64_t AFreqHz)
{
    const std::int64_t f = std::max<std::int64_t>(0, AFreqHz);
    return Num(f / 1000000) + QLatin1Char('.') + QStringLiteral("%1").arg((f / 1000) % 1000, 3, 10, QLatin1Char('0'));
}

QString HzDigitsText(std::int64_t AFreqHz)
{
    const std::int64_t f = std::max<std::int64_t>(0, AFreqHz);
    return QLatin1Char('.') + QStringLiteral("%1").arg(f % 1000, 3, 10, QLatin1Char('0'));
}

QString VfoInfoText(const TRigSnapshot& ASnap, bool AIsA)
{
    const bool ritShown = ASnap.RitEnabled || ASnap.RitOffsetHz != 0;
    const bool rxOnB = ASnap.IsRxOnVfoB();
    const bool rxHere = AIsA ? !rxOnB : rxOnB;
    if (rxHere) {
        if (ritShown)
            return QStringLiteral("RIT ") + FormatSignedOffsetHz(ASnap.RitOffsetHz);
        const QString repeater = ASnap.GetRepeaterBadgeText(true);
        if (!repeater.isEmpty())
            return repeater;
        return FormatPassbandText(ASnap.PassbandHz);
    }
    const bool txHere = AIsA ? !ASnap.IsTxOnVfoB() : ASnap.IsTxOnVfoB();
    if (ASnap.SplitEnabled && txHere) {
        const double offsetKHz =
            double(AIsA ? ASnap.FreqAHz - ASnap.FreqBHz : ASnap.FreqBHz - ASnap.FreqAHz) / 1000.0;
        QString text = FormatSignedKHz(offsetKHz);
        text.replace(QStringLiteral(" kHz"), QStringLiteral("k"));
        return text;
    }
    return AIsA ? ASnap.GetVfoABandName() : ASnap.GetSubBandName();
}

THeaderTexts HeaderTexts(const TRigSnapshot& ASnap, bool ACompact)
{
    THeaderTexts h;
    const bool connected = ASnap.State == rcsConnected;
    if (ASnap.IsTransmitting) {
        h.State = ACompact ? QStringLiteral("ON AIR TX") : QStringLiteral("ON AIR • TX");
        h.StateColors = {0xFF991B1B, 0xFFF87171, KWhite};
    } else if (connected) {
        h.State = ACompact ? QStringLiteral("ONLINE RX") : QStringLiteral("RECEIVE • RX");
        h.StateColors = {0xFF065F46, 0xFF34D399, 0xFFECFDF5};
    } else {
        h.State = QStringLiteral("STANDBY");
        h.StateColors = {0xFF1E293B, 0xFF475569, 0xFFCBD5E1};
    }
    h.StatusError = ASnap.State == rcsError;
    h.Status = ASnap.State == rcsConnecting || ASnap.State == rcsError ? ASnap.StatusText : ASnap.RigModel;
    h.Antenna = ASnap.AntennaPort.isEmpty() ? QStringLiteral("ANT 1") : ASnap.AntennaPort;

    h.LinkIsBlue = connected;
    const QString engine = QStringLiteral("CORRIX ") + CorrixSlotToKey(ASnap.Slot).toUpper();
    if (ACompact) {
        h.Link = connected ? Num(ASnap.PollLatencyMs) + QStringLiteral(" ms") : engine;
        return h;
    }
    h.Link = connected ? QStringLiteral("EV %1 • %2 ms").arg(ASnap.EventNotificationCount).arg(ASnap.PollLatencyMs)
                       : engine;
    if (ASnap.HasTempMeter) {
        h.Middle = QStringLiteral("PA ") + FormatFixed(ASnap.PaTempC, 0) + QStringLiteral("°C");
        h.MiddleColors = ASnap.PaTempC >= 50 ? TChipColors{0xFF7C2D12, 0xFFFB923C, 0xFFF8FAFC}
                                             : TChipColors{0xFF1E293B, 0xFF475569, 0xFFF8FAFC};
    } else {
        h.Middle = ASnap.LoadedRigCount > 0 ? Num(ASnap.LoadedRigCount) + QStringLiteral(" INIs")
                                            : QStringLiteral("CORRIX");
        h.MiddleColors = {0xFF1E293B, 0xFF475569, 0xFFE2E8F0};
    }
    return h;
}

std::array<TFunctionBadge, 12> FunctionBadges(const TRigSnapshot& ASnap, bool ACompact)
{
    const auto pick = [ACompact](const QString& AFull, const char* ACompactText) {
        return ACompact ? QString::fromLatin1(ACompactText) : AFull;
    };
    const bool pre = ASnap.PreampDb > 0, att = ASnap.AttenuatorDb > 0;
    return {{
        {pick(pre ? QStringLiteral("PRE +") + Num(ASnap.PreampDb) : QStringLiteral("PRE OFF"), "PRE"), pre},
        {pick(att ? QStringLiteral("ATT -") + Num(ASnap.AttenuatorDb) : QStringLiteral("ATT 0"), "ATT"), att},
        {pick(QStringLiteral("AGC ") + AgcModeToText(ASnap.AgcMode), "AGC"), ASnap.AgcMode != ramOff},
        {QStringLiteral("NB"), ASnap.NoiseBlanker},
        {QStringLiteral("NR"), ASnap.NoiseReduction},
        {QStringLiteral("ANF"), ASnap.AutoNotch},
        {pick(QStringLiteral("COMP"), "CMP"), ASnap.CompressorOn},
        {QStringLiteral("VOX"), ASnap.VoxOn},
        {QStringLiteral("ATU"), ASnap.TunerOn},
        {pick(QStringLiteral("BK-IN"), "BKN"), ASnap.BreakInOn},
        {pick(QStringLiteral("SPLIT"), "SPL"), ASnap.SplitEnabled},
        {pick(QStringLiteral("LOCK"), "LCK"), ASnap.DialLocked},
    }};
}

// ---- colours

TFaceColors FaceColors(bool AAllowed, bool ATransmitting)
{
    TFaceColors c;
    c.Top = AAllowed ? 0xFF070F1E : 0xFF140B14;
    c.Bottom = AAllowed ? 0xFF0D1A30 : 0xFF1B1020;
    c.Border = ATransmitting ? 0xFFEF4444 : !AAllowed ? 0xFFF97316 : 0xFF3B82F6;
    c.BorderWidth = ATransmitting || !AAllowed ? 2.2 : 1.2;
    return c;
}

TChipColors BandChipColors(const TPrivilegeCheckResult& AVerdict, const QString& ABand)
{
    if (AVerdict.InAmateurBand)
        return Model::Theme::GetBandChipColors(true, ABand);
    return {0xFF7F1D1D, 0xFFF87171, KWhite};
}

TChipColors StepBadgeColors(bool AHovered, bool AFixedStep)
{
    return {AHovered ? 0xFF0369A1 : AFixedStep ? 0xFF172554 : 0xFF1E293B,
            AHovered || AFixedStep ? 0xFF38BDF8 : 0xFF475569, AFixedStep ? 0xFFE0F2FE : 0xFFCBD5E1};
}

TChipColors ClassChipColors(bool AAllowed)
{
    return AAllowed ? TChipColors{0xFF064E3B, 0xFF34D399, 0xFFECFDF5} : TChipColors{0xFF991B1B, 0xFFF87171, KWhite};
}

TChipColors AutoModeBadgeColors(bool AFollowConventions, bool AOverride, bool AHovered)
{
    if (AFollowConventions && AOverride)
        return {AHovered ? 0xFF9A3412 : 0xFF7C2D12, 0xFFFB923C, 0xFFFFEDD5};
    if (AFollowConventions)
        return {AHovered ? 0xFF0369A1 : 0xFF0C4A6E, 0xFF38BDF8, 0xFFE0F2FE};
    return {AHovered ? 0xFF334155 : 0xFF1E293B, AHovered ? 0xFF94A3B8 : 0xFF475569, 0xFFCBD5E1};
}

TChipColors BannerColors(const QString& AText)
{
    if (AText.startsWith(QStringLiteral("DIAL LOCKED"), Qt::CaseInsensitive))
        return {0xFF7C2D12, 0xFFFB923C, KWhite};
    return {0xFF065F46, 0xFF34D399, KWhite};
}

TChipColors FunctionBadgeColors(bool AOn)
{
    return AOn ? TChipColors{0xFF0E7490, 0xFF22D3EE, KWhite} : TChipColors{0xFF0F172A, 0xFF334155, 0xFF64748B};
}

// ---- VFO rows

TVfoRowInput VfoRowInput(const TGlassVfoView& AView, bool AIsA)
{
    const TRigSnapshot& s = AView.Snap;
    TVfoRowInput r;
    r.IsA = AIsA;
    r.Active = AIsA ? !s.IsVfoBActive() : s.IsVfoBActive();
    r.FreqHz = AIsA ? s.FreqAHz : s.FreqBHz;
    r.Mode = AIsA ? s.ModeA : (s.ModeB.trimmed().isEmpty() ? s.ModeA : s.ModeB);
    r.InfoText = VfoInfoText(s, AIsA);
    r.RxHere = AIsA ? !s.IsRxOnVfoB() : s.IsRxOnVfoB();
    r.TxHere = AIsA ? !s.IsTxOnVfoB() : s.IsTxOnVfoB();
    r.Hovered = AView.Hover == (AIsA ? vhtVfoA : vhtVfoB);
    r.TxBlocked = r.TxHere && !AView.Verdict.IsAllowed;
    r.SplitTxRow = r.TxHere && s.SplitEnabled && !r.RxHere;
    r.Keyed = r.TxHere && s.IsTransmitting;
    r.RitOn = r.RxHere && s.RitEnabled;
    r.WheelStepHz = AIsA ? AView.WheelStepA : AView.WheelStepB;
    return r;
}

TVfoRowColors VfoRowColors(const TVfoRowInput& ARow)
{
    const bool blocked = ARow.TxBlocked, split = ARow.SplitTxRow, keyed = ARow.Keyed, hovered = ARow.Hovered;
    TVfoRowColors c;
    c.InfoPill = {0xFF0B1324, ARow.RitOn ? 0xFF38BDF8 : 0xFF334155, split ? 0xFFFCD34D : 0xFFCBD5E1};
    if (ARow.Active) {
        c.FaceTop = blocked ? 0xFF1A0910 : 0xFF040B1A;
        c.FaceBottom = blocked ? 0xFF12060B : 0xFF08162C;
        c.Border = keyed ? 0xFFEF4444 : blocked ? 0xFFF97316 : hovered ? 0xFF7DD3FC : 0xFF0284C7;
        c.BorderWidth = hovered || keyed ? 1.8 : 1.5;
        c.Accent = keyed ? 0xFFEF4444 : blocked ? 0xFFF97316 : 0xFF38BDF8;
        c.Label = {hovered ? 0xFF0284C7 : 0xFF0369A1, 0xFF7DD3FC, KWhite};
        c.Mhz = blocked ? 0xFFFECACA : 0xFFF8FAFC;
        c.Hz = blocked ? 0xFFF87171 : 0xFF38BDF8;
        c.Unit = 0xFF93C5FD;
        c.StepMark = hovered ? 0xFF22D3EE : 0xDD38BDF8;
        c.ModePill = {0xFF1E293B, 0xFF60A5FA, 0xFFE0F2FE};
        return c;
    }
    c.FaceTop = blocked ? 0xFF17080E : 0xFF040812;
    c.FaceBottom = blocked ? 0xFF11060A : split ? 0xFF161007 : 0xFF060C18;
    c.Border = keyed     ? 0xFFEF4444
               : blocked ? 0xFFF97316
               : hovered ? (split ? 0xFFFBBF24 : 0xFF22D3EE)
                         : (split ? 0xFFB45309 : 0xFF1E293B);
    c.BorderWidth = hovered || keyed ? 1.8 : 1.0;
    c.Accent = blocked ? 0xFFF97316 : split ? 0xFFF59E0B : hovered ? 0xFF22D3EE : 0xFF475569;
    c.Label = split ? TChipColors{0xFF78350F, 0xFFFBBF24, 0xFFFEF3C7}
                    : TChipColors{hovered ? 0xFF155E75 : 0xFF1E293B, hovered ? 0xFF22D3EE : 0xFF475569, 0xFFCBD5E1};
    c.Mhz = blocked ? 0xFFFECACA : split ? 0xFFFEF3C7 : 0xFFCBD5E1;
    c.Hz = blocked ? 0xFFF87171 : split ? 0xFFFBBF24 : hovered ? 0xFF7DD3FC : 0xFF64748B;
    c.Unit = split ? 0xFFFCD34D : 0xFF64748B;
    c.StepMark = split ? 0xFFFBBF24 : 0xFF22D3EE;
    c.ModePill = split ? TChipColors{0xFF451A03, 0xFFF59E0B, 0xFFFEF3C7} : TChipColors{0xFF0F172A, 0xFF475569, 0xFF94A3B8};
    return c;
}

TRolePills VfoRolePills(const TVfoRowInput& ARow, bool ASmallRow)
{
    TRolePills p;
    if (ARow.RxHere && ARow.TxHere) {
        p.Halves = true;
        p.Whole = {QStringLiteral("RX"), {0xFF064E3B, 0xFF34D399, 0xFF6EE7B7}, 7.6};
        p.Right = {QStringLiteral("TX"),
                   ARow.Keyed ? TChipColors{0xFFB91C1C, 0xFFFCA5A5, KWhite}
                              : TChipColors{0xFF3F1D24, 0xFFF87171, 0xFFFECACA},
                   7.6};
    } else if (ARow.RxHere) {
        p.Whole = {ARow.IsA ? QStringLiteral("MAIN RX") : QStringLiteral("SUB RX"),
                   {0xFF064E3B, 0xFF34D399, 0xFFECFDF5},
                   7.5};
    } else if (ARow.TxHere) {
        p.Whole = {ASmallRow ? QStringLiteral("TX") : QStringLiteral("SPLIT TX"),
                   ARow.Keyed ? TChipColors{0xFFB91C1C, 0xFFFCA5A5, KWhite} : TChipColors{0xFF7C2D12, 0xFFFB923C, KWhite},
                   7.4};
    } else if (ARow.Active) {
        p.Whole = {QStringLiteral("TUNING"), {0xFF0C4A6E, 0xFF38BDF8, 0xFFE0F2FE}, 7.4};
    } else {
        p.Whole = {ARow.IsA ? QStringLiteral("STBY") : QStringLiteral("SUB"), {0xFF0F172A, 0xFF334155, 0xFF94A3B8}, 7.5};
    }
    return p;
}

QString VfoLabelText(const TVfoRowInput& ARow, bool ASmallRow)
{
    const QString name = ARow.IsA ? QStringLiteral("VFO A") : QStringLiteral("VFO B");
    return ARow.Active && !ASmallRow ? QStringLiteral("> ") + name : name;
}

// ---- RF power prompt

TPowerPromptRange PowerPromptRange(const TRigSnapshot& ASnap, double AStationPowerWatts)
{
    TPowerPromptRange r;
    r.Maximum = MaxPowerWattsForModel(ASnap.RigModel, std::max(10.0, ASnap.MaxPowerWatts));
    r.Minimum = r.Maximum <= 25 ? 1 : 5;
    const double proposed = ASnap.HasPowerSetpoint && ASnap.RfPowerSetWatts >= 0.5
                                ? ASnap.RfPowerSetWatts
                                : std::min(r.Maximum, AStationPowerWatts);
    r.Proposed = double(ClampLo(RoundHalfEven(proposed), RoundHalfEven(r.Minimum), RoundHalfEven(r.Maximum)));
    return r;
}

QString PowerPromptText(const TPowerPromptRange& ARange)
{
    return QStringLiteral("Enter RF Power setpoint in Watts (%1 .. %2 W):")
        .arg(FormatFixed(ARange.Minimum, 0), FormatFixed(ARange.Maximum, 0));
}

std::optional<double> ParsePowerEntry(const QString& AText)
{
    QString text = AText.trimmed();
    text.remove(QLatin1Char('W'));
    text.remove(QLatin1Char('w'));
    text = text.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const std::optional<double> value = Model::Numbers::ParseDouble(text);
    if (!value || !std::isfinite(*value) || *value <= 0)
        return std::nullopt;
    return value;
}

} // namespace Model::GlassVfo
