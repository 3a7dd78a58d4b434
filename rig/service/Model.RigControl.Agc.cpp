#include "Model.RigControl.Agc.h"

#include "Model.Numbers.h"
#include "Model.RigControl.Families.h"

#include <array>
#include <limits>

namespace Model::RigControl {

namespace {

constexpr std::size_t kModes = std::size_t(ramAuto) + 1;
constexpr std::int64_t kLowest = std::numeric_limits<std::int64_t>::min();

// Reported codes Lo..Hi read as Mode.
struct TAgcRead
{
    std::int64_t Lo;
    std::int64_t Hi;
    TRigAgcMode Mode;
};

// Codes and Next are in TRigAgcMode order: off, super fast, fast, medium, slow, auto.
struct TAgcTable
{
    TAgcCommand Command;
    std::array<int, kModes> Codes;
    std::array<TAgcRead, 4> Reads;
    int ReadCount;
    TRigAgcMode OtherCodes; // what any code outside Reads reads as
    std::array<TRigAgcMode, kModes> Next;
    bool HasOff;
};

// off -> fast -> medium -> slow -> auto -> off; super fast goes on as fast.
constexpr std::array<TRigAgcMode, kModes> kFullCycle = {ramFast, ramMedium, ramMedium, ramSlow, ramAuto, ramOff};

constexpr TAgcTable kAgcTables[] = {
    {agcNone, {-1, -1, -1, -1, -1, -1}, {}, 0, ramOff, kFullCycle, true},
    {agcYaesu,
     {0, 1, 1, 2, 3, 4},
     {{{0, 0, ramOff}, {1, 1, ramFast}, {2, 2, ramMedium}, {3, 3, ramSlow}}},
     4,
     ramAuto,
     kFullCycle,
     true},
    {agcKenwood,
     {0, 5, 5, 10, 20, 20},
     {{{kLowest, 0, ramOff}, {1, 7, ramFast}, {8, 14, ramMedium}}},
     3,
     ramSlow,
     kFullCycle,
     true},
    {agcKenwoodTs890,
     {0, 3, 3, 2, 1, 3},
     {{{0, 0, ramOff}, {1, 1, ramSlow}, {2, 2, ramMedium}}},
     3,
     ramFast,
     kFullCycle,
     true},
    // off -> fast -> slow -> off; anything else starts again at off.
    {agcElecraft,
     {0, 2, 2, 4, 4, 4},
     {{{kLowest, 0, ramOff}, {1, 2, ramFast}}},
     2,
     ramSlow,
     {ramFast, ramOff, ramSlow, ramOff, ramOff, ramOff},
     true},
    // fast -> medium -> slow -> fast; anything else starts again at fast.
    {agcIcom,
     {3, 1, 1, 2, 3, 3},
     {{{1, 1, ramFast}, {2, 2, ramMedium}, {3, 3, ramSlow}}},
     3,
     ramOff,
     {ramFast, ramFast, ramMedium, ramSlow, ramFast, ramFast},
     false},
};

const TAgcTable& TableOf(TAgcCommand ACommand)
{
    for (const TAgcTable& t : kAgcTables)
        if (t.Command == ACommand)
            return t;
    return kAgcTables[0];
}

std::size_t IndexOf(TRigAgcMode AMode)
{
    return std::size_t(Model::Numbers::ClampLo(int(AMode), int(ramOff), int(ramAuto)));
}

} // namespace

TAgcCommand AgcCommandFor(TCustomCatFamily AFamily, const QString& AModel)
{
    switch (AFamily) {
    case ccfYaesuNewCat:
        return agcYaesu;
    case ccfKenwoodAscii:
        return IsKenwoodTs890Class(AModel) ? agcKenwoodTs890 : agcKenwood;
    case ccfElecraftAscii:
        return agcElecraft;
    case ccfIcomCiV:
        return agcIcom;
    case ccfNone:
    case ccfYaesuLegacy5Byte:
        break;
    }
    return agcNone;
}

int AgcCodeOf(TAgcCommand ACommand, TRigAgcMode AMode)
{
    return TableOf(ACommand).Codes[IndexOf(AMode)];
}

TRigAgcMode AgcModeOfCode(TAgcCommand ACommand, std::int64_t ACode)
{
    const TAgcTable& t = TableOf(ACommand);
    for (int i = 0; i < t.ReadCount; ++i)
        if (ACode >= t.Reads[std::size_t(i)].Lo && ACode <= t.Reads[std::size_t(i)].Hi)
            return t.Reads[std::size_t(i)].Mode;
    return t.OtherCodes;
}

TRigAgcMode NextAgcMode(TAgcCommand ACommand, TRigAgcMode ACurrent)
{
    // A mode outside the enumeration steps on as automatic does.
    const bool known = ACurrent >= ramOff && ACurrent <= ramAuto;
    return TableOf(ACommand).Next[IndexOf(known ? ACurrent : ramAuto)];
}

bool HasAgcOff(TAgcCommand ACommand)
{
    return TableOf(ACommand).HasOff;
}

} // namespace Model::RigControl
