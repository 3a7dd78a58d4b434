/*
 * Formats log lines and passes them to an append-only file, a handler, or both. Write filters by
 * level before taking FLock, then reads the clock, formats, rotates the file if the line would
 * pass the cap, appends, and calls the handler, all under that lock. Setting the handler, the
 * clock or the file therefore waits for a line in progress.
 */
#include "Base.Log.h"

#include "Base.Clock.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace Base::Log {

namespace {

// The sink whose handler is running on this thread. Being per thread, it drops only the handler's
// own nested lines; other threads wait on FLock instead.
thread_local const TLogSink* GWriting = nullptr;

// Zero-padded decimal, filled from the right: 7 at width 3 gives "007". AValue must not be
// negative and AWidth at most 8, the size of buf.
void PutDigits(std::string& AOut, long AValue, int AWidth)
{
    char buf[8];
    for (int i = AWidth - 1; i >= 0; --i) {
        buf[i] = char('0' + AValue % 10);
        AValue /= 10;
    }
    AOut.append(buf, std::size_t(AWidth));
}

char LevelChar(TLevel ALevel)
{
    switch (ALevel) {
    case TLevel::lvTrace:
        return 'T';
    case TLevel::lvDebug:
        return 'D';
    case TLevel::lvInfo:
        return 'I';
    case TLevel::lvWarning:
        return 'W';
    case TLevel::lvError:
        return 'E';
    }
    return '?';
}

// write may take only part of the data or be interrupted by a signal, so it repeats from where it
// stopped.
bool WriteWhole(int AFd, const std::string& AData)
{
    std::size_t done = 0;
    while (done < AData.size()) {
        const ssize_t n = ::write(AFd, AData.data() + done, AData.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

} // namespace

std::string FormatLine(std::int64_t AUtcMs, TLevel ALevel, std::string_view ACategory, std::string_view AText)
{
    std::int64_t secs = AUtcMs / 1000;
    long ms = long(AUtcMs % 1000);
    // Division truncates toward zero, so times before 1970 need a borrow: -1 ms gives second -1
    // and 999 ms, that is 23:59:59.999.
    if (ms < 0) {
        ms += 1000;
        --secs;
    }
    const std::time_t t = std::time_t(secs);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    std::string line;
    line.reserve(32 + ACategory.size() + AText.size());
    PutDigits(line, tm.tm_year + 1900L, 4);
    line += '-';
    PutDigits(line, tm.tm_mon + 1, 2);
    line += '-';
    PutDigits(line, tm.tm_mday, 2);
    line += ' ';
    PutDigits(line, tm.tm_hour, 2);
    line += ':';
    PutDigits(line, tm.tm_min, 2);
    line += ':';
    PutDigits(line, tm.tm_sec, 2);
    line += '.';
    PutDigits(line, ms, 3);
    line += ' ';
    line += LevelChar(ALevel);
    line += ' ';
    line.append(ACategory);
    line += ": ";
    for (const char c : AText)
        line += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? ' ' : c;
    if (line.size() > KMaxLineBytes) {
        // Leaves room for the three dots, so the result stays within KMaxLineBytes.
        std::size_t cut = KMaxLineBytes - 3;
        // Back to the start of a UTF-8 sequence, so the cut line stays valid text.
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
            --cut;
        line.resize(cut);
        line += "...";
    }
    return line;
}

TLogSink::~TLogSink()
{
    CloseFile();
}

void TLogSink::SetLineHandler(TLineHandler AHandler)
{
    // Declared before the guard, so the replaced handler is destroyed after FLock is released.
    TLineHandler old;
    std::lock_guard<std::mutex> g(FLock);
    old = std::exchange(FHandler, std::move(AHandler));
}

void TLogSink::SetClock(TUtcClock AClock)
{
    std::lock_guard<std::mutex> g(FLock);
    FClock = std::move(AClock);
}

bool TLogSink::OpenFile(const std::string& APath, std::uint64_t AMaxBytes, std::string& AError)
{
    CloseFile();
    const int fd = ::open(APath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        AError = APath;
        AError.append(": ").append(std::strerror(errno));
        return false;
    }
    struct stat st{};
    ::fstat(fd, &st);
    std::lock_guard<std::mutex> g(FLock);
    FFd = fd;
    FPath = APath;
    FMaxBytes = AMaxBytes;
    // O_APPEND continues an existing file, so its present size counts toward the cap.
    FFileBytes = std::uint64_t(st.st_size);
    return true;
}

void TLogSink::CloseFile()
{
    std::lock_guard<std::mutex> g(FLock);
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
}

// Under FLock.
void TLogSink::Rotate()
{
    ::close(FFd);
    const std::string older = FPath + ".1";
    ::rename(FPath.c_str(), older.c_str());
    FFd = ::open(FPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    FFileBytes = 0;
}

void TLogSink::Write(TLevel ALevel, std::string_view ACategory, std::string_view AText)
{
    if (!Enabled(ALevel) || GWriting == this)
        return;
    std::lock_guard<std::mutex> g(FLock);
    const std::string line = FormatLine(FClock ? FClock() : Clock::UtcMs(), ALevel, ACategory, AText);
    if (FFd >= 0) {
        const std::string whole = line + "\n";
        // With a cap of 100 and 90 bytes written, a 20-byte line rotates first. An empty file is
        // not rotated, so a line larger than the cap is still written.
        if (FMaxBytes > 0 && FFileBytes > 0 && FFileBytes + whole.size() > FMaxBytes)
            Rotate();
        // Tested again because Rotate leaves FFd at -1 when the new file cannot be opened; the
        // handler still gets the line.
        if (FFd >= 0 && WriteWhole(FFd, whole))
            FFileBytes += whole.size();
    }
    if (FHandler) {
        GWriting = this;
        try {
            FHandler(ALevel, line);
        } catch (...) {
            // A handler's fault must not unwind into the code that logged.
        }
        GWriting = nullptr;
    }
}

} // namespace Base::Log
