#pragma once
// 4FSK payloads: four symbols per byte, each the strongest of four tone powers, which
// are kept for the S:N estimate and the memory-ARQ averages; and the decoders of the
// 4FSK control frames that carry stations and reports (connect request, ping, ID,
// connect and ping acknowledgements). Every payload byte is peer-controlled: stations
// and locators go through the station codec, lengths come from the type table only.
#include "ardop_stationid.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <string>

namespace Ardop {

struct TArdopContext;

// Characters of the longest 4FSK payload (4FSK.2000.600: 759) and their tone powers.
inline constexpr int KFskCharsCap = 768;
inline constexpr int KToneMagsAvgCap = 4048;
inline constexpr std::size_t KFskDataTextCap = 1024;

// 600-baud symbols are 20 samples long, shorter than the leader's framing is precise:
// it lands a few samples early as a rule and now and then up to about 20 samples
// either way (a few 1500 Hz carrier peaks off). So a 600-baud payload finds its own
// timing. The frame-type step leaves the read pointer KFsk600Lead samples before the
// nominal start; the first KFsk600TimingChars characters pick, among the 20 positions
// around the nominal start, the one whose windows hold each symbol's power best in one
// tone (the symbol phase); from one symbol before that the symbols are decided, one
// more than the payload's at each end, and the first block's check picks which of the
// three alignments the payload has. Every KFsk600RecheckSymbols symbols the timing
// may move by one sample, which follows a drifting sample clock.
inline constexpr int KFsk600Lead = 30;
inline constexpr int KFsk600TimingChars = 8;
inline constexpr int KFsk600RecheckSymbols = 64;
inline constexpr int KFsk600SymbolsCap = 4 * KFskCharsCap + 2;

struct TFskDecodeState
{
    std::array<std::uint8_t, KFskCharsCap> bytFrameData1{};
    StationId LastDecodedStationCaller, LastDecodedStationTarget;
    Locator LastDecodedLocator;
    std::string bytData; // 1024

    int intSNdB = 0, intQuality = 0;
    int intConReqSN = 0, intConReqQuality = 0;
    std::int64_t stcLastPingdttTimeReceived = 0;
    int stcLastPingintRcvdSN = 0, stcLastPingintQuality = 0;
    std::uint64_t DecodeCompleteTime = 0;
    // The 4FSK quality of the frame, rated by the frame decoder.
    int intLastRcvdFrameQuality = 0;
    int bytLastReceivedDataFrameType = 0;

    // The 600-baud symbols of the frame being read (-1: no tone had power), the next
    // symbol that re-checks the timing, and how many samples before the read position
    // the buffer holds.
    std::array<std::int8_t, KFsk600SymbolsCap> Fsk600Symbols{};
    int Fsk600Chars = 0;
    int Fsk600NextCheck = 0;
    int Fsk600Kept = 0;

    int intFSKSymbolCnt = 0;
    int intGoodFSKFrameDataDecodes = 0;
    int intFailedFSKFrameDataDecodes = 0;
};

// The payload loop at 50 and 100 baud: 1 when the payload is complete (or the state
// left AcquireFrame), 0 when more samples are needed.
int Demod1Car4FSK(TArdopContext& ACtx);
int Demod1Car4FSK600(TArdopContext& ACtx);
// One character from AStart in the filtered buffer into AOut[charIndex].
void Demod1Car4FSKChar(TArdopContext& ACtx, int AStart, std::uint8_t* AOut);
void Demod1Car4FSK600Char(TArdopContext& ACtx, int AStart, std::uint8_t* AOut);

// Of ACount start positions from AFrom, the one (0..ACount-1) whose ASymbols 600-baud
// symbols hold their power best in one tone each.
int Best600Timing(const std::int16_t* ASamples, int AFrom, int ACount, int ASymbols);

// S:N in dB from the frame's tone powers.
int Compute4FSKSN(TArdopContext& ACtx);

bool Decode4FSKConReq(TArdopContext& ACtx, StationId& ACaller, StationId& ATarget);
bool Decode4FSKPing(TArdopContext& ACtx, StationId& ACaller, StationId& ATarget);
bool Decode4FSKID(TArdopContext& ACtx, StationId& AStation, Locator& ALocator);
int Decode4FSKConACK(TArdopContext& ACtx, int& ALeaderMs);
bool Decode4FSKPingACK(TArdopContext& ACtx, int& ASnDb, int& AQuality);
int DecodeACKNAK(int AType, int& AQuality);

// Memory ARQ: adds one reception's ACount powers to part APart's averages (per mille).
void SaveFSKSamples(TArdopContext& ACtx, int APart, const std::int32_t* AMags, int ACount);
// ACount / 16 characters decided from averaged powers.
void Decode1Car4FSK(std::uint8_t* AOut, const std::int32_t* AAvg, int ACount);

// Binds the frame-type decision and the 4FSK demodulators into the receive pipeline.
void Bind4FSKStages(TArdopContext& ACtx);

} // namespace Ardop
