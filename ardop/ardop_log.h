#pragma once
// The TNC's log: six levels, the console (message text only) and two daily files in
// the log directory, the debug file ("HH:MM:SS.mmm L [tag ]msg") and the session file
// (messages tagged "A" or "a"). A call below the lowest enabled level does no work:
// the level is compared before anything is formatted. Every written line is flushed.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace Ardop {

enum TLogLevel : int { LOGVERBOSE = 1, LOGDEBUG = 2, LOGINFO = 3, LOGWARNING = 4, LOGERROR = 5, LOGFATAL = 6 };
inline constexpr int KLogNothing = 255;
// Characters of a debug-file line before its line feed.
inline constexpr std::size_t KLogLineMax = 3998;
inline constexpr std::size_t KLogDirMax = 511;

class TArdopLog
{
public:
    // Milliseconds since 1970 UTC for stamps and file names; empty: the system clock.
    using TUtcClock = std::function<std::int64_t()>;

    TArdopLog() = default;
    ~TArdopLog();
    TArdopLog(const TArdopLog&) = delete;
    TArdopLog& operator=(const TArdopLog&) = delete;

    void SetUtcClock(TUtcClock AClock) { FUtcClock = std::move(AClock); }
    // Console output goes here (standard output by default), so tests can catch it.
    void SetConsole(std::FILE* AConsole) { FConsole = AConsole; }

    bool Enabled(int ALevel) const noexcept { return ALevel >= FOutputLevel; }

    // Formats and routes one message; ATag may be empty.
    void Write(int ALevel, const char* ATag, const char* AFormat, ...) __attribute__((format(printf, 4, 5)))
    {
        if (!Enabled(ALevel))
            return;
        va_list ap;
        va_start(ap, AFormat);
        WriteV(ALevel, ATag, AFormat, ap);
        va_end(ap);
    }
    // A message followed by one dump line per 32 bytes of AData.
    void WriteMem(int ALevel, const char* ATag, const void* AData, std::size_t ASize, const char* AFormat, ...)
        __attribute__((format(printf, 6, 7)));
    void WriteV(int ALevel, const char* ATag, const char* AFormat, va_list AArgs);

    // False (and the directory cleared) when the text has 512 characters or more. An
    // empty directory is the working directory.
    bool SetDirectory(const std::string& ADir);
    // The directory files go to: the one given, else the state directory
    // ($XDG_STATE_HOME/quillhaven_ardop, else ~/.local/state/quillhaven_ardop).
    std::string Directory() const;
    bool DirectoryGiven() const noexcept { return FDirGiven; }
    // Makes the state directory (0700) when no directory was given; false when it
    // cannot be made.
    bool EnsureDirectory() const;
    void SetPort(std::uint16_t APort) noexcept { FPort = APort; }
    std::uint16_t Port() const noexcept { return FPort; }
    // Closes both files so they open on the next write.
    void Start(bool AFilesEnabled);
    void EnableFiles(bool AEnabled);
    bool FilesEnabled() const noexcept { return FFilesEnabled; }
    void SetLevelConsole(int ALevel);
    void SetLevelFile(int ALevel);
    int LevelConsole() const noexcept { return FConsoleLevel; }
    int LevelFile() const noexcept { return FFileLevel; }

    // Frame a block of session statistics (lines tagged "a" between them).
    void SessionHeader(const char* ARemoteCall, int AMinutes);
    void SessionFooter();

    // The file name of today's file of a kind ("ARDOPDebug", "ARDOPSession").
    std::string FileName(const char* ABase, std::int64_t AUtcMs) const;
    std::int64_t UtcNowMs() const;

private:
    struct TLogFile
    {
        const char* Base;
        std::FILE* File = nullptr;
        // Seconds since 1970 of the last open; -1: may open.
        std::int64_t LastOpen = -1;
    };

    // Opens (or keeps) the file for a write at ANowMs; false: drop the write.
    bool Ready(TLogFile& AFile, std::int64_t ANowMs, bool ADayCheck);
    void CloseFiles();
    void Emit(int ALevel, const char* ATag, std::int64_t ANowMs, const char* AMsg, std::size_t ALen);
    void Append(TLogFile& AFile, const char* AText, std::size_t ALen);
    static char Letter(int ALevel);
    static int MapLevel(int ALevel);

    TUtcClock FUtcClock;
    std::FILE* FConsole = stdout;
    int FConsoleLevel = LOGINFO;
    int FFileLevel = LOGDEBUG;
    int FOutputLevel = LOGDEBUG;
    bool FFilesEnabled = true;
    bool FDirGiven = false;
    std::string FDir;
    std::uint16_t FPort = 8515;
    TLogFile FDebug{"ARDOPDebug"};
    TLogFile FSession{"ARDOPSession"};
    // Set while an open failure is being reported, so the report does not recurse.
    bool FInReport = false;
};

} // namespace Ardop
