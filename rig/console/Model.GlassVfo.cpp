/*
 * Turns a rig snapshot, the privilege verdict and the pointer position into the texts and colours
 * of the VFO display, and bounds and reads the RF power entry. Results depend on the arguments and
 * constant tables; nothing is remembered between calls. For a VFO row, VfoRowInput first reduces
 * the view to flags; VfoRowColors packs these into bits and looks each colour up in an ordered
 * rule list, while VfoRolePills and VfoLabelText work from the same flags. A new row state that
 * affects colours therefore has to be set in VfoRowInput, given a bit in RowState and placed in
 * the rule lists.
 */
#include "Model.GlassVfo.h"

#include "Model.Numbers.h"
#include "Model.RigControl.Families.h"
#include "Model.RigControl.Format.h"
#include "Model.RigControl.Records.h"
#include "Model.Theme.h"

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

// ---- VFO row looks

// The states a row's colours depend on, as bits.
enum TRowState : std::uint8_t
{
    // No bits, so a rule with this mask matches every state. The others are single bits and can be
    // joined in one rule, which then needs all of them.
    rsAny = 0,
    rsKeyed = 1,
    rsBlocked = 2,
    rsHovered = 4,
    rsSplit = 8,
    rsRit = 16
};

// A value that applies when every state bit of When is set.
template <typename T> struct TLookRule
{
    std::uint8_t When;
    T Value;
};

// Tried in order; each list ends with an rsAny rule, and rules after it are never reached.
template <typename T> using TLookRules = std::array<TLookRule<T>, 6>;

// The first matching rule wins, so the order of a list is its priority. An active row both keyed
// and blocked (state 3) gets the border 0xFFEF4444, because its rsKeyed rule stands before
// rsBlocked. A list shorter than six is filled up with rules whose mask is zero, and these match
// everything too: without its own rsAny rule such a list would return a filler value instead of a
// chosen one.
template <typename T> T Pick(const TLookRules<T>& ARules, std::uint8_t AState)
{
    for (const TLookRule<T>& r : ARules)
        if ((AState & r.When) == r.When)
            return r.Value;
    // Reached only by a full list of six in which no rule matches, so a list of that length
    // depends most on its closing rsAny rule.
    return ARules.back().Value;
}

// KActiveRow and KStandbyRow fill these fields by position. Neighbouring fields often share a
// type, so swapping two of them here still compiles and exchanges their colours. Each field has
// its own priorities: on the standby row rsSplit beats rsHovered for the accent, while the border
// tests the two together first.
struct TRowLook
{
    TLookRules<TAlphaColor> FaceTop;
    TLookRules<TAlphaColor> FaceBottom;
    TLookRules<TAlphaColor> Border;
    TLookRules<double> BorderWidth;
    TLookRules<TAlphaColor> Accent;
    TLookRules<TChipColors> Label;
    TLookRules<TAlphaColor> Mhz;
    TLookRules<TAlphaColor> Hz;
    TLookRules<TAlphaColor> Unit;
    TLookRules<TAlphaColor> StepMark;
    TLookRules<TChipColors> ModePill;
};

// The selected VFO: blue, red while keyed, orange where it may not transmit.
constexpr TRowLook KActiveRow = {
    {{{rsBlocked, 0xFF1A0910}, {rsAny, 0xFF040B1A}}},
    {{{rsBlocked, 0xFF12060B}, {rsAny, 0xFF08162C}}},
    {{{rsKeyed, 0xFFEF4444}, {rsBlocked, 0xFFF97316}, {rsHovered, 0xFF7DD3FC}, {rsAny, 0xFF0284C7}}},
    {{{rsHovered, 1.8}, {rsKeyed, 1.8}, {rsAny, 1.5}}},
    {{{rsKeyed, 0xFFEF4444}, {rsBlocked, 0xFFF97316}, {rsAny, 0xFF38BDF8}}},
    {{{rsHovered, {0xFF0284C7, 0xFF7DD3FC, KWhite}}, {rsAny, {0xFF0369A1, 0xFF7DD3FC, KWhite}}}},
    {{{rsBlocked, 0xFFFECACA}, {rsAny, 0xFFF8FAFC}}},
    {{{rsBlocked, 0xFFF87171}, {rsAny, 0xFF38BDF8}}},
    {{{rsAny, 0xFF93C5FD}}},
    {{{rsHovered, 0xFF22D3EE}, {rsAny, 0xDD38BDF8}}},
    {{{rsAny, {0xFF1E293B, 0xFF60A5FA, 0xFFE0F2FE}}}},
};

// The other VFO: dim slate, amber while it is the split transmitter.
constexpr TRowLook KStandbyRow = {
    {{{rsBlocked, 0xFF17080E}, {rsAny, 0xFF040812}}},
    {{{rsBlocked, 0xFF11060A}, {rsSplit, 0xFF161007}, {rsAny, 0xFF060C18}}},
    {{{rsKeyed, 0xFFEF4444},
      {rsBlocked, 0xFFF97316},
      {rsHovered | rsSplit, 0xFFFBBF24},
      {rsHovered, 0xFF22D3EE},
      {rsSplit, 0xFFB45309},
      {rsAny, 0xFF1E293B}}},
    {{{rsHovered, 1.8}, {rsKeyed, 1.8}, {rsAny, 1.0}}},
    {{{rsBlocked, 0xFFF97316}, {rsSplit, 0xFFF59E0B}, {rsHovered, 0xFF22D3EE}, {rsAny, 0xFF475569}}},
    {{{rsSplit, {0xFF78350F, 0xFFFBBF24, 0xFFFEF3C7}},
      {rsHovered, {0xFF155E75, 0xFF22D3EE, 0xFFCBD5E1}},
      {rsAny, {0xFF1E293B, 0xFF475569, 0xFFCBD5E1}}}},
    {{{rsBlocked, 0xFFFECACA}, {rsSplit, 0xFFFEF3C7}, {rsAny, 0xFFCBD5E1}}},
    {{{rsBlocked, 0xFFF87171}, {rsSplit, 0xFFFBBF24}, {rsHovered, 0xFF7DD3FC}, {rsAny, 0xFF64748B}}},
    {{{rsSplit, 0xFFFCD34D}, {rsAny, 0xFF64748B}}},
    {{{rsSplit, 0xFFFBBF24}, {rsAny, 0xFF22D3EE}}},
    {{{rsSplit, {0xFF451A03, 0xFFF59E0B, 0xFFFEF3C7}}, {rsAny, {0xFF0F172A, 0xFF475569, 0xFF94A3B8}}}},
};

// The info pill of both rows: a blue edge with RIT on, amber text on the split transmitter.
constexpr TLookRules<TChipColors> KInfoPill = {{
    {rsRit | rsSplit, {0xFF0B1324, 0xFF38BDF8, 0xFFFCD34D}},
    {rsRit, {0xFF0B1324, 0xFF38BDF8, 0xFFCBD5E1}},
    {rsSplit, {0xFF0B1324, 0xFF334155, 0xFFFCD34D}},
    {rsAny, {0xFF0B1324, 0xFF334155, 0xFFCBD5E1}},
}};

// The five flags take the bits 1 to 16 and fit one byte; the cast narrows the int that the ORs
// produce. A keyed, hovered row gives 1 + 4 = 5.
std::uint8_t RowState(const TVfoRowInput& ARow)
{
    return std::uint8_t((ARow.Keyed ? rsKeyed : 0) | (ARow.TxBlocked ? rsBlocked : 0) | (ARow.Hovered ? rsHovered : 0) |
                        (ARow.SplitTxRow ? rsSplit : 0) | (ARow.RitOn ? rsRit : 0));
}

// What a row does, which picks its role pill.
enum TRowRole : std::uint8_t
{
    // The values index KRolePills, so a role inserted here needs its entry at the same place
    // there.
    rrRxAndTx,
    rrRx,
    rrTx,
    rrTuning,
    rrStandby
};

// A role pill: the text on VFO A, on VFO B and on a small row (null: as on a
// full row), its colours, while keyed and not, and its font size.
struct TRolePillLook
{
    const char* TextA;
    const char* TextB;
    const char* TextSmall;
    TChipColors Colors;
    // Differs from Colors only for the two transmit looks, "SPLIT TX" and KTxHalf; the other pills
    // look the same while keyed.
    TChipColors KeyedColors;
    double FontSize;
};

// In TRowRole order; the first is the "RX" half of a row that also transmits.
constexpr TRolePillLook KRolePills[] = {
    {"RX", "RX", nullptr, {0xFF064E3B, 0xFF34D399, 0xFF6EE7B7}, {0xFF064E3B, 0xFF34D399, 0xFF6EE7B7}, 7.6},
    {"MAIN RX", "SUB RX", nullptr, {0xFF064E3B, 0xFF34D399, 0xFFECFDF5}, {0xFF064E3B, 0xFF34D399, 0xFFECFDF5}, 7.5},
    {"SPLIT TX", "SPLIT TX", "TX", {0xFF7C2D12, 0xFFFB923C, KWhite}, {0xFFB91C1C, 0xFFFCA5A5, KWhite}, 7.4},
    {"TUNING", "TUNING", nullptr, {0xFF0C4A6E, 0xFF38BDF8, 0xFFE0F2FE}, {0xFF0C4A6E, 0xFF38BDF8, 0xFFE0F2FE}, 7.4},
    {"STBY", "SUB", nullptr, {0xFF0F172A, 0xFF334155, 0xFF94A3B8}, {0xFF0F172A, 0xFF334155, 0xFF94A3B8}, 7.5},
};
// The "TX" half beside the "RX" one.
constexpr TRolePillLook KTxHalf = {
    "TX", "TX", nullptr, {0xFF3F1D24, 0xFFF87171, 0xFFFECACA}, {0xFFB91C1C, 0xFFFCA5A5, KWhite}, 7.6};

TRowRole RowRole(const TVfoRowInput& ARow)
{
    // Reception is tested first, so the split transmitter role is left for a row that transmits
    // without receiving. A row doing neither is "tuning" when selected and standby otherwise.
    if (ARow.RxHere)
        return ARow.TxHere ? rrRxAndTx : rrRx;
    if (ARow.TxHere)
        return rrTx;
    return ARow.Active ? rrTuning : rrStandby;
}

TRolePill MakeRolePill(const TRolePillLook& ALook, const TVfoRowInput& ARow, bool ASmallRow)
{
    // The short text, where a look has one, replaces both the A and the B form: on a small row
    // "SPLIT TX" becomes "TX", while "MAIN RX" stays as it is.
    const char* text = ASmallRow && ALook.TextSmall ? ALook.TextSmall : ARow.IsA ? ALook.TextA : ALook.TextB;
    return {QString::fromLatin1(text), ARow.Keyed ? ALook.KeyedColors : ALook.Colors, ALook.FontSize};
}

} // namespace

// ---- texts

QString StepText(std::int64_t AStepHz)
{
    // The only fractional step written in k. 1500 fails the whole-thousand test below and reads
    // "1500Hz".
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
    // Only the two VFO rows count as hovered here; over a badge, or with the pointer elsewhere,
    // the active mode's step is shown.
    if (automatic)
        step = AView.Hover == vhtVfoB   ? AView.WheelStepB
               : AView.Hover == vhtVfoA ? AView.WheelStepA
                                        : AView.WheelStepActive;
    const QString text = StepText(step);
    // The compact form does not tell an automatic step from a fixed one: both read "STP 1k" for
    // 1000 Hz.
    if (ACompact)
        return QStringLiteral("STP ") + text;
    return automatic ? QStringLiteral("STEP AUTO (") + text + QLatin1Char(')') : QStringLiteral("STEP ") + text;
}

QString WheelHintText(std::int64_t AStepHz, bool ASelected, double ARoom)
{
    const QString hint = QStringLiteral("WHEEL ") + StepText(AStepHz);
    // The longer hint needs a row that is not selected and a room of at least 175; otherwise the
    // wheel step stands alone.
    if (!ASelected && ARoom >= 175)
        return QStringLiteral("CLICK TO SELECT • ") + hint;
    return hint;
}

QString FormatPassbandText(std::int32_t AHz)
{
    // From 10 kHz the decimal is dropped, which keeps the text short. Below 1 kHz the number is
    // plain hertz, and zero or a negative width reads "FIL 50".
    if (AHz >= 10000)
        return QStringLiteral("FIL ") + FormatFixed(AHz / 1000.0, 0) + QLatin1Char('k');
    if (AHz < 1000)
        return QStringLiteral("FIL ") + Num(std::max<std::int32_t>(50, AHz));
    return QStringLiteral("FIL ") + FormatFixed(AHz / 1000.0, 1) + QLatin1Char('k');
}

QString MhzDigitsText(std::int64_t AFreqHz)
{
    // The digits are cut off, not rounded, because HzDigitsText shows the remainder: 7030999 Hz
    // gives "7.030" here and ".999" there. Rounding here would make the two halves disagree.
    const std::int64_t f = std::max<std::int64_t>(0, AFreqHz);
    return Num(f / 1000000) + QLatin1Char('.') + QStringLiteral("%1").arg((f / 1000) % 1000, 3, 10, QLatin1Char('0'));
}

QString HzDigitsText(std::int64_t AFreqHz)
{
    // Clamped as in MhzDigitsText, so that a negative frequency reads "0.000" and ".000"; the
    // remainder of a negative number would carry a minus sign.
    const std::int64_t f = std::max<std::int64_t>(0, AFreqHz);
    return QLatin1Char('.') + QStringLiteral("%1").arg(f % 1000, 3, 10, QLatin1Char('0'));
}

QString VfoInfoText(const TRigSnapshot& ASnap, bool AIsA)
{
    // An offset left over while RIT is switched off is still shown, so RIT text can appear without
    // the blue edge, which follows RitEnabled alone.
    const bool ritShown = ASnap.RitEnabled || ASnap.RitOffsetHz != 0;
    const bool rxOnB = ASnap.IsRxOnVfoB();
    const bool rxHere = AIsA ? !rxOnB : rxOnB;
    // The receiving row shows the first that applies of RIT, repeater and filter width. It returns
    // in every case, so the split offset and the band name below belong to the row that does not
    // receive.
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
        // The offset is this VFO minus the other one: with A at 14074000 and B at 14079000, the
        // row of B gets +5 kHz and a row of A would get -5.
        const double offsetKHz = double(AIsA ? ASnap.FreqAHz - ASnap.FreqBHz : ASnap.FreqBHz - ASnap.FreqAHz) / 1000.0;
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
    // Transmitting is tested before the connection state, so a keyed snapshot reads as on air
    // whatever its State is.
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
    // The status text replaces the model name only while connecting or after an error; in the
    // other states the model name stands here.
    h.Status = ASnap.State == rcsConnecting || ASnap.State == rcsError ? ASnap.StatusText : ASnap.RigModel;
    h.Antenna = ASnap.AntennaPort.isEmpty() ? QStringLiteral("ANT 1") : ASnap.AntennaPort;

    h.LinkIsBlue = connected;
    const QString engine = QStringLiteral("CORRIX ") + CorrixSlotToKey(ASnap.Slot).toUpper();
    if (ACompact) {
        // The compact header ends here, leaving Middle empty and its colours at their defaults.
        h.Link = connected ? Num(ASnap.PollLatencyMs) + QStringLiteral(" ms") : engine;
        return h;
    }
    h.Link =
        connected ? QStringLiteral("EV %1 • %2 ms").arg(ASnap.EventNotificationCount).arg(ASnap.PollLatencyMs) : engine;
    if (ASnap.HasTempMeter) {
        h.Middle = QStringLiteral("PA ") + FormatFixed(ASnap.PaTempC, 0) + QStringLiteral("°C");
        // The warm colours start at 50 °C inclusive and are tested on the unrounded value, so 49.8
        // keeps the slate ones even if the text shows 50.
        h.MiddleColors = ASnap.PaTempC >= 50 ? TChipColors{0xFF7C2D12, 0xFFFB923C, 0xFFF8FAFC}
                                             : TChipColors{0xFF1E293B, 0xFF475569, 0xFFF8FAFC};
    } else {
        h.Middle =
            ASnap.LoadedRigCount > 0 ? Num(ASnap.LoadedRigCount) + QStringLiteral(" INIs") : QStringLiteral("CORRIX");
        h.MiddleColors = {0xFF1E293B, 0xFF475569, 0xFFE2E8F0};
    }
    return h;
}

// The position of a badge in the array is fixed, and a function that is off keeps its place with
// On false. The compact form drops the values: a 10 dB preamplifier reads "PRE +10" in full and
// "PRE" when compact, where On alone tells its state.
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
    // Transmitting outranks a missing privilege for the border, while the two face colours still
    // follow AAllowed; a keyed, disallowed face is therefore reddish with a red edge.
    c.Border = ATransmitting ? 0xFFEF4444 : !AAllowed ? 0xFFF97316 : 0xFF3B82F6;
    c.BorderWidth = ATransmitting || !AAllowed ? 2.2 : 1.2;
    return c;
}

TChipColors BandChipColors(const TPrivilegeCheckResult& AVerdict, const QString& ABand)
{
    // Outside the amateur bands ABand is not looked at and the chip is red.
    if (AVerdict.InAmateurBand)
        return Model::Theme::GetBandChipColors(true, ABand);
    return {0xFF7F1D1D, 0xFFF87171, KWhite};
}

// Hovering decides the fill before the fixed step does, but the text colour depends on the fixed
// step alone, so the two kinds of step stay distinct under the pointer.
TChipColors StepBadgeColors(bool AHovered, bool AFixedStep)
{
    return {AHovered     ? 0xFF0369A1
            : AFixedStep ? 0xFF172554
                         : 0xFF1E293B,
            AHovered || AFixedStep ? 0xFF38BDF8 : 0xFF475569, AFixedStep ? 0xFFE0F2FE : 0xFFCBD5E1};
}

TChipColors ClassChipColors(bool AAllowed)
{
    return AAllowed ? TChipColors{0xFF064E3B, 0xFF34D399, 0xFFECFDF5} : TChipColors{0xFF991B1B, 0xFFF87171, KWhite};
}

TChipColors AutoModeBadgeColors(bool AFollowConventions, bool AOverride, bool AHovered)
{
    // An override counts only while conventions are followed; with them off the badge is grey
    // whatever AOverride says.
    if (AFollowConventions && AOverride)
        return {AHovered ? 0xFF9A3412 : 0xFF7C2D12, 0xFFFB923C, 0xFFFFEDD5};
    if (AFollowConventions)
        return {AHovered ? 0xFF0369A1 : 0xFF0C4A6E, 0xFF38BDF8, 0xFFE0F2FE};
    return {AHovered ? 0xFF334155 : 0xFF1E293B, AHovered ? 0xFF94A3B8 : 0xFF475569, 0xFFCBD5E1};
}

TChipColors BannerColors(const QString& AText)
{
    // The colour is chosen by the banner's opening words, so rewording the dial lock banner
    // elsewhere would turn it green.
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
    // A blank mode on VFO B falls back to that of A, so the row still has a mode to show.
    r.Mode = AIsA ? s.ModeA : (s.ModeB.trimmed().isEmpty() ? s.ModeA : s.ModeB);
    r.InfoText = VfoInfoText(s, AIsA);
    r.RxHere = AIsA ? !s.IsRxOnVfoB() : s.IsRxOnVfoB();
    r.TxHere = AIsA ? !s.IsTxOnVfoB() : s.IsTxOnVfoB();
    r.Hovered = AView.Hover == (AIsA ? vhtVfoA : vhtVfoB);
    // The view holds a single verdict for both rows, so it is applied only to the row that
    // transmits; a row that only receives is never marked as blocked.
    r.TxBlocked = r.TxHere && !AView.Verdict.IsAllowed;
    // Split alone is not enough: a row that also receives keeps its normal colours and gets the
    // two role halves instead.
    r.SplitTxRow = r.TxHere && s.SplitEnabled && !r.RxHere;
    r.Keyed = r.TxHere && s.IsTransmitting;
    r.RitOn = r.RxHere && s.RitEnabled;
    r.WheelStepHz = AIsA ? AView.WheelStepA : AView.WheelStepB;
    return r;
}

TVfoRowColors VfoRowColors(const TVfoRowInput& ARow)
{
    const std::uint8_t st = RowState(ARow);
    // Selection picks the whole table, not a state bit, so a rule cannot test for it. The info
    // pill is the exception, with one list for both rows.
    const TRowLook& look = ARow.Active ? KActiveRow : KStandbyRow;
    TVfoRowColors c;
    c.FaceTop = Pick(look.FaceTop, st);
    c.FaceBottom = Pick(look.FaceBottom, st);
    c.Border = Pick(look.Border, st);
    c.BorderWidth = Pick(look.BorderWidth, st);
    c.Accent = Pick(look.Accent, st);
    c.Label = Pick(look.Label, st);
    c.Mhz = Pick(look.Mhz, st);
    c.Hz = Pick(look.Hz, st);
    c.Unit = Pick(look.Unit, st);
    c.StepMark = Pick(look.StepMark, st);
    c.ModePill = Pick(look.ModePill, st);
    c.InfoPill = Pick(KInfoPill, st);
    return c;
}

TRolePills VfoRolePills(const TVfoRowInput& ARow, bool ASmallRow)
{
    const TRowRole role = RowRole(ARow);
    TRolePills p;
    // For a row that receives and transmits this is already the "RX" half, since the first entry
    // of KRolePills is that half. Right stays at its defaults unless Halves is set.
    p.Whole = MakeRolePill(KRolePills[role], ARow, ASmallRow);
    p.Halves = role == rrRxAndTx;
    if (p.Halves)
        p.Right = MakeRolePill(KTxHalf, ARow, ASmallRow);
    return p;
}

QString VfoLabelText(const TVfoRowInput& ARow, bool ASmallRow)
{
    const QString name = ARow.IsA ? QStringLiteral("VFO A") : QStringLiteral("VFO B");
    // The "> " mark is left off small rows even when they are selected.
    return ARow.Active && !ASmallRow ? QStringLiteral("> ") + name : name;
}

// ---- RF power prompt

TPowerPromptRange PowerPromptRange(const TRigSnapshot& ASnap, double AStationPowerWatts)
{
    TPowerPromptRange r;
    // The snapshot's own maximum, raised to at least 10 W, is handed over together with the model
    // name, so a missing or zero value does not enter as such.
    r.Maximum = MaxPowerWattsForModel(ASnap.RigModel, std::max(10.0, ASnap.MaxPowerWatts));
    // A maximum of 25 W or less allows settings down to 1 W; above that the lowest is 5 W.
    r.Minimum = r.Maximum <= 25 ? 1 : 5;
    // A setpoint under 0.5 W counts as not known, and the station power, cut to the maximum, is
    // proposed instead. With a range of 5 to 100 W, a station power of 1500 proposes 100, and a
    // setpoint of 2.4 rounds to 2 and is raised to 5.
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
    // Trimmed again because removing the unit can leave a space behind: "50 W" becomes "50 " and
    // then "50". An entry of just "W" ends up empty and yields nothing.
    text = text.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const std::optional<double> value = Model::Numbers::ParseDouble(text);
    // Infinity and not-a-number are refused besides zero and negative values. The prompt's range
    // is not applied here, so 500 comes back as 500 even when the maximum is 100, and limiting it
    // is left to the caller.
    if (!value || !std::isfinite(*value) || *value <= 0)
        return std::nullopt;
    return value;
}

} // namespace Model::GlassVfo
