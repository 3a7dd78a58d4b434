#pragma once
// The extended-CAT poll: which family query the rig control service sends on
// each poll, so that fast values (S-meter, power, SWR) come often and slow ones
// (switches, gains) now and then; the repeater read-back steps in FM; and the
// command groups a rig refuses ("?" or NG), which are then left out for the rest
// of the connection. Plain functions over plain counters: no locks, no engine,
// no clock, so the service calls them under its lock and sends the result after
// releasing it.
#include "Model.RigControl.Types.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace Model::RigControl {

// A rig that leaves this many polls in a row unanswered is not polled further
// until something resets the count (a reply, a rig-type change, a new connection
// or the extended-CAT switch).
inline constexpr std::int32_t kExtCatMaxUnanswered = 17;

// One query: text ending in ";" (reply up to ";") or the body of a CI-V frame.
struct TExtCatQuery
{
    bool Civ = false;
    QByteArray Bytes;

    bool IsEmpty() const { return Bytes.isEmpty(); }
    static TExtCatQuery Text(const char* AText) { return {false, QByteArray(AText)}; }
    static TExtCatQuery CivBody(std::initializer_list<std::uint8_t> ABytes);
};

// Command groups the rig refused. Each flag is set by a refused repeater query
// and stays until the holds are reset (connect, disconnect).
enum TUnsupportedGroup : std::uint8_t
{
    ugNone = 0,
    ugAsciiRptOs = 1,
    ugAsciiRptOf = 2,
    ugAsciiRptTone = 4,
    ugAsciiRptDcs = 8,
    ugIcomRpt = 16
};

// What the poll reads of the service and the snapshot.
struct TExtCatPollInput
{
    bool ExtendedCatEnabled = true;
    TCustomCatFamily Family = ccfNone;
    QString Mode;  // the active mode, trimmed and upper-cased
    QString Model; // the rig model, trimmed and upper-cased
    bool Transmitting = false;
    std::uint32_t ReadableMask = 0;
    std::uint8_t Unsupported = ugNone; // TUnsupportedGroup bits
    bool IcomDtcsFlag = false;
};

// The counters the poll advances.
struct TExtCatPollCounters
{
    std::int32_t CustomTick = 0;
    std::int32_t CustomUnanswered = 0;
    std::int32_t RptPollStep = 0;
    bool NeedImmediateFmRptPoll = true;
};

// A modern Yaesu NewCAT model whose definition cannot select VFO B: the VFO is
// then read with "VS;".
bool IsYaesuVsModel(TCustomCatFamily AFamily, const QString& AModel, std::uint32_t AReadableMask);

// One poll step: advances the counters and returns the query to send (empty
// when nothing is due: extended CAT off, too many unanswered polls, a family
// without extended CAT).
TExtCatQuery PlanExtendedCatPoll(const TExtCatPollInput& AIn, TExtCatPollCounters& ACounters);

// The rotation entry of a tick (set point at tick 1, width at tick 2 while
// receiving, else the family's receive or transmit table); no repeater steps.
TExtCatQuery ExtCatRotationQuery(TCustomCatFamily AFamily, std::int32_t ATick, const QString& AMode,
                                 const QString& AModel, bool ATransmitting, bool AVsModel);

// One repeater read-back step: takes the step from ACounters.RptPollStep and
// advances it (whether or not a query follows); the last step of the family's
// cycle clears NeedImmediateFmRptPoll. Empty when the step sends nothing.
TExtCatQuery PlanRepeaterPollStep(TCustomCatFamily AFamily, const QString& AModel, std::uint8_t AUnsupported,
                                  bool AIcomDtcsFlag, TExtCatPollCounters& ACounters);

// The group a reply refuses: a CI-V NG to a duplex, offset or tone command, or a
// text reply beginning with "?" to a repeater query. ugNone otherwise.
TUnsupportedGroup RefusedGroup(TCustomCatFamily AFamily, const QByteArray& ACommand, const QByteArray& AReply);

} // namespace Model::RigControl
