#pragma once
// What the ARQ engine's units share among themselves: the frame senders, the
// session notices and the link turnover.
#include <cstdint>
#include <string>

namespace Ardop {

struct TArdopContext;
struct StationId;

namespace ArqParts {

// A short control frame (BREAK, IDLE, DISC, END, ConRej*) with ASession; false (logged
// under ACase) when it cannot be built.
bool SendControl(TArdopContext& ACtx, std::uint8_t AType, std::uint8_t ASession, int ALeaderMs, const char* ACase);
bool SendDataAck(TArdopContext& ACtx, int AQuality, const char* ACase);
bool SendDataNak(TArdopContext& ACtx, int AQuality, const char* ACase);
bool SendConAck(TArdopContext& ACtx, std::uint8_t AType, int ATimingMs, std::uint8_t ASession, int ALeaderMs,
                const char* ACase);

// The peer showed it is there: the inactivity time-out starts again.
void Alive(TArdopContext& ACtx);
// The session is confirmed: "CONNECTED %s %d", then AStatus when given.
void Connected(TArdopContext& ACtx, const std::string& AStatus);
// The session ended: the statistics when kept, "DISCONNECTED", then AStatusFormat with
// the peer's text.
void Ended(TArdopContext& ACtx, const char* AStatusFormat);
// The peer's BREAK was taken: this side receives from now on.
void TurnoverToIRS(TArdopContext& ACtx, bool AFromISS);
// The remote station's call on the displays and the web GUI (ADirection '>' calling,
// '<' answering, ' ' with an empty call when none).
void ShowRemoteCall(TArdopContext& ACtx, char ADirection, const char* ACall);
// The remote station's text, as notices print it.
const char* RemoteText(TArdopContext& ACtx);
// A text with one %s (or %d) filled in.
std::string Fmt(const char* AFormat, const char* AText);
std::string Fmt(const char* AFormat, const char* AText, int AValue);

// The rows of a ConReq received in DISC and in IRSConAck.
void AnswerConReq(TArdopContext& ACtx, int AType, bool AAgain);

} // namespace ArqParts
} // namespace Ardop
