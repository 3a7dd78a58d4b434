#pragma once
// The companions' logging sink: lines with a UTC stamp, a level and a category, given to
// a line handler and/or appended to a file. Bounded: a line is cut at KMaxLineBytes, and
// a file that would pass its size cap is moved aside to "<path>.1" (one older file
// kept) and started anew, so a long run never fills the disk.
//
// Threads: Write may be called from any thread and blocks for one file write and the
// handler's call; not from an audio callback. FLock is the only lock; the handler runs
// under it, so lines reach it in one order. A handler that logs to the same sink is
// not called again for that line (the line would otherwise deadlock).
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace Base::Log {

enum class TLevel : int
{
    lvTrace,
    lvDebug,
    lvInfo,
    lvWarning,
    lvError
};

// One formatted line, without its line end.
using TLineHandler = std::function<void(TLevel, std::string_view)>;
// Milliseconds since 1970-01-01 UTC; empty means the system clock.
using TUtcClock = std::function<std::int64_t()>;

constexpr std::size_t KMaxLineBytes = 4096;

// "2026-12-17 05:20:02.123 I category: text". Line breaks and other control characters
// in the text become spaces, so one call is one line and outside text cannot forge
// another; a line longer than KMaxLineBytes is cut at a character boundary and ends in
// "...".
std::string FormatLine(std::int64_t AUtcMs, TLevel ALevel, std::string_view ACategory, std::string_view AText);

class TLogSink
{
public:
    TLogSink() = default;
    ~TLogSink();
    TLogSink(const TLogSink&) = delete;
    TLogSink& operator=(const TLogSink&) = delete;

    // Lines below ALevel are dropped before they are formatted. Default lvInfo.
    void SetLevel(TLevel ALevel) noexcept { FLevel.store(int(ALevel), std::memory_order_relaxed); }
    bool Enabled(TLevel ALevel) const noexcept { return int(ALevel) >= FLevel.load(std::memory_order_relaxed); }

    void SetLineHandler(TLineHandler AHandler);
    void SetClock(TUtcClock AClock);
    // Appends to APath (created 0600). AMaxBytes 0: no cap. False with AError when the
    // file cannot be opened; a file opened before is closed either way.
    bool OpenFile(const std::string& APath, std::uint64_t AMaxBytes, std::string& AError);
    void CloseFile();

    void Write(TLevel ALevel, std::string_view ACategory, std::string_view AText);

private:
    void Rotate();

    std::atomic<int> FLevel{int(TLevel::lvInfo)};
    std::mutex FLock;
    TLineHandler FHandler;
    TUtcClock FClock;
    std::string FPath;
    int FFd = -1;
    std::uint64_t FMaxBytes = 0;
    std::uint64_t FFileBytes = 0;
};

} // namespace Base::Log
