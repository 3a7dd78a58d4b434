// Random and truncated replies for every extended-CAT parser: none may crash,
// produce a non-finite number, or change a field that no answer in the reply
// carries. Deterministic (fixed seed) and bounded, so it runs in well under a
// second; run it under the address sanitizer build to catch reads past the end.
#include "Model.RigControl.CiV.h"
#include "Model.RigControl.ExtCat.h"

#include "RigReplyTestSupport.h"

#include <QByteArray>
#include <QString>
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace Model::RigControl;
using namespace RigReplyTest;

namespace {

using TFieldMap = std::map<std::string, std::set<std::string>>;

// These strings must spell the names that ChangedFields reports. A misspelt entry matches nothing,
// so a legitimate change would be counted as stray.
const std::set<std::string> kSMeter = {"HasSMeter", "SignalDbOverS9"};
const std::set<std::string> kPowerMeter = {"HasPowerMeter", "RfPowerWatts"};
// An entry grants permission and demands nothing: a listed field may keep its value without
// failing the test.
const std::set<std::string> kSetpoint = {"HasPowerSetpoint", "HasPowerMeter", "RfPowerSetWatts", "RfPowerDrivePct"};
const std::set<std::string> kShift = {"HasRepeaterShiftCat", "DuplexShift", "RepeaterOffsetHz", "TxFreqHz"};
const std::set<std::string> kTxMeters = {"HasCompMeter", "CompDb", "HasAlcMeter", "AlcPct", "HasSwrMeter", "SwrRatio"};

// Merges the sets into one; a name found in several of them ends up there once.
std::set<std::string> Join(std::initializer_list<std::set<std::string>> ASets)
{
    std::set<std::string> all;
    for (const auto& s : ASets)
        all.insert(s.begin(), s.end());
    return all;
}

// What each answer may change, by its two-letter prefix.
const TFieldMap& YaesuFields()
{
    // Built once, on the first call. The key is the bare prefix, so RM has to list the union of
    // the meters: two letters do not tell which meter the answer reports.
    static const TFieldMap map = {
        {"TX", {"IsTransmitting"}},
        {"VS", {"ActiveVfo", "RigSupportsVfoSelect"}},
        {"SM", kSMeter},
        {"RM", Join({kSMeter, kPowerMeter, kTxMeters, {"HasIdMeter", "IdAmps", "HasVdMeter", "VdVolts"}})},
        {"PC", kSetpoint},
        {"AG", {"HasGainLevels", "AfGainPct"}},
        {"RG", {"HasGainLevels", "RfGainPct"}},
        {"SQ", {"SquelchPct"}},
        {"RL", {"NrLevelPct"}},
        {"MG", {"MicGainPct"}},
        {"KS", {"HasCwParams", "CwSpeedWpm"}},
        {"PA", {"PreampDb"}},
        {"RA", {"AttenuatorDb"}},
        {"GT", {"AgcMode"}},
        {"NB", {"NoiseBlanker"}},
        {"NR", {"NoiseReduction", "NrLevelPct"}},
        {"BC", {"AutoNotch"}},
        {"PR", {"CompressorOn"}},
        {"VX", {"VoxOn"}},
        {"BI", {"BreakInOn"}},
        {"LK", {"DialLocked"}},
        {"AN", {"AntennaPort"}},
        {"AC", {"TunerOn"}},
        {"MD", {"ModeA", "ModeB", "NarrowFilterOn", "PassbandHz"}},
        {"NA", {"NarrowFilterOn", "PassbandHz"}},
        {"RF", {"RoofingFilterHz"}},
        {"SH", {"HasPassbandCat", "PassbandHz"}},
        {"OS", kShift},
        {"CT", {"HasToneCat", "HasDcsCat", "ToneMode", "ToneSqlEnabled"}},
        {"CN", {"HasToneCat", "CtcssToneHz", "RxCtcssToneHz", "HasDcsCat", "DcsCode", "DcsPolarity"}},
    };
    return map;
}

const TFieldMap& KenwoodFields()
{
    // The same prefix can permit different fields here than in YaesuFields: FR instead of VS
    // covers the VFO, and CT does not permit HasDcsCat.
    static const TFieldMap map = {
        {"TQ", {"IsTransmitting"}},
        {"TX", {"IsTransmitting"}},
        {"FR", {"ActiveVfo", "RigSupportsVfoSelect"}},
        {"SM", Join({kSMeter, kPowerMeter})},
        {"PC", kSetpoint},
        {"RM", kTxMeters},
        {"AG", {"HasGainLevels", "AfGainPct"}},
        {"RG", {"HasGainLevels", "RfGainPct"}},
        {"SQ", {"SquelchPct"}},
        {"MG", {"MicGainPct"}},
        {"KS", {"HasCwParams", "CwSpeedWpm"}},
        {"PA", {"PreampDb"}},
        {"RA", {"AttenuatorDb"}},
        {"GC", {"AgcMode"}},
        {"GT", {"AgcMode"}},
        {"NB", {"NoiseBlanker"}},
        {"NR", {"NoiseReduction", "NrLevelPct"}},
        {"RL", {"NrLevelPct"}},
        {"NT", {"AutoNotch"}},
        {"PR", {"CompressorOn"}},
        {"VX", {"VoxOn"}},
        {"LK", {"DialLocked"}},
        {"AN", {"AntennaPort"}},
        {"AC", {"TunerOn"}},
        {"BW", {"HasPassbandCat", "PassbandHz"}},
        {"FW", {"HasPassbandCat", "PassbandHz"}},
        {"SH", {"KenwoodShIdx", "HasPassbandCat", "PassbandHz"}},
        {"SL", {"KenwoodSlIdx", "HasPassbandCat", "PassbandHz"}},
        {"OS", kShift},
        {"OF", {"HasRepeaterOffsetCat", "RepeaterOffsetHz", "TxFreqHz"}},
        {"TO", {"HasToneCat", "IcomToneEncFlag", "ToneMode", "ToneSqlEnabled"}},
        {"CT", {"HasToneCat", "IcomToneSqlFlag", "ToneMode", "ToneSqlEnabled"}},
        {"DQ", {"HasDcsCat", "IcomDtcsFlag", "ToneMode", "ToneSqlEnabled"}},
        {"TN", {"HasToneCat", "CtcssToneHz", "RxCtcssToneHz"}},
        {"CN", {"HasToneCat", "CtcssToneHz", "RxCtcssToneHz"}},
        {"QC", {"HasDcsCat", "DcsCode", "DcsPolarity"}},
    };
    return map;
}

const TFieldMap& ElecraftFields()
{
    // Starts from a copy of the Kenwood table, so an edit there reaches this family too. Assigning
    // through operator[] would replace an inherited entry, not extend it.
    static const TFieldMap map = [] {
        TFieldMap m = KenwoodFields();
        m["TM"] = Join({kTxMeters, kPowerMeter});
        m["PO"] = kPowerMeter;
        return m;
    }();
    return map;
}

// CI-V frames by command and sub-command; -1: any sub-command.
const std::map<std::pair<int, int>, std::set<std::string>>& CivFields()
{
    // For the -1 commands the byte after the command may have any value. AllowedCiv looks up both
    // the exact byte and -1, so a command with both kinds of entry would get their union.
    static const std::map<std::pair<int, int>, std::set<std::string>> map = {
        {{0x11, -1}, {"AttenuatorDb"}},
        {{0x12, -1}, {"AntennaPort"}},
        {{0x1C, 0x00}, {"IsTransmitting"}},
        {{0x1C, 0x01}, {"TunerOn"}},
        {{0x15, 0x02}, kSMeter},
        {{0x15, 0x11}, kPowerMeter},
        {{0x15, 0x12}, {"HasSwrMeter", "SwrRatio"}},
        {{0x15, 0x13}, {"HasAlcMeter", "AlcPct"}},
        {{0x15, 0x14}, {"HasCompMeter", "CompDb"}},
        {{0x15, 0x15}, {"HasVdMeter", "VdVolts"}},
        {{0x15, 0x16}, {"HasIdMeter", "IdAmps"}},
        {{0x14, 0x01}, {"HasGainLevels", "AfGainPct"}},
        {{0x14, 0x02}, {"HasGainLevels", "RfGainPct"}},
        {{0x14, 0x03}, {"SquelchPct"}},
        {{0x14, 0x06}, {"NrLevelPct"}},
        {{0x14, 0x09}, {"HasCwParams", "CwPitchHz"}},
        {{0x14, 0x0A}, kSetpoint},
        {{0x14, 0x0B}, {"MicGainPct"}},
        {{0x14, 0x0C}, {"HasCwParams", "CwSpeedWpm"}},
        {{0x16, 0x02}, {"PreampDb"}},
        {{0x16, 0x12}, {"AgcMode"}},
        {{0x16, 0x22}, {"NoiseBlanker"}},
        {{0x16, 0x40}, {"NoiseReduction", "NrLevelPct"}},
        {{0x16, 0x41}, {"AutoNotch"}},
        {{0x16, 0x42}, {"HasToneCat", "IcomToneEncFlag", "ToneMode", "ToneSqlEnabled"}},
        {{0x16, 0x43}, {"HasToneCat", "IcomToneSqlFlag", "ToneMode", "ToneSqlEnabled"}},
        {{0x16, 0x44}, {"CompressorOn"}},
        {{0x16, 0x46}, {"VoxOn"}},
        {{0x16, 0x47}, {"BreakInOn"}},
        {{0x16, 0x4B}, {"HasDcsCat", "IcomDtcsFlag", "ToneMode", "ToneSqlEnabled"}},
        {{0x16, 0x50}, {"DialLocked"}},
        {{0x0F, 0x10}, kShift},
        {{0x0F, 0x11}, kShift},
        {{0x0F, 0x12}, kShift},
        {{0x0C, -1}, {"HasRepeaterOffsetCat", "RepeaterOffsetHz", "TxFreqHz"}},
        {{0x1B, 0x00}, {"HasToneCat", "CtcssToneHz", "RxCtcssToneHz"}},
        {{0x1B, 0x01}, {"HasToneCat", "CtcssToneHz", "RxCtcssToneHz"}},
        {{0x1B, 0x02}, {"HasDcsCat", "DcsCode", "DcsPolarity"}},
        {{0x21, 0x00}, {"RitOffsetHz", "XitOffsetHz"}},
        {{0x1A, 0x03}, {"HasPassbandCat", "PassbandHz"}},
    };
    return map;
}

// What one input permits. Tx and Vfo cover the flags that the parsers return by reference, which a
// comparison of two snapshots cannot see.
struct TAllowed
{
    // Present from the start, so a change of LastCustomReply is accepted for any input, even the
    // empty one.
    std::set<std::string> Fields{"LastCustomReply"};
    bool Tx = false;
    bool Vfo = false;
};

// Every answer of the reply, split the way the radios delimit them (a
// superset of what the parser reads, which is all this test needs).
TAllowed AllowedAscii(const QByteArray& AInput, TCustomCatFamily AFamily)
{
    // Any family other than the two named here gets the Kenwood table. The test sends ccfIcomCiV
    // to AllowedCiv instead.
    const TFieldMap& map = AFamily == ccfYaesuNewCat     ? YaesuFields()
                           : AFamily == ccfElecraftAscii ? ElecraftFields()
                                                         : KenwoodFields();
    TAllowed allowed;
    // split also returns the piece after the last ';', so an unterminated answer counts:
    // "SM0012;TX1" permits the fields of both SM and TX.
    for (QByteArray segment : AInput.split(';')) {
        // The cast matters where char is signed: a byte such as 0xFE would be -2, compare as below
        // 0x20 and be stripped like a blank.
        while (!segment.isEmpty() && std::uint8_t(segment.front()) <= 0x20)
            segment.remove(0, 1);
        // A prefix with nothing after it carries no value: "TX" permits nothing, "TX0" does.
        if (segment.size() < 3)
            continue;
        const std::string prefix = segment.left(2).toUpper().toStdString();
        if (const auto it = map.find(prefix); it != map.end())
            allowed.Fields.insert(it->second.begin(), it->second.end());
        allowed.Tx = allowed.Tx || prefix == "TX" || prefix == "TQ";
        // The VFO prefix depends on the family, so an FR segment does not excuse a VFO change
        // reported by the Yaesu parser.
        allowed.Vfo = allowed.Vfo || (prefix == (AFamily == ccfYaesuNewCat ? "VS" : "FR"));
    }
    return allowed;
}

// Tries a header at each offset instead of stepping from frame to frame, and does not ask for the
// closing FD. A frame that begins inside a damaged one is therefore still found. For FE FE E0 94
// 15 02 the command is 15 and the sub-command 02, which permits kSMeter.
TAllowed AllowedCiv(const QByteArray& AInput)
{
    TAllowed allowed;
    const auto* b = reinterpret_cast<const std::uint8_t*>(AInput.constData());
    // The bound keeps b[i + 5], the furthest byte read, inside the input. Fewer than six bytes
    // permit nothing beyond the defaults.
    for (qsizetype i = 0; i + 5 < AInput.size(); ++i) {
        // The destination must be E0, the usual controller address, or 00, the broadcast address.
        // The sender in b[i + 3] is not checked.
        if (b[i] != 0xFE || b[i + 1] != 0xFE || (b[i + 2] != 0xE0 && b[i + 2] != 0x00))
            continue;
        for (const int sub : {int(b[i + 5]), -1})
            if (const auto it = CivFields().find({b[i + 4], sub}); it != CivFields().end())
                allowed.Fields.insert(it->second.begin(), it->second.end());
        allowed.Tx = allowed.Tx || (b[i + 4] == 0x1C && b[i + 5] == 0x00);
    }
    return allowed;
}

// Cuts the sample replies at each position, then adds 2500 random inputs of four kinds. The set
// drops duplicates, so the result can be smaller than the number of inputs generated, and it comes
// back sorted.
std::vector<QByteArray> FuzzInputs()
{
    std::vector<QByteArray> corpus = AsciiReplyCorpus();
    const std::vector<QByteArray> civ = CivReplyCorpus();
    // Both corpora go into one list, so the text parsers also see CI-V frames and the CI-V parser
    // also sees text.
    corpus.insert(corpus.end(), civ.begin(), civ.end());

    std::set<QByteArray> inputs;
    for (const QByteArray& reply : corpus) {
        // Prefixes from empty up to the whole reply: "TX0;" gives "", "T", "TX", "TX0" and "TX0;".
        for (qsizetype n = 0; n <= reply.size(); ++n)
            inputs.insert(reply.left(n));
        // Tails, as when the start of a reply is lost. Starting at 1 leaves out the whole reply,
        // which the loop above has added.
        for (qsizetype n = 1; n < reply.size(); ++n)
            inputs.insert(reply.mid(n));
    }

    // The standard fixes the numbers mt19937 yields but not how uniform_int_distribution maps
    // them, so another standard library may produce other inputs. Adding or reordering pick calls
    // also shifts the inputs that follow.
    std::mt19937 rng(20261215u);
    // Both ends are inclusive, hence the "- 1" wherever a size is the upper end.
    const auto pick = [&](int ALo, int AHi) { return std::uniform_int_distribution<int>(ALo, AHi)(rng); };
    // Repeated characters are drawn more often: ';' is three times as likely as 'A', which yields
    // more finished answers.
    const QByteArray alphabet = "ABCDEFGHIKLMNOPQRSTVWXZabcdmnrst0123456789;;;??  -+\r\n";
    // FE stands here three times, which raises the odds of two in a row, the start of a CI-V
    // header.
    const QByteArray civBytes = QByteArray::fromHex("FEFEFEE000FD941C15141611120F0C1B211AFBFA0102");
    for (int k = 0; k < 2500; ++k) {
        QByteArray input;
        switch (k % 4) {
        case 0: // any bytes
            for (int n = pick(0, 48); n > 0; --n)
                input.append(char(pick(0, 255)));
            break;
        case 1: // text of the families' alphabet
            for (int n = pick(0, 48); n > 0; --n)
                input.append(alphabet[pick(0, int(alphabet.size()) - 1)]);
            break;
        case 2: // valid replies glued together, then damaged
            for (int n = pick(1, 4); n > 0; --n)
                input.append(corpus[size_t(pick(0, int(corpus.size()) - 1))]);
            // The emptiness check is needed because a removal can take the last byte, and pick(0,
            // -1) would break the distribution's rule that the lower end must not exceed the
            // upper.
            for (int n = pick(0, 3); n > 0 && !input.isEmpty(); --n) {
                // Drawn anew for each edit, since the one before may have changed the length.
                const int at = pick(0, int(input.size()) - 1);
                switch (pick(0, 2)) {
                case 0:
                    input[at] = char(pick(0, 255));
                    break;
                case 1:
                    input.remove(at, 1);
                    break;
                default:
                    input.insert(at, char(pick(0, 255)));
                    break;
                }
            }
            break;
        default: // CI-V-shaped bytes
            for (int n = pick(1, 12); n > 0; --n)
                input.append(civBytes[pick(0, int(civBytes.size()) - 1)]);
            for (int n = pick(0, 4); n > 0; --n)
                input.append(char(pick(0, 255)));
            // About half of these inputs get an end byte here; the others test a frame that may
            // never finish.
            if (pick(0, 1))
                input.append(char(0xFD));
            break;
        }
        inputs.insert(input);
    }
    return {inputs.begin(), inputs.end()};
}

// A receiving radio with everything at its defaults, and a busy one with
// most switches and repeater settings already in use.
std::vector<TRigSnapshot> BaseStates(TCustomCatFamily AFamily, const QString& AModel)
{
    // Two states are needed because a comparison cannot see a write that repeats the old value. A
    // stray IsTransmitting = false leaves no trace on a receiving radio but shows on the busy one.
    TRigSnapshot idle = BaseSnapshot(AFamily, AModel);
    TRigSnapshot busy = idle;
    busy.IsTransmitting = true;
    busy.ActiveVfo = "VFOB";
    // B lies 600 kHz below A, which agrees with the "-" shift set further down.
    busy.FreqAHz = 145600000;
    busy.FreqBHz = 145000000;
    busy.ModeA = "FM";
    busy.ModeB = "AM";
    busy.NoiseReduction = true;
    busy.NrLevelPct = 40;
    busy.XitEnabled = true;
    busy.DuplexShift = "-";
    busy.ToneMode = rtmCross;
    busy.IcomToneSqlFlag = true;
    busy.RxCtcssToneHz = 123.0;
    busy.KenwoodShIdx = 4;
    busy.RoofingFilterHz = 3000;
    busy.DcsPolarity.clear();
    return {idle, busy};
}

// One run of the test. Family selects the parser and the permission table; Model goes into the
// base state, so two rows can share a family and still start from different snapshots.
struct TParser
{
    const char* Name;
    TCustomCatFamily Family;
    const char* Model;
};

// Parses each input on a copy of each base state and compares the copy with the base. Whatever
// differs must be permitted by the tables above. The check works in one direction: an answer that
// is ignored does not fail here.
TEST(RigReplyRobustness, RandomAndTruncatedRepliesTouchOnlyWhatTheyCarry)
{
    const std::vector<QByteArray> inputs = FuzzInputs();
    // With few or no inputs the loops below would pass without testing much, so the test stops
    // here.
    ASSERT_GT(inputs.size(), 2000u);
    RecordProperty("Inputs", int(inputs.size()));
    const TParser parsers[] = {
        {"Yaesu", ccfYaesuNewCat, "FTDX10"},
        {"Kenwood", ccfKenwoodAscii, "TS-590SG"},
        {"Kenwood TS-890", ccfKenwoodAscii, "TS-890S"},
        {"Elecraft", ccfElecraftAscii, "K3"},
        {"Icom", ccfIcomCiV, "IC-7300"},
    };
    int failures = 0;
    for (const TParser& parser : parsers) {
        const std::vector<TRigSnapshot> bases = BaseStates(parser.Family, parser.Model);
        for (const QByteArray& input : inputs) {
            // Depends on the input and family alone, so one result serves both base states.
            const TAllowed allowed =
                parser.Family == ccfIcomCiV ? AllowedCiv(input) : AllowedAscii(input, parser.Family);
            for (const TRigSnapshot& base : bases) {
                // A fresh copy for each parse; otherwise changes would pile up and be blamed on a
                // later input.
                TRigSnapshot s = base;
                bool tx = false, vfoChanged = false, vfoIsB = false;
                if (parser.Family == ccfIcomCiV)
                    ParseCivReply(s, input, tx);
                else
                    ParseAsciiCatReply(s, QString::fromLatin1(input), tx, vfoChanged, vfoIsB);

                std::set<std::string> stray;
                for (const std::string& field : ChangedFields(base, s))
                    if (!allowed.Fields.count(field))
                        stray.insert(field);
                // A reported VFO change needs a VFO answer in the input. Without one, vfoIsB must
                // still match the base: where B is active, the parser has to turn the initial
                // false into true. CI-V has no such flags and passes.
                const bool vfoOk =
                    parser.Family == ccfIcomCiV || (vfoChanged ? allowed.Vfo : vfoIsB == base.IsVfoBActive());
                const bool ok = stray.empty() && AllNumbersFinite(s) && (!tx || allowed.Tx) && vfoOk;
                // The counter rises only for a failed case, because && skips the increment
                // otherwise. Details are printed for the first ten failures over all parsers
                // together, which keeps the log readable.
                if (!ok && ++failures <= 10)
                    ADD_FAILURE() << parser.Name << " input " << input.toHex(' ').toStdString() << " changed "
                                  << JoinNames(stray) << (tx ? " tx" : "") << (vfoChanged ? " vfo" : "");
            }
        }
    }
    // Reports the full count, including failures past the ten that were printed.
    EXPECT_EQ(failures, 0);
}

} // namespace
