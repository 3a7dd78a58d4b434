#pragma once
// The family writers of the rig control service: how a VFO frequency, a mode,
// a passband and the repeater settings are put to the radio, through the rig
// definition where it can and through the family's own commands (Yaesu NewCAT,
// Kenwood and Elecraft text, Icom CI-V frames, Yaesu legacy five-byte frames)
// where it cannot. They talk to the rig through IRigCommandSink, so the exact
// bytes can be checked without an engine; the service passes an adapter over
// the active engine rig. They run on the service's worker and take no lock.
#include "Model.RigControl.Types.h"
#include "OmniRig.RigCmds.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

namespace OmniRig {
class TRig;
}

namespace Service::RigControl {

using Model::RigControl::TCustomCatFamily;
using Model::RigControl::TRigDuplexMode;
using Model::RigControl::TRigToneMode;

// Marks every custom command of the service in the engine's queue and replies.
inline constexpr std::int64_t kRigServiceCustomTag = 0x51485249474354LL; // "QHRIGCT"

class IRigCommandSink
{
public:
    virtual ~IRigCommandSink() = default;
    virtual std::uint32_t ReadableMask() const = 0;
    virtual std::uint32_t WritableMask() const = 0;
    // The definition writes the selected VFO through FreqA and the other through
    // FreqB (CI-V 25 00 / 25 01).
    virtual bool UsesCivSelectedVfoFrequency() const = 0;
    // A write of a parameter through the rig definition.
    virtual void WriteParam(OmniRig::TRigParam AParam, std::int64_t AValue) = 0;
    // The definition's VFO command, whatever the current VFO.
    virtual void ForceVfo(OmniRig::TRigParam AParam) = 0;
    virtual void SendCustom(const QByteArray& ACommand, std::int32_t AReplyLength, const QByteArray& AReplyEnd) = 0;
    // The engine's own state writes: RIT, XIT, RIT offset and split are sent only when
    // they differ from what the engine last knew; clear RIT and transmit always.
    virtual void SetRit(OmniRig::TRigParam AValue) = 0;
    virtual void SetRitOffset(std::int32_t AOffsetHz) = 0;
    virtual void ClearRit() = 0;
    virtual void SetTx(OmniRig::TRigParam AValue) = 0;
    virtual void SetXit(OmniRig::TRigParam AValue) = 0;
    virtual void SetSplit(OmniRig::TRigParam AValue) = 0;
    // Receive on one frequency and transmit on the other, or both on one, through
    // the best VFO commands the definition has.
    virtual void SetSplitMode(std::int64_t ARxHz, std::int64_t ATxHz) = 0;
    virtual void SetSimplexMode(std::int64_t AFreqHz) = 0;
    // Tells the engine which mode was written last, so that its both-VFO mode
    // write knows what the radio holds.
    virtual void SetLastWrittenMode(OmniRig::TRigParam AMode) = 0;
};

// The sink over one engine rig; every custom command carries kRigServiceCustomTag.
class TEngineRigSink final : public IRigCommandSink
{
public:
    explicit TEngineRigSink(OmniRig::TRig* ARig) : FRig(ARig) {}
    std::uint32_t ReadableMask() const override;
    std::uint32_t WritableMask() const override;
    bool UsesCivSelectedVfoFrequency() const override;
    void WriteParam(OmniRig::TRigParam AParam, std::int64_t AValue) override;
    void ForceVfo(OmniRig::TRigParam AParam) override;
    void SendCustom(const QByteArray& ACommand, std::int32_t AReplyLength, const QByteArray& AReplyEnd) override;
    void SetRit(OmniRig::TRigParam AValue) override;
    void SetRitOffset(std::int32_t AOffsetHz) override;
    void ClearRit() override;
    void SetTx(OmniRig::TRigParam AValue) override;
    void SetXit(OmniRig::TRigParam AValue) override;
    void SetSplit(OmniRig::TRigParam AValue) override;
    void SetSplitMode(std::int64_t ARxHz, std::int64_t ATxHz) override;
    void SetSimplexMode(std::int64_t AFreqHz) override;
    void SetLastWrittenMode(OmniRig::TRigParam AMode) override;

private:
    OmniRig::TRig* FRig;
};

// Both write commands begin FE FE and carry 25 00 (FreqA) / 25 01 (FreqB) at bytes 4 and 5.
bool UsesCivSelectedVfoFrequency(const OmniRig::TRig* ARig);

namespace Writers {

// Zero-padded decimal digits (invariant).
QString PadDigits(std::int64_t AValue, int AWidth);

// A text write: no reply awaited.
void SendAsciiWrite(IRigCommandSink* ASink, const QString& AText);
// A text query: the reply ends at ";".
void SendAsciiQuery(IRigCommandSink* ASink, const QByteArray& AText);
// FE FE addr E0 body FD, reply up to FD.
void SendCivCommand(IRigCommandSink* ASink, std::uint8_t AAddr, const QByteArray& ABody);
// Exactly five bytes, or nothing.
void SendYaesuLegacyFrame(IRigCommandSink* ASink, const QByteArray& AFrame);

// 0..255 as two BCD bytes: 128 -> 01 28, 255 -> 02 55.
std::array<std::uint8_t, 2> CivLevelBcd(int ALevel);
// ACmd ASub and a 0..1 fraction of full scale as the level 0..255 (rounded half
// to even) in two BCD bytes: power 14 0A, keyer speed 14 0C.
void SendCivLevel(IRigCommandSink* ASink, std::uint8_t AAddr, std::uint8_t ACmd, std::uint8_t ASub, double AFraction);

bool SupportsVfoSelect(const IRigCommandSink* ASink, TCustomCatFamily AFamily, const QString& AModel);

void WriteVfoFrequency(IRigCommandSink* ASink, bool ATargetVfoB, bool AActiveRxIsB, TCustomCatFamily AFamily,
                       std::int64_t AFreqHz);
void WriteVfoMode(IRigCommandSink* ASink, bool ATargetVfoB, bool AActiveRxIsB, TCustomCatFamily AFamily,
                  const QString& AModel, const QString& AMode, std::int32_t APassbandHz);
void WriteModeOnCurrentVfo(IRigCommandSink* ASink, TCustomCatFamily AFamily, const QString& AModel,
                           const QString& AMode, std::int32_t APassbandHz);
void WritePassband(IRigCommandSink* ASink, TCustomCatFamily AFamily, std::uint8_t ACivAddr, const QString& AModel,
                   const QString& AMode, std::int32_t APassbandHz);
// ADcsUnsupported: the rig refused DCS commands (Kenwood "DQ"/"QC" are then left out).
void WriteRepeaterSettings(IRigCommandSink* ASink, TCustomCatFamily AFamily, std::uint8_t ACivAddr,
                           const QString& AModel, TRigDuplexMode ADuplex, std::int64_t AOffsetHz,
                           TRigToneMode AToneMode, double ATxToneHz, double ARxToneHz, std::int32_t ADcsCode,
                           const QString& ADcsPolarity, bool AUseSplit, bool ADcsUnsupported);

} // namespace Writers
} // namespace Service::RigControl
