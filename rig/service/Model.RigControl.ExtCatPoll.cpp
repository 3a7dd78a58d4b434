/*
 * Picks the query for each extended-CAT poll and recognises replies that refuse a repeater query.
 * PlanExtendedCatPoll advances the caller's counters, gives some FM receive polls to
 * PlanRepeaterPollStep and otherwise asks ExtCatRotationQuery. The rotations depend on the tick
 * and their arguments alone: after ticks 1 and 2, even receive ticks read the signal meter,
 * remainder 1 of four reads power or filter width, and remainder 3 walks a slow list. RefusedGroup
 * yields a flag that, passed back in the Unsupported mask, drops the matching steps.
 */
#include "Model.RigControl.ExtCatPoll.h"

#include "Model.RigControl.ExtCat.h"
#include "Model.RigControl.Families.h"

namespace Model::RigControl {

using Detail::ContainsAny;

namespace {

// Bits of the engine parameters that select VFO B (pmVfoBA, pmVfoBB, pmVfoB).
constexpr std::uint32_t kVfoBSelectionBits = (1u << 9) | (1u << 10) | (1u << 12);

// Compares exactly, so the mode must already be trimmed and upper-cased.
bool IsCwOrRtty(const QString& AMode)
{
    return AMode == u"CW" || AMode == u"CWR" || AMode == u"RTTY";
}

TExtCatQuery Text(const char* AText)
{
    return TExtCatQuery::Text(AText);
}

TExtCatQuery Civ(std::uint8_t A)
{
    return TExtCatQuery::CivBody({A});
}

TExtCatQuery Civ(std::uint8_t A, std::uint8_t B)
{
    return TExtCatQuery::CivBody({A, B});
}

// Positive modulo, so a counter steered below zero still indexes the tables.
std::int32_t Mod(std::int32_t AValue, std::int32_t AModulus)
{
    // C++ keeps the sign of the dividend: -1 by 4 gives -1 here, and the next line lifts it to 3.
    // The modulus must not be zero.
    const std::int32_t r = AValue % AModulus;
    return r < 0 ? r + AModulus : r;
}

// The slow lists: one entry every fourth receive poll. nullptr marks an entry
// that depends on the mode or the model.
constexpr const char* kYaesuSlow[18] = {"PA0;", "RA0;", "GT0;",  "NB0;", "NR0;", "RL0;", "BC0;", "AC;", "AG0;",
                                        "RG0;", "SQ0;", nullptr, "KS;",  "RM8;", "NA0;", "RF0;", "TX;", nullptr};
// Indexed by block % 15, so one lap takes 60 ticks. Entry 2 depends on the model and is resolved
// before the lookup.
constexpr const char* kKenwoodSlow[15] = {"PA;", "RA;",  nullptr, "NB;",  "NR;", "RL;", "NT;", "AC;",
                                          "AN;", "AG0;", "RG0;",  "SQ0;", "MG;", "KS;", "LK;"};
constexpr const char* kElecraftSlow[12] = {"PA;", "RA;", "GT;", "NB;", "NR;", "NT;",
                                           "AG;", "RG;", "SQ;", "MG;", "KS;", "TQ;"};
// Len tells a one-byte command from a two-byte one ending in zero: {1, 0x11, 0} sends 11, {2,
// 0x1C, 0x00} sends 1C 00.
struct TCivBody
{
    std::uint8_t Len;
    std::uint8_t B0;
    std::uint8_t B1;
};
constexpr TCivBody kIcomSlow[17] = {
    {2, 0x16, 0x02}, // preamp
    {1, 0x11, 0},    // attenuator
    {2, 0x16, 0x12}, // AGC
    {2, 0x16, 0x22}, // noise blanker
    {2, 0x16, 0x40}, // noise reduction
    {2, 0x14, 0x06}, // noise-reduction level
    {2, 0x16, 0x41}, // auto notch
    {2, 0x1C, 0x01}, // tuner
    {1, 0x12, 0},    // antenna
    {2, 0x15, 0x15}, // supply voltage
    {2, 0x14, 0x01}, // AF gain
    {2, 0x14, 0x02}, // RF gain
    {2, 0x14, 0x03}, // squelch
    {2, 0x14, 0x0B}, // microphone gain
    {2, 0x14, 0x0C}, // key speed
    {2, 0x16, 0x44}, // compressor
    {2, 0x1C, 0x00}, // transmit state
};

TExtCatQuery FromBody(const TCivBody& AB)
{
    return AB.Len == 1 ? Civ(AB.B0) : Civ(AB.B0, AB.B1);
}

TExtCatQuery YaesuRotation(std::int32_t ATick, const QString& AMode, const QString& AModel, bool ATx, bool AVs)
{
    if (ATx) {
        switch (ATick % 8) {
        case 0:
        case 4:
            return Text("RM5;");
        case 1:
        case 5:
            return Text("RM6;");
        case 2:
            return Text("RM4;");
        case 3:
            return Text("TX;");
        case 6:
            return Text("RM3;");
        default:
            // Two queries share slot 7: tick 7 sends "RM7;", tick 15 "PC;", so each comes once in
            // 16 transmit ticks.
            return Text((ATick / 8) % 2 ? "PC;" : "RM7;");
        }
    }
    const std::int32_t block = ATick / 4;
    switch (ATick % 4) {
    case 0:
    case 2:
        return Text("SM0;");
    case 1:
        // Three queries share this slot on a VS model: tick 5 is block 1 and sends "PC;", tick 9
        // "SH0;", tick 13 "VS;".
        if (AVs) {
            constexpr const char* kVs[3] = {"VS;", "PC;", "SH0;"};
            return Text(kVs[block % 3]);
        }
        return Text(block % 2 ? "SH0;" : "PC;");
    default:
        break;
    }
    const std::int32_t slow = block % 18;
    // Entries 11 and 17 are nullptr in the table, so both must be resolved before the lookup at
    // the end; a null pointer there would give an empty query.
    if (slow == 11) {
        const bool voice = AMode == u"USB" || AMode == u"LSB" || AMode == u"AM" || AMode == u"FM";
        return Text(voice ? "MG;" : "BI;");
    }
    if (slow == 17) {
        // A lap is 18 blocks of 4 ticks, so tick / 72 counts laps: ticks 71, 143, 215 and 287 take
        // cases 0, 1, 2 and 3.
        switch ((ATick / 72) % 4) {
        case 0:
            return Text(IsYaesuNewFilterModel(AModel) ? "MD1;" : "LK;");
        case 1:
            return Text("PR0;");
        case 2:
            return Text("VX;");
        default:
            return Text("LK;");
        }
    }
    return Text(kYaesuSlow[slow]);
}

TExtCatQuery KenwoodRotation(std::int32_t ATick, const QString& AMode, const QString& AModel, bool ATx)
{
    if (ATx) {
        constexpr const char* kTx[6] = {"SM0;", "RM1;", "RM3;", "SM0;", "RM2;", "PC;"};
        return Text(kTx[ATick % 6]);
    }
    const std::int32_t block = ATick / 4;
    const bool cw = IsCwOrRtty(AMode);
    switch (ATick % 4) {
    case 0:
    case 2:
        return Text("SM0;");
    case 1:
        // In CW and RTTY the single "FW;" stands in for the pair "SH;" and "SL;", and the turn
        // left over repeats the power query.
        switch (block % 3) {
        case 0:
            return Text("PC;");
        case 1:
            return Text(cw ? "FW;" : "SH;");
        default:
            return Text(cw ? "PC;" : "SL;");
        }
    default:
        break;
    }
    const std::int32_t slow = block % 15;
    if (slow == 2)
        return Text(IsKenwoodTs890Class(AModel) ? "GC;" : "GT;");
    return Text(kKenwoodSlow[slow]);
}

// ContainsAny is case-sensitive and nothing is normalised here, so the model must arrive
// upper-cased.
TExtCatQuery ElecraftRotation(std::int32_t ATick, const QString& AModel, bool ATx)
{
    if (ATx) {
        switch (ATick % 4) {
        case 1:
            return Text("TQ;");
        case 3:
            return Text("PC;");
        default:
            return Text(ContainsAny(AModel, "KX2|KX3|K2") ? "PO;" : "TM;");
        }
    }
    const std::int32_t block = ATick / 4;
    switch (ATick % 4) {
    case 0:
    case 2:
        return Text("SM;");
    case 1:
        return Text(block % 2 ? "BW;" : "PC;");
    default:
        return Text(kElecraftSlow[block % 12]);
    }
}

TExtCatQuery IcomRotation(std::int32_t ATick, bool ATx)
{
    if (ATx) {
        switch (ATick % 6) {
        case 0:
        case 3:
            return Civ(0x15, 0x11); // power output
        case 1:
            return Civ(0x15, 0x12); // SWR
        case 2:
            return Civ(0x15, 0x13); // ALC
        case 4:
            return Civ(0x1C, 0x00); // transmit state
        default: {
            // Three readings take turns in slot 5, at ticks 5, 11 and 17, so each returns after 18
            // transmit ticks.
            constexpr TCivBody kLast[3] = {{2, 0x15, 0x14}, {2, 0x15, 0x16}, {2, 0x14, 0x0A}};
            return FromBody(kLast[(ATick / 6) % 3]); // compression, drain current, RF power
        }
        }
    }
    const std::int32_t block = ATick / 4;
    switch (ATick % 4) {
    case 0:
    case 2:
        return Civ(0x15, 0x02); // S-meter
    case 1:
        return block % 2 ? Civ(0x1A, 0x03) : Civ(0x14, 0x0A); // filter width, RF power
    default:
        break;
    }
    const std::int32_t slow = block % 18;
    // The list has 17 entries but the lap 18 slots, so the last slot must be caught before the
    // lookup. It alternates by lap: tick 71 reads RIT, tick 143 the dial lock.
    if (slow == 17)
        return (ATick / 72) % 2 ? Civ(0x16, 0x50) : Civ(0x21, 0x00); // dial lock, RIT
    return FromBody(kIcomSlow[slow]);
}

// A family added here also needs a case in ExtCatRotationQuery, or its polls would count as
// unanswered without sending anything.
bool IsPolledFamily(TCustomCatFamily AFamily)
{
    return AFamily == ccfYaesuNewCat || AFamily == ccfKenwoodAscii || AFamily == ccfElecraftAscii ||
           AFamily == ccfIcomCiV;
}

} // namespace

TExtCatQuery TExtCatQuery::CivBody(std::initializer_list<std::uint8_t> ABytes)
{
    TExtCatQuery q;
    q.Civ = true;
    // Appending byte by byte keeps a 0x00 inside the body, where construction from a C string
    // would stop.
    for (std::uint8_t b : ABytes)
        q.Bytes.append(char(b));
    return q;
}

// A mask of 0 also counts as unable to select VFO B. The family is tested too, because the model
// test accepts bare digit groups such as "101".
bool IsYaesuVsModel(TCustomCatFamily AFamily, const QString& AModel, std::uint32_t AReadableMask)
{
    return AFamily == ccfYaesuNewCat && IsYaesuNewFilterModel(AModel) && !(AReadableMask & kVfoBSelectionBits);
}

TExtCatQuery ExtCatRotationQuery(TCustomCatFamily AFamily, std::int32_t ATick, const QString& AMode,
                                 const QString& AModel, bool ATransmitting, bool AVsModel)
{
    // A negative tick would lead to negative table indexes.
    const std::int32_t tick = ATick < 0 ? 0 : ATick;
    if (!ATransmitting && tick == 1) {
        // The power set point first after a connect.
        if (AFamily == ccfIcomCiV)
            return Civ(0x14, 0x0A);
        if (IsPolledFamily(AFamily))
            return Text(AVsModel ? "VS;PC;" : "PC;");
    }
    if (!ATransmitting && tick == 2) {
        // Then the filter width, also the first read after a mode change.
        switch (AFamily) {
        case ccfYaesuNewCat:
            return Text("SH0;");
        case ccfKenwoodAscii:
            return Text(IsCwOrRtty(AMode) ? "FW;" : "SH;");
        case ccfElecraftAscii:
            return Text("BW;");
        case ccfIcomCiV:
            return Civ(0x1A, 0x03);
        default:
            break;
        }
    }
    switch (AFamily) {
    case ccfYaesuNewCat:
        return YaesuRotation(tick, AMode, AModel, ATransmitting, AVsModel);
    case ccfKenwoodAscii:
        return KenwoodRotation(tick, AMode, AModel, ATransmitting);
    case ccfElecraftAscii:
        return ElecraftRotation(tick, AModel, ATransmitting);
    case ccfIcomCiV:
        return IcomRotation(tick, ATransmitting);
    default:
        return {};
    }
}

// Each cycle length must equal the number of steps its family's branch below handles, since the
// step indexes those tables directly.
TExtCatQuery PlanRepeaterPollStep(TCustomCatFamily AFamily, const QString& AModel, std::uint8_t AUnsupported,
                                  bool AIcomDtcsFlag, TExtCatPollCounters& ACounters)
{
    std::int32_t cycle = 0;
    switch (AFamily) {
    case ccfYaesuNewCat:
        cycle = 4;
        break;
    case ccfKenwoodAscii:
        cycle = 8;
        break;
    case ccfElecraftAscii:
        cycle = ContainsAny(AModel, "K4") ? 2 : 0;
        break;
    case ccfIcomCiV:
        cycle = 7;
        break;
    default:
        break;
    }
    // Clearing the flag keeps PlanExtendedCatPoll from trying a repeater step on every FM poll of
    // a rig that has none.
    if (cycle == 0) {
        ACounters.NeedImmediateFmRptPoll = false;
        return {};
    }
    const std::int32_t step = Mod(ACounters.RptPollStep, cycle);
    // The counter moves before the refusal checks, so a refused step is passed over; otherwise it
    // would hold the cycle in place.
    ACounters.RptPollStep = (step + 1) % cycle;
    if (step == cycle - 1)
        ACounters.NeedImmediateFmRptPoll = false;

    const bool os = !(AUnsupported & ugAsciiRptOs);
    const bool of = !(AUnsupported & ugAsciiRptOf);
    const bool tone = !(AUnsupported & ugAsciiRptTone);
    const bool dcs = !(AUnsupported & ugAsciiRptDcs);
    switch (AFamily) {
    case ccfYaesuNewCat: {
        constexpr const char* kSteps[4] = {"OS0;", "CT0;", "CN00;", "CN01;"};
        // Steps 1 and 2 form the tone group: once "CT0;" is refused, only "OS0;" and "CN01;" still
        // go out.
        const bool allowed = step == 0 ? os : step == 3 ? dcs : tone;
        return allowed ? Text(kSteps[step]) : TExtCatQuery{};
    }
    case ccfKenwoodAscii: {
        constexpr const char* kSteps[8] = {"OS;", "OF;", "TO;", "CT;", "TN;", "CN;", "DQ;", "QC;"};
        bool allowed = false;
        if (step <= 1)
            allowed = IsKenwoodRepeaterModel(AModel) && (step == 0 ? os : of);
        else
            allowed = step <= 5 ? tone : dcs;
        return allowed ? Text(kSteps[step]) : TExtCatQuery{};
    }
    case ccfElecraftAscii:
        return tone ? Text(step == 0 ? "TO;" : "TN;") : TExtCatQuery{};
    case ccfIcomCiV: {
        // One flag covers all seven Icom steps, so a single recognised refusal ends them together.
        if (AUnsupported & ugIcomRpt)
            return {};
        constexpr TCivBody kSteps[6] = {{1, 0x0F, 0},    {1, 0x0C, 0},    {2, 0x16, 0x42},
                                        {2, 0x16, 0x43}, {2, 0x16, 0x4B}, {2, 0x1B, 0x00}};
        if (step < 6)
            return FromBody(kSteps[step]);
        return AIcomDtcsFlag ? Civ(0x1B, 0x02) : Civ(0x1B, 0x01); // DTCS code or squelch tone
    }
    default:
        return {};
    }
}

TExtCatQuery PlanExtendedCatPoll(const TExtCatPollInput& AIn, TExtCatPollCounters& ACounters)
{
    // Tested before the counters move: with no reply, 17 polls go out and the next call returns
    // empty, leaving the tick where it was.
    const bool enabled = AIn.ExtendedCatEnabled && ACounters.CustomUnanswered < kExtCatMaxUnanswered;
    if (!enabled || !IsPolledFamily(AIn.Family))
        return {};
    ++ACounters.CustomTick;
    ++ACounters.CustomUnanswered;
    const std::int32_t tick = ACounters.CustomTick;
    // With the flag set, each FM receive poll from tick 3 on is a repeater step, so a fresh Yaesu
    // cycle fills ticks 3 to 6. After that one step comes every 16 ticks, at 7, 23, 39; these are
    // slow-list slots, so the meter keeps its rate.
    if (!AIn.Transmitting && AIn.Mode.startsWith(u"FM") && tick > 2 &&
        (ACounters.NeedImmediateFmRptPoll || tick % 16 == 7)) {
        TExtCatQuery q = PlanRepeaterPollStep(AIn.Family, AIn.Model, AIn.Unsupported, AIn.IcomDtcsFlag, ACounters);
        // A step that sends nothing leaves the poll to the rotation, so the slot is not lost.
        if (!q.IsEmpty())
            return q;
    }
    const bool vs = IsYaesuVsModel(AIn.Family, AIn.Model, AIn.ReadableMask);
    return ExtCatRotationQuery(AIn.Family, tick, AIn.Mode, AIn.Model, AIn.Transmitting, vs);
}

TUnsupportedGroup RefusedGroup(TCustomCatFamily AFamily, const QByteArray& ACommand, const QByteArray& AReply)
{
    if (AFamily == ccfIcomCiV) {
        // An NG frame is FE FE, two addresses, FA, FD: at least six bytes, with FA next to last.
        const bool ng = AReply.size() >= 6 && std::uint8_t(AReply.at(AReply.size() - 2)) == 0xFA;
        if (!ng || ACommand.size() <= 5)
            return ugNone;
        // ACommand is the whole frame, not a bare query body, so the command follows two preamble
        // and two address bytes. 0x16 is not matched below: it also carries preamp, AGC and noise
        // reads, whose refusal says nothing about the repeater steps.
        const std::uint8_t cmd = std::uint8_t(ACommand.at(4));
        return (cmd == 0x0C || cmd == 0x0F || cmd == 0x1B) ? ugIcomRpt : ugNone;
    }
    if (!QString::fromLatin1(AReply).trimmed().startsWith(u'?'))
        return ugNone;
    const QString c = QString::fromLatin1(ACommand).trimmed().toUpper();
    if (c.startsWith(u"OS"))
        return ugAsciiRptOs;
    if (c.startsWith(u"OF"))
        return ugAsciiRptOf;
    // Must precede the prefix loop, since "CN01;" also begins with "CN" and would be taken for the
    // tone group, where "CN00;" belongs.
    if (c.startsWith(u"CN01") || c.startsWith(u"DQ") || c.startsWith(u"QC"))
        return ugAsciiRptDcs;
    for (const char16_t* p : {u"CT", u"TO", u"TN", u"CN"})
        if (c.startsWith(QStringView(p)))
            return ugAsciiRptTone;
    return ugNone;
}

} // namespace Model::RigControl
