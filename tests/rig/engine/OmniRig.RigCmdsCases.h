/*
 * Pairs definition texts with the complete log a reader must give for them, as plain Qt data with
 * no reader code behind it. A test writes a text to a file, parses it and compares the whole log
 * with the expected list, so order, repeats, the two blanks after the colon and a blank at the end
 * of a line matter. The good text stands alone, since its log must be empty and its parsed
 * contents are checked by separate asserts. The faulty texts come from a function that builds a
 * new list at each call, so callers share no state.
 */
#pragma once
// The rig-definition reader's test files: a good file and the faulty files with
// the log lines each must give. The reader's tests and the rig-definition
// editor's agreement test (which checks that the validator passes every engine
// complaint on) share them.
#include <QByteArray>
#include <QStringList>

#include <vector>

namespace RigCmdsCases {

// A small Kenwood-style definition with every section kind, comments, a remark
// line without "=" and names in mixed case.
inline const QByteArray kGoodFile =
    "; test rig\r\n"
    "[INIT]\r\n"
    "Command=(AI0;)\r\n"
    "ReplyLength=0\r\n"
    "\r\n"
    "[init2]\r\n"
    "command=FE.FE.94.E0.03.FD\r\n"
    "ReplyLength=0x10\r\n"
    "\r\n"
    "[pmFreqA]\r\n"
    "Command=(FA...........;)\r\n"
    "Value=2|11|vfText|1|0\r\n"
    "ReplyLength=0\r\n"
    "\r\n"
    "[PMSPLITON]\r\n"
    "Command=(FT1;)\r\n"
    "\r\n"
    "[pmFreq]\r\n"
    ";not supported\r\n"
    "\r\n"
    "[STATUS1]\r\n"
    "Command=(IF;)\r\n"
    "ReplyLength=38\r\n"
    "Validate=(IF...................................;)\r\n"
    "Value1=2|11|vfText|1|0|pmFreq\r\n"
    "value2 = 18|5|VFTEXT|0.5|-1.25|pmritoffset\r\n"
    "this remark has no equals sign\r\n"
    "Flag1=(............................0.........)|pmRx\r\n"
    "Flag2=(............................1.........)|pmTx\r\n"
    "Flag3=00.00.00.00.00.00.00.00.00.00.00.00.00.00.00.00.00.00.00.00.00.00.00.00.00.00.00.00.00."
    "00.00.00.00.00.00.00.00.00|"
    "00.00.00.00.00.00.00.00.00.00.00.00.00.00.00.00.00.00.00.00.00.00.00.00.00.00.00.00.00.00.00."
    "00.00.00.00.00.00.00|pmVfoA\r\n"
    "Value1=0|1|vfText|1|0|pmPitch\r\n"
    "\r\n"
    "[STATUS2]\r\n"
    "Command=(FB;)\r\n"
    "ReplyEnd=(;)\r\n"
    "Value=2|40|vfText|1|0|pmFreqB\r\n";

// One faulty text and its full log. A log line is the section in brackets, a dot, the entry name,
// a colon, two blanks and the message, followed by the raw value in quotes or, where no value is
// quoted, by a single trailing blank. A fault of the section as a whole leaves the entry name
// empty, as in "[STATUS].:  ReplyLength or ReplyEnd must be specified ". One mistake can need
// several lines: Command=GG gives the invalid byte string and then the missing command code,
// because no usable command is left.
struct TCase
{
    // Holds a single section per case, so a test can demand that no command and no parameter
    // survives the parse; a second, valid section in a text would break that demand. The kind of
    // section decides which entry names are accepted: [INIT] refuses both Foo and Value1, while
    // [STATUS] takes ValueX and refuses ReplyEnding. Lines end in LF here, unlike the CR LF of the
    // good file.
    QByteArray Text;
    // In the order the faults are logged, repeats included: a multiplier that is not a number,
    // such as "1,5", is logged twice, while a multiplier of 0 is logged once. An unknown parameter
    // name also gives two lines, since the entry then counts as having no parameter. The raw
    // strings need their ~ delimiter because a quoted value such as "(ID..;)" contains a bracket
    // followed by a quote, which would end a plain raw string. A changed message in the reader has
    // to be changed here letter for letter.
    QStringList Lines;
};

// Each faulty file gives exactly these lines, and its faulty section adds nothing.
inline std::vector<TCase> FaultyFiles()
{
    // Positions are checked against a bound, which for a write value is the byte count of its
    // command. Start must lie below the bound, and Start plus Length may not pass it. With a bound
    // of 14, 2|13 ends at 15 and faults Length, 14|1 faults both, and -1|1 ends at 0 and faults
    // Start alone. For 2147483647|2147483647 the sum must not wrap: in 32 bits it would become -2
    // and Length would pass. A ReplyLength of 4097 is refused, and so is a Start of 5000 where
    // ReplyEnd frames the reply.
    return {
        {"[pmFreqA]\nCommand=(FA....;\nValue=2|4|vfText|1|0\n",
     {R"~([pmFreqA].Command:  invalid byte string in "(FA....;")~",
      R"~([pmFreqA].Command:  command code is missing in "(FA....;")~"}},
    {"[INIT]\nCommand=FEF\n",
     {R"~([INIT].Command:  invalid byte string in "FEF")~",
      R"~([INIT].Command:  command code is missing in "FEF")~"}},
    {"[INIT]\nCommand=GG\n",
     {R"~([INIT].Command:  invalid byte string in "GG")~",
      R"~([INIT].Command:  command code is missing in "GG")~"}},
    {"[INIT]\nCommand=F0.1G\n",
     {R"~([INIT].Command:  invalid byte string in "F0.1G")~",
      R"~([INIT].Command:  command code is missing in "F0.1G")~"}},
    {"[INIT]\nCommand=A\n", {R"~([INIT].Command:  command code is missing in "A")~"}},
    {"[INIT]\nCommand=()\n", {R"~([INIT].Command:  command code is missing in "()")~"}},
    {"[INIT]\nReplyLength=4\n", {R"~([INIT].Command:  command code is missing in "")~"}},
    {"[INIT]\nCommand=(A;)\nReplyLength=-1\n", {R"~([INIT].ReplyLength:  invalid integer in "-1")~"}},
    {"[INIT]\nCommand=(A;)\nReplyEnd=(;\n", {R"~([INIT].ReplyEnd:  invalid byte string in "(;")~"}},
    {"[INIT]\nCommand=(A;)\nFoo=1\nValue1=2\n",
     {"[INIT].Foo:  invalid entry name ", "[INIT].Value1:  invalid entry name "}},
    {"[pmFreqA]\nCommand=(FA;)\nValue=2|1|vfText|1|0\nFlag1=(x)|pmRx\n", {"[pmFreqA].Flag1:  invalid entry name "}},
    {"[STATUS]\nCommand=(IF;)\nReplyEnd=(;)\nValue1=0|1|vfText|1|0|pmFreq\nValueX=0|1|vfText|1|0|pmPitch\n"
     "ReplyEnding=1\n",
     {"[STATUS].ReplyEnding:  invalid entry name "}},
    {"[Settings]\nA=1\n", {"[Settings].:  invalid parameter name "}},
    {"[Settings]\n", {"[Settings].:  invalid parameter name "}},
    {"[INIT]\nCommand=(ID;)\nReplyLength=6\nValidate=(ID..;)\n",
     {R"~([INIT].Validate:  mask length <> ReplyLength in "(ID..;)")~"}},
    {"[INIT]\nCommand=(ID;)\nReplyEnd=(;)\nValidate=(ID...:)\n",
     {R"~([INIT].Validate:  mask does not end with ReplyEnd in "(ID...:)")~"}},
    {"[INIT]\nCommand=(ID;)\nReplyEnd=(;)\nValidate=(ID;)|pmRx\n",
     {R"~([INIT].Validate:  parameter name is not allowed in "(ID;)|pmRx")~"}},
    {"[INIT]\nCommand=(ID;)\nValidate=FF|FFFF\n", {R"~([INIT].Validate:  incorrect mask length in "FF|FFFF")~"}},
    {"[INIT]\nCommand=(ID;)\nValidate=FF|A\n", {R"~([INIT].Validate:  incorrect mask length in "FF|A")~"}},
    {"[INIT]\nCommand=(ID;)\nValidate=ZZ\n", {R"~([INIT].Validate:  invalid mask in "ZZ")~"}},
    {"[INIT]\nCommand=(ID;)\nValidate=|FF\n", {R"~([INIT].Validate:  invalid mask in "|FF")~"}},
    {"[INIT]\nCommand=(ID;)\nValidate=FF|FF|pmRx|1\n", {R"~([INIT].Validate:  invalid mask in "FF|FF|pmRx|1")~"}},
    {"[STATUS]\nCommand=(IF;)\nValue1=2|11|vfText|1|0|pmFreq\n",
     {"[STATUS].:  ReplyLength or ReplyEnd must be specified "}},
    {"[STATUS]\nCommand=(IF;)\nReplyEnd=(;)\n", {"[STATUS].:  at least one ValueNN or FlagNN must be defined "}},
    {"[STATUS]\nCommand=(IF;)\nReplyLength=14\nValue1=0|4|vfBcdLU\n",
     {R"~([STATUS].Value1:  invalid syntax in "0|4|vfBcdLU")~",
      R"~([STATUS].Value1:  parameter name is missing in "0|4|vfBcdLU")~"}},
    {"[STATUS]\nCommand=(IF;)\nReplyLength=14\nValue1=0|4|vfBcdLU|1|0|pmFreq|x\n",
     {R"~([STATUS].Value1:  invalid syntax in "0|4|vfBcdLU|1|0|pmFreq|x")~",
      R"~([STATUS].Value1:  parameter name is missing in "0|4|vfBcdLU|1|0|pmFreq|x")~"}},
    {"[STATUS]\nCommand=(IF;)\nReplyLength=14\nValue1=\n",
     {R"~([STATUS].Value1:  parameter name is missing in "")~"}},
    {"[STATUS]\nCommand=(IF;)\nReplyLength=14\nValue1=2|11|vfText|1|0\n",
     {R"~([STATUS].Value1:  parameter name is missing in "2|11|vfText|1|0")~"}},
    {"[STATUS]\nCommand=(IF;)\nReplyLength=14\nValue1=2|1|vfText|1|0|pmSplitOn\n",
     {R"~([STATUS].Value1:  parameter must be of numeric type in "2|1|vfText|1|0|pmSplitOn")~"}},
    {"[STATUS]\nCommand=(IF;)\nReplyLength=14\nValue1=2|11|vfText|1|0|pmFoo\n",
     {"[STATUS].Value1:  invalid parameter name ",
      R"~([STATUS].Value1:  parameter name is missing in "2|11|vfText|1|0|pmFoo")~"}},
    {"[STATUS]\nCommand=(IF;)\nReplyLength=14\nValue1=x|y|vfFoo|m|a|pmFreq\n",
     {R"~([STATUS].Value1:  invalid Start value in "x|y|vfFoo|m|a|pmFreq")~",
      R"~([STATUS].Value1:  invalid Length value in "x|y|vfFoo|m|a|pmFreq")~",
      R"~([STATUS].Value1:  invalid format name in "x|y|vfFoo|m|a|pmFreq")~",
      R"~([STATUS].Value1:  invalid Multiplier value in "x|y|vfFoo|m|a|pmFreq")~",
      R"~([STATUS].Value1:  invalid Add value in "x|y|vfFoo|m|a|pmFreq")~",
      R"~([STATUS].Value1:  invalid Multiplier value in "x|y|vfFoo|m|a|pmFreq")~"}},
    {"[STATUS]\nCommand=(IF;)\nReplyLength=14\nValue1=2|13|vfText|1|0|pmFreq\n",
     {R"~([STATUS].Value1:  invalid Length value in "2|13|vfText|1|0|pmFreq")~"}},
    {"[STATUS]\nCommand=(IF;)\nReplyLength=14\nValue1=14|1|vfText|1|0|pmFreq\n",
     {R"~([STATUS].Value1:  invalid Start value in "14|1|vfText|1|0|pmFreq")~",
      R"~([STATUS].Value1:  invalid Length value in "14|1|vfText|1|0|pmFreq")~"}},
    {"[STATUS]\nCommand=(IF;)\nReplyLength=14\nValue1=-1|1|vfText|1|0|pmFreq\n",
     {R"~([STATUS].Value1:  invalid Start value in "-1|1|vfText|1|0|pmFreq")~"}},
    {"[STATUS]\nCommand=(IF;)\nReplyLength=14\nValue1=0|-1|vfText|1|0|pmFreq\n",
     {R"~([STATUS].Value1:  invalid Length value in "0|-1|vfText|1|0|pmFreq")~"}},
    {"[STATUS]\nCommand=(IF;)\nReplyLength=14\nValue1=0|2|vfText|0|0|pmFreq\n",
     {R"~([STATUS].Value1:  invalid Multiplier value in "0|2|vfText|0|0|pmFreq")~"}},
    {"[STATUS]\nCommand=(IF;)\nReplyLength=14\nValue1=0|2|vfText|1,5|0|pmFreq\n",
     {R"~([STATUS].Value1:  invalid Multiplier value in "0|2|vfText|1,5|0|pmFreq")~",
      R"~([STATUS].Value1:  invalid Multiplier value in "0|2|vfText|1,5|0|pmFreq")~"}},
    // the bound is the longer of ReplyLength and the Validate mask
    {"[STATUS]\nCommand=(IF;)\nReplyEnd=(;)\nValidate=(IF...;)\nValue1=2|5|vfText|1|0|pmFreq\n",
     {R"~([STATUS].Value1:  invalid Length value in "2|5|vfText|1|0|pmFreq")~"}},
    {"[STATUS]\nCommand=(IF;)\nReplyLength=3\nFlag3=00.01|00.01\n",
     {R"~([STATUS].Flag3:  mask length <> ReplyLength in "00.01|00.01")~"}},
    {"[STATUS]\nCommand=(IF;)\nReplyLength=2\nFlag3=00.01|00.01\n",
     {R"~([STATUS].Flag3:  parameter name is missing in "00.01|00.01")~"}},
    {"[STATUS]\nCommand=(IF;)\nReplyLength=2\nFlag3=00.01|00.01|pmBogus\n",
     {"[STATUS].Flag3:  invalid parameter name ",
      R"~([STATUS].Flag3:  parameter name is missing in "00.01|00.01|pmBogus")~"}},
    {"[STATUS]\nCommand=(IF;)\nReplyLength=2\nFlag1=0001|01|pmRx\n",
     {R"~([STATUS].Flag1:  incorrect mask length in "0001|01|pmRx")~"}},
    {"[STATUS]\nCommand=(IF;)\nReplyLength=2\nFlag1=(a|pmRx\n",
     {R"~([STATUS].Flag1:  invalid mask in "(a|pmRx")~"}},
    // an empty FlagNN is a flag without a parameter
    {"[STATUS]\nCommand=(IF;)\nReplyLength=2\nValue1=0|2|vfText|1|0|pmFreq\nFlag4=\n",
     {R"~([STATUS].Flag4:  parameter name is missing in "")~"}},
    {"[pmSplitOn]\nCommand=(FT1;)\nValue=3|1|vfText|1|0\n",
     {"[pmSplitOn].Value:  parameter does not require a value "}},
    {"[pmFreqA]\nCommand=(FA...........;)\n", {R"~([pmFreqA].Value:  Value is missing in "")~"}},
    {"[pmFreqA]\nCommand=(FA...........;)\nValue=2|0|vfText|1|0\n",
     {R"~([pmFreqA].Value:  Value is missing in "2|0|vfText|1|0")~"}},
    {"[pmFreqA]\nCommand=(FA...........;)\nValue=2|11|vfText|1|0|pmFreq\n",
     {R"~([pmFreqA].Value:  parameter name is not allowed in "2|11|vfText|1|0|pmFreq")~"}},
    {"[pmFreqA]\nCommand=(FA...........;)\nValue=2|11\n",
     {R"~([pmFreqA].Value:  invalid syntax in "2|11")~", R"~([pmFreqA].Value:  Value is missing in "2|11")~"}},
    {"[pmFreqA]\nCommand=(FA...........;)\nValue=2|11|vfBogus|1|0\n",
     {R"~([pmFreqA].Value:  invalid format name in "2|11|vfBogus|1|0")~"}},
    // Sizes from the file are refused before anything is sized from them (fuzzing
    // seeds: a write value far longer than its command once made a frequency write
    // allocate gigabytes under the rig lock).
    {"[pmFreqA]\nCommand=(FA...........;)\nValue=2|2000000000|vfText|1|0\n",
     {R"~([pmFreqA].Value:  invalid Length value in "2|2000000000|vfText|1|0")~"}},
    {"[pmFreqA]\nCommand=(FA...........;)\nValue=3|12|vfText|1|0\n",
     {R"~([pmFreqA].Value:  invalid Length value in "3|12|vfText|1|0")~"}},
    {"[pmFreqA]\nCommand=(FA...........;)\nValue=14|1|vfText|1|0\n",
     {R"~([pmFreqA].Value:  invalid Start value in "14|1|vfText|1|0")~",
      R"~([pmFreqA].Value:  invalid Length value in "14|1|vfText|1|0")~"}},
    {"[pmFreqA]\nCommand=(FA...........;)\nValue=-1|2|vfText|1|0\n",
     {R"~([pmFreqA].Value:  invalid Start value in "-1|2|vfText|1|0")~"}},
    {"[pmFreqA]\nCommand=(FA...........;)\nValue=2|-1|vfText|1|0\n",
     {R"~([pmFreqA].Value:  invalid Length value in "2|-1|vfText|1|0")~"}},
    {"[pmFreqA]\nCommand=(FA...........;)\nValue=2147483647|2147483647|vfBinL|1|0\n",
     {R"~([pmFreqA].Value:  invalid Start value in "2147483647|2147483647|vfBinL|1|0")~",
      R"~([pmFreqA].Value:  invalid Length value in "2147483647|2147483647|vfBinL|1|0")~"}},
    {"[pmSplitOn]\nCommand=(FT1;)\nValue=3|2000000000|vfText|1|0\n",
     {R"~([pmSplitOn].Value:  invalid Length value in "3|2000000000|vfText|1|0")~",
      "[pmSplitOn].Value:  parameter does not require a value "}},
    {"[INIT]\nCommand=(A;)\nReplyLength=4097\n", {R"~([INIT].ReplyLength:  invalid integer in "4097")~"}},
    {"[STATUS]\nCommand=(IF;)\nReplyLength=0x7FFFFFFF\nValue1=0|2|vfText|1|0|pmFreq\n",
     {R"~([STATUS].ReplyLength:  invalid integer in "0x7FFFFFFF")~"}},
    {"[STATUS]\nCommand=(IF;)\nReplyEnd=(;)\nValue1=2|2000000000|vfText|1|0|pmFreq\n",
     {R"~([STATUS].Value1:  invalid Length value in "2|2000000000|vfText|1|0|pmFreq")~"}},
    {"[STATUS]\nCommand=(IF;)\nReplyEnd=(;)\nValue1=5000|2|vfText|1|0|pmFreq\n",
     {R"~([STATUS].Value1:  invalid Start value in "5000|2|vfText|1|0|pmFreq")~",
      R"~([STATUS].Value1:  invalid Length value in "5000|2|vfText|1|0|pmFreq")~"}},
    };
}

} // namespace RigCmdsCases
