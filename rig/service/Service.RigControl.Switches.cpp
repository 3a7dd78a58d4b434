/*
 * Turns a switch, step or repeater request into a snapshot change and then into CAT commands. Each
 * Apply function edits the snapshot and returns a record of plain values, family and CI-V address
 * included, so its Run partner needs neither the snapshot nor the lock. The Run functions pass
 * that record to the Send functions, which choose text or bytes by family. Repeater requests also
 * copy their values into the holds and leave through the Writers functions, with split standing in
 * where the radio cannot be told the shift.
 */
#include "Service.RigControl.Switches.h"

#include "Model.Numbers.h"
#include "Model.RigControl.Agc.h"
#include "Model.RigControl.ExtCat.h"
#include "Model.RigControl.Families.h"
#include "Model.RigControl.Switches.h"
#include "Model.RigControl.Tones.h"

#include <algorithm>

namespace Service::RigControl::Operations {

using namespace Model::RigControl;
using Model::Numbers::ClampLo;

namespace {

void Ascii(IRigCommandSink* ASink, const QString& AText)
{
    Writers::SendAsciiWrite(ASink, AText);
}

// Takes only the command, sub-command and data bytes; SendCivCommand adds the preamble, the
// addresses and the end byte.
void Civ(IRigCommandSink* ASink, std::uint8_t AAddr, std::initializer_list<std::uint8_t> ABytes)
{
    QByteArray body;
    for (std::uint8_t b : ABytes)
        body.append(char(b));
    Writers::SendCivCommand(ASink, AAddr, body);
}

// The value is not padded, so a fixed-width command needs a one-digit value: "PA0" with 1 gives
// "PA01;".
QString WithDigit(const char* APrefix, int AValue)
{
    return QString::fromLatin1(APrefix) + QString::number(AValue) + u';';
}

// Returns a reference so that ApplyToggle can flip the field in place. The dial lock uses the
// final return, which also gives the function a result after the switch.
bool& SwitchField(TRigSnapshot& AS, TRigSwitch ASwitch)
{
    switch (ASwitch) {
    case rswNoiseBlanker:
        return AS.NoiseBlanker;
    case rswNoiseReduction:
        return AS.NoiseReduction;
    case rswAutoNotch:
        return AS.AutoNotch;
    case rswCompressor:
        return AS.CompressorOn;
    case rswVox:
        return AS.VoxOn;
    case rswBreakIn:
        return AS.BreakInOn;
    case rswTuner:
        return AS.TunerOn;
    case rswDialLock:
        break;
    }
    return AS.DialLocked;
}

// Whether the family cannot be told this shift and split has to stand in.
bool EmulatesShift(TCustomCatFamily AFamily, const QString& AModel, std::int64_t AFreqHz, std::int64_t AOffsetHz)
{
    // No family and Elecraft have no shift command in the writers, and Kenwood has one on repeater
    // models only. New-CAT Yaesu is sent a direction without an offset, so an offset that is not
    // standard for the frequency cannot be expressed. CI-V and the five-byte Yaesu frames carry
    // the offset itself.
    switch (AFamily) {
    case ccfNone:
    case ccfElecraftAscii:
        return true;
    case ccfKenwoodAscii:
        return !IsKenwoodRepeaterModel(AModel);
    case ccfYaesuNewCat:
        return !IsStandardRepeaterOffset(AFreqHz, AOffsetHz);
    case ccfIcomCiV:
    case ccfYaesuLegacy5Byte:
        break;
    }
    return false;
}

// The repeater values share one deadline, so they are copied together: holding only a new shift
// would bring back an older tone with it. The caller must have put the new values into AS first.
void HoldRepeater(TRigBuildState& AState, const TRigSnapshot& AS, std::uint64_t AUntil)
{
    TRigPendingHolds& h = AState.Holds;
    h.DuplexShift = AS.DuplexShift;
    h.RepeaterOffsetHz = AS.RepeaterOffsetHz;
    h.ToneMode = AS.ToneMode;
    h.CtcssToneHz = AS.CtcssToneHz;
    h.RxCtcssToneHz = AS.RxCtcssToneHz;
    h.DcsCode = AS.DcsCode;
    h.DcsPolarity = AS.DcsPolarity;
    h.RepeaterUntilTick = AUntil;
}

// Leaves UseSplit, SynthFreqB and DcsUnsupported at their defaults; ApplyRepeaterShift sets the
// first two when it emulates a shift.
TRepeaterWrite RepeaterWriteOf(const TRigSnapshot& AS)
{
    TRepeaterWrite w;
    w.Duplex = AS.GetDuplexMode();
    w.OffsetHz = AS.RepeaterOffsetHz;
    w.ToneMode = AS.ToneMode;
    w.TxToneHz = AS.CtcssToneHz;
    w.RxToneHz = AS.RxCtcssToneHz;
    w.DcsCode = AS.DcsCode;
    w.DcsPolarity = AS.DcsPolarity;
    w.Family = AS.CustomCatFamily;
    w.CivAddr = AS.IcomCivAddr;
    w.Model = AS.RigModel;
    return w;
}

} // namespace

// ---- family commands ----

void SendSwitch(IRigCommandSink* ASink, TCustomCatFamily AFamily, std::uint8_t ACivAddr, TRigSwitch ASwitch, bool AOn)
{
    const TSwitchCommands* c = SwitchCommandsOf(ASwitch);
    if (!c)
        return;
    // Stays null when the family's table has no text for this switch, and then nothing is sent.
    const char* text = nullptr;
    switch (AFamily) {
    case ccfYaesuNewCat:
        text = AOn ? c->YaesuOn : c->YaesuOff;
        break;
    case ccfKenwoodAscii:
        text = AOn ? c->KenwoodOn : c->KenwoodOff;
        break;
    case ccfElecraftAscii:
        text = AOn ? c->ElecraftOn : c->ElecraftOff;
        break;
    case ccfIcomCiV:
        Civ(ASink, ACivAddr, {c->CivCmd, c->CivSub, std::uint8_t(AOn ? 0x01 : 0x00)});
        return;
    default:
        return;
    }
    if (text)
        Ascii(ASink, QString::fromLatin1(text));
}

void SendPreamp(IRigCommandSink* ASink, TCustomCatFamily AFamily, std::uint8_t ACivAddr, int ACode)
{
    switch (AFamily) {
    case ccfYaesuNewCat:
        // The Yaesu form has an extra 0 before the code: code 1 goes out as "PA01;" here and as
        // "PA1;" for Kenwood and Elecraft.
        Ascii(ASink, WithDigit("PA0", ACode));
        break;
    case ccfKenwoodAscii:
    case ccfElecraftAscii:
        Ascii(ASink, WithDigit("PA", ACode));
        break;
    case ccfIcomCiV:
        Civ(ASink, ACivAddr, {0x16, 0x02, std::uint8_t(ACode)});
        break;
    default:
        break;
    }
}

void SendAttenuator(IRigCommandSink* ASink, TCustomCatFamily AFamily, std::uint8_t ACivAddr, int AYaesuCode, bool AOn)
{
    switch (AFamily) {
    case ccfYaesuNewCat:
        Ascii(ASink, WithDigit("RA0", AYaesuCode));
        break;
    case ccfKenwoodAscii:
    case ccfElecraftAscii:
        Ascii(ASink, WithDigit("RA0", AOn ? 1 : 0));
        break;
    case ccfIcomCiV:
        // Only on or off is sent; AYaesuCode has no effect outside the Yaesu branch.
        Civ(ASink, ACivAddr, {0x11, std::uint8_t(AOn ? 0x20 : 0x00)});
        break;
    default:
        break;
    }
}

void SendAgc(IRigCommandSink* ASink, TCustomCatFamily AFamily, std::uint8_t ACivAddr, const QString& AModel,
             TRigAgcMode AMode)
{
    // The command form also selects the code table, so the number below always belongs to the text
    // it is put into.
    const TAgcCommand command = AgcCommandFor(AFamily, AModel);
    const int code = AgcCodeOf(command, AMode);
    switch (command) {
    case agcYaesu:
        Ascii(ASink, WithDigit("GT0", code));
        break;
    case agcKenwoodTs890:
        Ascii(ASink, WithDigit("GC", code));
        break;
    case agcKenwood:
    case agcElecraft:
        // This form takes three digits: a code of 2 is sent as "GT002;".
        Ascii(ASink, QStringLiteral("GT") + Writers::PadDigits(code, 3) + u';');
        break;
    case agcIcom:
        Civ(ASink, ACivAddr, {0x16, 0x12, std::uint8_t(code)});
        break;
    case agcNone:
        break;
    }
}

int YaesuAgcCode(TRigAgcMode AMode)
{
    return AgcCodeOf(agcYaesu, AMode);
}

bool IsOneStepPreamp(TCustomCatFamily AFamily, const QString& AModel)
{
    return AFamily == ccfElecraftAscii || (AFamily == ccfKenwoodAscii && !IsKenwoodTs890Class(AModel));
}

int PreampCodeForModel(TCustomCatFamily AFamily, const QString& AModel, int ACode)
{
    return IsOneStepPreamp(AFamily, AModel) ? std::min(ACode, 1) : ACode;
}

int YaesuAttenuatorCode(const QString& AModel, int AAttDb)
{
    // Adding 3 before the division rounds to the nearest step: 8 dB gives 11 / 6 = 1, 9 dB gives
    // 12 / 6 = 2, and 30 dB gives 5, clamped to 3.
    if (HasYaesuAttenuatorSteps(AModel))
        return ClampLo((AAttDb + 3) / 6, 0, 3);
    return AAttDb > 0 ? 1 : 0;
}

// ---- switches ----

TSwitchWrite ApplyToggle(TRigSnapshot& AS, TRigSwitch ASwitch)
{
    bool& field = SwitchField(AS, ASwitch);
    // The new state is the opposite of what the snapshot shows, and that absolute state is what
    // gets sent.
    field = !field;
    if (ASwitch == rswNoiseReduction && !field)
        AS.NrLevelPct = 0;
    return {ASwitch, field, AS.CustomCatFamily, AS.IcomCivAddr};
}

void RunToggle(IRigCommandSink* ASink, const TSwitchWrite& AW)
{
    SendSwitch(ASink, AW.Family, AW.CivAddr, AW.Switch, AW.On);
}

TStepWrite ApplyCyclePreamp(TRigSnapshot& AS)
{
    TStepWrite w{0, 0, ramOff, AS.CustomCatFamily, AS.IcomCivAddr, AS.RigModel};
    if (AS.PreampDb == 0)
        w.Db = 10;
    else if (AS.PreampDb == 10 && !IsOneStepPreamp(w.Family, w.Model))
        w.Db = 20;
    AS.PreampDb = w.Db;
    // The code follows from the value in dB: 0, 10 and 20 give 0, 1 and 2.
    w.Code = w.Db / 10;
    return w;
}

void RunCyclePreamp(IRigCommandSink* ASink, const TStepWrite& AW)
{
    SendPreamp(ASink, AW.Family, AW.CivAddr, AW.Code);
}

TStepWrite ApplyCycleAttenuator(TRigSnapshot& AS)
{
    TStepWrite w{0, 0, ramOff, AS.CustomCatFamily, AS.IcomCivAddr, AS.RigModel};
    const int cur = AS.AttenuatorDb;
    const bool stepped = w.Family == ccfYaesuNewCat && HasYaesuAttenuatorSteps(w.Model);
    if (stepped) {
        // The comparisons are ranges, so a value between steps still moves on: 3 dB goes to 12, 10
        // dB to 18, and anything above 12 returns to 0.
        w.Db = cur <= 0 ? 6 : cur <= 6 ? 12 : cur <= 12 ? 18 : 0;
        w.Code = ClampLo(w.Db / 6, 0, 3);
    } else {
        // Any value other than 0 switches off, including one this cycle would not have set itself.
        w.Db = cur != 0 ? 0 : 12;
        w.Code = w.Db > 0 ? 1 : 0;
    }
    AS.AttenuatorDb = w.Db;
    return w;
}

void RunCycleAttenuator(IRigCommandSink* ASink, const TStepWrite& AW)
{
    SendAttenuator(ASink, AW.Family, AW.CivAddr, AW.Code, AW.Db > 0);
}

TStepWrite ApplyCycleAgc(TRigSnapshot& AS)
{
    TStepWrite w{0, 0, ramOff, AS.CustomCatFamily, AS.IcomCivAddr, AS.RigModel};
    // The cycle depends on the model as well as the family, and the stored mode is where the next
    // call starts.
    w.Agc = NextAgcMode(AgcCommandFor(w.Family, w.Model), AS.AgcMode);
    AS.AgcMode = w.Agc;
    return w;
}

void RunCycleAgc(IRigCommandSink* ASink, const TStepWrite& AW)
{
    SendAgc(ASink, AW.Family, AW.CivAddr, AW.Model, AW.Agc);
}

// ---- repeater shift, offset and tones ----

std::int32_t CleanDcsCode(std::int32_t ACode)
{
    // Going to the table index and back makes the result a table entry; zero and negative codes
    // skip the lookup.
    return ACode <= 0 ? 23 : DcsCodeAt(DcsCodeIndex(ACode));
}

TRepeaterWrite ApplyRepeaterShift(TRigSnapshot& AS, TRigBuildState& AState, TRigDuplexMode ADuplex,
                                  std::int64_t AOffsetHz, std::uint64_t ANowTick)
{
    const bool shifted = ADuplex == rdmMinus || ADuplex == rdmPlus;
    // A negative offset counts as none given, so a shifted request then takes the default for VFO
    // A's frequency. A request without a shift drops its offset.
    std::int64_t offset = std::max<std::int64_t>(0, AOffsetHz);
    if (shifted && offset == 0)
        offset = DefaultRepeaterOffsetHz(AS.FreqAHz);
    if (!shifted)
        offset = 0;
    AS.DuplexShift = DuplexModeToText(ADuplex);
    AS.RepeaterOffsetHz = offset;

    TRepeaterWrite w = RepeaterWriteOf(AS);
    w.Duplex = ADuplex;
    const std::uint64_t until = ANowTick + HoldMs::Repeater;
    // Split stands in only for modes whose text begins with FM. In other modes the request still
    // goes out as ordinary repeater settings.
    if (shifted && offset > 0 && AS.ModeA.trimmed().toUpper().startsWith(u"FM") &&
        EmulatesShift(w.Family, w.Model, AS.FreqAHz, offset)) {
        w.UseSplit = true;
        // Computed before FreqBHz is overwritten, because the previous VFO B frequency is one of
        // the inputs.
        w.SynthFreqB = RepeaterTxFreqHz(AS.FreqAHz, offset, ADuplex, AS.FreqBHz);
        AS.FreqBHz = w.SynthFreqB;
        AS.ModeB = AS.ModeA;
        AS.SplitEnabled = true;
        // VFO B and split get the same deadline as the repeater values, so a report that predates
        // the write cannot undo part of the emulated shift.
        TRigPendingHolds& h = AState.Holds;
        h.FreqBHz = w.SynthFreqB;
        h.FreqBUntilTick = until;
        h.Split = true;
        h.SplitUntilTick = until;
    }
    // Must follow the assignments above, since it copies the repeater values from the snapshot.
    HoldRepeater(AState, AS, until);
    AS.RxFreqHz = AS.GetEffectiveRxFreqHz();
    AS.TxFreqHz = AS.GetEffectiveTxFreqHz();
    return w;
}

TRepeaterWrite ApplyRepeaterTone(TRigSnapshot& AS, TRigBuildState& AState, TRigToneMode AToneMode, double ATxToneHz,
                                 double ARxToneHz, std::int32_t ADcsCode, const QString& ADcsPolarity,
                                 std::uint64_t ANowTick)
{
    // Also catches a tone that is not a number.
    const double tx = ATxToneHz >= 60.0 ? ATxToneHz : 100.0;
    // A missing receive tone follows the corrected transmit tone: 88.5 with 0 gives 88.5 for both.
    const double rx = ARxToneHz >= 60.0 ? ARxToneHz : tx;
    AS.ToneMode = AToneMode;
    AS.CtcssToneHz = tx;
    AS.RxCtcssToneHz = rx;
    AS.ToneSqlEnabled = AToneMode == rtmToneSql;
    AS.DcsCode = CleanDcsCode(ADcsCode);
    AS.DcsPolarity = NormalizeDcsPolarity(ADcsPolarity);
    // Holds the current shift and offset too, though only the tones changed.
    HoldRepeater(AState, AS, ANowTick + HoldMs::Repeater);
    return RepeaterWriteOf(AS);
}

void RunRepeater(IRigCommandSink* ASink, const TRepeaterWrite& AW)
{
    if (!ASink)
        return;
    // VFO B gets its frequency before split is switched on, so split does not start on the old
    // one. The flags name B as the target and A as the active receiver.
    if (AW.UseSplit && AW.SynthFreqB > 0) {
        Writers::WriteVfoFrequency(ASink, true, false, AW.Family, AW.SynthFreqB);
        if (ASink->WritableMask() & (std::uint32_t(1) << OmniRig::pmSplitOn))
            ASink->SetSplit(OmniRig::pmSplitOn);
    }
    // Passing UseSplit makes the writer send simplex; otherwise the radio's own shift could be
    // added to the split.
    Writers::WriteRepeaterSettings(ASink, AW.Family, AW.CivAddr, AW.Model, AW.Duplex, AW.OffsetHz, AW.ToneMode,
                                   AW.TxToneHz, AW.RxToneHz, AW.DcsCode, AW.DcsPolarity, AW.UseSplit,
                                   AW.DcsUnsupported);
}

} // namespace Service::RigControl::Operations
