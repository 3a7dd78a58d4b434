#pragma once
// What goes on the air: encoded frames (ardop_frames.h) turned into 12 kHz mono 16-bit
// audio as a two-tone leader, a sync, ten 4FSK frame-type symbols and the payload in
// the type's modulation; the end-of-transmission trailer, the two-tone test and the
// Morse station ID. Every sample passes one path: drive level, the band-pass transmit
// filter, clamping, and 1200-sample blocks to the sound layer.
//
// A modulation call keys the transmitter before its first sample and returns once the
// frame has played and the transmitter is released; the sound layer keeps serving
// capture and the host while it waits. Refused calls key nothing.
//
// The symbol tables are built once from their formulas, converted to integers by
// truncation toward zero.
#include "ardop_frames.h"
#include "ardop_stationid.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace Ardop {

struct TArdopContext;

inline constexpr int KTxSlots = 27;
inline constexpr int KMaxPskSymbols = 462;
inline constexpr int KMaxPskCarriers = 8;
inline constexpr int KCwElement = 768;

// The symbol templates.
struct TModTemplates
{
    std::array<std::int16_t, 240> Leader50;                          // int50BaudTwoToneLeaderTemplate
    std::array<std::array<std::int16_t, 240>, 4> Fsk50;              // intFSK50bdCarTemplate
    std::array<std::array<std::int16_t, 120>, 4> Fsk100;             // intFSK100bdCarTemplate
    std::array<std::array<std::int16_t, 20>, 4> Fsk600;              // intFSK600bdCarTemplate
    std::array<std::array<std::array<std::int16_t, 120>, 4>, 9> Psk; // intPSK100bdCarTemplate
};
const TModTemplates& ModTemplates();

// The transmit filter: a frequency-sampling band-pass of resonators at 100 Hz slots
// behind a 120-sample comb.
struct TTxFilter
{
    std::int32_t fWidth = 200, centreSlot = 15, first = 14, last = 16;
    std::array<float, KTxSlots> dblCoef{};
    std::array<float, KTxSlots> dblZout_0{}, dblZout_1{}, dblZout_2{};
    float dblZin = 0, dblZin_1 = 0, dblZin_2 = 0, dblZComb = 0;
    std::array<std::int16_t, 121> Last120{};
    int Last120Put = 120, Last120Get = 0;
    float dblRn = 0.9417478f, dblR2 = 0.9990002f;
    std::int32_t SampleNo = 0;
};

struct TModulatorState
{
    TTxFilter Filter;
    std::int32_t intSoftClipCnt = 0;
    // The last frame encoded (a repeat sends it unchanged) and the leader it gets.
    FrameBuffer Encoded;
    std::int32_t intCalcLeader = 240;
    // The PSK symbols of one frame, per carrier (reference symbol first).
    std::array<std::array<std::uint8_t, KMaxPskSymbols>, KMaxPskCarriers> Symbols{};
    // A transmission is running (initFilter to its end).
    bool Active = false;
    // The web GUI's frame-name and Morse-ID displays (empty until it exists).
    std::function<void(const char* AText)> WebTxFrame;
    std::function<void(const char* AText)> WebCwId;
};

void Mod4FSKDataAndPlay(TArdopContext& ACtx, std::uint8_t AType, const std::uint8_t* ABytes, int ALen,
                        int ALeaderMs);
void Mod4FSK600BdDataAndPlay(TArdopContext& ACtx, std::uint8_t AType, const std::uint8_t* ABytes, int ALen,
                             int ALeaderMs);
void ModPSKDataAndPlay(TArdopContext& ACtx, std::uint8_t AType, const std::uint8_t* ABytes, int ALen,
                       int ALeaderMs);
// The frame in ACtx.Mod.Encoded again, with intCalcLeader.
void RemodulateLastFrame(TArdopContext& ACtx);
// Any frame through the call its modulation takes.
void ModulateFrame(TArdopContext& ACtx, const std::uint8_t* ABytes, int ALen, int ALeaderMs);

void SendLeaderAndSYNC(TArdopContext& ACtx, const std::uint8_t* ABytes, int ALeaderMs);
void GetTwoToneLeaderWithSync(TArdopContext& ACtx, int ASymbols);
// The five-second two-tone test, keyed and ended.
void SendTwoToneTest(TArdopContext& ACtx);
void initFilter(TArdopContext& ACtx, int AWidth, int ACentre);
void SampleSink(TArdopContext& ACtx, std::int16_t ASample);
void AddTrailer(TArdopContext& ACtx);
int Calc1CarPSKSymbols(std::uint8_t* ASymbols, const char* AModulation, const std::uint8_t* ABytes, int ACount);
void PlayPSKSymbols(TArdopContext& ACtx, int ACarriers, int ASymbolCount, float AScale);
std::int32_t SoftClip(TArdopContext& ACtx, std::int32_t AValue);
// The Morse ID of the callsign (without SSID); false when there is none.
bool sendCWID(TArdopContext& ACtx, const StationId& AId);
// The element pattern of a Morse character (dot 1, dash 111, a 0 between), read from
// the highest set bit down; 0 for a character outside the alphabet.
std::uint32_t CwPattern(char ACh);
// The end of transmission (the sound layer's SoundFlush).
void Flush(TArdopContext& ACtx);

} // namespace Ardop
