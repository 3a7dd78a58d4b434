#pragma once
// The vocabulary of rig parameters and value formats that the engine and the rig
// service share. Kept apart from the command tables so the many units of the rig
// model that name a parameter do not compile the definition parser's header.
#include <cstdint>
#include <initializer_list>

namespace OmniRig {

// The ordinal is the bit number in every parameter set.
enum TRigParam : std::uint8_t
{
    pmNone,
    pmFreq,
    pmFreqA,
    pmFreqB,
    pmPitch,
    pmRitOffset,
    pmRit0,
    pmVfoAA,
    pmVfoAB,
    pmVfoBA,
    pmVfoBB,
    pmVfoA,
    pmVfoB,
    pmVfoEqual,
    pmVfoSwap,
    pmSplitOn,
    pmSplitOff,
    pmRitOn,
    pmRitOff,
    pmXitOn,
    pmXitOff,
    pmRx,
    pmTx,
    pmCW_U,
    pmCW_L,
    pmSSB_U,
    pmSSB_L,
    pmDIG_U,
    pmDIG_L,
    pmAM,
    pmFM,
};

constexpr int RigParamCount = 31;

// Parameters that carry a number (pmFreq .. pmRitOffset); all others are switch states.
constexpr bool IsNumericParam(TRigParam AParam)
{
    return AParam >= pmFreq && AParam <= pmRitOffset;
}

// A set of TRigParam; its integer form has bit n for ordinal n (bits 0..30).
class TRigParamSet
{
public:
    constexpr TRigParamSet() = default;
    constexpr TRigParamSet(std::initializer_list<TRigParam> AParams)
    {
        for (TRigParam p : AParams)
            Include(p);
    }
    static constexpr TRigParamSet FromInt(std::uint32_t AMask)
    {
        TRigParamSet s;
        s.FBits = AMask & 0x7FFFFFFFu;
        return s;
    }
    constexpr std::uint32_t ToInt() const { return FBits; }
    constexpr bool Contains(TRigParam AParam) const { return (FBits >> AParam) & 1u; }
    constexpr void Include(TRigParam AParam) { FBits |= 1u << AParam; }
    constexpr void Exclude(TRigParam AParam) { FBits &= ~(1u << AParam); }
    constexpr bool IsEmpty() const { return FBits == 0; }
    constexpr void Clear() { FBits = 0; }
    constexpr bool operator==(const TRigParamSet&) const = default;
    constexpr TRigParamSet operator|(TRigParamSet A) const { return FromInt(FBits | A.FBits); }
    constexpr TRigParamSet operator&(TRigParamSet A) const { return FromInt(FBits & A.FBits); }

private:
    std::uint32_t FBits = 0;
};

// Byte layouts of numbers in commands and replies.
enum TValueFormat : std::uint8_t
{
    vfNone,
    vfText,
    vfBinL,
    vfBinB,
    vfBcdLU,
    vfBcdLS,
    vfBcdBU,
    vfBcdBS,
    vfYaesu,
    vfDPIcom,
    vfTextUD,
    vfFloat,
};

constexpr int ValueFormatCount = 12;

} // namespace OmniRig
