#pragma once
// 4PSK, 8PSK and 16QAM payloads on 1, 2, 4 or 8 carriers at 100 baud: each carrier's
// phase reference from the first symbol, then per symbol the phase change (which
// carries the bits, differentially) and the magnitude (16QAM's amplitude bit). After
// the last symbol every carrier is decided and corrected, the frame rated from its
// last carrier's constellation, and the soft values of carriers still bad are averaged
// with earlier copies of the frame (memory ARQ) and decided again.
//
// Phases are milliradians in 16-bit integers (+-3142 is +-pi); the mixing before us
// inverts the spectrum, so previous - current phase is the modulator's increment.
#include "ardop_decode.h"

#include <array>
#include <cstdint>

namespace Ardop {

struct TArdopContext;

// The leader's framing can be up to about 20 samples off, which costs 8PSK and 16QAM
// symbols (120 samples) their margins: the frame-type step leaves the read pointer
// KPskLead samples before the nominal payload start, and the reference symbol is
// placed where the first KPskTimingSymbols symbols, each under its own envelope, give
// windows of the greatest magnitude, within KPskLead either side.
inline constexpr int KPskLead = 24;
inline constexpr int KPskTimingSymbols = 8;

// True for the 4PSK, 8PSK and 16QAM data types.
bool IsPskOrQamType(int AType);

struct TPskDemodState
{
    std::array<std::array<std::int16_t, KCarrierSymbolsCap>, KMaxCarriers> intPhases{};
    std::array<std::array<std::int16_t, KCarrierSymbolsCap>, KMaxCarriers> intMags{};
    int intPhasesLen = 0;
    std::array<std::int16_t, KMaxCarriers> intPSKPhase_1{};
    std::array<std::int16_t, KMaxCarriers> intCarMagThreshold{};
    std::array<std::int16_t, KMaxCarriers> intNforGoertzel{};
    std::array<float, KMaxCarriers> dblFreqBin{};
    int intPSKMode = 4;
    // Where in the buffer the reference symbol of the frame was measured.
    int RefStart = 0;

    int intPSKSymbolCnt = 0, intQAMSymbolCnt = 0;
    std::array<int, 2> intPSKQuality{}, intPSKQualityCnts{};
    int intPSKSymbolsDecoded = 0;
    int intQAMQuality = 0, intQAMQualityCnts = 0, intQAMSymbolsDecoded = 0;
    int intGoodPSKSummationDecodes = 0, intGoodQAMSummationDecodes = 0;
};

// The mixed-signal frequency of carrier AC of an ACarriers-carrier frame.
int PskCarrierHz(int ACarriers, int AC);

// The payload loops: consume what has arrived; after the last symbol decode, correct
// and apply memory ARQ, and leave the state SearchingForLeader.
void DemodPSK(TArdopContext& ACtx);
void DemodQAM(TArdopContext& ACtx);
// The reference symbol (the 120 samples from RefStart) of every carrier.
void InitDemodPSK(TArdopContext& ACtx);
void InitDemodQAM(TArdopContext& ACtx);
// One character's symbols on carrier AC from AStart: the samples consumed.
int Demod1CarPSKChar(TArdopContext& ACtx, int AStart, int AC);
int Demod1CarQAMChar(TArdopContext& ACtx, int AStart, int AC);
// Carrier AC's stored symbols as bytes into AOut; nothing for a carrier already good.
void Decode1CarPSK(TArdopContext& ACtx, std::uint8_t* AOut, int AC);
void Decode1CarQAM(TArdopContext& ACtx, std::uint8_t* AOut, int AC);

// Rates ACount stored symbols of one carrier (0..100) and plots them; 0 for fewer
// than two symbols or, for QAM, an empty magnitude group.
int UpdatePhaseConstellation(TArdopContext& ACtx, const std::int16_t* APhases, const std::int16_t* AMags,
                             int ACount, const char* AMod, bool AQam);
// Takes a slow phase drift out of ACount phase changes.
void CorrectPhaseForTuningOffset(TArdopContext& ACtx, std::int16_t* APhases, int ACount, const char* AMod);

// Takes out of every carrier not yet good the phase advance per symbol that the
// frame's carriers share (the receiver's tuning error left after the leader's offset
// estimate), measured on all of them at once; the advance in mrad.
int RemoveCommonPhaseAdvance(TArdopContext& ACtx);

// Memory ARQ: this copy's phases (and magnitudes) of carrier AC into its averages,
// which then replace them.
void SavePSKSamples(TArdopContext& ACtx, int AC);
void SaveQAMSamples(TArdopContext& ACtx, int AC);

// A - B in milliradians brought into -3142..3142; the direction of the sum of the two
// unit vectors (the short way round), in milliradians.
int ComputeAng1_Ang2(int AAng1, int AAng2);
int WeightedAngleAvg(int AAng1, int AAng2);

// The 4PSK, 8PSK symbol of a phase change.
int Psk4Symbol(int APhase);
int Psk8Symbol(int APhase);

} // namespace Ardop
