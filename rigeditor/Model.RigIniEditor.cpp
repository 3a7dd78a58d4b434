/*
 * Supplies the reference data and display texts for an editor of OmniRig ini files: command
 * sections, value formats, group titles, template titles, parameter names and a few labels. The
 * texts are kept in two constant tables of plain UTF-8 literals, and the public functions copy
 * rows from them into QString-based records, so a caller owns what it receives. Format rows are
 * used twice, as records of their own and as extra entries at the end of the command list. Names
 * of formats and parameters come from the OmniRig engine rather than from the tables, which ties
 * the row order to the engine's enumeration. No mutable state is shared and no call order is
 * needed.
 */
#include "Model.RigIniEditor.h"

#include "OmniRig.RigCmds.h"

#include <QLocale>

#include <array>

namespace Model::RigIniEditor {

namespace {

// Lines of the guide texts are written with "\n" here and joined by CR LF.
QString CrLf(const char* AText)
{
    // A null pointer gives an empty QString here, so the replace below then has nothing to do.
    QString s = QString::fromUtf8(AText);
    // Each LF becomes CR LF without a look at the character before it. The literals must therefore
    // hold bare "\n" only, since an existing "\r\n" would come out as "\r\r\n".
    s.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return s;
}

// One row of the command table. Rows are filled by position, so the field order here is part of
// the table's format. Swapping two neighbours of the same type, such as Numeric and Multiple or
// Title and Summary, would still compile and silently exchange their meaning in every row.
struct TCommandRow
{
    // Section name without brackets. For the repeatable kinds it is one concrete name, INIT or
    // STATUS1, while the title describes the whole numbered family.
    const char* Key;
    TOmniRigCmdGroup Group;
    // Decides the key list before Numeric is looked at, see AllowedKeysFor.
    TOmniRigSectionKind Kind;
    // True when a number is encoded into the command or decoded from a reply. Among the write rows
    // it separates those that need a Value line from those that must not have one, so it has to
    // agree with what the engine's IsNumericParam says for the same parameter.
    bool Numeric;
    // True only for the INIT and STATUS1 rows, whose sections may be repeated with a number
    // appended. A pm* section stands for one parameter and occurs once.
    bool Multiple;
    // Title and Summary are copied without line-end conversion, so they have to stay on a single
    // line.
    const char* Title;
    const char* Summary;
    // May contain "\n", which GetOmniRigCommandSpecs turns into CR LF. The STATUS1 row uses this
    // for its numbered steps.
    const char* HowToUse;
    // A whole sample section in parenthesis notation, header included. In "(FA.........;)" with
    // Value=2|9 the letters fill bytes 0..1, the digits bytes 2..10 and the semicolon byte 11, so
    // 14.074 MHz is written as 014074000.
    const char* Ascii;
    // The same in hex notation, where dots only separate bytes visually. For pmFreqA the command
    // is 12 bytes: 4 of header, 25, 00, 5 of data and FD. The data thus starts at offset 6, which
    // gives Value=6|5, and ReplyLength is the 12-byte echo plus the 6-byte OK frame, 18. If a
    // sample command changes length, its Value offset, ReplyLength and Validate mask have to
    // change with it.
    const char* Binary;
};

// The four key texts are shown to the user as they are and are not parsed here. AllowedKeysFor
// picks one per row, so a rule changed in one of them reaches each row of that kind.
constexpr const char* kInitKeys =
    "Command (req), ReplyLength, ReplyEnd, Validate  [Value & Flag are NOT allowed]";
// Five Value fields are enough in a write section, because the section name already says which
// parameter the number belongs to.
constexpr const char* kNumericWriteKeys =
    "Command (req), Value (req: Start|Len|Format|Mult|Add), ReplyLength, ReplyEnd, Validate";
// An action command consists of fixed bytes, so there is no number to insert and no place for a
// Value line.
constexpr const char* kActionWriteKeys = "Command (req), ReplyLength, ReplyEnd, Validate  [Value is NOT allowed]";
// Here the sixth Value field names the parameter, since one reply can carry several. A hex flag
// may not set bits outside its mask: mask 0F with flags 01 is valid, while flags 10 leave 10 after
// "and not 0F" and could never match.
constexpr const char* kStatusKeys =
    "Command (req), ReplyLength OR ReplyEnd (req), Validate, Value1..N (6 fields), Flag1..N (2 or 3 fields)";

// The action rows share one rule: a fixed command, no Value= line.
#define QH_ACTION_RULE                                                                                             \
    " It is an action command: write a fixed Command= with no Value= line (a Value= entry here is an error). "   \
    "ASCII rigs usually send nothing back, so use ReplyLength=0; Icom CI-V rigs answer with the echo and the "   \
    "6-byte OK frame FE FE E0 94 FB FD, so ReplyLength is the command length + 6 and Validate holds the echoed " \
    "command followed by FEFEE094FBFD. Leave the section with only \"; not supported\" when the radio lacks it."

// Rows are listed group by group in the order of the numbered titles from OmniRigCmdGroupTitle,
// and GetOmniRigCommandSpecs keeps that order. Reply offsets in the STATUS1 hex sample count the
// echo too: 7 bytes of echoed command plus a 12-byte answer give ReplyLength=19, and the frequency
// follows the 7 echo bytes and 6 bytes of header and sub-command, hence Value1=13|5.
const TCommandRow kCommandRows[] = {
    {"INIT", rcgInit, rskInit, false, true, "[INIT] / [INIT1..N] - Rig Initialization Sequence",
     "Sent once in sequence ([INIT], [INIT1], [INIT2], ...) immediately after opening the serial/TCP CAT port.",
     "Use [INIT] or numbered [INIT1], [INIT2], ... sections; each needs a Command= and may give ReplyLength, "
     "ReplyEnd and Validate to check the answer. Value= and Flag= lines are NOT allowed here. Typical commands: "
     "Kenwood/Elecraft and Yaesu NewCAT \"(AI0;)\" to turn auto-information off; Icom CI-V a settings write such "
     "as \"FEFE94E0.1A050071.00.FD\" with ReplyLength = command length + 6; legacy 5-byte Yaesu rigs usually "
     "need no INIT at all. Comment out (\";\") any step the radio does not understand.",
     "[INIT1]\nCommand=(AI0;)\nReplyLength=0",
     "[INIT1]\nCommand=FEFE94E0.1A050071.00.FD\nReplyLength=16\nValidate=FEFE94E01A05007100FD.FEFEE094FBFD"},
    {"pmFreqA", rcgFreqPitch, rskWriteParam, true, false, "[pmFreqA] - Set VFO A Frequency (Hz)",
     "Writes VFO A carrier/dial frequency in Hz. Primary frequency-set command for dual-VFO transceivers.",
     "Place placeholder characters (like \".\" in ASCII \"(FA...........;)\" or \"00\" bytes in hex) inside "
     "Command=, then set Value=Start|Len|Format|Mult|Add where Start is the 0-based byte offset and Len is the byte "
     "count. IMPORTANT WRITE SCALING: OmniRig encodes Raw = Round(Hz * Mult + Add). For 1 Hz units use "
     "Mult=1|Add=0; for 10 Hz units (legacy Yaesu BCD) use Mult=0.1|Add=0!",
     "[pmFreqA]\nCommand=(FA.........;)\nValue=2|9|vfText|1|0\nReplyLength=0",
     "[pmFreqA]\nCommand=FEFE94E0.25.00.0000000000.FD\nValue=6|5|vfBcdLU|1|0\nReplyLength=18\n"
     "Validate=FEFE94E025000000000000FD.FEFEE094FBFD"},
    {"pmFreqB", rcgFreqPitch, rskWriteParam, true, false, "[pmFreqB] - Set VFO B Frequency (Hz)",
     "Writes VFO B (Sub VFO / Split TX VFO) frequency in Hz.",
     "Same rules as [pmFreqA]: placeholders inside Command= and exactly five fields Value=Start|Len|Format|Mult|Add "
     "(no sixth parameter field in a write section); Start + Len must fit inside the command. Kenwood/Elecraft use "
     "\"(FB...........;)\" with 11 digits, Yaesu NewCAT \"(FB.........;)\" with 9 digits, Icom CI-V command 25 with "
     "sub-command 01 and a 5-byte vfBcdLU value. Legacy 5-byte Yaesu rigs have no separate VFO B write: leave it "
     "\"; not supported\" and use [pmFreq].",
     "[pmFreqB]\nCommand=(FB.........;)\nValue=2|9|vfText|1|0\nReplyLength=0",
     "[pmFreqB]\nCommand=FEFE94E0.25.01.0000000000.FD\nValue=6|5|vfBcdLU|1|0\nReplyLength=18\n"
     "Validate=FEFE94E025010000000000FD.FEFEE094FBFD"},
    {"pmFreq", rcgFreqPitch, rskWriteParam, true, false, "[pmFreq] - Set Active Operating Frequency (Hz)",
     "Writes the currently selected VFO frequency when a rig lacks separate VFO A / VFO B write commands.",
     "A numeric write section: Command= with placeholder bytes and Value=Start|Len|Format|Mult|Add (5 fields, "
     "Mult > 0, Start + Len inside the command). Legacy 5-byte Yaesu rigs use it with opcode 01 and "
     "Value=0|4|vfBcdBU|0.1|0 (10 Hz units); Kenwood/Elecraft and Yaesu NewCAT rigs normally write [pmFreqA] "
     "instead, and Icom CI-V rigs use command 05 (\"FEFE94E0.05.0000000000.FD\", Value=5|5|vfBcdLU|1|0) when they "
     "have no command 25.",
     "[pmFreq]\n; Use when rig has no separate FA/FB write\nCommand=(FA...........;)\nValue=2|11|vfText|1|0\n"
     "ReplyLength=0",
     "[pmFreq]\nCommand=00000000.0A\nValue=0|4|vfBcdBU|0.1|0\nReplyLength=0"},
    {"pmPitch", rcgFreqPitch, rskWriteParam, true, false, "[pmPitch] - Set CW Sidetone / BFO Pitch (Hz)",
     "Sets CW sidetone / spot pitch frequency in Hz (typically 300..900 Hz).",
     "A numeric write section with Value=Start|Len|Format|Mult|Add; the scaling turns hertz into the radio's step "
     "number (Raw = Round(Hz * Mult + Add)). Yaesu NewCAT \"(KP..;)\" takes 2 digits in 10 Hz steps from 300 Hz "
     "(Mult=0.1, Add=-30); Kenwood/Elecraft use \"(PT..;)\" or \"(KP..;)\" with their own step; Icom CI-V writes the "
     "level 14 09 as 2 BCD bytes (0..255 over 300..900 Hz: Mult=0.425, Add=-127.5). Legacy 5-byte Yaesu rigs have "
     "no pitch command.",
     "[pmPitch]\nCommand=(KP..;)\nValue=2|2|vfText|0.1|-30\nReplyLength=0",
     "[pmPitch]\nCommand=FEFE94E0.14.09.0000.FD\nValue=6|2|vfBcdBU|0.425|-127.5\nReplyLength=15\n"
     "Validate=FEFE94E014090000FD.FEFEE094FBFD"},
    {"pmRitOffset", rcgRitXit, rskWriteParam, true, false, "[pmRitOffset] - Set Signed RIT / Clarifier Offset (Hz)",
     "Writes a signed Receiver Incremental Tuning (RIT / Clarifier) offset in Hz.",
     "A numeric write section; choose a signed format so negative offsets survive: vfText writes \"-\" and Len-1 "
     "digits, vfTextUD \"U\"/\"D\" and digits (Yaesu clarifier), vfBcdLS/vfBcdBS a BCD magnitude with a sign byte "
     "(Icom CI-V 21 00), vfYaesu a sign bit. Kenwood/Elecraft \"(RO.....;)\" or RU/RD steps, Yaesu NewCAT "
     "\"(RU....;)\"/\"(RD....;)\", legacy 5-byte Yaesu opcode 09 with a signed BCD value.",
     "[pmRitOffset]\nCommand=(RO.....;)\nValue=2|5|vfText|1|0\nReplyLength=0",
     "[pmRitOffset]\nCommand=00000000.09\nValue=1|3|vfBcdBS|0.1|0\nReplyLength=0"},
    {"pmRit0", rcgRitXit, rskWriteParam, false, false, "[pmRit0] - Zero / Clear RIT Offset (0 Hz)",
     "Action command that resets the transceiver RIT / Clarifier offset to 0 Hz.",
     "NOTE: [pmRit0] is a non-numeric action command in OmniRig - do NOT include a Value= line! Simply send the "
     "radio's \"RIT Clear\" command (such as \"(RC;)\" on Kenwood/Elecraft/Yaesu or fixed zero bytes "
     "\"FEFE94E0.21.00000000.FD\" on Icom CI-V).",
     "[pmRit0]\nCommand=(RC;)\nReplyLength=0",
     "[pmRit0]\nCommand=FEFE94E0.21.00000000.FD\nReplyLength=16\nValidate=FEFE94E02100000000FD.FEFEE094FBFD"},
    {"pmRitOn", rcgRitXit, rskWriteParam, false, false, "[pmRitOn] - Enable RIT (Receiver Incremental Tuning ON)",
     "Turns RIT / RX Clarifier ON.",
     "Kenwood/Elecraft and Yaesu NewCAT send \"(RT1;)\", Icom CI-V \"FEFE94E0.21.0101.FD\"; legacy 5-byte Yaesu "
     "rigs use opcode 05 (clarifier on)." QH_ACTION_RULE,
     "[pmRitOn]\nCommand=(RT1;)\nReplyLength=0",
     "[pmRitOn]\nCommand=FEFE94E0.21.0101.FD\nReplyLength=14\nValidate=FEFE94E0210101FD.FEFEE094FBFD"},
    {"pmRitOff", rcgRitXit, rskWriteParam, false, false, "[pmRitOff] - Disable RIT (Receiver Incremental Tuning OFF)",
     "Turns RIT / RX Clarifier OFF.",
     "Kenwood/Elecraft and Yaesu NewCAT send \"(RT0;)\", Icom CI-V \"FEFE94E0.21.0100.FD\"; legacy 5-byte Yaesu "
     "rigs use opcode 85 (clarifier off)." QH_ACTION_RULE,
     "[pmRitOff]\nCommand=(RT0;)\nReplyLength=0",
     "[pmRitOff]\nCommand=FEFE94E0.21.0100.FD\nReplyLength=14\nValidate=FEFE94E0210100FD.FEFEE094FBFD"},
    {"pmXitOn", rcgRitXit, rskWriteParam, false, false, "[pmXitOn] - Enable XIT (Transmitter Incremental Tuning ON)",
     "Turns XIT / TX Clarifier ON.",
     "Kenwood/Elecraft and Yaesu NewCAT send \"(XT1;)\", Icom CI-V \"FEFE94E0.21.0201.FD\"; most legacy 5-byte "
     "Yaesu rigs have no XIT: leave it \"; not supported\"." QH_ACTION_RULE,
     "[pmXitOn]\nCommand=(XT1;)\nReplyLength=0",
     "[pmXitOn]\nCommand=FEFE94E0.21.0201.FD\nReplyLength=14\nValidate=FEFE94E0210201FD.FEFEE094FBFD"},
    {"pmXitOff", rcgRitXit, rskWriteParam, false, false, "[pmXitOff] - Disable XIT (Transmitter Incremental Tuning OFF)",
     "Turns XIT / TX Clarifier OFF.",
     "Kenwood/Elecraft and Yaesu NewCAT send \"(XT0;)\", Icom CI-V \"FEFE94E0.21.0200.FD\"; most legacy 5-byte "
     "Yaesu rigs have no XIT: leave it \"; not supported\"." QH_ACTION_RULE,
     "[pmXitOff]\nCommand=(XT0;)\nReplyLength=0",
     "[pmXitOff]\nCommand=FEFE94E0.21.0200.FD\nReplyLength=14\nValidate=FEFE94E0210200FD.FEFEE094FBFD"},
    {"pmVfoA", rcgVfoSplit, rskWriteParam, false, false, "[pmVfoA] - Select VFO A as Active VFO",
     "Selects VFO A as the main/active receiver VFO without explicitly changing Split state.",
     "Kenwood/Elecraft send \"(FR0;)\", Yaesu NewCAT \"(VS0;)\", Icom CI-V \"FEFE94E0.0700.FD\"; legacy 5-byte Yaesu "
     "rigs toggle VFOs with opcode 81 only, so leave it \"; not supported\" there." QH_ACTION_RULE,
     "[pmVfoA]\nCommand=(FR0;)\nReplyLength=0",
     "[pmVfoA]\nCommand=FEFE94E0.0700.FD\nReplyLength=13\nValidate=FEFE94E00700FD.FEFEE094FBFD"},
    {"pmVfoB", rcgVfoSplit, rskWriteParam, false, false, "[pmVfoB] - Select VFO B as Active VFO",
     "Selects VFO B as the main/active receiver VFO.",
     "Kenwood/Elecraft send \"(FR1;)\", Yaesu NewCAT \"(VS1;)\", Icom CI-V \"FEFE94E0.0701.FD\"; legacy 5-byte Yaesu "
     "rigs toggle VFOs with opcode 81 only, so leave it \"; not supported\" there." QH_ACTION_RULE,
     "[pmVfoB]\nCommand=(FR1;)\nReplyLength=0",
     "[pmVfoB]\nCommand=FEFE94E0.0701.FD\nReplyLength=13\nValidate=FEFE94E00701FD.FEFEE094FBFD"},
    {"pmVfoAA", rcgVfoSplit, rskWriteParam, false, false, "[pmVfoAA] - Set RX = VFO A and TX = VFO A (Simplex A)",
     "Configures both Receive and Transmit on VFO A (Simplex on VFO A).",
     "Kenwood/Elecraft send both selections in one command \"(FR0;FT0;)\", Yaesu NewCAT \"(FT2;)\", Icom CI-V two "
     "frames (select VFO A, split off) with ReplyLength covering both echoes and one OK frame; legacy 5-byte Yaesu "
     "rigs use split off (opcode 82)." QH_ACTION_RULE,
     "[pmVfoAA]\nCommand=(FR0;FT0;)\nReplyLength=0",
     "[pmVfoAA]\nCommand=FEFE94E0.0700.FD.FEFE94E0.0F00.FD\nReplyLength=20\n"
     "Validate=FEFE94E00700FD.FEFE94E00F00FD.FEFEE094FBFD"},
    {"pmVfoAB", rcgVfoSplit, rskWriteParam, false, false, "[pmVfoAB] - Set RX = VFO A and TX = VFO B (DX Split)",
     "Configures standard DX Split operation: Receive on VFO A, Transmit on VFO B.",
     "Kenwood/Elecraft send \"(FR0;FT1;)\", Yaesu NewCAT \"(FT3;)\", Icom CI-V select VFO A then split on "
     "(\"...0700FD\" and \"...0F01FD\"); legacy 5-byte Yaesu rigs use split on (opcode 02)." QH_ACTION_RULE,
     "[pmVfoAB]\nCommand=(FR0;FT1;)\nReplyLength=0",
     "[pmVfoAB]\nCommand=FEFE94E0.0700.FD.FEFE94E0.0F01.FD\nReplyLength=20\n"
     "Validate=FEFE94E00700FD.FEFE94E00F01FD.FEFEE094FBFD"},
    {"pmVfoBA", rcgVfoSplit, rskWriteParam, false, false, "[pmVfoBA] - Set RX = VFO B and TX = VFO A (Reverse Split)",
     "Configures reverse Split operation: Receive on VFO B, Transmit on VFO A.",
     "Kenwood/Elecraft send \"(FR1;FT0;)\", Icom CI-V select VFO B then split on; Yaesu NewCAT and legacy 5-byte "
     "Yaesu rigs have no single command for it: leave it \"; not supported\"." QH_ACTION_RULE,
     "[pmVfoBA]\nCommand=(FR1;FT0;)\nReplyLength=0",
     "[pmVfoBA]\nCommand=FEFE94E0.0701.FD.FEFE94E0.0F01.FD\nReplyLength=20\n"
     "Validate=FEFE94E00701FD.FEFE94E00F01FD.FEFEE094FBFD"},
    {"pmVfoBB", rcgVfoSplit, rskWriteParam, false, false, "[pmVfoBB] - Set RX = VFO B and TX = VFO B (Simplex B)",
     "Configures both Receive and Transmit on VFO B (Simplex on VFO B).",
     "Kenwood/Elecraft send \"(FR1;FT1;)\", Icom CI-V select VFO B then split off; Yaesu NewCAT and legacy 5-byte "
     "Yaesu rigs usually leave it \"; not supported\"." QH_ACTION_RULE,
     "[pmVfoBB]\nCommand=(FR1;FT1;)\nReplyLength=0",
     "[pmVfoBB]\nCommand=FEFE94E0.0701.FD.FEFE94E0.0F00.FD\nReplyLength=20\n"
     "Validate=FEFE94E00701FD.FEFE94E00F00FD.FEFEE094FBFD"},
    {"pmVfoEqual", rcgVfoSplit, rskWriteParam, false, false,
     "[pmVfoEqual] - Equalize VFOs (Copy Active / VFO A -> VFO B)", "Copies VFO A frequency & mode into VFO B (\"A=B\").",
     "Yaesu NewCAT send \"(AB;)\", Icom CI-V \"FEFE94E0.07A0.FD\"; Kenwood rigs without an A=B command and legacy "
     "5-byte Yaesu rigs leave it \"; not supported\"." QH_ACTION_RULE,
     "[pmVfoEqual]\nCommand=(AB;)\nReplyLength=0",
     "[pmVfoEqual]\nCommand=FEFE94E0.07A0.FD\nReplyLength=13\nValidate=FEFE94E007A0FD.FEFEE094FBFD"},
    {"pmVfoSwap", rcgVfoSplit, rskWriteParam, false, false, "[pmVfoSwap] - Swap VFO A <-> VFO B",
     "Exchanges VFO A and VFO B frequencies (\"A<->B\").",
     "Yaesu NewCAT send \"(SV;)\", Icom CI-V \"FEFE94E0.07B0.FD\", legacy 5-byte Yaesu opcode 81 "
     "(\"00000000.81\"); Kenwood/Elecraft rigs without a swap command leave it \"; not supported\"." QH_ACTION_RULE,
     "[pmVfoSwap]\nCommand=(SV;)\nReplyLength=0",
     "[pmVfoSwap]\nCommand=FEFE94E0.07B0.FD\nReplyLength=13\nValidate=FEFE94E007B0FD.FEFEE094FBFD"},
    {"pmSplitOn", rcgVfoSplit, rskWriteParam, false, false, "[pmSplitOn] - Enable Split Operation",
     "Enables Split TX/RX operation.",
     "Kenwood/Elecraft send \"(FT1;)\", Yaesu NewCAT \"(FT3;)\", Icom CI-V \"FEFE94E0.0F01.FD\", legacy 5-byte Yaesu "
     "opcode 02 (\"00000000.02\")." QH_ACTION_RULE,
     "[pmSplitOn]\nCommand=(FT1;)\nReplyLength=0",
     "[pmSplitOn]\nCommand=FEFE94E0.0F01.FD\nReplyLength=13\nValidate=FEFE94E00F01FD.FEFEE094FBFD"},
    {"pmSplitOff", rcgVfoSplit, rskWriteParam, false, false, "[pmSplitOff] - Disable Split Operation (Simplex)",
     "Disables Split TX/RX operation and returns to Simplex.",
     "Kenwood/Elecraft send \"(FT0;)\", Yaesu NewCAT \"(FT2;)\", Icom CI-V \"FEFE94E0.0F00.FD\", legacy 5-byte Yaesu "
     "opcode 82 (\"00000000.82\")." QH_ACTION_RULE,
     "[pmSplitOff]\nCommand=(FT0;)\nReplyLength=0",
     "[pmSplitOff]\nCommand=FEFE94E0.0F00.FD\nReplyLength=13\nValidate=FEFE94E00F00FD.FEFEE094FBFD"},
    {"pmRx", rcgPtt, rskWriteParam, false, false, "[pmRx] - Return Transceiver to Receive (PTT OFF)",
     "Unkeys the transmitter via CAT and returns immediately to Receive (RX) mode.",
     "Kenwood/Elecraft send \"(RX;)\", Yaesu NewCAT \"(TX0;)\", Icom CI-V \"FEFE94E0.1C00.00.FD\", legacy 5-byte "
     "Yaesu opcode 88 (\"00000000.88\"). Define it whenever [pmTx] exists, so the transmitter can always be "
     "released." QH_ACTION_RULE,
     "[pmRx]\nCommand=(RX;)\nReplyLength=0",
     "[pmRx]\nCommand=FEFE94E0.1C00.00.FD\nReplyLength=14\nValidate=FEFE94E01C0000FD.FEFEE094FBFD"},
    {"pmTx", rcgPtt, rskWriteParam, false, false, "[pmTx] - Key Transmitter via CAT (PTT ON)",
     "Keys the transceiver into Transmit (TX) mode over CAT.",
     "Kenwood/Elecraft send \"(TX;)\", Yaesu NewCAT \"(TX1;)\", Icom CI-V \"FEFE94E0.1C00.01.FD\", legacy 5-byte "
     "Yaesu opcode 08 (\"00000000.08\"). Always pair it with [pmRx]." QH_ACTION_RULE,
     "[pmTx]\nCommand=(TX;)\nReplyLength=0",
     "[pmTx]\nCommand=FEFE94E0.1C00.01.FD\nReplyLength=14\nValidate=FEFE94E01C0001FD.FEFEE094FBFD"},
    {"pmCW_U", rcgModes, rskWriteParam, false, false, "[pmCW_U] - Set Mode CW Upper Sideband (CW / CW-R)",
     "Switches transceiver to CW with USB BFO injection.",
     "Kenwood/Elecraft send \"(MD3;)\", Yaesu NewCAT \"(MD03;)\", Icom CI-V mode byte 03 or 07 "
     "(\"FEFE94E0.06.07.FD\"), legacy 5-byte Yaesu mode 02 (\"02000000.07\")." QH_ACTION_RULE,
     "[pmCW_U]\nCommand=(MD03;)\nReplyLength=0",
     "[pmCW_U]\nCommand=FEFE94E0.06.07.FD\nReplyLength=13\nValidate=FEFE94E00607FD.FEFEE094FBFD"},
    {"pmCW_L", rcgModes, rskWriteParam, false, false, "[pmCW_L] - Set Mode CW Lower Sideband (CW-R / CW)",
     "Switches transceiver to CW with LSB BFO injection.",
     "Kenwood/Elecraft send \"(MD7;)\", Yaesu NewCAT \"(MD07;)\", Icom CI-V mode byte 03 "
     "(\"FEFE94E0.06.03.FD\"), legacy 5-byte Yaesu mode 03 (\"03000000.07\")." QH_ACTION_RULE,
     "[pmCW_L]\nCommand=(MD07;)\nReplyLength=0",
     "[pmCW_L]\nCommand=FEFE94E0.06.03.FD\nReplyLength=13\nValidate=FEFE94E00603FD.FEFEE094FBFD"},
    {"pmSSB_U", rcgModes, rskWriteParam, false, false, "[pmSSB_U] - Set Mode Upper Sideband (USB)",
     "Switches transceiver to Upper Sideband voice (USB).",
     "Kenwood/Elecraft send \"(MD2;)\", Yaesu NewCAT \"(MD02;)\", Icom CI-V mode byte 01 (\"FEFE94E0.06.01.FD\"), "
     "legacy 5-byte Yaesu mode 01 (\"01000000.07\")." QH_ACTION_RULE,
     "[pmSSB_U]\nCommand=(MD02;)\nReplyLength=0",
     "[pmSSB_U]\nCommand=FEFE94E0.06.01.FD\nReplyLength=13\nValidate=FEFE94E00601FD.FEFEE094FBFD"},
    {"pmSSB_L", rcgModes, rskWriteParam, false, false, "[pmSSB_L] - Set Mode Lower Sideband (LSB)",
     "Switches transceiver to Lower Sideband voice (LSB).",
     "Kenwood/Elecraft send \"(MD1;)\", Yaesu NewCAT \"(MD01;)\", Icom CI-V mode byte 00 (\"FEFE94E0.06.00.FD\"), "
     "legacy 5-byte Yaesu mode 00 (\"00000000.07\")." QH_ACTION_RULE,
     "[pmSSB_L]\nCommand=(MD01;)\nReplyLength=0",
     "[pmSSB_L]\nCommand=FEFE94E0.06.00.FD\nReplyLength=13\nValidate=FEFE94E00600FD.FEFEE094FBFD"},
    {"pmDIG_U", rcgModes, rskWriteParam, false, false,
     "[pmDIG_U] - Set Mode Digital Upper Sideband (DATA-U / PKT-USB / FT8)",
     "Switches transceiver to Upper Sideband Data/Digital mode (used for FT8, FT4, PSK, WSJT-X).",
     "Kenwood/Elecraft send \"(MD9;)\" (or USB plus a data command), Yaesu NewCAT \"(MD0C;)\", Icom CI-V mode "
     "byte 08 or USB with the data sub-mode, legacy 5-byte Yaesu mode 0A (\"0A000000.07\")." QH_ACTION_RULE,
     "[pmDIG_U]\nCommand=(MD0C;)\nReplyLength=0",
     "[pmDIG_U]\nCommand=FEFE94E0.06.08.FD\nReplyLength=13\nValidate=FEFE94E00608FD.FEFEE094FBFD"},
    {"pmDIG_L", rcgModes, rskWriteParam, false, false,
     "[pmDIG_L] - Set Mode Digital Lower Sideband (RTTY-L / DATA-L / FSK)",
     "Switches transceiver to Lower Sideband Data / FSK RTTY mode.",
     "Kenwood/Elecraft send \"(MD6;)\", Yaesu NewCAT \"(MD06;)\", Icom CI-V mode byte 04 (\"FEFE94E0.06.04.FD\"); "
     "legacy 5-byte Yaesu rigs use their digital mode byte or leave it \"; not supported\"." QH_ACTION_RULE,
     "[pmDIG_L]\nCommand=(MD06;)\nReplyLength=0",
     "[pmDIG_L]\nCommand=FEFE94E0.06.04.FD\nReplyLength=13\nValidate=FEFE94E00604FD.FEFEE094FBFD"},
    {"pmAM", rcgModes, rskWriteParam, false, false, "[pmAM] - Set Mode Amplitude Modulation (AM)",
     "Switches transceiver to AM mode.",
     "Kenwood/Elecraft send \"(MD5;)\", Yaesu NewCAT \"(MD05;)\", Icom CI-V mode byte 02 (\"FEFE94E0.06.02.FD\"), "
     "legacy 5-byte Yaesu mode 04 (\"04000000.07\")." QH_ACTION_RULE,
     "[pmAM]\nCommand=(MD05;)\nReplyLength=0",
     "[pmAM]\nCommand=FEFE94E0.06.02.FD\nReplyLength=13\nValidate=FEFE94E00602FD.FEFEE094FBFD"},
    {"pmFM", rcgModes, rskWriteParam, false, false, "[pmFM] - Set Mode Frequency Modulation (FM)",
     "Switches transceiver to FM mode.",
     "Kenwood/Elecraft send \"(MD4;)\", Yaesu NewCAT \"(MD04;)\", Icom CI-V mode byte 05 (\"FEFE94E0.06.05.FD\"), "
     "legacy 5-byte Yaesu mode 08 (\"08000000.07\")." QH_ACTION_RULE,
     "[pmFM]\nCommand=(MD04;)\nReplyLength=0",
     "[pmFM]\nCommand=FEFE94E0.06.05.FD\nReplyLength=13\nValidate=FEFE94E00605FD.FEFEE094FBFD"},
    {"STATUS1", rcgStatus, rskStatus, true, true, "[STATUS1] .. [STATUSn] - Periodic Status Polling & Reply Decoder",
     "Polls the transceiver every PollMs and extracts numeric frequencies/offsets (Value*) and boolean/mode states "
     "(Flag*).",
     "Define [STATUS1], [STATUS2], [STATUS3], ... for each query command:\n"
     "1) Framing: Specify EITHER ReplyLength=<exact byte count> (required for binary/BCD rigs) OR ReplyEnd=(;) (for "
     "ASCII rigs).\n"
     "2) Validate: Optional mask verifying header/echo/terminator. In ASCII \"(IF.........;)\", \".\" matches ANY "
     "byte and literal chars must match.\n"
     "3) Value1..N: 6 pipe fields -> Start|Len|Format|Mult|Add|Param (Param must be pmFreq, pmFreqA, pmFreqB, "
     "pmPitch, or pmRitOffset). Decodes Hz = Round(Raw * Mult + Add).\n"
     "4) Flag1..N: ASCII 2-field \"(..1.)|pmSplitOn\" (where \".\" = wildcard) OR Hex 3-field "
     "\"HexMask|HexFlags|pmParam\" (must satisfy (Flags and not Mask) = 0!).",
     "[STATUS1]\nCommand=(FA;)\nReplyEnd=(;)\nValidate=(FA.........;)\nValue1=2|9|vfText|1|0|pmFreqA",
     "[STATUS1]\nCommand=FEFE94E0.2500.FD\nReplyLength=19\nValidate=FEFE94E02500FD.FEFEE094.2500.0000000000.FD\n"
     "Value1=13|5|vfBcdLU|1|0|pmFreqA"},
};

#undef QH_ACTION_RULE

// One row of the value format table, filled by position like TCommandRow. It has no field for the
// engine's format name: BuildFormatSpec derives that from the row's index, so moving a row gives
// its texts and limits to another format.
struct TFormatRow
{
    // Shown to the user only. The name at its start is not used for lookups, but it should match
    // the engine's name for the row's position.
    const char* Title;
    // Length limits in bytes, with Min <= Recommended <= Max in each row. Formats that spend a
    // whole byte on the sign, such as vfBcdLS and vfTextUD, start at 2 so that at least one byte
    // is left for digits; vfYaesu keeps its sign in a bit and can start at 1.
    std::int32_t Min, Max, Recommended;
    // False for the two unsigned BCD formats, which have no place for a sign. They do not suit a
    // parameter such as pmRitOffset that can go below zero.
    bool Signed;
    // Used twice in the guide entry of a format, as its summary and inside its key line, so it
    // must read well in both places.
    const char* Endian;
    // A complete Value line. When it already ends in a parameter name, GetOmniRigCommandSpecs
    // leaves it as it is for the STATUS sample; otherwise the name is appended there.
    const char* Example;
    const char* Explanation;
};

// In the engine's TValueFormat order (vfText .. vfFloat); each title begins with its name.
const TFormatRow kFormatRows[] = {
    {"vfText - ASCII Decimal Digits (Leading Zeros / Sign)", 1, 32, 12, true, "ASCII Most-Significant Digit First",
     "Value=2|9|vfText|1|0",
     "Encodes/decodes plain ASCII decimal characters (e.g. \"014074000\" or \"-00150\"). For positive values during "
     "Write, OmniRig pads leading zeros to fill Len bytes; for negative values (such as [pmRitOffset]), byte 0 is "
     "\"-\" followed by Len-1 digits. Used by Kenwood, Elecraft, and Yaesu NewCAT."},
    {"vfBinL - Binary Signed Integer (Little-Endian)", 1, 8, 4, true,
     "Little-Endian (LSB at Start, MSB at Start+Len-1)", "Value=1|4|vfBinL|1|0",
     "Raw two's-complement binary integer stored Least-Significant Byte first. Sign bit is bit 7 of the last byte "
     "(Start+Len-1). Keep Len in 1..4 bytes for 32-bit OmniRig compatibility."},
    {"vfBinB - Binary Signed Integer (Big-Endian)", 1, 8, 4, true, "Big-Endian (MSB at Start, LSB at Start+Len-1)",
     "Value=1|4|vfBinB|1|0",
     "Raw two's-complement binary integer stored Most-Significant Byte first. Sign bit is bit 7 of byte 0 (Start). "
     "Commonly used by older Ten-Tec and binary CAT protocols."},
    {"vfBcdLU - Packed BCD Unsigned (Little-Endian / Icom CI-V)", 1, 8, 5, false,
     "Little-Endian BCD (2 decimal digits per byte, LSB first)", "Value=5|5|vfBcdLU|1|0",
     "Standard Icom CI-V frequency encoding! Each byte holds two BCD digits (00..99), with the 1 Hz / 10 Hz digits "
     "in the first byte and MHz/GHz digits in the last byte. Negative values write all zeros."},
    {"vfBcdLS - Packed BCD Signed (Little-Endian, 00/FF Sign Byte)", 2, 8, 5, true,
     "Little-Endian BCD + Sign Byte ($00 = +, $FF or non-zero = -)", "Value=5|3|vfBcdLS|1|0",
     "Used for signed Icom CI-V offsets (such as RIT/XIT): bytes 0..Len-2 hold unsigned little-endian BCD "
     "magnitude, and the last byte (Start+Len-1) is $00 for positive or $FF (any non-zero) for negative."},
    {"vfBcdBU - Packed BCD Unsigned (Big-Endian / Legacy Yaesu)", 1, 8, 5, false,
     "Big-Endian BCD (2 decimal digits per byte, MSB first)", "Value=0|4|vfBcdBU|0.1|0",
     "Classic Yaesu 5-byte CAT frequency format (FT-100, FT-817, FT-857, FT-897) and Icom 2-byte control levels! "
     "For 10 Hz resolution in 4 BCD bytes (e.g. 01 40 74 00 = 14.07400 MHz), use Mult=10 in STATUS and Mult=0.1 in "
     "Write."},
    {"vfBcdBS - Packed BCD Signed (Big-Endian, High Byte 00/FF Sign)", 2, 8, 5, true,
     "Big-Endian BCD with Sign in First Byte ($00 = +, $FF = -)", "Value=0|3|vfBcdBS|10|0",
     "Big-endian signed BCD where byte 0 (Start) is $00 for positive or $FF for negative, and bytes 1..Len-1 "
     "contain big-endian BCD digits."},
    {"vfYaesu - Yaesu Sign-Magnitude Binary (Bit 7 of MSB = Sign)", 1, 8, 2, true,
     "Big-Endian Magnitude with Sign Bit ($80) in First Byte", "Value=12|2|vfYaesu|1.25|0|pmRitOffset",
     "Special legacy Yaesu signed binary format (typically Len=2 bytes, e.g. FT-100 CLAR/RIT offset): magnitude is "
     "stored big-endian in the lower bits, and bit 7 ($80) of byte 0 indicates negative."},
    {"vfDPIcom - Decimal-Point MHz ASCII Text (NMEA / Icom Marine)", 3, 32, 16, true,
     "ASCII Floating-Point MHz String (Scaled by 1,000,000)", "Value=4|10|vfDPIcom|1|0",
     "Formats/parses an ASCII floating-point number in MHz with a decimal point (internally divides by 1,000,000 on "
     "write and multiplies by 1,000,000 on read). Designed for Icom NMEA-style ASCII frames."},
    {"vfTextUD - Yaesu U/D Signed ASCII Digits (\"U\"=+, \"D\"=-)", 2, 32, 8, true,
     "Prefix \"U\" (Up/+) or \"D\" (Down/-) + Zero-Padded ASCII Digits", "Value=2|5|vfTextUD|1|0",
     "Writes byte 0 as \"U\" for >= 0 or \"D\" for < 0 followed by Len-1 ASCII digits. When reading in [STATUS*], "
     "\"D\" negates the number and \"U\" (or digit) keeps it positive. Used by Yaesu clarifier commands."},
    {"vfFloat - Free-Form ASCII Float / Spaces (Read-Oriented)", 1, 32, 16, true,
     "ASCII Float String (Strips Spaces, Parses Decimal Point)", "Value1=2|9|vfFloat|1000|0|pmFreqA",
     "Strips embedded spaces and parses an ASCII floating-point value (multiplying by Mult and adding Add). "
     "Primarily used in [STATUS*] replies when a rig returns decimal kHz/MHz strings with variable spacing."},
};

// The engine's value 0 has no row, so the table holds one entry less than ValueFormatCount: 11
// rows go with a count of 12. A format added to the engine stops the build here until it gets a
// row. Only the number is compared, so the order remains the editor's duty.
static_assert(std::size(kFormatRows) == OmniRig::ValueFormatCount - 1, "one row per engine value format");
// Catches a row lost or doubled while editing. The 32 are INIT, STATUS1 and 30 pm* rows, and a
// deliberate addition has to raise this number too.
static_assert(std::size(kCommandRows) == 32, "32 command rows");

// Returns a pointer to one of the constant texts above, which live as long as the program, so
// nothing has to be freed or copied for lifetime reasons.
const char* AllowedKeysFor(const TCommandRow& ARow)
{
    // The kind is tested first because Numeric is meaningful for write rows only. STATUS1 also has
    // Numeric set, and testing that first would give it the five-field write text.
    switch (ARow.Kind) {
    case rskInit:
        return kInitKeys;
    case rskStatus:
        return kStatusKeys;
    default:
        // Reached by the write rows. A kind added later would also land here and get a write
        // section's keys unless it receives its own case.
        return ARow.Numeric ? kNumericWriteKeys : kActionWriteKeys;
    }
}

} // namespace

// Gives a short fixed word for display. The words are not translated, so they stay the same in
// each user language.
QString TRigIniDiagnostic::SeverityLabel() const
{
    switch (Severity) {
    case risError:
        return QStringLiteral("ERROR");
    case risWarning:
        return QStringLiteral("WARN");
    // Anything that is neither an error nor a warning is reported as information, including a
    // severity added later without a case here.
    default:
        return QStringLiteral("INFO");
    }
}

// Assigns a freshly constructed object instead of resetting members one by one. Each field goes
// back to the default its declaration gives it, and a field added later is covered without a
// change here.
void TRigIniSectionFields::Clear()
{
    *this = TRigIniSectionFields();
}

// Builds a one-line label of the form "v007  |  date time  (file name)" from the entry's own
// fields. It does not touch the disk, so the time shown is the one stored in the entry.
QString TRigIniBackupEntry::DisplayLabel() const
{
    // Pads to at least three digits in base 10: 7 becomes v007 and 42 becomes v042. The width is a
    // minimum, so 1234 is shown in full as v1234. With padding, labels up to v999 sort as text in
    // numeric order.
    const QString version = QStringLiteral("v") + QStringLiteral("%1").arg(VersionNumber, 3, 10, QLatin1Char('0'));
    // The C locale with a fixed pattern keeps the date independent of the user's regional
    // settings. Without an AM/PM marker in the pattern, hh counts 24 hours.
    const QString when = QLocale::c().toString(ModifiedLocal, QStringLiteral("yyyy-MM-dd hh:mm"));
    // All three strings go into a single arg call, which replaces the markers in one pass. With
    // chained calls, a file name containing something like "%1" could be taken for a marker and
    // changed.
    return QStringLiteral("%1  |  %2  (%3)").arg(version, when, FileName);
}

// Long group title with a leading number for headings. The numbers are part of the literals, so
// inserting or reordering groups means renumbering them by hand, in step with the order of the
// command table.
QString OmniRigCmdGroupTitle(TOmniRigCmdGroup AGroup)
{
    // The switch has no default label, which lets a compiler with enum warnings turned on report a
    // group that has no title yet.
    switch (AGroup) {
    case rcgInit:
        return QStringLiteral("1. Initialization ([INIT], [INIT1..N])");
    case rcgFreqPitch:
        return QStringLiteral("2. Frequency & CW Pitch ([pmFreq*], [pmPitch])");
    case rcgRitXit:
        return QStringLiteral("3. RIT / XIT Offset & Toggles ([pmRit*], [pmXit*])");
    case rcgVfoSplit:
        return QStringLiteral("4. VFO Selection & Split ([pmVfo*], [pmSplit*])");
    case rcgPtt:
        return QStringLiteral("5. Transmit / Receive PTT ([pmRx], [pmTx])");
    case rcgModes:
        return QStringLiteral("6. Operating Modes ([pmCW_*] .. [pmFM])");
    case rcgStatus:
        return QStringLiteral("7. Status Polling & Reply Decoding ([STATUS1..N])");
    case rcgFormatGuide:
        return QStringLiteral("8. Value Formats & Byte/Mask Reference (vf*)");
    }
    // Reached only for a value without a case above. It also makes sure that each path returns a
    // string.
    return QStringLiteral("OmniRig Commands");
}

// Unnumbered counterpart of OmniRigCmdGroupTitle for narrow places. Both switches list the same
// groups, so a new group needs an entry in each.
QString OmniRigCmdGroupShortTitle(TOmniRigCmdGroup AGroup)
{
    switch (AGroup) {
    case rcgInit:
        return QStringLiteral("Initialization");
    case rcgFreqPitch:
        return QStringLiteral("Freq & Pitch");
    case rcgRitXit:
        return QStringLiteral("RIT / XIT");
    case rcgVfoSplit:
        return QStringLiteral("VFO & Split");
    case rcgPtt:
        return QStringLiteral("PTT TX/RX");
    case rcgModes:
        return QStringLiteral("Modes");
    case rcgStatus:
        return QStringLiteral("Status Polling");
    case rcgFormatGuide:
        return QStringLiteral("Value Formats");
    }
    return QStringLiteral("Other");
}

// Maps a template kind to the text offered to the user. Only the title is chosen here and no
// template content is produced, so the text in brackets has to be kept in line with what the
// template really contains.
QString RigIniTemplateTitle(TRigIniTemplateKind AKind)
{
    switch (AKind) {
    case ritKenwoodElecraftAscii:
        return QStringLiteral("Kenwood / Elecraft ASCII CAT (11-digit FA/FB/IF;)");
    case ritYaesuNewCatAscii:
        return QStringLiteral("Yaesu NewCAT ASCII (9-digit FA/FB, MD0x, FT2/3;)");
    case ritIcomCivBcd:
        return QStringLiteral("Icom CI-V Hex / Little-Endian BCD (FE FE addr E0 ... FD)");
    case ritYaesuLegacy5Byte:
        return QStringLiteral("Legacy Yaesu 5-Byte Big-Endian BCD (FT-817/857/897/100)");
    case ritBlank:
        return QStringLiteral("Minimal Commented Skeleton ([INIT], [pmFreqA], [STATUS1])");
    }
    // Covers a kind that has no case above, so that a caller still gets a non-empty title.
    return QStringLiteral("Custom OmniRig Template");
}

namespace {

// Turns one table row into a record that owns its strings. AIndex is not checked and must be below
// the number of rows; both callers take it from a loop bounded by the table size.
TOmniRigFormatSpec BuildFormatSpec(size_t AIndex)
{
    const TFormatRow& r = kFormatRows[AIndex];
    TOmniRigFormatSpec s;
    // Row 0 belongs to engine value 1, hence the +1. TryGetOmniRigFormatSpec uses the same shift
    // when it compares names, and the two must stay equal, or a lookup would return the data of a
    // neighbouring format.
    s.FormatName = OmniRig::RigCmds::ValueFormatToStr(OmniRig::TValueFormat(AIndex + 1));
    s.DisplayTitle = QString::fromUtf8(r.Title);
    s.MinBytes = r.Min;
    s.MaxBytes = r.Max;
    s.RecommendedMaxBytes = r.Recommended;
    s.IsSigned = r.Signed;
    s.EndianText = QString::fromUtf8(r.Endian);
    s.Explanation = QString::fromUtf8(r.Explanation);
    s.ExampleValueLine = QString::fromUtf8(r.Example);
    return s;
}

} // namespace

// Builds the whole list anew on each call, in table order. A caller that needs a single format is
// better served by TryGetOmniRigFormatSpec, which builds just the matching record.
std::vector<TOmniRigFormatSpec> GetOmniRigFormatSpecs()
{
    std::vector<TOmniRigFormatSpec> out;
    out.reserve(std::size(kFormatRows));
    for (size_t i = 0; i < std::size(kFormatRows); ++i)
        out.push_back(BuildFormatSpec(i));
    return out;
}

// Produces the full guide list: first a record per command section, then a record per value format
// under its own group. Format records reuse the command structure, so one list can show both, but
// some fields carry a different meaning for them.
std::vector<TOmniRigCommandSpec> GetOmniRigCommandSpecs()
{
    std::vector<TOmniRigCommandSpec> out;
    // Room for both loops, 32 + 11 = 43 entries, so the vector does not move its elements while it
    // grows.
    out.reserve(std::size(kCommandRows) + std::size(kFormatRows));
    for (const TCommandRow& r : kCommandRows) {
        TOmniRigCommandSpec s;
        s.SectionKey = QString::fromUtf8(r.Key);
        s.DisplayTitle = QString::fromUtf8(r.Title);
        s.Group = r.Group;
        s.SectionKind = r.Kind;
        s.IsNumericParam = r.Numeric;
        s.AllowsMultiple = r.Multiple;
        // The key text is derived from the row's kind and Numeric flag rather than stored in the
        // table, so the rows cannot contradict it.
        s.AllowedKeysSummary = QString::fromUtf8(AllowedKeysFor(r));
        s.Summary = QString::fromUtf8(r.Summary);
        // The three multi-line texts go through CrLf, so that their line ends match those of the
        // format entries assembled below. The other fields are single lines and need no
        // conversion.
        s.HowToUse = CrLf(r.HowToUse);
        s.AsciiExample = CrLf(r.Ascii);
        s.BinaryExample = CrLf(r.Binary);
        // The record is not used after this point in the pass, so its strings are moved into the
        // vector instead of being copied.
        out.push_back(std::move(s));
    }
    const QString crlf = QStringLiteral("\r\n");
    // The returned vector is a temporary, but a range-based for keeps it alive until the loop
    // ends, so f stays a valid reference throughout.
    for (const TOmniRigFormatSpec& f : GetOmniRigFormatSpecs()) {
        TOmniRigCommandSpec s;
        // For a format entry the key is a format name and not an ini section. Code that writes
        // "[key]" or searches a file for it has to look at the kind first.
        s.SectionKey = f.FormatName;
        s.DisplayTitle = f.DisplayTitle;
        s.Group = rcgFormatGuide;
        // Marks the entry as reference material, in contrast to the three kinds that describe real
        // sections.
        s.SectionKind = rskFormatRef;
        s.IsNumericParam = true;
        s.AllowsMultiple = false;
        // The chained calls fill the lowest remaining marker each time, so the order of the
        // numbers matters: minimum, maximum, recommended. The last call sets both texts together.
        // For vfText the line begins "Allowed Byte Length: 1..32 bytes (Recommended <= 12)" and
        // ends with "Signed: True".
        s.AllowedKeysSummary = QStringLiteral("Allowed Byte Length: %1..%2 bytes (Recommended <= %3)  |  %4  |  Signed: %5")
                                   .arg(f.MinBytes)
                                   .arg(f.MaxBytes)
                                   .arg(f.RecommendedMaxBytes)
                                   .arg(f.EndianText, f.IsSigned ? QStringLiteral("True") : QStringLiteral("False"));
        s.Summary = f.EndianText;
        // Adds the same notation guide to each format. The explanations come straight from the
        // table without CrLf, so they must not contain "\n". Both scaling formulas multiply, but
        // in opposite directions, so a section pair needs inverse numbers: writing with Mult=0.1
        // and Add=-30 turns 600 Hz into raw 30, and reading it back takes Mult=10 and Add=300.
        s.HowToUse = f.Explanation + crlf + crlf + QStringLiteral("BYTE & MASK NOTATION QUICK GUIDE:") + crlf +
                     QStringLiteral("- ASCII notation: wrap text in parentheses, e.g. Command=(FA014074000;). Inside "
                                    "Validate/Flag, \".\" is a wildcard byte.") +
                     crlf +
                     QStringLiteral("- HEX notation: pairs of hex digits with optional \".\" visual separators, e.g. "
                                    "Command=FEFE.94.E0.03.FD.") +
                     crlf +
                     QStringLiteral("- Scaling: Write computes Raw = Round(Hz * Mult + Add); STATUS Read computes Hz = "
                                    "Round(Raw * Mult + Add).");
        s.AsciiExample = QStringLiteral("; Write section example:") + crlf + f.ExampleValueLine;
        // A STATUS value needs a sixth field. The vfYaesu and vfFloat examples already contain
        // "|pm" and are kept; the others get "|pmFreqA" appended, so Value=2|9|vfText|1|0 ends in
        // |1|0|pmFreqA. The parentheses around the choice are required, because + binds tighter
        // than ?: and would otherwise pull the joined text into the condition.
        s.BinaryExample = QStringLiteral("; STATUS section example (adds 6th Param token):") + crlf +
                          (f.ExampleValueLine.contains(QStringLiteral("|pm"))
                               ? f.ExampleValueLine
                               : f.ExampleValueLine + QStringLiteral("|pmFreqA"));
        out.push_back(std::move(s));
    }
    return out;
}

// Lists the engine's parameter names in enumeration order. The list is independent of
// kCommandRows, so a parameter new to the engine appears here even before it has a row in the
// guide.
QStringList GetRigParamNames()
{
    QStringList out;
    // Starts at pmFreq, so any enumerator with a lower value is left out, and stops before
    // RigParamCount. The cast from int relies on the values in between being contiguous.
    for (int i = OmniRig::pmFreq; i < OmniRig::RigParamCount; ++i)
        out << OmniRig::TRigCommands::ParamToStr(OmniRig::TRigParam(i));
    return out;
}

// The subset of GetRigParamNames that stands for a number, in the same order. These names fit the
// sixth field of a STATUS Value line, while the remaining ones belong to flags.
QStringList GetNumericRigParamNames()
{
    QStringList out;
    for (int i = OmniRig::pmFreq; i < OmniRig::RigParamCount; ++i)
        if (OmniRig::IsNumericParam(OmniRig::TRigParam(i)))
            out << OmniRig::TRigCommands::ParamToStr(OmniRig::TRigParam(i));
    return out;
}

// Looks up a format by name, ignoring case and surrounding blanks, so " vftext " finds vfText.
// Returns whether it was found; ASpec is overwritten in either case and never keeps data from an
// earlier lookup.
bool TryGetOmniRigFormatSpec(const QString& AName, TOmniRigFormatSpec& ASpec)
{
    // The validator asks for every Value entry: compare names before building a spec.
    const QString name = AName.trimmed();
    for (size_t i = 0; i < std::size(kFormatRows); ++i) {
        // Compares with the engine's name for the row, which is also what BuildFormatSpec stores,
        // so a found record carries exactly the name that matched.
        if (OmniRig::RigCmds::ValueFormatToStr(OmniRig::TValueFormat(i + 1)).compare(name, Qt::CaseInsensitive) == 0) {
            ASpec = BuildFormatSpec(i);
            return true;
        }
    }
    // An unknown name leaves a default record behind. Its limits are not those of any format, so
    // callers have to test the result before using them.
    ASpec = TOmniRigFormatSpec();
    return false;
}

// Checks a parameter name from an ini file against the engine's list and returns the engine's own
// spelling plus its numeric property. Matching ignores case and outer blanks, which allows
// hand-written files to differ in capitals while later comparisons can use one exact form.
bool TryResolveRigParamName(const QString& AName, QString& ACanonicalName, bool& AIsNumeric)
{
    // The trimmed copy is taken before any output is written. AName is not read again, so passing
    // the same QString as input and output works.
    const QString name = AName.trimmed();
    for (int i = OmniRig::pmFreq; i < OmniRig::RigParamCount; ++i) {
        const QString n = OmniRig::TRigCommands::ParamToStr(OmniRig::TRigParam(i));
        if (n.compare(name, Qt::CaseInsensitive) == 0) {
            ACanonicalName = n;
            AIsNumeric = OmniRig::IsNumericParam(OmniRig::TRigParam(i));
            return true;
        }
    }
    // For an unknown name both outputs are reset. A false AIsNumeric alone does not tell an action
    // parameter from a misspelled one; only the return value does.
    ACanonicalName.clear();
    AIsNumeric = false;
    return false;
}

} // namespace Model::RigIniEditor
