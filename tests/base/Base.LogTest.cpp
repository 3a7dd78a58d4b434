// The logging sink: the line's form, what outside text cannot do to it, the level
// gate, the file with its size cap, and many threads writing at once.
#include "Base.Log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace Base::Log;

constexpr std::int64_t KStamp = 1797312002123; // 2026-12-15 05:20:02.123 UTC

std::string ReadAll(const std::string& APath)
{
    std::ifstream in(APath);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A folder of its own for one test, removed with its log files at the end of the scope. Path is
// empty when the folder could not be made.
struct TTempDir
{
    TTempDir()
    {
        // A writable array, because mkdtemp replaces the X's in place; a pointer to a literal
        // would not do.
        char tmpl[] = "/tmp/qh-log-XXXXXX";
        Path = ::mkdtemp(tmpl) ? tmpl : "";
    }
    ~TTempDir()
    {
        // The live file and the one moved aside must both go first, since rmdir removes only an
        // empty folder.
        for (const char* f : {"/a.log", "/a.log.1"})
            ::unlink((Path + f).c_str());
        ::rmdir(Path.c_str());
    }
    std::string Path;
};

} // namespace

TEST(BaseLogFormat, LinesHaveStampLevelCategoryAndNoOutsideControlCharacters)
{
    struct TCase
    {
        std::int64_t Ms;
        TLevel Level;
        std::string_view Text;
        std::string_view Expected;
    };
    // The -1 row checks that time before 1970 rounds down to second 59 with 999 ms, not to a
    // negative fraction. In the last two rows each control character becomes one space, so the
    // escape sequence leaves only its harmless tail "[31m".
    const TCase cases[] = {
        {KStamp, TLevel::lvInfo, "started", "2026-12-15 05:20:02.123 I tnc: started"},
        {0, TLevel::lvError, "x", "1970-01-01 00:00:00.000 E tnc: x"},
        {-1, TLevel::lvTrace, "x", "1969-12-31 23:59:59.999 T tnc: x"},
        // A peer's text with a line break cannot start a line of its own.
        {KStamp, TLevel::lvWarning, "bad\n2026-12-15 05:20:02.123 E tnc: forged\r",
         "2026-12-15 05:20:02.123 W tnc: bad 2026-12-15 05:20:02.123 E tnc: forged "},
        {KStamp, TLevel::lvDebug, "tab\there\x1b[31m", "2026-12-15 05:20:02.123 D tnc: tab here [31m"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(FormatLine(c.Ms, c.Level, "tnc", c.Text), c.Expected);
}

TEST(BaseLogFormat, ALongLineIsCutAtACharacterBoundary)
{
    // Two-byte characters placed so the byte limit falls inside one.
    std::string text(KMaxLineBytes, 'a');
    // The text alone is as long as the whole line may be, so with the header in front it must be
    // cut.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        text[i] = char(0xC3);
        text[i + 1] = char(0xA9); // é
    }
    // The header is 29 bytes with "c" (23 stamp, 3 level, 1 category, 2 for ": ") and 30 with
    // "cc". That shifts every character by one byte, so in one of the two runs the cut falls
    // inside a character, whatever the limit is.
    for (const std::string& prefix : {std::string("c"), std::string("cc")}) {
        const std::string line = FormatLine(KStamp, TLevel::lvInfo, prefix, text);
        EXPECT_LE(line.size(), KMaxLineBytes);
        // Guards the index below: size() - 4 would wrap round on a shorter line.
        ASSERT_GE(line.size(), 4u);
        EXPECT_EQ(line.substr(line.size() - 3), "...");
        // The byte before "..." ends a whole character.
        EXPECT_EQ(static_cast<unsigned char>(line[line.size() - 4]), 0xA9);
    }
}

TEST(BaseLogSink, LevelGateAndHandlerThatLogsToo)
{
    TLogSink sink;
    sink.SetClock([] { return KStamp; });
    std::vector<std::string> lines;
    // The view is copied into a string, so the checks further down do not depend on the sink's own
    // buffer.
    sink.SetLineHandler([&](TLevel, std::string_view L) {
        lines.emplace_back(L);
        sink.Write(TLevel::lvError, "loop", "from the handler"); // dropped, no deadlock
    });
    sink.Write(TLevel::lvDebug, "c", "hidden");
    sink.Write(TLevel::lvInfo, "c", "shown");
    sink.SetLevel(TLevel::lvTrace);
    EXPECT_TRUE(sink.Enabled(TLevel::lvTrace));
    sink.Write(TLevel::lvTrace, "c", "now shown");
    // Two, not more: the debug line was below the starting level, and the handler's own writes
    // never came back to it.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "2026-12-15 05:20:02.123 I c: shown");
    EXPECT_EQ(lines[1], "2026-12-15 05:20:02.123 T c: now shown");
    // A fault in the handler must stay inside Write, so that logging cannot end the code that
    // logs.
    sink.SetLineHandler([](TLevel, std::string_view) { throw std::runtime_error("handler fault"); });
    EXPECT_NO_THROW(sink.Write(TLevel::lvError, "c", "x"));
}

TEST(BaseLogSink, AFileIsAppendedAndMovedAsideAtItsCap)
{
    TTempDir dir;
    ASSERT_FALSE(dir.Path.empty());
    const std::string path = dir.Path + "/a.log";
    TLogSink sink;
    sink.SetClock([] { return KStamp; });
    std::string error;
    ASSERT_TRUE(sink.OpenFile(path, 200, error)) << error;
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Each line is 40 bytes with its line end: five fit under the cap.
    for (int i = 0; i < 7; ++i)
        sink.Write(TLevel::lvInfo, "c", "line " + std::to_string(i) + "    ");
    sink.CloseFile();
    // Five lines of 40 bytes make exactly 200, which still fits; the sixth would make 240, so the
    // file is moved aside before it is written.
    const std::string older = ReadAll(path + ".1");
    const std::string newer = ReadAll(path);
    EXPECT_EQ(older.size(), 200u);
    EXPECT_EQ(older.find("line 0"), 29u);
    EXPECT_NE(older.find("line 4"), std::string::npos);
    EXPECT_EQ(newer.find("line 5"), 29u);
    EXPECT_NE(newer.find("line 6"), std::string::npos);
    // Opened again: appended, the size it had counted toward the cap.
    ASSERT_TRUE(sink.OpenFile(path, 200, error));
    sink.Write(TLevel::lvInfo, "c", "line 7    ");
    sink.CloseFile();
    EXPECT_NE(ReadAll(path).find("line 6"), std::string::npos);
    EXPECT_NE(ReadAll(path).find("line 7"), std::string::npos);

    EXPECT_FALSE(sink.OpenFile("/nonexistent/dir/a.log", 0, error));
    EXPECT_NE(error.find("/nonexistent/dir/a.log"), std::string::npos);
}

TEST(BaseLogSink, ThreadsWritingAtOnceGiveWholeLines)
{
    TTempDir dir;
    const std::string path = dir.Path + "/a.log";
    TLogSink sink;
    std::string error;
    // With a cap of 0 all 2000 lines, 262000 bytes, must stay in this one file.
    ASSERT_TRUE(sink.OpenFile(path, 0, error)) << error;
    std::size_t handled = 0;
    sink.SetLineHandler([&](TLevel, std::string_view) { ++handled; }); // serialised by the sink
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&sink, t] {
            for (int i = 0; i < 500; ++i)
                sink.Write(TLevel::lvInfo, "t" + std::to_string(t), std::string(100, char('a' + t)));
        });
    // After the joins the plain counter can be read without a lock.
    for (std::thread& t : threads)
        t.join();
    sink.CloseFile();
    EXPECT_EQ(handled, 2000u);
    std::istringstream in(ReadAll(path));
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        ++count;
        // The header is 30 bytes here: 23 stamp, 3 level, 2 for a category such as "t0", 2 for ":
        // ".
        ASSERT_EQ(line.size(), 30u + 100u) << line;
        const char c = line.back();
        // Each thread writes a letter of its own, so a line mixed from two threads would show
        // here.
        EXPECT_EQ(line.substr(line.size() - 100), std::string(100, c));
    }
    EXPECT_EQ(count, 2000);
}
