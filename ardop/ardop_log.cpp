/*
 * Formats log lines and hands them to the console, a debug file and a session file. WriteV and
 * WriteMem build each line in a stack buffer, and Emit then applies the console's and the files'
 * own levels. The debug file gets the time prefix; the console and the session file get the
 * message alone. Files open at the first line that needs them, through Ready, which also changes
 * them at a new UTC day and remembers a failed attempt until CloseFiles. No lock is taken here.
 */
#include "ardop_log.h"

#include "Base.Clock.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Ardop {

namespace {

constexpr std::size_t KLineBuffer = KLogLineMax + 2; // the line, its line feed and a NUL

// Rounds down rather than towards zero, so second -1 belongs to day -1 and not to day 0.
std::int64_t DayOf(std::int64_t ASeconds)
{
    return ASeconds >= 0 ? ASeconds / 86400 : (ASeconds - 86399) / 86400;
}

std::tm UtcTm(std::int64_t AMs)
{
    // Rounds down to match the millisecond arithmetic in LinePrefix: -1 ms is second -1 with 999
    // ms.
    std::int64_t s = AMs >= 0 ? AMs / 1000 : (AMs - 999) / 1000;
    const std::time_t t = std::time_t(s);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    return tm;
}

// mkdir -p with 0700 for each directory it makes.
bool MakeDirs(const std::string& APath)
{
    if (APath.empty())
        return true;
    struct stat st{};
    // An existing path that is no directory sets errno itself, since stat succeeded and Ready
    // reports errno.
    if (::stat(APath.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) || (errno = ENOTDIR, false);
    const auto slash = APath.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeDirs(APath.substr(0, slash)))
        return false;
    // EEXIST counts as success: another process may have made the directory meanwhile, and a path
    // ending in a slash was already made by the recursive call.
    return ::mkdir(APath.c_str(), 0700) == 0 || errno == EEXIST;
}

} // namespace

TArdopLog::~TArdopLog()
{
    CloseFiles();
}

std::int64_t TArdopLog::UtcNowMs() const
{
    return FUtcClock ? FUtcClock() : Base::Clock::UtcMs();
}

char TArdopLog::Letter(int ALevel)
{
    static constexpr char KLetters[] = "?VDIWEF";
    // The table starts with a filler so that level 1 lands on V and level 6 on F.
    return ALevel >= 1 && ALevel <= 6 ? KLetters[ALevel] : '?';
}

int TArdopLog::MapLevel(int ALevel)
{
    if (ALevel >= 7)
        return KLogNothing;
    return ALevel < 2 ? 1 : ALevel;
}

void TArdopLog::SetLevelConsole(int ALevel)
{
    FConsoleLevel = MapLevel(ALevel);
    // The lower level is kept so that a line wanted by either the console or the files is still
    // built; Emit then sorts out which of them takes it.
    FOutputLevel = std::min(FConsoleLevel, FFileLevel);
}

void TArdopLog::SetLevelFile(int ALevel)
{
    FFileLevel = MapLevel(ALevel);
    FOutputLevel = std::min(FConsoleLevel, FFileLevel);
}

bool TArdopLog::SetDirectory(const std::string& ADir)
{
    // A NUL would cut the path short in the C calls. A refused directory also drops an earlier
    // one, so Directory falls back to the default.
    if (ADir.size() > KLogDirMax || ADir.find('\0') != std::string::npos) {
        FDir.clear();
        FDirGiven = false;
        return false;
    }
    FDir = ADir;
    // An empty string counts as given and puts the files in the current directory.
    FDirGiven = true;
    return true;
}

std::string TArdopLog::Directory() const
{
    if (FDirGiven)
        return FDir;
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && *state)
        return std::string(state) + "/quillhaven_ardop";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/state/quillhaven_ardop";
}

bool TArdopLog::EnsureDirectory() const
{
    // Only the default directory is created. One set by the caller must exist already, or opening
    // the file fails.
    return FDirGiven || MakeDirs(Directory());
}

std::string TArdopLog::FileName(const char* ABase, std::int64_t AUtcMs) const
{
    const std::tm tm = UtcTm(AUtcMs);
    char date[40];
    // The remainder holds the year to four digits, so the date keeps its width.
    std::snprintf(date, sizeof date, "%04d%02d%02d", (tm.tm_year + 1900) % 10000, tm.tm_mon + 1, tm.tm_mday);
    std::string dir = Directory();
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return dir + ABase + std::to_string(FPort) + "_" + date + ".log";
}

void TArdopLog::CloseFiles()
{
    for (TLogFile* f : {&FDebug, &FSession}) {
        if (f->File)
            std::fclose(f->File);
        f->File = nullptr;
        // Clearing the time as well as the handle is what allows a new attempt after a failed
        // open.
        f->LastOpen = -1;
    }
}

void TArdopLog::Start(bool AFilesEnabled)
{
    // The next line reopens the files, which is when a changed port or directory takes effect.
    CloseFiles();
    FFilesEnabled = AFilesEnabled;
}

void TArdopLog::EnableFiles(bool AEnabled)
{
    CloseFiles();
    FFilesEnabled = AEnabled;
}

bool TArdopLog::Ready(TLogFile& AFile, std::int64_t ANowMs, bool ADayCheck)
{
    // Without a port there is no file name; returning before LastOpen is set means this does not
    // count as a failed attempt.
    if (FPort == 0)
        return false;
    const std::int64_t now = ANowMs >= 0 ? ANowMs / 1000 : (ANowMs - 999) / 1000;
    if (AFile.File && (!ADayCheck || DayOf(now) == DayOf(AFile.LastOpen)))
        return true;
    if (!AFile.File && AFile.LastOpen != -1)
        return false; // the last attempt failed: no retry until the files are closed
    // Set before the attempt, so that a null File with a time here marks a failure.
    AFile.LastOpen = now;
    if (AFile.File) {
        std::fclose(AFile.File);
        AFile.File = nullptr;
    }
    const std::string path = FileName(AFile.Base, ANowMs);
    int fd = -1;
    if (EnsureDirectory())
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0)
        AFile.File = ::fdopen(fd, "ab");
    if (!AFile.File) {
        // Saved at once because close and the report below may change errno.
        const int err = errno;
        if (fd >= 0)
            ::close(fd);
        // The report comes back here through Emit. LastOpen already stops a second try at this
        // file, and the flag stops a failure of the other file from reporting inside this report.
        if (!FInReport) {
            FInReport = true;
            Write(LOGERROR, "", "Unable to open log file: \"%s\": %s", path.c_str(), std::strerror(err));
            FInReport = false;
        }
        return false;
    }
    return true;
}

void TArdopLog::Append(TLogFile& AFile, const char* AText, std::size_t ALen)
{
    std::fwrite(AText, 1, ALen, AFile.File);
    // Flushed after each line so that a crash of the program does not lose lines already logged.
    std::fflush(AFile.File);
}

void TArdopLog::Emit(int ALevel, const char* ATag, std::int64_t ANowMs, const char* ALine, std::size_t AMsgAt)
{
    // ALine: the debug-file line, its message starting at AMsgAt, ending in "\n".
    const std::size_t len = std::strlen(ALine);
    if (ALevel >= FConsoleLevel && FConsole) {
        std::fwrite(ALine + AMsgAt, 1, len - AMsgAt, FConsole);
        std::fflush(FConsole);
    }
    if (!FFilesEnabled || ALevel < FFileLevel)
        return;
    if (Ready(FDebug, ANowMs, true))
        Append(FDebug, ALine, len);
    // Only the tag's first letter counts. A capital may move to a new day's file, while a small
    // one stays in the file that is open, so the footer of a session running past midnight follows
    // its header.
    if (ATag && (ATag[0] == 'A' || ATag[0] == 'a') && Ready(FSession, ANowMs, ATag[0] == 'A'))
        Append(FSession, ALine + AMsgAt, len - AMsgAt);
}

namespace {

// "HH:MM:SS.mmm L [tag ]" into ABuf; its length.
std::size_t LinePrefix(char* ABuf, std::size_t ACap, std::int64_t AMs, char ALetter, const char* ATag)
{
    const std::tm tm = UtcTm(AMs);
    // The second remainder keeps the value in 0..999 for times before 1970.
    const int ms = int(((AMs % 1000) + 1000) % 1000);
    const int n = std::snprintf(ABuf, ACap, "%02d:%02d:%02d.%03d %c %s%s", tm.tm_hour, tm.tm_min, tm.tm_sec, ms,
                                ALetter, ATag ? ATag : "", ATag && *ATag ? " " : "");
    // snprintf returns the length it wanted, so a cut prefix is clamped to what was stored.
    return n < 0 ? 0 : std::min(std::size_t(n), ACap - 1);
}

void EndLine(char* ABuf, std::size_t AUsed)
{
    // AUsed may be KLogLineMax at most; the buffer's two spare bytes take these characters.
    ABuf[AUsed] = '\n';
    ABuf[AUsed + 1] = '\0';
}

} // namespace

void TArdopLog::WriteV(int ALevel, const char* ATag, const char* AFormat, va_list AArgs)
{
    if (ALevel < 1 || ALevel > 6 || !Enabled(ALevel))
        return;
    char buf[KLineBuffer];
    const std::int64_t now = UtcNowMs();
    const std::size_t p = LinePrefix(buf, KLogLineMax + 1, now, Letter(ALevel), ATag);
    const int n = std::vsnprintf(buf + p, KLogLineMax + 1 - p, AFormat, AArgs);
    // An overlong message is cut, and a format error leaves the prefix alone. The prefix is at
    // most KLogLineMax long, so the subtraction cannot wrap.
    std::size_t used = p + (n < 0 ? 0 : std::min(std::size_t(n), KLogLineMax - p));
    EndLine(buf, used);
    Emit(ALevel, ATag, now, buf, p);
}

void TArdopLog::WriteMem(int ALevel, const char* ATag, const void* AData, std::size_t ASize, const char* AFormat, ...)
{
    if (ALevel < 1 || ALevel > 6 || !Enabled(ALevel))
        return;
    va_list ap;
    va_start(ap, AFormat);
    // The heading goes out as an ordinary line before the dump, and is the only output when ASize
    // is 0.
    WriteV(ALevel, ATag, AFormat, ap);
    va_end(ap);
    const auto* bytes = static_cast<const unsigned char*>(AData);
    const std::int64_t now = UtcNowMs();
    char buf[KLineBuffer];
    const std::size_t p = LinePrefix(buf, KLogLineMax + 1, now, Letter(ALevel), ATag);
    // 64 hex columns, two blanks, 32 characters.
    if (p + 64 + 2 + 32 > KLogLineMax)
        return;
    // Forty bytes make two rows, of 32 and 8; the second is padded with 48 blanks so that its text
    // column lines up.
    for (std::size_t at = 0; at < ASize; at += 32) {
        const std::size_t n = std::min<std::size_t>(32, ASize - at);
        char* q = buf + p;
        for (std::size_t i = 0; i < 32; ++i) {
            // The NUL that snprintf adds falls on the next column, which the next byte or the
            // blanks at 64 then overwrite.
            if (i < n)
                std::snprintf(q + 2 * i, 3, "%02x", bytes[at + i]);
            else
                q[2 * i] = q[2 * i + 1] = ' ';
        }
        q[64] = q[65] = ' ';
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned char c = bytes[at + i];
            q[66 + i] = c >= 0x20 && c < 0x7F ? char(c) : '?';
        }
        EndLine(buf, p + 66 + n);
        Emit(ALevel, ATag, now, buf, p);
    }
}

void TArdopLog::SessionHeader(const char* ARemoteCall, int AMinutes)
{
    if (!Enabled(LOGINFO))
        return;
    const std::int64_t now = UtcNowMs();
    const std::tm tm = UtcTm(now);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &tm);
    const long usec = long(((now % 1000) + 1000) % 1000) * 1000;
    // One call carries both lines, so the debug file shows a single time prefix for them. The
    // clock gives milliseconds only: 7 ms prints as 007000.
    Write(LOGINFO, "A",
          "%s,%06ld+00:00\n************************* ARQ session stats with %s  %d minutes "
          "****************************\n",
          stamp, usec, ARemoteCall, AMinutes);
}

void TArdopLog::SessionFooter()
{
    Write(LOGINFO, "a", "%s", std::string(96, '*').c_str());
}

} // namespace Ardop
