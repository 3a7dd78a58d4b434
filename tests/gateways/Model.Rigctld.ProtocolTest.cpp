// The rigctld protocol as a table: command lines in, reply text and dispatched
// writes out, with no sockets. Each case runs its lines against a fresh copy of
// a connected 100 W rig (VFO A 14074000 Hz, VFO B 14225000 Hz) whose writes are
// applied as the server applies them, so read-backs see the writes.
#include "Gateways.TestSupport.h"
#include "Model.Rigctld.Protocol.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace Model::Rigctld;
using namespace Model::RigControl;
using GatewaysTest::Describe;

namespace {

// Stands for one client session, with the state that must outlive a single line. Run passes Snap,
// Cfg and Session to ProcessCommandLine, and the dispatch callback both logs the write in Sent and
// applies it to Snap. Because all four members carry over from one Run to the next, lines of the
// same case build on each other, and two cases must not share a fixture unless that is wanted, as
// in the junk test.
struct TProtoFixture
{
    // Fields the constructor leaves alone keep the values of CreateDefault, and many rows lean on
    // them: the default mode is what makes "m" answer USB with a passband of 2400.
    TRigSnapshot Snap = TRigSnapshot::CreateDefault();
    // Left as constructed, which permits tuning, PTT and the offline VFO. Rows that expect a
    // refusal switch the permission off themselves, so a change of these defaults would turn many
    // rows red at once.
    TRigctldConfig Cfg;
    // Lives across lines because the protocol keeps per-client state here, such as KeyedPtt.
    TRigctldSession Session;
    // Text form of each dispatched write in dispatch order. Describe leaves out values that are
    // zero, false or empty, so "T 1" is logged as "rakSetPtt b=1" and "T 0" as plain "rakSetPtt".
    std::vector<std::string> Sent;

    TProtoFixture()
    {
        // Connected matters for the refusals: a locked dial or a switch the rig lacks is refused
        // on a connected rig but accepted on the virtual VFO.
        Snap.State = rcsConnected;
        Snap.RigModel = QStringLiteral("TS-590 Test");
        // This family is the baseline for the refusal rows without a set-up. It has no mode write
        // for VFO B and does not take FBKIN, while it does take VOX; rows that need other
        // abilities change the family first.
        Snap.CustomCatFamily = ccfKenwoodAscii;
        Snap.FreqAHz = 14074000;
        Snap.FreqBHz = 14225000;
        // Scales RFPOWER, which clients send as a fraction: 0.5 becomes 50 W, and 2 is clamped to
        // 1 and so becomes 100 W. It also gives the 100000 in the transmit range of kDump.
        Snap.MaxPowerWatts = 100;
    }
    QString Run(const QString& ALine, bool* AQuit = nullptr)
    {
        // A local flag, since ProcessCommandLine takes the flag by reference while callers of Run
        // may pass no pointer at all.
        bool quit = false;
        const QString r = ProcessCommandLine(
            ALine, Snap, Cfg, Session,
            [this](const TRigctldControlCommand& c) {
                // Logged before it is applied and whatever the outcome, so an empty Sent proves
                // that the protocol code stopped the command before it reached the callback.
                Sent.push_back(Describe(c));
                // This is what makes pairs such as "F 14225000" then "f" meaningful: without it
                // the read would still answer 14074000.
                ApplyCommandToSnapshot(Snap, c);
                // Each write is reported as made. An error reply in the table therefore comes from
                // the protocol's own checks, not from a failing dispatch.
                return true;
            },
            quit);
        if (AQuit)
            *AQuit = quit;
        return r;
    }
};

// One row of the table. Rows are filled by position, so the order of these fields must stay in
// step with KCases. Sent is compared as a whole list, which means a row with an empty list also
// asserts that nothing was dispatched.
struct TCase
{
    // Shown in the failure message through SCOPED_TRACE, so it should tell the row apart from its
    // neighbours.
    const char* Name;
    std::function<void(TProtoFixture&)> Setup; // may be empty
    QStringList Lines;                         // all but the last are set-up lines
    // Replies to the earlier lines are not compared. That is why some behaviour takes two rows: "U
    // COMP on a K3" checks the read-back after the refusal, and "U COMP on a K3 answers" checks
    // the refusal itself.
    QString Reply;                             // reply to the last line
    std::vector<std::string> Sent;             // every write of all lines
};

void Offline(TProtoFixture& F)
{
    // Both settings are needed for the "no rig" answers. With the state alone, the virtual VFO
    // would serve the reads and writes instead of RPRT -11.
    F.Snap.State = rcsDisconnected;
    F.Cfg.AllowOfflineVfo = false;
}

// A connected family whose VFO B mode the rig control service writes.
void Elecraft(TProtoFixture& F)
{
    // The same family also serves the rows about missing switches: it takes NB but refuses to
    // switch on COMP, FBKIN, VOX, TUNER and LOCK. Switching COMP off when it is already off is
    // still acknowledged.
    F.Snap.CustomCatFamily = ccfElecraftAscii;
}

// No rig, the virtual VFO serving.
void Virtual(TProtoFixture& F)
{
    // AllowOfflineVfo keeps its default of on, and that is the whole difference from Offline.
    F.Snap.State = rcsDisconnected;
}

// The full reply to dump_state for the 100 W fixture, 34 lines with "done" last. Clients read most
// of it by position, so a line added or moved here is a change of protocol. It must stay above
// KCases: both are built at start-up in order of definition, and the rows copy this string.
const QString kDump =
    QStringLiteral("1\n2\n2\n100000.000000 1500000000.000000 0x1fff -1 -1 0x3 0x7\n0 0 0 0 0 0 0\n"
                   "1800000.000000 450000000.000000 0x1fff 1000 100000 0x3 0x7\n0 0 0 0 0 0 0\n"
                   "0x1fff 1\n0x1fff 10\n0x1fff 100\n0x1fff 1000\n0 0\n"
                   "0x0c 2400\n0x0c 3000\n0x0c 1800\n0x82 500\n0x82 250\n0xc00 3000\n0x20 12000\n0 0\n"
                   "9999\n9999\n0\n0\n10 20\n6 12 18\n0xc10103be\n0xc10103be\n0x7000783b\n0x00001000\n0\n0\n"
                   "vfo_ops=0x1803\ndone\n");

// Reply codes as the rows use them: -1 for a missing or unusable argument, -4 for an unknown
// command or level, -8 for a prefix with no command, -9 for a frequency change on a locked dial,
// -11 for no rig or a write the rig cannot take, -13 for a permission that is off. A prefix asks
// for the extended reply and sets its separator, with + meaning a line break: ";f" gives
// "get_freq:;Frequency: 14074000;RPRT 0". Put a new row under the heading it belongs to, with the
// set-up lines first and the tested line last.
const std::vector<TCase> KCases = {
    // prefixes and name forms
    {"plain read", {}, {"f"}, "14074000\n", {}},
    {"extended +", {}, {"+f"}, "get_freq:\nFrequency: 14074000\nRPRT 0\n", {}},
    {"extended ;", {}, {";f"}, "get_freq:;Frequency: 14074000;RPRT 0\n", {}},
    {"extended |", {}, {"|f"}, "get_freq:|Frequency: 14074000|RPRT 0\n", {}},
    {"extended , two values", {}, {",m"}, "get_mode:,Mode: USB,Passband: 2400,RPRT 0\n", {}},
    {"extended write", {}, {"+F 14074000"}, "set_freq: 14074000\nRPRT 0\n", {"rakSetFreqA f=14074000"}},
    {"long name with backslash", {}, {"\\get_freq"}, "14074000\n", {}},
    {"long name any case, no backslash", {}, {"GET_FREQ"}, "14074000\n", {}},
    {"backslash capital runs the read", {}, {"\\F"}, "14074000\n", {}},
    {"argument glued to the letter", {}, {"F14074000"}, "RPRT 0\n", {"rakSetFreqA f=14074000"}},
    {"control characters trimmed", {}, {"\t f \x01"}, "14074000\n", {}},
    {"prefix alone", {}, {"+"}, "RPRT -8\n", {}},
    {"backslash alone", {}, {"\\"}, "RPRT -8\n", {}},
    {"unknown long name extended", {}, {"+get_clock"}, "get_clock:\nRPRT -4\n", {}},
    {"capital Q unknown", {}, {"Q"}, "RPRT -4\n", {}},
    {"power conversion unknown", {}, {"\\power2mW 0.5 14074000 USB"}, "RPRT -4\n", {}},
    {"quit", {}, {"q"}, "RPRT 0\n", {}},
    {"quit extended", {}, {"+q"}, "RPRT 0\n", {}},
    {"aos", {}, {"aos"}, "RPRT 0\n", {}},
    {"los", {}, {"los"}, "RPRT 0\n", {}},
    {"chk_vfo", {}, {"\\chk_vfo"}, "CHKVFO 0\n", {}},
    {"chk_vfo extended", {}, {"+\\chk_vfo"}, "chk_vfo:\nCHKVFO: 0\nRPRT 0\n", {}},
    {"dump_state", {}, {"\\dump_state"}, kDump, {}},
    {"dump_caps by digit", {}, {"1"}, kDump, {}},
    {"dump_caps extended", {}, {"+1"}, "dump_caps:\n" + kDump + "RPRT 0\n", {}},
    {"info offline", [](TProtoFixture& F) { F.Snap.State = rcsDisconnected; }, {"_"},
     "Quillhaven Hamlib rigctld (Virtual VFO)\n", {}},
    {"info connected", {}, {"_"}, "Quillhaven Hamlib rigctld (TS-590 Test)\n", {}},
    {"powerstat", {}, {"\\get_powerstat"}, "1\n", {}},
    {"dcd", [](TProtoFixture& F) { F.Snap.SignalDbOverS9 = -30; }, {"\\get_dcd"}, "1\n", {}},
    {"lock mode answered unlocked", {}, {"\\get_lock_mode"}, "0\n", {}},

    // frequency
    {"F 0", {}, {"F 0"}, "RPRT -1\n", {}},
    {"F abc", {}, {"F abc"}, "RPRT -1\n", {}},
    {"F alone", {}, {"F"}, "RPRT -1\n", {}},
    {"F decimal rounds", {}, {"F 14074000.4"}, "RPRT 0\n", {"rakSetFreqA f=14074000"}},
    {"F as a Hamlib client sends it", {}, {"F 7074000.000000", "f"}, "7074000\n", {"rakSetFreqA f=7074000"}},
    {"F with VFO token", {}, {"F VFOB 14225000"}, "RPRT 0\n", {"rakSetFreqB f=14225000"}},
    {"f with VFO token", {}, {"f VFOB"}, "14225000\n", {}},
    {"F then read back", {}, {"F 14225000", "f"}, "14225000\n", {"rakSetFreqA f=14225000"}},

    // reachability and permissions
    {"f no rig", Offline, {"f"}, "RPRT -11\n", {}},
    {"m no rig", Offline, {"m"}, "RPRT -11\n", {}},
    {"r no rig", Offline, {"r"}, "RPRT -11\n", {}},
    {"o no rig", Offline, {"o"}, "RPRT -11\n", {}},
    {"c no rig", Offline, {"c"}, "RPRT -11\n", {}},
    {"d no rig", Offline, {"d"}, "RPRT -11\n", {}},
    {"write no rig", Offline, {"F 7000000"}, "RPRT -11\n", {}},
    {"write no rig before permission",
     [](TProtoFixture& F) {
         // Two reasons to refuse at once fix the order of the checks. The expected -11 shows that
         // reachability is tested before permission; the other order would give -13, as in the
         // "tuning off" row.
         Offline(F);
         F.Cfg.AllowTuning = false;
     },
     {"F 7000000"}, "RPRT -11\n", {}},
    {"t no rig", Offline, {"t"}, "0\n", {}},
    {"s no rig", Offline, {"s"}, "0\nVFOA\n", {}},
    {"i no rig", Offline, {"i"}, "14225000\n", {}},
    {"j no rig", Offline, {"j"}, "0\n", {}},
    {"l STRENGTH no rig", Offline, {"l STRENGTH"}, "-54\n", {}},
    {"T 0 always releases",
     [](TProtoFixture& F) {
         // Both obstacles that stop "T 1" are set up here, no rig (-11) and PTT off (-13), yet "T
         // 0" is acknowledged and dispatched. Releasing the transmitter must not depend on state
         // or permission.
         Offline(F);
         F.Cfg.AllowPttControl = false;
     },
     {"T 0"}, "RPRT 0\n", {"rakSetPtt"}},
    {"tuning off", [](TProtoFixture& F) { F.Cfg.AllowTuning = false; }, {"F 14074000"}, "RPRT -13\n", {}},
    {"T 1 with tuning off", [](TProtoFixture& F) { F.Cfg.AllowTuning = false; }, {"T 1", "t"}, "1\n",
     {"rakSetPtt b=1"}},
    {"T 1 with PTT off", [](TProtoFixture& F) { F.Cfg.AllowPttControl = false; }, {"T 1"}, "RPRT -13\n", {}},
    {"T 1 no rig", Offline, {"T 1"}, "RPRT -11\n", {}},
    {"T negative", {}, {"T -1"}, "RPRT -1\n", {}},
    {"T not a number", {}, {"T x"}, "RPRT -1\n", {}},

    // mode
    {"M USB", {}, {"M USB"}, "RPRT 0\n", {"rakSetModeAndPassband m=USB pb=2400"}},
    {"M USB 1800", {}, {"M USB 1800"}, "RPRT 0\n", {"rakSetModeAndPassband m=USB pb=1800"}},
    {"M PKTUSB -1", {}, {"M PKTUSB -1"}, "RPRT 0\n", {"rakSetModeAndPassband m=PKTUSB pb=3000"}},
    {"M CW 0 read back", {}, {"M CW 0", "m"}, "CW\n500\n", {"rakSetModeAndPassband m=CW pb=500"}},
    {"M SSB on 7 MHz", [](TProtoFixture& F) { F.Snap.FreqAHz = 7074000; }, {"M SSB"}, "RPRT 0\n",
     {"rakSetModeAndPassband m=LSB pb=2400"}},
    {"M VFOB while A active is split mode", Elecraft, {"M VFOB FM"}, "RPRT 0\n",
     {"rakSetSplitModeAndPassband m=FM pb=12000"}},
    {"M alone", {}, {"M"}, "RPRT -1\n", {}},
    {"m maps rig modes", [](TProtoFixture& F) { F.Snap.ModeA = QStringLiteral("DIGU"); }, {"m"}, "PKTUSB\n2400\n",
     {}},
    {"m passband at least 100", [](TProtoFixture& F) { F.Snap.PassbandHz = 50; }, {"m"}, "USB\n100\n", {}},
    {"X narrow raised", Elecraft, {"X USB 1800"}, "RPRT 0\n", {"rakSetSplitModeAndPassband m=USB pb=2400"}},
    {"X wider kept", Virtual, {"X USB 3600"}, "RPRT 0\n", {"rakSetSplitModeAndPassband m=USB pb=3600"}},
    {"x", [](TProtoFixture& F) { F.Snap.ModeB = QStringLiteral("CW"); }, {"x"}, "CW\n2400\n", {}},
    {"set_split_freq_mode", Elecraft, {"\\set_split_freq_mode 7010000 CW 100"}, "RPRT 0\n",
     {"rakSetFreqB f=7010000", "rakSetSplitModeAndPassband m=CW pb=500"}},
    {"get_split_freq_mode", {}, {"\\get_split_freq_mode"}, "14225000\nUSB\n2400\n", {}},

    // VFO and split
    {"V VFOB then v", {}, {"V VFOB", "v"}, "VFOB\n", {"rakSetActiveVfo b=1"}},
    {"V alone", {}, {"V"}, "RPRT -1\n", {}},
    {"V SUB", {}, {"V SUB"}, "RPRT 0\n", {"rakSetActiveVfo b=1"}},
    {"V with tuning off", [](TProtoFixture& F) { F.Cfg.AllowTuning = false; }, {"V VFOB"}, "RPRT -13\n", {}},
    {"S 1 VFOB", {}, {"S 1 VFOB", "s"}, "1\nVFOB\n", {"rakSetSplitVfo b=1"}},
    {"S VFOA 1 VFOB", {}, {"S VFOA 1 VFOB"}, "RPRT 0\n", {"rakSetSplitVfo b=1"}},
    {"S VFOA alone is off", {}, {"S VFOA"}, "RPRT 0\n", {"rakSetSplitVfo"}},
    {"S alone", {}, {"S"}, "RPRT -1\n", {}},
    {"I goes to the VFO that does not receive", {}, {"I 14230000", "i"}, "14230000\n", {"rakSetFreqB f=14230000"}},

    // RIT and XIT
    {"J then j", {}, {"J -120", "j"}, "-120\n", {"rakSetRit i=-120"}},
    {"J 0 clears", {}, {"J 0", "j"}, "0\n", {"rakSetRit"}},
    {"Z then z on the virtual VFO", Virtual, {"Z 50", "z"}, "50\n", {"rakSetXit i=50"}},

    // writes the rig side could not make are refused, not acknowledged
    {"X on a family without a VFO B mode write", {}, {"X LSB"}, "RPRT -11\n", {}},
    {"M VFOB on such a family", {}, {"M VFOB FM"}, "RPRT -11\n", {}},
    {"X of the mode VFO B has needs no write", {}, {"X USB 2400"}, "RPRT 0\n",
     {"rakSetSplitModeAndPassband m=USB pb=2400"}},
    {"set_split_freq_mode on such a family dispatches nothing", {}, {"\\set_split_freq_mode 7010000 CW"},
     "RPRT -11\n", {}},
    {"X with the dial locked", [](TProtoFixture& F) {
         // This family can write the mode of VFO B, so the refusal below can come from nothing but
         // the lock.
         Elecraft(F);
         // A mode write stopped by the lock answers -11, whereas a frequency write stopped by it
         // answers -9.
         F.Snap.DialLocked = true;
     },
     {"X LSB"}, "RPRT -11\n", {}},
    {"X on a dual-receiver Yaesu", [](TProtoFixture& F) {
         // Family and model are set as a pair, because the row is about one particular kind of rig
         // in that family. The 500 in the expected write is the default CW passband, the same one
         // "M CW 0" yields.
         F.Snap.CustomCatFamily = ccfYaesuNewCat;
         F.Snap.RigModel = QStringLiteral("FTDX101D");
     },
     {"X CW"}, "RPRT 0\n", {"rakSetSplitModeAndPassband m=CW pb=500"}},
    {"M VFOB while B is active is the active VFO's mode", [](TProtoFixture& F) { F.Snap.ActiveVfo = QStringLiteral("VFOB"); },
     {"M VFOB FM"}, "RPRT 0\n", {"rakSetModeAndPassband m=FM pb=12000"}},
    {"Z on a connected rig", {}, {"Z 50", "z"}, "0\n", {}},
    {"U XIT on a connected rig", {}, {"U XIT 1"}, "RPRT -11\n", {}},
    {"U XIT on the virtual VFO", Virtual, {"U XIT 1", "u XIT"}, "1\n", {"rakSetFunc b=1 t=XIT"}},
    {"Z refused for no rig first", Offline, {"Z 50"}, "RPRT -11\n", {}},
    {"J alone", {}, {"J"}, "RPRT -1\n", {}},

    // repeater
    {"R DUP-", {}, {"R DUP-", "r"}, "-\n", {"rakSetRepeaterShift t=-"}},
    {"R -", {}, {"R -"}, "RPRT 0\n", {"rakSetRepeaterShift t=-"}},
    {"R PLUS", {}, {"R PLUS"}, "RPRT 0\n", {"rakSetRepeaterShift t=+"}},
    {"R NONE", {}, {"R NONE", "r"}, "None\n", {"rakSetRepeaterShift t=SIMPLEX"}},
    {"R X", {}, {"R X"}, "RPRT -1\n", {}},
    {"O 600000", {}, {"O 600000", "o"}, "600000\n", {"rakSetRepeaterOffset f=600000"}},
    {"O 0", {}, {"O 0"}, "RPRT -1\n", {}},
    {"o default offset on 2 m",
     [](TProtoFixture& F) {
         // No line of this row sets an offset, so the answer must be derived from the band: 146.94
         // MHz lies in the 2 m band, which gives 600000 Hz.
         F.Snap.FreqAHz = 146940000;
         // A shift in effect without a stored offset is the situation a client meets when the
         // shift was set at the rig.
         F.Snap.DuplexShift = QStringLiteral("-");
     },
     {"o"}, "600000\n", {}},

    // tones and DCS
    {"C 885", {}, {"C 885", "c"}, "885\n", {"rakSetCtcssTone x=88.5"}},
    {"C 88.5", {}, {"C 88.5", "c"}, "885\n", {"rakSetCtcssTone x=88.5"}},
    {"C 0", {}, {"C 0"}, "RPRT 0\n", {"rakSetCtcssTone"}},
    {"C 300", {}, {"C 300"}, "RPRT -1\n", {}},
    {"C 50", {}, {"C 50"}, "RPRT -1\n", {}},
    {"C 3001", {}, {"C 3001"}, "RPRT -1\n", {}},
    {"C nan", {}, {"C nan"}, "RPRT -1\n", {}},
    {"ctcss sql equal to tone", {}, {"\\set_ctcss_sql 1000", "\\get_ctcss_sql"}, "1000\n", {"rakSetCtcssSql x=100"}},
    {"ctcss sql cross", {}, {"C 1000", "\\set_ctcss_sql 885", "u TSQL"}, "1\n",
     {"rakSetCtcssTone x=100", "rakSetCtcssSql x=88.5"}},
    {"D 23", {}, {"D 23", "d"}, "023\n", {"rakSetDcsCode i=23"}},
    {"D 24 nearest lower", {}, {"D 24"}, "RPRT 0\n", {"rakSetDcsCode i=23"}},
    {"D 778", {}, {"D 778"}, "RPRT -1\n", {}},
    {"D -5", {}, {"D -5"}, "RPRT -1\n", {}},
    {"D 0 off", {}, {"D 23", "D 0", "d"}, "0\n", {"rakSetDcsCode i=23", "rakSetDcsCode"}},

    // levels and functions
    {"L RFPOWER 0.5", {}, {"L RFPOWER 0.5", "l RFPOWER"}, "0.500\n", {"rakSetRfPowerWatts x=50"}},
    {"L RFPOWER 2 clamps", {}, {"L RFPOWER 2"}, "RPRT 0\n", {"rakSetRfPowerWatts x=100"}},
    {"L rfpower any case", {}, {"L rfpower 0.1"}, "RPRT 0\n", {"rakSetRfPowerWatts x=10"}},
    {"L AF", {}, {"L AF 0.5"}, "RPRT -4\n", {}},
    {"L RFPOWER text", {}, {"L RFPOWER x"}, "RPRT -4\n", {}},
    {"L alone", {}, {"L RFPOWER"}, "RPRT -1\n", {}},
    {"l SWR", [](TProtoFixture& F) { F.Snap.SwrRatio = 0.5; }, {"l SWR"}, "1.00\n", {}},
    {"l ALC", [](TProtoFixture& F) { F.Snap.AlcPct = 42; }, {"l ALC"}, "0.420\n", {}},
    {"l RFPOWER_METER_WATTS", [](TProtoFixture& F) { F.Snap.RfPowerWatts = 47.25; }, {"+l RFPOWER_METER_WATTS"},
     "get_level: RFPOWER_METER_WATTS\nRF Power Watts: 47.2\nRPRT 0\n", {}},
    {"l KEYSPD floor", {}, {"l KEYSPD"}, "5\n", {}},
    {"l CWPITCH", {}, {"l VFOA CWPITCH"}, "600\n", {}},
    {"l unknown", {}, {"l FOO"}, "RPRT -4\n", {}},
    {"l alone", {}, {"l"}, "RPRT -1\n", {}},
    {"U NB 1", {}, {"U NB 1", "u NB"}, "1\n", {"rakSetFunc b=1 t=NB"}},
    {"U FOO 1 passed on", {}, {"U FOO 1"}, "RPRT 0\n", {"rakSetFunc b=1 t=FOO"}},
    {"u FOO", {}, {"u FOO"}, "RPRT -4\n", {}},
    {"U TONE then u TONE", {}, {"U TONE 1", "u TONE"}, "1\n", {"rakSetFunc b=1 t=TONE"}},
    {"U lower-case name upper-cased", {}, {"U lock 1", "u LOCK"}, "1\n", {"rakSetFunc b=1 t=LOCK"}},

    // switches and tuning the rig could not make are refused, the copy left as the rig is
    {"U COMP on a K3", Elecraft, {"U COMP 1", "u COMP"}, "0\n", {}},
    {"U COMP on a K3 answers", Elecraft, {"U COMP 1"}, "RPRT -11\n", {}},
    {"U FBKIN on a K3", Elecraft, {"U FBKIN 1"}, "RPRT -11\n", {}},
    {"U VOX on a K3", Elecraft, {"U VOX 1"}, "RPRT -11\n", {}},
    {"U TUNER on a K3", Elecraft, {"U TUNER 1"}, "RPRT -11\n", {}},
    {"U LOCK on a K3", Elecraft, {"U LOCK 1"}, "RPRT -11\n", {}},
    {"U NB on a K3 taken", Elecraft, {"U NB 1"}, "RPRT 0\n", {"rakSetFunc b=1 t=NB"}},
    {"U COMP off on a K3 already off", Elecraft, {"U COMP 0"}, "RPRT 0\n", {"rakSetFunc t=COMP"}},
    {"U FBKIN on a TS-590", {}, {"U FBKIN 1", "u FBKIN"}, "0\n", {}},
    {"U VOX on a TS-590 taken", {}, {"U VOX 1"}, "RPRT 0\n", {"rakSetFunc b=1 t=VOX"}},
    {"U NB on the 5-byte Yaesu family", [](TProtoFixture& F) { F.Snap.CustomCatFamily = ccfYaesuLegacy5Byte; },
     {"U NB 1"}, "RPRT -11\n", {}},
    {"U TUNER on a rig without extended CAT", [](TProtoFixture& F) { F.Snap.CustomCatFamily = ccfNone; },
     {"U TUNER 1"}, "RPRT -11\n", {}},
    {"U FBKIN on an Icom taken", [](TProtoFixture& F) { F.Snap.CustomCatFamily = ccfIcomCiV; }, {"U FBKIN 1"},
     "RPRT 0\n", {"rakSetFunc b=1 t=FBKIN"}},
    {"U COMP on the virtual VFO", Virtual, {"U COMP 1", "u COMP"}, "1\n", {"rakSetFunc b=1 t=COMP"}},
    {"F with the dial locked", [](TProtoFixture& F) { F.Snap.DialLocked = true; }, {"F 7074000", "f"},
     "14074000\n", {}},
    {"F with the dial locked answers", [](TProtoFixture& F) { F.Snap.DialLocked = true; }, {"F 7074000"},
     "RPRT -9\n", {}},
    {"F to where the locked dial is", [](TProtoFixture& F) { F.Snap.DialLocked = true; }, {"F 14074000"},
     "RPRT 0\n", {"rakSetFreqA f=14074000"}},
    {"split frequency with the dial locked", [](TProtoFixture& F) { F.Snap.DialLocked = true; }, {"I 14080000"},
     "RPRT -9\n", {}},
    {"G XCHG with the dial locked", [](TProtoFixture& F) { F.Snap.DialLocked = true; }, {"G XCHG"}, "RPRT -9\n",
     {}},
    {"F with the dial locked on the virtual VFO",
     [](TProtoFixture& F) {
         // The lock on its own would refuse this move with -9, as the rows above show.
         F.Snap.DialLocked = true;
         // Without a rig there is no dial to protect, so the lock is ignored and the write goes
         // through to the virtual VFO.
         F.Snap.State = rcsDisconnected;
     },
     {"F 7074000"}, "RPRT 0\n", {"rakSetFreqA f=7074000"}},

    // frequencies from outside are bounded
    {"F at 1 THz", {}, {"F 1000000000000"}, "RPRT 0\n", {"rakSetFreqA f=1000000000000"}},
    {"F above 1 THz", {}, {"F 1000000000001"}, "RPRT -1\n", {}},
    {"F at the 64-bit limit", {}, {"F 9223372036854775807"}, "RPRT -1\n", {}},
    {"F as a huge decimal", {}, {"F 1e300"}, "RPRT -1\n", {}},
    {"F as a decimal above 1 THz", {}, {"F 1000000000000.6"}, "RPRT -1\n", {}},
    {"F not a number", {}, {"F nan"}, "RPRT -1\n", {}},
    {"I above 1 THz", {}, {"I 99999999999999"}, "RPRT -1\n", {}},
    {"O above 1 THz", {}, {"O 99999999999999"}, "RPRT -1\n", {}},

    // VFO operations and raw CAT
    {"G CPY", {}, {"G CPY", "f VFOB"}, "14074000\n", {"rakVfoOpCopyAB"}},
    {"G XCHG", {}, {"G XCHG", "f"}, "14225000\n", {"rakVfoOpSwapAB"}},
    {"G TOGGLE", {}, {"G TOGGLE"}, "RPRT 0\n", {"rakVfoOpSwapAB"}},
    {"G TUNE", {}, {"G tune"}, "RPRT 0\n", {"rakVfoOpTune"}},
    {"G FOO", {}, {"G FOO"}, "RPRT -1\n", {}},
    {"w raw", {}, {"w FA;"}, "RPRT 0\n", {"rakRawCat t=FA;"}},
    {"w keeps a VFO token", {}, {"w VFOA FA;"}, "RPRT 0\n", {"rakRawCat t=VFOA FA;"}},
    {"w alone", {}, {"w"}, "RPRT -1\n", {}},
    {"w tuning off", [](TProtoFixture& F) { F.Cfg.AllowTuning = false; }, {"w TX1;"}, "RPRT -13\n", {}},
    {"w PTT off", [](TProtoFixture& F) { F.Cfg.AllowPttControl = false; }, {"w TX1;"}, "RPRT -13\n", {}},
    {"G TUNE with PTT off", [](TProtoFixture& F) { F.Cfg.AllowPttControl = false; }, {"G TUNE"}, "RPRT 0\n",
     {"rakVfoOpTune"}},
};

} // namespace

// Runs the rows one after another. The checks are EXPECT, not ASSERT, so one broken row still
// leaves the others tested, and a row that fails reports both its reply and its writes.
TEST(RigctldProtocol, ExchangesOfTheTable)
{
    for (const TCase& c : KCases) {
        SCOPED_TRACE(c.Name);
        // Built inside the loop, so no frequency, permission or logged write leaks from one row to
        // the next and rows can be reordered freely.
        TProtoFixture f;
        // Calling an empty std::function throws, so rows with {} as their set-up have to be
        // skipped here.
        if (c.Setup)
            c.Setup(f);
        // Overwritten by each line; after the loop it holds the reply to the last one, which is
        // what the row states.
        QString reply;
        for (const QString& line : c.Lines)
            reply = f.Run(line);
        EXPECT_EQ(reply, c.Reply);
        EXPECT_EQ(f.Sent, c.Sent);
    }
}

// Blanks and tabs alone get an empty string, not an error code. That differs from a lone prefix
// such as "+", which does ask for something and is answered with RPRT -8.
TEST(RigctldProtocol, BlankLineHasNoReply)
{
    TProtoFixture f;
    EXPECT_EQ(f.Run(QStringLiteral("   \t ")), QString());
}

// Quitting is reported twice, as the reply to the client and as the flag that tells the caller to
// end the session. All spellings have to do both, including the extended one, whose reply stays
// the bare RPRT 0 without an echo.
TEST(RigctldProtocol, QuitSetsTheFlag)
{
    for (const char* line : {"q", "quit", "+q", "\\quit"}) {
        TProtoFixture f;
        // Starts false for each spelling, so a true value can only come from the line under test.
        bool quit = false;
        EXPECT_EQ(f.Run(QString::fromLatin1(line), &quit), QStringLiteral("RPRT 0\n")) << line;
        EXPECT_TRUE(quit) << line;
    }
}

// KeyedPtt follows what this session itself achieved: "T 1" sets it and "T 0" clears it. The
// release in the middle is needed for the last step, since a flag already true would say nothing
// about the refused key-up.
TEST(RigctldProtocol, SessionRemembersItsOwnKeying)
{
    TProtoFixture f;
    f.Run(QStringLiteral("T 1"));
    EXPECT_TRUE(f.Session.KeyedPtt);
    f.Run(QStringLiteral("T 0"));
    EXPECT_FALSE(f.Session.KeyedPtt);
    // A refused key-up leaves the session unkeyed.
    f.Cfg.AllowPttControl = false;
    f.Run(QStringLiteral("T 1"));
    EXPECT_FALSE(f.Session.KeyedPtt);
}

// The transmit power limit in the dump is the rig's maximum in watts times 1000, but not below
// 10000. A 5 W rig would come to 5000 and is therefore shown as 10000.
TEST(RigctldProtocol, DumpStateFollowsThePowerLimit)
{
    TRigSnapshot s = TRigSnapshot::CreateDefault();
    s.MaxPowerWatts = 5;
    // The same 34 lines as in kDump, counted with "done" but without an empty entry for the final
    // line break.
    EXPECT_EQ(BuildDumpStateLines(s).size(), 34);
    // Index 5 counts from zero and is the transmit range, the sixth line of the dump.
    EXPECT_EQ(BuildDumpStateLines(s)[5], QStringLiteral("1800000.000000 450000000.000000 0x1fff 1000 10000 0x3 0x7"));
    // 200.0004 W comes to 200000.4, and the expected 200000 shows that the limit is written as a
    // whole number.
    s.MaxPowerWatts = 200.0004;
    EXPECT_EQ(BuildDumpStateLines(s)[5], QStringLiteral("1800000.000000 450000000.000000 0x1fff 1000 200000 0x3 0x7"));
}

// One fixture serves the whole run, so the junk also meets whatever state earlier junk has left
// behind. An exception would fail the test by itself; no explicit check is needed for that.
TEST(RigctldProtocol, JunkNeverThrowsAndAlwaysAnswers)
{
    TProtoFixture f;
    // Every byte value as a line start, and long junk.
    for (int b = 1; b < 256; ++b) {
        // The first character picks the command and the tail feeds it awkward arguments: control
        // characters, a VFO token, a backslash, prefix characters, a number too large for a double
        // and a NaN. Values from 128 up become the Latin-1 characters of that code, not raw bytes.
        const QString line = QString(QChar(b)) + QStringLiteral("\x7f\x02 VFOB \\ + ; 1e400 nan");
        const QString r = f.Run(line);
        // An empty reply is accepted for input that counts as no command. If there is a reply it
        // must end in a line break, because a client reading by lines would otherwise keep
        // waiting.
        if (!r.isEmpty()) {
            EXPECT_TRUE(r.endsWith(u'\n')) << b;
        }
    }
    // Length alone must not cause trouble: 100000 characters are answered like any other unknown
    // command.
    EXPECT_EQ(f.Run(QString(100000, u'Y')), QStringLiteral("RPRT -4\n"));
}

// Calls ApplyCommandToSnapshot directly, without the protocol. The steps share one snapshot and
// depend on their order: the swap leaves 7100000 in A and 7000000 in B, and the split check
// afterwards expects exactly that B as the transmit frequency.
TEST(RigctldModel, ApplyCommandKeepsTheCopyConsistent)
{
    TRigSnapshot s = TRigSnapshot::CreateDefault();
    s.FreqAHz = 7000000;
    s.FreqBHz = 7100000;
    s.ModeA = QStringLiteral("CW");
    // No mode known for VFO B. A plain swap would move the empty text into A and leave the active
    // VFO without a mode.
    s.ModeB.clear();

    TRigctldControlCommand swap;
    swap.Kind = rakVfoOpSwapAB;
    ApplyCommandToSnapshot(s, swap);
    EXPECT_EQ(s.FreqAHz, 7100000);
    EXPECT_EQ(s.ModeA, QStringLiteral("CW")); // an empty B mode keeps A's
    EXPECT_EQ(s.ModeB, QStringLiteral("CW"));
    // The derived receive frequency has to follow the swap in the same call, since A is still the
    // active VFO.
    EXPECT_EQ(s.RxFreqHz, 7100000);

    TRigctldControlCommand split;
    split.Kind = rakSetSplitVfo;
    split.BoolVal = true;
    ApplyCommandToSnapshot(s, split);
    // With split on, transmission moves to VFO B, which has held A's old 7000000 since the swap.
    EXPECT_EQ(s.TxFreqHz, 7000000);

    TRigctldControlCommand shift;
    shift.Kind = rakSetRepeaterShift;
    shift.TextVal = QStringLiteral("+");
    // Moves A to the 2 m band, where a shift has a standard offset; the expected 600000 is filled
    // in by the shift command, as no offset is given.
    s.FreqAHz = 146520000;
    // Written straight into the field to undo the split step, so that the repeater shift is tried
    // on a simplex set-up.
    s.SplitEnabled = false;
    ApplyCommandToSnapshot(s, shift);
    EXPECT_EQ(s.DuplexShift, QStringLiteral("+"));
    EXPECT_EQ(s.RepeaterOffsetHz, 600000);

    TRigctldControlCommand tsqlOff;
    // BoolVal is not set and stays false, which makes this the command to switch TSQL off.
    tsqlOff.Kind = rakSetFunc;
    tsqlOff.TextVal = QStringLiteral("TSQL");
    s.ToneMode = rtmCross;
    ApplyCommandToSnapshot(s, tsqlOff);
    EXPECT_EQ(s.ToneMode, rtmCross); // only tone squelch itself is switched off
    EXPECT_FALSE(s.ToneSqlEnabled);
}

// The address is trimmed, and one that is blank falls back to 127.0.0.1. Port 0 means no port is
// known yet and shows the default 4532; any other value, such as 40001, is shown as given.
TEST(RigctldModel, EndpointText)
{
    TRigctldConfig c;
    c.BindAddress = QStringLiteral("  ");
    EXPECT_EQ(c.EndpointDisplayText(0), QStringLiteral("127.0.0.1:4532"));
    c.BindAddress = QStringLiteral(" 0.0.0.0 ");
    EXPECT_EQ(c.EndpointDisplayText(40001), QStringLiteral("0.0.0.0:40001"));
}
