#pragma once
// Conventions and enumerations shared by every file of the rig model
// (Model.RigControl.*).
//
// Placement: every type, enumeration and free function of the rig model lives
// in namespace Model::RigControl. Enumerations are unscoped with a fixed
// underlying type, so their prefixed values (crxRig1, ccfIcomCiV, ...) read as
// the plain names and an out-of-range ordinal can be held and mapped to the
// documented default instead of being undefined.
//
// Conventions:
// - Frequencies are whole hertz in std::int64_t; offsets (RIT, XIT, IF shift)
//   are std::int32_t hertz; passbands std::int32_t hertz.
// - A rig mode is one of "USB", "LSB", "CW", "CWR", "RTTY", "PKTUSB", "PKTLSB",
//   "AM", "FM"; comparisons trim blanks and ignore case unless a rule says
//   otherwise.
// - Real to integer conversion rounds halves to the even neighbour, only
//   through Model::Numbers (foundation/Model.Numbers.h), as do clamps and
//   number texts.
// - Texts are QString; an empty text means "not set".
// - Parameter sets of the CAT engine (TRigParamSet) travel here as their
//   32-bit integer form: bit n stands for the engine parameter (TRigParam) of
//   ordinal n.
// - Nothing in the rig model throws: bad input gives the documented default.
#include "OmniRig.RigParams.h"

#include <cstdint>

namespace Model::RigControl {

// Engine rig slot; settings keys "rig1" / "rig2".
enum TCorrixSlot : std::int32_t
{
    crxRig1,
    crxRig2
};

enum TCorrixLinePreset : std::int32_t
{
    rlpRtsLowDtrLow,
    rlpRtsHighDtrHigh,
    rlpRtsHighDtrLow,
    rlpRtsLowDtrHigh,
    rlpRtsHandshake
};

enum TRigConnectionState : std::int32_t
{
    rcsDisconnected,
    rcsConnecting,
    rcsConnected,
    rcsError
};

enum TRigFilterPreset : std::int32_t
{
    rfpWide,
    rfpNormal,
    rfpNarrow
};

enum TRigAgcMode : std::int32_t
{
    ramOff,
    ramSuperFast,
    ramFast,
    ramMedium,
    ramSlow,
    ramAuto
};

enum TRigDuplexMode : std::int32_t
{
    rdmSimplex,
    rdmMinus,
    rdmPlus,
    rdmSplitTx
};

enum TRigToneMode : std::int32_t
{
    rtmOff,
    rtmToneEnc,
    rtmToneSql,
    rtmDcs,
    rtmCross
};

enum TCustomCatFamily : std::int32_t
{
    ccfNone,
    ccfYaesuNewCat,
    ccfKenwoodAscii,
    ccfElecraftAscii,
    ccfIcomCiV,
    ccfYaesuLegacy5Byte
};

constexpr std::uint32_t ParamBit(int AOrdinal) noexcept
{
    return (AOrdinal >= 0 && AOrdinal < 32) ? (std::uint32_t(1) << AOrdinal) : 0;
}

// A parameter mask holding a command that selects VFO B (pmVfoBA, pmVfoBB or pmVfoB).
constexpr bool HasVfoBSelection(std::uint32_t AMask) noexcept
{
    return AMask & (ParamBit(OmniRig::pmVfoBA) | ParamBit(OmniRig::pmVfoBB) | ParamBit(OmniRig::pmVfoB));
}

} // namespace Model::RigControl
