// The TNC's log: routing by level, the line layout, the daily files and their day
// check on an injected UTC clock, the memory dump and the open-failure rule.
#include "ArdopTestSupport.h"

#include <gtest/gtest.h>
#include "ardop_log.h"

#include <sys/stat.h>

using namespace ArdopTest;
using Ardop::TArdopLog;

namespace {

// 2024-01-31 23:59:59.999 UTC.
constexpr std::int64_t KBeforeMidnight = 1706745599999;

// Each test starts with an empty folder, a temporary file as the console, port 8515 and files
// switched on. The clock handed to the log reads Now at the moment of the call, so a test moves
// time by assigning Now. Port and UTC day together make the expected names, such as
// ARDOPDebug8515_20240131.log.
struct TLogFixture : ::testing::Test
{
    TTempDir Dir;
    std::int64_t Now = KBeforeMidnight - 3600000; // 22:59:59.999
    std::FILE* Console = std::tmpfile();
    TArdopLog Log;

    void SetUp() override
    {
        Log.SetUtcClock([this] { return Now; });
        Log.SetConsole(Console);
        ASSERT_TRUE(Log.SetDirectory(Dir.Path.string()));
        Log.SetPort(8515);
        Log.Start(true);
    }
    void TearDown() override { std::fclose(Console); }
    // Returns everything written to the console since the test began, not just the text since the
    // last call, so expectations accumulate.
    std::string ConsoleText()
    {
        std::fflush(Console);
        std::rewind(Console);
        std::string s;
        char buf[4096];
        std::size_t n;
        // Reading on to end of file matters: C allows output straight after input on one stream
        // when the input has met the end, and the log may write here next.
        while ((n = std::fread(buf, 1, sizeof buf, Console)) > 0)
            s.append(buf, n);
        return s;
    }
    std::string File(const std::string& AName) { return ReadFile(Dir.Path / AName); }
};

} // namespace

TEST_F(TLogFixture, InfoGoesToConsoleAndFileDebugOnlyToTheFile)
{
    Log.Write(Ardop::LOGINFO, "", "hello %d", 7);
    Log.Write(Ardop::LOGDEBUG, "", "detail %s", "x");
    Log.Write(Ardop::LOGVERBOSE, "", "never");
    EXPECT_EQ(ConsoleText(), "hello 7\n");
    EXPECT_EQ(File("ARDOPDebug8515_20240131.log"), "22:59:59.999 I hello 7\n22:59:59.999 D detail x\n");
    // An empty tag keeps a message out of the session file, which is not even created.
    EXPECT_FALSE(fs::exists(Dir.Path / "ARDOPSession8515_20240131.log"));
}

TEST_F(TLogFixture, LevelsMapAndTheLowestDecidesWhatIsFormatted)
{
    struct
    {
        // Above 6 the stored level jumps to 255, and below 1 it is raised to 1.
        int Given, Stored;
    } rows[] = {{9, 255}, {7, 255}, {6, 6}, {2, 2}, {1, 1}, {0, 1}, {-5, 1}};
    for (const auto& r : rows) {
        Log.SetLevelConsole(r.Given);
        EXPECT_EQ(Log.LevelConsole(), r.Stored) << r.Given;
    }
    Log.SetLevelConsole(3);
    Log.SetLevelFile(255);
    // The lower of the two thresholds, here the console's 3, decides whether a message is worth
    // formatting at all.
    EXPECT_FALSE(Log.Enabled(Ardop::LOGDEBUG));
    EXPECT_TRUE(Log.Enabled(Ardop::LOGINFO));
    Log.SetLevelConsole(1); // CONSOLELOG 1: verbose reaches the console although the file level is higher
    EXPECT_TRUE(Log.Enabled(Ardop::LOGVERBOSE));
    Log.Write(Ardop::LOGVERBOSE, "", "v");
    EXPECT_EQ(ConsoleText(), "v\n");
    // No message has passed the file's level of 255, and the file is created by the first line
    // written to it.
    EXPECT_FALSE(fs::exists(Dir.Path / "ARDOPDebug8515_20240131.log"));
}

TEST_F(TLogFixture, ALongMessageIsCutTo3998CharactersAndTagsPrecedeIt)
{
    const std::string longText(5000, 'm');
    Log.Write(Ardop::LOGINFO, "", "%s", longText.c_str());
    Log.Write(Ardop::LOGINFO, "T", "tagged");
    const std::string file = File("ARDOPDebug8515_20240131.log");
    const auto first = file.substr(0, file.find('\n'));
    // The limit covers the whole line without its newline: 15 characters of time and level leave
    // 3983 of the 5000 given.
    EXPECT_EQ(first.size(), 3998u);
    EXPECT_EQ(first.substr(0, 15), "22:59:59.999 I ");
    EXPECT_NE(file.find("\n22:59:59.999 I T tagged\n"), std::string::npos);
}

TEST_F(TLogFixture, TheDayRolloverOpensTheNextFileButAStatsBlockStaysInOne)
{
    Now = KBeforeMidnight;
    // The header goes out under the tag "A", which checks the day before writing. The tag "a" used
    // below appends to whatever session file is open, without that check.
    Log.SessionHeader("Q9ZZZ", 3);
    Log.Write(Ardop::LOGINFO, "a", "stats line 1");
    Now = KBeforeMidnight + 1; // 00:00:00.000 of 2024-02-01
    Log.Write(Ardop::LOGINFO, "a", "stats line 2");
    Log.SessionFooter();
    Log.Write(Ardop::LOGINFO, "", "after midnight");
    const std::string s31 = File("ARDOPSession8515_20240131.log");
    EXPECT_EQ(s31, "2024-01-31T23:59:59,999000+00:00\n************************* ARQ session stats with Q9ZZZ  3 "
                   "minutes ****************************\n\nstats line 1\nstats line 2\n" +
                       std::string(96, '*') + "\n");
    EXPECT_FALSE(fs::exists(Dir.Path / "ARDOPSession8515_20240201.log"));
    // The debug file follows the clock at each message, so it already holds the second stats line
    // under the new date while the session file is still yesterday's.
    EXPECT_EQ(File("ARDOPDebug8515_20240201.log"),
              "00:00:00.000 I a stats line 2\n00:00:00.000 I a " + std::string(96, '*') +
                  "\n00:00:00.000 I after midnight\n");
    EXPECT_NE(File("ARDOPDebug8515_20240131.log").find("23:59:59.999 I A 2024-01-31T23:59:59"), std::string::npos);
    // The next "A" message checks the day and moves to the new session file.
    Log.Write(Ardop::LOGINFO, "A", "next session");
    EXPECT_EQ(File("ARDOPSession8515_20240201.log"), "next session\n");
}

TEST_F(TLogFixture, AMemoryDumpHasOneLinePer32Bytes)
{
    std::vector<unsigned char> bytes(40);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(0x3E + i);
    // Byte 1 would have been 0x3F, itself a question mark, so it is the hex pair 00 that shows the
    // zero byte was dumped.
    bytes[1] = 0x00;
    Log.WriteMem(Ardop::LOGDEBUG, "", bytes.data(), bytes.size(), "frame %d", 1);
    const std::string file = File("ARDOPDebug8515_20240131.log");
    std::string hex1, chars1;
    for (std::size_t i = 0; i < 32; ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        hex1 += two;
        chars1 += bytes[i] >= 0x20 && bytes[i] < 0x7F ? char(bytes[i]) : '?';
    }
    std::string hex2, chars2;
    for (std::size_t i = 32; i < 40; ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        hex2 += two;
        chars2 += char(bytes[i]);
    }
    // The 8 bytes of the last row give 16 hex digits. Padding them to 64 keeps the character
    // column in line with the full row above.
    hex2.resize(64, ' ');
    EXPECT_EQ(file, "22:59:59.999 D frame 1\n22:59:59.999 D " + hex1 + "  " + chars1 + "\n22:59:59.999 D " + hex2 +
                        "  " + chars2 + "\n");
    EXPECT_NE(hex1.find("3e00"), std::string::npos);
    EXPECT_EQ(chars1.substr(0, 2), ">?");
}

TEST_F(TLogFixture, AFileThatCannotOpenIsReportedOnceUntilReEnabled)
{
    // Setting a directory that does not exist succeeds, since the folder is first needed when a
    // message opens a file.
    ASSERT_TRUE(Log.SetDirectory((Dir.Path / "missing" / "deeper").string()));
    Log.Start(true);
    Log.Write(Ardop::LOGINFO, "", "one");
    Log.Write(Ardop::LOGINFO, "", "two");
    std::string text = ConsoleText();
    const std::string report = "Unable to open log file: \"" + (Dir.Path / "missing" / "deeper").string() +
                               "/ARDOPDebug8515_20240131.log\": No such file or directory\n";
    // The report stands after "one" because the console gets its line before the file is tried.
    // "two" brings no second report.
    EXPECT_EQ(text, "one\n" + report + "two\n");
    Log.EnableFiles(true);
    Log.Write(Ardop::LOGINFO, "", "three");
    text = ConsoleText();
    EXPECT_EQ(text, "one\n" + report + "two\n" + "three\n" + report);
}

TEST(ArdopLog, FileNamesJoinTheDirectoryWithOneSlash)
{
    TArdopLog log;
    log.SetPort(8600);
    struct
    {
        const char* Dir;
        const char* Name;
    } rows[] = {{"/var/log/tnc", "/var/log/tnc/ARDOPDebug8600_20240131.log"},
                {"/var/log/tnc/", "/var/log/tnc/ARDOPDebug8600_20240131.log"},
                {"", "ARDOPDebug8600_20240131.log"}};
    for (const auto& r : rows) {
        ASSERT_TRUE(log.SetDirectory(r.Dir));
        EXPECT_EQ(log.FileName("ARDOPDebug", KBeforeMidnight), r.Name);
    }
    // 511 characters are the most a directory may have. A refused one leaves the log with no
    // directory given, although the call before it had been accepted.
    EXPECT_TRUE(log.SetDirectory(std::string(511, 'd')));
    EXPECT_FALSE(log.SetDirectory(std::string(512, 'd')));
    EXPECT_FALSE(log.DirectoryGiven());
}

TEST(ArdopLog, NoFilesAtAllWhenDisabledOrThePortIsZero)
{
    TTempDir dir;
    for (int variant = 0; variant < 2; ++variant) {
        TArdopLog log;
        log.SetConsole(nullptr);
        ASSERT_TRUE(log.SetDirectory(dir.Path.string()));
        // Variant 0 has a valid port but files off, variant 1 has files on but port 0. Either
        // condition alone must keep the folder empty.
        log.SetPort(variant == 0 ? 8515 : 0);
        log.Start(variant != 0);
        // An error tagged "A" would otherwise go to both the debug and the session file. The log
        // is destroyed at the end of each pass, before the folder is examined.
        log.Write(Ardop::LOGERROR, "A", "x");
    }
    EXPECT_TRUE(fs::is_empty(dir.Path));
}
