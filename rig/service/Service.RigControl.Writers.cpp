/*
 * Turns frequencies, modes, filter widths and repeater settings into engine parameters or raw CAT
 * commands. The Writers functions choose the route from the sink's masks, the CAT family and the
 * model, and hand the result to an IRigCommandSink. TEngineRigSink is the sink that forwards to a
 * rig of the engine; without a rig it reports empty masks and drops the calls. The writers keep no
 * state between calls, so a sequence such as select, write and select back depends on the order in
 * which the sink is called.
 */
#include "Service.RigControl.Writers.h"

#include "Model.Numbers.h"
#include "Model.RigControl.ExtCat.h"
#include "Model.RigControl.Families.h"
#include "Model.RigControl.Meters.h"
#include "Model.RigControl.Tones.h"
#include "OmniRig.RigObj.h"

namespace Service::RigControl {

using namespace Model::RigControl;
using Model::Numbers::ClampLo;
using OmniRig::TRigParam;

namespace {

bool Has(std::uint32_t AMask, TRigParam AParam)
{
    // The parameter's enum value is its bit number in the mask, so it must be below 32.
    return AMask & (std::uint32_t(1) << AParam);
}

QByteArray Bytes(std::initializer_list<std::uint8_t> AList)
{
    QByteArray b;
    for (std::uint8_t c : AList)
        b.append(char(c));
    return b;
}

// The same for the fixed arrays the encoders return, so that their bytes can be appended to a
// command with +.
template <std::size_t N> QByteArray Bytes(const std::array<std::uint8_t, N>& AArr)
{
    QByteArray b;
    for (std::uint8_t c : AArr)
        b.append(char(c));
    return b;
}

// Blank text becomes USB, so the comparisons that follow always have a mode to work with.
QString NormalizedMode(const QString& AMode)
{
    const QString m = AMode.trimmed().toUpper();
    return m.isEmpty() ? QStringLiteral("USB") : m;
}

bool IsNarrowMode(const QString& AM, std::int32_t APassbandHz)
{
    // The limits are inclusive: AM at 6000 Hz is narrow and at 9000 Hz is not, FM at 10000 Hz is.
    // Other modes are never narrow, and a passband of 0 counts as narrow in AM and FM.
    return (AM == u"AM" && APassbandHz <= 6500) || (AM == u"FM" && APassbandHz <= 10000);
}

// On these models the mode commands name the receiver, MD0 or MD1, so the mode of either can be
// set without selecting a VFO.
bool IsDualReceiverYaesu(TCustomCatFamily AFamily, const QString& AModel)
{
    return AFamily == ccfYaesuNewCat && IsYaesuMainSubModel(AModel);
}

QString YaesuModeText(const char* APrefix, const QString& AM, bool ANarrow)
{
    return QString::fromLatin1(APrefix) + RigModeToYaesuModeCode(AM, ANarrow) + u';';
}

// Writes pmFreq on the non-selected VFO by selecting it around the write.
void WriteThroughOtherVfo(IRigCommandSink* ASink, std::uint32_t AW, TRigParam AOther, TRigParam ABack,
                          std::int64_t AFreqHz)
{
    // ABack must be the VFO that was active, since the radio is left on it. Both selections have
    // to be writable, or the radio would stay on the other VFO.
    if (Has(AW, AOther) && Has(AW, ABack)) {
        ASink->ForceVfo(AOther);
        ASink->WriteParam(OmniRig::pmFreq, AFreqHz);
        ASink->ForceVfo(ABack);
    } else if (Has(AW, OmniRig::pmVfoSwap)) {
        // Swapping twice puts the VFOs back, with the new frequency on the one that was not
        // active. With neither route available nothing is written, which leaves the active VFO
        // alone.
        ASink->ForceVfo(OmniRig::pmVfoSwap);
        ASink->WriteParam(OmniRig::pmFreq, AFreqHz);
        ASink->ForceVfo(OmniRig::pmVfoSwap);
    }
}

// The $ in these commands addresses VFO B, so no VFO has to be selected. RTTY and PKTLSB also need
// a DT$ command for the data sub-mode.
QString ElecraftVfoBModeText(const QString& AM)
{
    struct TEntry
    {
        const char16_t* Mode;
        const char* Text;
    };
    static constexpr TEntry kTable[] = {
        {u"LSB", "MD$1;"}, {u"USB", "MD$2;"}, {u"CW", "MD$3;"},        {u"FM", "MD$4;"},
        {u"AM", "MD$5;"},  {u"CWR", "MD$7;"}, {u"RTTY", "MD$6;DT$2;"}, {u"PKTLSB", "MD$6;DT$2;"},
    };
    for (const TEntry& e : kTable)
        if (AM == QStringView(e.Mode))
            return QString::fromLatin1(e.Text);
    // Every mode outside the table, PKTUSB among them, is sent as data mode with sub-mode 0.
    return QStringLiteral("MD$6;DT$0;");
}

void WriteYaesuNewCatRepeater(IRigCommandSink* ASink, bool AShifted, TRigDuplexMode ADuplex, TRigToneMode ATone,
                              double ATxTone, std::int32_t ADcsCode)
{
    // Only the direction is sent and there is no offset to pass. ApplyRepeaterShift therefore uses
    // split for offsets that are not standard.
    const QString os = !AShifted            ? QStringLiteral("OS00;")
                       : ADuplex == rdmPlus ? QStringLiteral("OS01;")
                                            : QStringLiteral("OS02;");
    Writers::SendAsciiWrite(ASink, os);
    // The command carries the tone's position in the table, not its frequency, padded to three
    // digits.
    const QString ctcss = QStringLiteral("CN00") + Writers::PadDigits(CtcssToneIndex(ATxTone), 3) + u';';
    switch (ATone) {
    case rtmToneEnc:
        Writers::SendAsciiWrite(ASink, ctcss);
        Writers::SendAsciiWrite(ASink, QStringLiteral("CT02;"));
        break;
    case rtmToneSql:
    // Cross tones are sent as tone squelch on the transmit tone, because this form has no place
    // for a second tone.
    case rtmCross:
        Writers::SendAsciiWrite(ASink, ctcss);
        Writers::SendAsciiWrite(ASink, QStringLiteral("CT01;"));
        break;
    case rtmDcs:
        // CN01 selects the DCS table, where CN00 selects the CTCSS one; again the position is sent
        // and not the code.
        Writers::SendAsciiWrite(ASink, QStringLiteral("CN01") + Writers::PadDigits(DcsCodeIndex(ADcsCode), 3) + u';');
        Writers::SendAsciiWrite(ASink, QStringLiteral("CT03;"));
        break;
    case rtmOff:
        Writers::SendAsciiWrite(ASink, QStringLiteral("CT00;"));
        break;
    }
}

void WriteKenwoodRepeater(IRigCommandSink* ASink, const QString& AModel, bool AShifted, TRigDuplexMode ADuplex,
                          std::int64_t AOffset, TRigToneMode ATone, double ATxTone, double ARxTone,
                          std::int32_t ADcsCode, bool ADcsUnsupported)
{
    auto send = [&](const QString& t) { Writers::SendAsciiWrite(ASink, t); };
    // Other models get tones only, without even a simplex command; in FM their shift is emulated
    // with split.
    if (IsKenwoodRepeaterModel(AModel)) {
        if (!AShifted) {
            send(QStringLiteral("OS0;"));
        } else {
            // The offset goes out before the direction, so the shift does not start with the
            // previous offset. 600000 Hz is sent as "OF000600000;".
            if (AOffset > 0)
                send(QStringLiteral("OF") + Writers::PadDigits(ClampLo<std::int64_t>(AOffset, 0, 999999999), 9) + u';');
            send(ADuplex == rdmMinus ? QStringLiteral("OS2;") : QStringLiteral("OS1;"));
        }
    }
    // TN carries the transmit tone and CN the receive tone. Tone encode sends only the first, tone
    // squelch and cross send both.
    const QString tn = QStringLiteral("TN") + Writers::PadDigits(KenwoodToneNumber(ATxTone), 2) + u';';
    const QString cn = QStringLiteral("CN") + Writers::PadDigits(KenwoodToneNumber(ARxTone), 2) + u';';
    // For encode, squelch and DCS, the tone value goes first, then the competing functions are
    // switched off, and the wanted one is switched on last.
    switch (ATone) {
    case rtmToneEnc:
        send(tn);
        send(QStringLiteral("CT0;"));
        // Radios flagged as having no DCS are not sent the DQ command, not even to switch it off.
        if (!ADcsUnsupported)
            send(QStringLiteral("DQ0;"));
        send(QStringLiteral("TO1;"));
        break;
    case rtmToneSql:
        send(tn);
        send(cn);
        send(QStringLiteral("TO0;"));
        if (!ADcsUnsupported)
            send(QStringLiteral("DQ0;"));
        send(QStringLiteral("CT1;"));
        break;
    case rtmDcs:
        // Nothing is sent in this case, so the radio keeps the tone setting it had.
        if (ADcsUnsupported)
            break;
        send(QStringLiteral("QC") + Writers::PadDigits(DcsCodeIndex(ADcsCode), 3) + u';');
        send(QStringLiteral("TO0;"));
        send(QStringLiteral("CT0;"));
        send(QStringLiteral("DQ1;"));
        break;
    case rtmCross:
        send(tn);
        send(cn);
        send(QStringLiteral("CT2;"));
        break;
    case rtmOff:
        send(QStringLiteral("TO0;"));
        send(QStringLiteral("CT0;"));
        if (!ADcsUnsupported)
            send(QStringLiteral("DQ0;"));
        break;
    }
}

void WriteIcomRepeater(IRigCommandSink* ASink, std::uint8_t AAddr, bool AShifted, TRigDuplexMode ADuplex,
                       std::int64_t AOffset, TRigToneMode ATone, double ATxTone, double ARxTone, std::int32_t ADcsCode,
                       const QString& ADcsPolarity)
{
    auto civ = [&](const QByteArray& b) { Writers::SendCivCommand(ASink, AAddr, b); };
    // Command 0x0F takes 0x10 for simplex, 0x11 for minus and 0x12 for plus. A shift is preceded
    // by its offset in command 0x0D, so the direction takes effect with the right distance.
    if (!AShifted) {
        civ(Bytes({0x0F, 0x10}));
    } else {
        if (AOffset > 0)
            civ(Bytes({0x0D}) + Bytes(EncodeCivOffsetBcd(AOffset)));
        civ(ADuplex == rdmMinus ? Bytes({0x0F, 0x11}) : Bytes({0x0F, 0x12}));
    }
    // Command 0x1B stores the values: 0x00 the transmit tone, 0x01 the receive tone, 0x02 the DCS
    // code. Command 0x16 then switches encode (0x42), tone squelch (0x43) and DCS (0x4B). The two
    // unwanted functions are switched off before the wanted one goes on, so no two are left
    // active.
    switch (ATone) {
    case rtmToneEnc:
        civ(Bytes({0x1B, 0x00}) + Bytes(EncodeCivToneBcd(ATxTone)));
        civ(Bytes({0x16, 0x43, 0x00}));
        civ(Bytes({0x16, 0x4B, 0x00}));
        civ(Bytes({0x16, 0x42, 0x01}));
        break;
    case rtmToneSql:
    case rtmCross:
        civ(Bytes({0x1B, 0x00}) + Bytes(EncodeCivToneBcd(ATxTone)));
        civ(Bytes({0x1B, 0x01}) + Bytes(EncodeCivToneBcd(ARxTone)));
        civ(Bytes({0x16, 0x42, 0x00}));
        civ(Bytes({0x16, 0x4B, 0x00}));
        civ(Bytes({0x16, 0x43, 0x01}));
        break;
    case rtmDcs:
        // Code and polarity travel in one command; among the family helpers only this one takes
        // the polarity.
        civ(Bytes({0x1B, 0x02}) + Bytes(EncodeCivDcsBcd(ADcsCode, ADcsPolarity)));
        civ(Bytes({0x16, 0x42, 0x00}));
        civ(Bytes({0x16, 0x43, 0x00}));
        civ(Bytes({0x16, 0x4B, 0x01}));
        break;
    case rtmOff:
        civ(Bytes({0x16, 0x42, 0x00}));
        civ(Bytes({0x16, 0x43, 0x00}));
        civ(Bytes({0x16, 0x4B, 0x00}));
        break;
    }
}

void WriteYaesuLegacyRepeater(IRigCommandSink* ASink, bool AShifted, TRigDuplexMode ADuplex, std::int64_t AOffset,
                              TRigToneMode ATone, double ATxTone, double ARxTone, std::int32_t ADcsCode)
{
    auto frame = [&](const QByteArray& b) { Writers::SendYaesuLegacyFrame(ASink, b); };
    // The first byte selects the direction: 0x89 simplex, 0x49 plus, 0x09 minus. The command
    // number is the fifth and last byte of the frame.
    const std::uint8_t p = !AShifted ? 0x89 : ADuplex == rdmPlus ? 0x49 : 0x09;
    frame(Bytes({p, 0x00, 0x00, 0x00, 0x09}));
    if (AShifted && AOffset > 0)
        frame(Bytes(BuildYaesuLegacyOffsetFrame(AOffset)));
    switch (ATone) {
    case rtmToneEnc:
        // One frame holds both tones, so the transmit and receive values are always replaced
        // together. The next frame then selects encode only or, in the branch below, squelch.
        frame(Bytes(BuildYaesuLegacyCtcssFrame(ATxTone, ARxTone)));
        frame(Bytes({0x4A, 0, 0, 0, 0x0A}));
        break;
    case rtmToneSql:
    case rtmCross:
        frame(Bytes(BuildYaesuLegacyCtcssFrame(ATxTone, ARxTone)));
        frame(Bytes({0x2A, 0, 0, 0, 0x0A}));
        break;
    case rtmDcs:
        frame(Bytes(BuildYaesuLegacyDcsFrame(ADcsCode)));
        frame(Bytes({0x0A, 0, 0, 0, 0x0A}));
        break;
    case rtmOff:
        frame(Bytes({0x8A, 0, 0, 0, 0x0A}));
        break;
    }
}

} // namespace

// ---- engine sink ----

std::uint32_t TEngineRigSink::ReadableMask() const
{
    // An empty mask makes the writers treat each engine parameter as unavailable.
    return FRig ? FRig->ReadableParams() : 0;
}

std::uint32_t TEngineRigSink::WritableMask() const
{
    return FRig ? FRig->WriteableParams() : 0;
}

bool TEngineRigSink::UsesCivSelectedVfoFrequency() const
{
    // The qualified name is needed: inside the class the plain name finds this member, which takes
    // no argument.
    return Service::RigControl::UsesCivSelectedVfoFrequency(FRig);
}

void TEngineRigSink::WriteParam(TRigParam AParam, std::int64_t AValue)
{
    if (FRig)
        FRig->AddWriteCommand(AParam, AValue);
}

void TEngineRigSink::SetLastWrittenMode(TRigParam AMode)
{
    if (FRig)
        FRig->SetLastWrittenMode(AMode);
}

void TEngineRigSink::ForceVfo(TRigParam AParam)
{
    if (FRig)
        FRig->ForceVfo(AParam);
}

void TEngineRigSink::SendCustom(const QByteArray& ACommand, std::int32_t AReplyLength, const QByteArray& AReplyEnd)
{
    // The same tag goes with every raw command, whichever writer built it.
    if (FRig)
        FRig->SendCustomCommand(ACommand, AReplyLength, AReplyEnd, kRigServiceCustomTag);
}

void TEngineRigSink::SetRit(TRigParam AValue)
{
    if (FRig)
        FRig->SetRit(AValue);
}

void TEngineRigSink::SetRitOffset(std::int32_t AOffsetHz)
{
    if (FRig)
        FRig->SetRitOffset(AOffsetHz);
}

void TEngineRigSink::ClearRit()
{
    if (FRig)
        FRig->ClearRit();
}

void TEngineRigSink::SetTx(TRigParam AValue)
{
    if (FRig)
        FRig->SetTx(AValue);
}

void TEngineRigSink::SetXit(TRigParam AValue)
{
    if (FRig)
        FRig->SetXit(AValue);
}

void TEngineRigSink::SetSplit(TRigParam AValue)
{
    if (FRig)
        FRig->SetSplit(AValue);
}

void TEngineRigSink::SetSplitMode(std::int64_t ARxHz, std::int64_t ATxHz)
{
    // The 64-bit call is used because a frequency above 2147483647 Hz, such as one in the 2.4 GHz
    // range, does not fit a signed 32-bit value.
    if (FRig)
        FRig->SetSplitMode64(ARxHz, ATxHz);
}

void TEngineRigSink::SetSimplexMode(std::int64_t AFreqHz)
{
    if (FRig)
        FRig->SetSimplexMode64(AFreqHz);
}

// Looks at the command bytes of the rig definition instead of the model name. CI-V command 0x25
// addresses the selected VFO with 0x00 and the unselected one with 0x01, so on such a rig pmFreqA
// means whichever VFO is selected. A missing rig or definition gives false.
bool UsesCivSelectedVfoFrequency(const OmniRig::TRig* ARig)
{
    if (!ARig)
        return false;
    const auto defs = ARig->RigCommands();
    if (!defs)
        return false;
    const QByteArray& a = defs->WriteCmd[OmniRig::pmFreqA].Code;
    const QByteArray& b = defs->WriteCmd[OmniRig::pmFreqB].Code;
    auto at = [](const QByteArray& c, int i) { return std::uint8_t(c.at(i)); };
    // Must come before the bytes are read: a definition may leave either command empty, and at()
    // requires a valid index.
    if (a.size() < 7 || b.size() < 7)
        return false;
    return at(a, 0) == 0xFE && at(a, 1) == 0xFE && at(b, 0) == 0xFE && at(b, 1) == 0xFE && at(a, 4) == 0x25 &&
           at(a, 5) == 0x00 && at(b, 4) == 0x25 && at(b, 5) == 0x01;
}

namespace Writers {

// Pads but never cuts: 7 in width 3 gives "007", while 12345 stays five digits long. Fixed-width
// commands rely on the caller to keep the value in range.
QString PadDigits(std::int64_t AValue, int AWidth)
{
    return QStringLiteral("%1").arg(AValue, AWidth, 10, QLatin1Char('0'));
}

void SendAsciiWrite(IRigCommandSink* ASink, const QString& AText)
{
    // No reply length or end is named for a write, and empty text is dropped, so a builder that
    // returns nothing sends nothing.
    if (ASink && !AText.isEmpty())
        ASink->SendCustom(AText.toLatin1(), 0, QByteArray());
}

void SendAsciiQuery(IRigCommandSink* ASink, const QByteArray& AText)
{
    // Unlike a write, a query names the semicolon as the end of the expected reply.
    if (ASink && !AText.isEmpty())
        ASink->SendCustom(AText, 0, QByteArray(";"));
}

void SendCivCommand(IRigCommandSink* ASink, std::uint8_t AAddr, const QByteArray& ABody)
{
    if (!ASink)
        return;
    // The frame is two 0xFE bytes, the radio's address, the controller's address 0xE0, the body
    // and 0xFD. The same 0xFD is named as the end of the reply.
    QByteArray frame = Bytes({0xFE, 0xFE, AAddr, 0xE0});
    frame += ABody;
    frame.append(char(0xFD));
    ASink->SendCustom(frame, 0, Bytes({0xFD}));
}

void SendYaesuLegacyFrame(IRigCommandSink* ASink, const QByteArray& AFrame)
{
    // The protocol has fixed five-byte frames with no end mark, so a frame of another length would
    // put the radio out of step and is dropped.
    if (ASink && AFrame.size() == 5)
        ASink->SendCustom(AFrame, 0, QByteArray());
}

std::array<std::uint8_t, 2> CivLevelBcd(int ALevel)
{
    // The first byte holds the hundreds, the second the tens and units as two BCD digits: 128
    // gives 0x01 0x28 and 255 gives 0x02 0x55.
    const int v = ClampLo(ALevel, 0, 255);
    return {std::uint8_t(v / 100), std::uint8_t(((v / 10) % 10) * 16 + v % 10)};
}

void SendCivLevel(IRigCommandSink* ASink, std::uint8_t AAddr, std::uint8_t ACmd, std::uint8_t ASub, double AFraction)
{
    // A fraction of 0.5 gives 127.5, which rounds to the even 128. Fractions outside 0 to 1 end at
    // 0 or 255.
    const int level = int(ClampLo<std::int64_t>(Model::Numbers::RoundHalfEven(AFraction * 255.0), 0, 255));
    const auto bcd = CivLevelBcd(level);
    SendCivCommand(ASink, AAddr, Bytes({ACmd, ASub, bcd[0], bcd[1]}));
}

bool SupportsVfoSelect(const IRigCommandSink* ASink, TCustomCatFamily AFamily, const QString& AModel)
{
    if (!ASink)
        return false;
    // Either mask is enough, and the newer Yaesu models count as selectable even when the
    // definition offers no VFO selection.
    return HasVfoBSelection(ASink->ReadableMask()) || HasVfoBSelection(ASink->WritableMask()) ||
           (AFamily == ccfYaesuNewCat && IsYaesuNewFilterModel(AModel));
}

void WriteVfoFrequency(IRigCommandSink* ASink, bool ATargetVfoB, bool AActiveRxIsB, TCustomCatFamily AFamily,
                       std::int64_t AFreqHz)
{
    if (!ASink)
        return;
    if (ASink->UsesCivSelectedVfoFrequency()) {
        // Here pmFreqA is the selected VFO and pmFreqB the other one. Writing B while B is active
        // therefore goes to pmFreqA, and writing A while B is active goes to pmFreqB.
        ASink->WriteParam(ATargetVfoB == AActiveRxIsB ? OmniRig::pmFreqA : OmniRig::pmFreqB, AFreqHz);
        return;
    }
    const std::uint32_t w = ASink->WritableMask();
    const TRigParam own = ATargetVfoB ? OmniRig::pmFreqB : OmniRig::pmFreqA;
    const char* prefix = ATargetVfoB ? "FB" : "FA";
    // The definition's own parameter comes first; raw text is used only where it has none for this
    // VFO.
    if (Has(w, own)) {
        ASink->WriteParam(own, AFreqHz);
    } else if (AFamily == ccfYaesuNewCat) {
        // Yaesu takes nine digits and Kenwood and Elecraft eleven: 14074000 Hz becomes
        // "FA014074000;" here and "FA00014074000;" below.
        SendAsciiWrite(ASink, QString::fromLatin1(prefix) + PadDigits(AFreqHz, 9) + u';');
    } else if (AFamily == ccfKenwoodAscii || AFamily == ccfElecraftAscii) {
        SendAsciiWrite(ASink, QString::fromLatin1(prefix) + PadDigits(AFreqHz, 11) + u';');
    } else if (Has(w, OmniRig::pmFreq)) {
        // pmFreq reaches only the active VFO, so writing the other one means selecting it for the
        // moment of the write.
        if (ATargetVfoB == AActiveRxIsB)
            ASink->WriteParam(OmniRig::pmFreq, AFreqHz);
        else if (ATargetVfoB)
            WriteThroughOtherVfo(ASink, w, OmniRig::pmVfoB, OmniRig::pmVfoA, AFreqHz);
        else
            WriteThroughOtherVfo(ASink, w, OmniRig::pmVfoA, OmniRig::pmVfoB, AFreqHz);
    }
}

void WriteVfoMode(IRigCommandSink* ASink, bool ATargetVfoB, bool AActiveRxIsB, TCustomCatFamily AFamily,
                  const QString& AModel, const QString& AMode, std::int32_t APassbandHz)
{
    if (!ASink)
        return;
    const QString m = NormalizedMode(AMode);
    const bool narrow = IsNarrowMode(m, APassbandHz);
    const bool selectable = SupportsVfoSelect(ASink, AFamily, AModel);
    // VFO B is written only where its mode can be reached without changing the selection: by MD1,
    // because B is already active, or by Elecraft's $ commands. In other cases the request is
    // dropped, so that A's mode is not changed by mistake.
    if (ATargetVfoB) {
        if (IsDualReceiverYaesu(AFamily, AModel))
            SendAsciiWrite(ASink, YaesuModeText("MD1", m, narrow));
        else if (AActiveRxIsB && selectable)
            WriteModeOnCurrentVfo(ASink, AFamily, AModel, m, APassbandHz);
        else if (AFamily == ccfElecraftAscii)
            SendAsciiWrite(ASink, ElecraftVfoBModeText(m));
        return;
    }
    // A plain write reaches VFO A when A is active, when the radio has no VFO selection, or when
    // MD0 addresses the main receiver anyway.
    if (!AActiveRxIsB || !selectable || IsDualReceiverYaesu(AFamily, AModel)) {
        WriteModeOnCurrentVfo(ASink, AFamily, AModel, m, APassbandHz);
        return;
    }
    const std::uint32_t w = ASink->WritableMask();
    // B is active, so A is selected only for the write and B restored afterwards. Without both
    // selections nothing is written, as the mode would land on B.
    if (Has(w, OmniRig::pmVfoA) && Has(w, OmniRig::pmVfoB)) {
        ASink->ForceVfo(OmniRig::pmVfoA);
        WriteModeOnCurrentVfo(ASink, AFamily, AModel, m, APassbandHz);
        ASink->ForceVfo(OmniRig::pmVfoB);
    }
}

void WriteModeOnCurrentVfo(IRigCommandSink* ASink, TCustomCatFamily AFamily, const QString& AModel,
                           const QString& AMode, std::int32_t APassbandHz)
{
    if (!ASink)
        return;
    // Normalised again because this function is also called directly; a second pass changes
    // nothing.
    const QString m = NormalizedMode(AMode);
    const bool narrow = IsNarrowMode(m, APassbandHz);
    const bool dataMode = m == u"RTTY" || m == u"PKTUSB" || m == u"PKTLSB";
    // The engine's mode parameter has no narrow flag, so narrow AM and FM on the newer filter
    // models go out as MD0 text, as do the data modes on every new-CAT Yaesu.
    if (AFamily == ccfYaesuNewCat && (dataMode || (narrow && IsYaesuNewFilterModel(AModel)))) {
        SendAsciiWrite(ASink, YaesuModeText("MD0", m, narrow));
        return;
    }
    const int param = RigModeToModeParam(m, ASink->WritableMask());
    // A result outside the range of mode parameters means there is none to write, and the mode is
    // left as it is.
    if (param >= OmniRig::pmCW_U && param <= OmniRig::pmFM) {
        ASink->SetLastWrittenMode(TRigParam(param));
        ASink->WriteParam(TRigParam(param), 0);
    }
}

void WritePassband(IRigCommandSink* ASink, TCustomCatFamily AFamily, std::uint8_t ACivAddr, const QString& AModel,
                   const QString& AMode, std::int32_t APassbandHz)
{
    // A passband of 0 or less means no width was given, so the radio's filter stays as it is.
    if (!ASink || APassbandHz <= 0)
        return;
    const QString m = AMode.trimmed().toUpper();
    switch (AFamily) {
    case ccfYaesuNewCat:
        SendAsciiWrite(ASink, BuildYaesuFilterCommand(APassbandHz, AMode, AModel));
        break;
    case ccfKenwoodAscii:
        // These modes take a width directly, in four digits: 500 Hz is sent as "FW0500;". The
        // others are set by a pair of filter commands, and nothing is sent when no pair can be
        // built.
        if (m == u"CW" || m == u"CWR" || m == u"RTTY") {
            SendAsciiWrite(ASink, QStringLiteral("FW") + PadDigits(ClampLo(APassbandHz, 50, 5000), 4) + u';');
        } else {
            QString sh, sl;
            if (BuildKenwoodFilterCommands(APassbandHz, AMode, sh, sl)) {
                SendAsciiWrite(ASink, sl);
                SendAsciiWrite(ASink, sh);
            }
        }
        break;
    case ccfElecraftAscii: {
        // The width is sent in units of 10 Hz: 2400 Hz becomes 240 and "BW0240;". The clamp keeps
        // it between 50 Hz and 25 kHz.
        const std::int64_t units = ClampLo<std::int64_t>(Model::Numbers::RoundHalfEven(APassbandHz / 10.0), 5, 2500);
        SendAsciiWrite(ASink, QStringLiteral("BW") + PadDigits(units, 4) + u';');
        break;
    }
    case ccfIcomCiV:
        // The width byte depends on the mode too, so the same passband can give another code after
        // a mode change.
        SendCivCommand(ASink, ACivAddr, Bytes({0x1A, 0x03, IcomFilterWidthCode(APassbandHz, AMode)}));
        break;
    default:
        break;
    }
}

void WriteRepeaterSettings(IRigCommandSink* ASink, TCustomCatFamily AFamily, std::uint8_t ACivAddr,
                           const QString& AModel, TRigDuplexMode ADuplex, std::int64_t AOffsetHz,
                           TRigToneMode AToneMode, double ATxToneHz, double ARxToneHz, std::int32_t ADcsCode,
                           const QString& ADcsPolarity, bool AUseSplit, bool ADcsUnsupported)
{
    if (!ASink)
        return;
    const bool minusOrPlus = ADuplex == rdmMinus || ADuplex == rdmPlus;
    std::int64_t offset = std::max<std::int64_t>(0, AOffsetHz);
    // The frequency is not known here, so a shift without an offset gets 600 kHz and not a default
    // chosen by band.
    if (minusOrPlus && offset < 1)
        offset = 600000;
    // Tones below 60 Hz, or not a number, are replaced before a table lookup sees them; the
    // receive tone then follows the transmit tone.
    const double tx = ATxToneHz >= 60.0 ? ATxToneHz : 100.0;
    const double rx = ARxToneHz >= 60.0 ? ARxToneHz : tx;
    // With split standing in, the helpers are told there is no shift, and those that can send
    // simplex do so, which clears a shift left in the radio.
    const bool shifted = minusOrPlus && !AUseSplit;
    switch (AFamily) {
    case ccfYaesuNewCat:
        WriteYaesuNewCatRepeater(ASink, shifted, ADuplex, AToneMode, tx, ADcsCode);
        break;
    case ccfKenwoodAscii:
        WriteKenwoodRepeater(ASink, AModel, shifted, ADuplex, offset, AToneMode, tx, rx, ADcsCode, ADcsUnsupported);
        break;
    case ccfElecraftAscii:
        // Only models with K4 in their name are sent tone commands, and no shift is sent to this
        // family. The receive tone is not used, and DCS, like off, switches the tone off.
        if (!AModel.toUpper().contains(u"K4"))
            break;
        if (AToneMode == rtmToneEnc || AToneMode == rtmToneSql || AToneMode == rtmCross) {
            SendAsciiWrite(ASink, QStringLiteral("TN") + PadDigits(KenwoodToneNumber(tx), 2) + u';');
            SendAsciiWrite(ASink, QStringLiteral("TO1;"));
        } else {
            SendAsciiWrite(ASink, QStringLiteral("TO0;"));
        }
        break;
    case ccfIcomCiV:
        WriteIcomRepeater(ASink, ACivAddr, shifted, ADuplex, offset, AToneMode, tx, rx, ADcsCode, ADcsPolarity);
        break;
    case ccfYaesuLegacy5Byte:
        WriteYaesuLegacyRepeater(ASink, shifted, ADuplex, offset, AToneMode, tx, rx, ADcsCode);
        break;
    case ccfNone:
        break;
    }
}

} // namespace Writers
} // namespace Service::RigControl
