/*
 * Writes 16-bit PCM WAV files straight through a file descriptor and reads such files back for
 * their format, duration and peaks. The writer keeps a count of whole-frame data bytes, and that
 * count drives the append position, the sizes in the header and the duration. Create comes first,
 * then any number of Append calls, then Finish; after Finish the same object can create another
 * file. On the reading side the peak extraction relies on the chunk walk for the place and size of
 * the samples.
 */
#include "Service.AudioRecorder.Wav.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

namespace Service::AudioRecorder {

namespace {

std::uint64_t SystemTickMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::uint64_t(ts.tv_sec) * 1000 + std::uint64_t(ts.tv_nsec) / 1000000;
}

void Put16(std::vector<std::uint8_t>& AOut, std::size_t AAt, std::uint32_t AValue)
{
    AOut[AAt] = std::uint8_t(AValue);
    AOut[AAt + 1] = std::uint8_t(AValue >> 8);
}

void Put32(std::vector<std::uint8_t>& AOut, std::size_t AAt, std::uint32_t AValue)
{
    for (int i = 0; i < 4; ++i)
        AOut[AAt + std::size_t(i)] = std::uint8_t(AValue >> (8 * i));
}

// Read through unsigned char: a plain char above 127 could be sign-extended and spoil the higher
// bytes.
std::uint32_t Get32(const char* AIn)
{
    const auto* b = reinterpret_cast<const unsigned char*>(AIn);
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

std::uint16_t Get16(const char* AIn)
{
    const auto* b = reinterpret_cast<const unsigned char*>(AIn);
    return std::uint16_t(b[0] | b[1] << 8);
}

QString SystemMessage(int AErrno)
{
    return QString::fromLocal8Bit(std::strerror(AErrno));
}

// Writes all of ASize bytes at AOffset; false with errno set when the file refused
// some. AWritten: what did reach the file.
bool WriteAllAt(int AFd, const void* AData, std::size_t ASize, off_t AOffset, std::size_t& AWritten)
{
    AWritten = 0;
    const auto* p = static_cast<const std::uint8_t*>(AData);
    while (AWritten < ASize)
    {
        // A positioned write leaves no file position to restore, so rewriting the header at offset
        // 0 does not disturb the appends. A short write goes round the loop for the rest.
        const ssize_t n = ::pwrite(AFd, p + AWritten, ASize - AWritten, AOffset + off_t(AWritten));
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
        {
            // A write that takes nothing sets no errno of its own; it counts as a full disk, so
            // that the loop ends and the caller has a reason to show.
            errno = ENOSPC;
            return false;
        }
        AWritten += std::size_t(n);
    }
    return true;
}

} // namespace

std::vector<std::uint8_t> WavHeaderBytes(std::int32_t ASampleRate, std::int32_t AChannels, std::int64_t ADataSize)
{
    const std::uint32_t channels = std::uint32_t(std::clamp(AChannels, 1, 2));
    const std::uint32_t rate = std::uint32_t(std::max(ASampleRate, 8000));
    const std::uint32_t data = std::uint32_t(std::clamp<std::int64_t>(ADataSize, 0, WavMaxDataSize));
    std::vector<std::uint8_t> h(44, 0);
    std::memcpy(h.data(), "RIFF", 4);
    // The RIFF size counts what follows its own field: 36 header bytes plus the data. At the
    // largest data size the sum is 4294967076, which still fits 32 bits.
    Put32(h, 4, 36 + data);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    Put32(h, 16, 16);
    Put16(h, 20, 1);
    Put16(h, 22, channels);
    Put32(h, 24, rate);
    // Bytes per second: 16000 Hz in stereo gives 16000 * 2 * 2 = 64000.
    Put32(h, 28, rate * channels * 2);
    Put16(h, 32, channels * 2);
    Put16(h, 34, 16);
    std::memcpy(h.data() + 36, "data", 4);
    Put32(h, 40, data);
    return h;
}

TWavInfo ReadWavInfo(QIODevice* AStream)
{
    TWavInfo info;
    if (!AStream || AStream->size() < 44)
        return info;
    const std::int64_t size = AStream->size();
    char riff[12];
    if (!AStream->seek(0) || AStream->read(riff, 12) != 12)
        return info;
    if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0 || Get32(riff + 4) == 0)
        return info;
    std::int32_t rate = 0;
    std::int32_t channels = 0;
    std::int64_t pos = 12;
    // A chunk needs 8 bytes for its name and size; fewer left over end the walk with Valid still
    // false.
    while (size - pos >= 8)
    {
        char head[8];
        if (!AStream->seek(pos) || AStream->read(head, 8) != 8)
            return info;
        const std::int64_t chunkSize = Get32(head + 4);
        const std::int64_t dataStart = pos + 8;
        if (std::memcmp(head, "fmt ", 4) == 0)
        {
            if (chunkSize < 16)
                return info;
            char fmt[16];
            if (AStream->read(fmt, 16) != 16)
                return info;
            const std::uint16_t tag = Get16(fmt);
            const std::uint16_t ch = Get16(fmt + 2);
            const std::uint32_t sr = Get32(fmt + 4);
            const std::uint32_t byteRate = Get32(fmt + 8);
            const std::uint16_t align = Get16(fmt + 12);
            const std::uint16_t bits = Get16(fmt + 14);
            // A format that is not accepted leaves rate at 0, and the data chunk that follows then
            // yields Valid false.
            if (tag == 1 && (ch == 1 || ch == 2) && bits == 16 && sr >= 8000 && byteRate != 0 && align != 0)
            {
                rate = std::int32_t(sr);
                channels = ch;
            }
        }
        else if (std::memcmp(head, "data", 4) == 0)
        {
            info.DataOffset = dataStart;
            // The declared size may reach past the end of a truncated file; the bytes present
            // bound it.
            info.DataSize = std::min(chunkSize, size - dataStart);
            // A header never finalised (a recording cut off): the rest of the file.
            if (info.DataSize < 1)
                info.DataSize = std::max<std::int64_t>(0, size - dataStart);
            info.Valid = rate > 0 && (channels == 1 || channels == 2);
            if (info.Valid)
            {
                info.SampleRate = rate;
                info.Channels = channels;
            }
            return info;
        }
        // Chunks start at even offsets, so one of 5 bytes takes 6. The 64-bit sum cannot wrap on a
        // 32-bit chunk size.
        const std::int64_t next = dataStart + chunkSize + (chunkSize % 2);
        if (next < pos)
            return info;
        pos = std::min(next, size);
    }
    return info;
}

bool ExtractWavPeaksAndInfo(const QString& AFilePath, std::vector<float>& APeaks, std::int64_t& ADurationMs,
                            std::int32_t& ASampleRate, std::int32_t& AChannels)
{
    APeaks.assign(WavPeakBuckets, 0.0f);
    ADurationMs = 0;
    ASampleRate = 16000;
    AChannels = 1;
    if (AFilePath.trimmed().isEmpty() || !QFileInfo::exists(AFilePath))
        return false;
    QFile f(AFilePath);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const TWavInfo info = ReadWavInfo(&f);
    if (!info.Valid)
        return false;
    ASampleRate = info.SampleRate;
    AChannels = info.Channels;
    // 64000 data bytes at 16000 Hz mono are 64000 * 1000 / 32000 = 2000 ms.
    ADurationMs = info.DataSize * 1000 / std::max<std::int64_t>(std::int64_t(info.SampleRate) * info.Channels * 2, 1);
    const std::int64_t total = info.DataSize / 2;
    // Counted in samples, not frames, so both channels share the buckets. A valid file without
    // data succeeds with the zero peaks set above.
    if (total <= 0)
        return true;
    std::vector<char> buf(2048 * 2);
    for (int b = 0; b < WavPeakBuckets; ++b)
    {
        // Bucket edges come from the whole total, so rounding does not add up. With 100 samples
        // bucket 0 spans 0 to 0 and would be empty; the count of 1 below makes it read one sample.
        const std::int64_t start = std::int64_t(b) * total / WavPeakBuckets;
        const std::int64_t end = std::int64_t(b + 1) * total / WavPeakBuckets;
        const std::int64_t count = end > start ? end - start : 1;
        if (!f.seek(info.DataOffset + start * 2))
            return false;
        // At most the first 2048 samples of a bucket are read, and a full read is then tested at
        // every 16th sample (2048 / 128). The work per file stays bounded however long the
        // recording is; the peaks are an overview, not the exact maxima.
        const qint64 n = f.read(buf.data(), std::min<std::int64_t>(count, 2048) * 2);
        if (n < 0)
            return false;
        const std::int64_t got = n / 2;
        const std::int64_t step = got > 127 ? got / 128 : 1;
        int peak = 0;
        for (std::int64_t i = 0; i < got; i += step)
            peak = std::max(peak, std::abs(int(std::int16_t(Get16(buf.data() + i * 2)))));
        APeaks[std::size_t(b)] = std::clamp(float(peak) / 32767.0f, 0.0f, 1.0f);
    }
    return true;
}

// ---------------------------------------------------------------- writer

TWavWriter::TWavWriter(std::function<std::uint64_t()> AClockMs) : FClock(std::move(AClockMs))
{
    if (!FClock)
        FClock = SystemTickMs;
}

TWavWriter::~TWavWriter()
{
    if (IsOpen())
    {
        QString ignored;
        Finish(ignored);
    }
}

bool TWavWriter::Create(const QString& APath, std::int32_t ASampleRate, std::int32_t AChannels, QString& AError,
                        bool* AExists)
{
    AError.clear();
    if (AExists)
        *AExists = false;
    if (IsOpen())
    {
        AError = QStringLiteral("a recording file is already open");
        return false;
    }
    const QByteArray path = QFile::encodeName(APath);
    // O_EXCL makes the test for an existing name and the creation one step, so two programs cannot
    // both get the same file.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
    {
        if (AExists)
            *AExists = errno == EEXIST;
        AError = SystemMessage(errno);
        return false;
    }
    FFd = fd;
    FPath = APath;
    // The same limits as in WavHeaderBytes: the frame size used by Append and the duration must
    // agree with the header on disk.
    FRate = std::max(ASampleRate, 8000);
    FChannels = std::clamp(AChannels, 1, 2);
    FDataBytes = 0;
    FLastHeaderTick = FClock();
    // The file was made by this very call, so removing it after a failed header write cannot hit
    // someone else's recording.
    if (!WriteHeader(AError))
    {
        ::close(FFd);
        FFd = -1;
        ::unlink(path.constData());
        return false;
    }
    return true;
}

bool TWavWriter::WriteHeader(QString& AError)
{
    const std::vector<std::uint8_t> h = WavHeaderBytes(FRate, FChannels, FDataBytes);
    std::size_t written = 0;
    if (!WriteAllAt(FFd, h.data(), h.size(), 0, written))
    {
        AError = SystemMessage(errno);
        return false;
    }
    return true;
}

bool TWavWriter::Append(const std::int16_t* ASamples, std::int64_t AFrames, QString& AError)
{
    AError.clear();
    // Nothing to write is a success on an open file; on a closed writer the result is false with
    // AError empty.
    if (!IsOpen() || AFrames <= 0 || !ASamples)
        return IsOpen();
    const std::size_t bytes = std::size_t(AFrames) * std::size_t(FChannels) * 2;
    std::size_t written = 0;
    // The position follows from the counted bytes, so a torn frame left by a failed write is
    // overwritten by the next append. ASamples must hold AFrames * FChannels values.
    const bool ok = WriteAllAt(FFd, ASamples, bytes, off_t(44 + FDataBytes), written);
    // Kept at once, since later calls may change errno before the message is made.
    const int err = errno;
    // Only whole frames count, so the file never ends inside a frame.
    const std::size_t frameBytes = std::size_t(FChannels) * 2;
    // In stereo a frame has 4 bytes: when 10 bytes reached the file, 8 are counted.
    FDataBytes += std::int64_t(written - written % frameBytes);
    if (!ok)
    {
        AError = SystemMessage(err);
        return false;
    }
    const std::uint64_t now = FClock();
    if (now - FLastHeaderTick >= std::uint64_t(WavHeaderRefreshMs))
    {
        FLastHeaderTick = now;
        if (!WriteHeader(AError))
            return false;
    }
    return true;
}

// Closing an unopened or already finished writer is a success, which lets the destructor and
// repeated stops call it freely.
bool TWavWriter::Finish(QString& AError)
{
    AError.clear();
    if (!IsOpen())
        return true;
    bool ok = WriteHeader(AError);
    // A partly written last frame (a full disk) is cut off.
    if (::ftruncate(FFd, off_t(44 + FDataBytes)) != 0 && ok)
    {
        AError = SystemMessage(errno);
        ok = false;
    }
    // The first error wins; a later failure does not replace the message already in AError.
    if (::close(FFd) != 0 && ok)
    {
        AError = SystemMessage(errno);
        ok = false;
    }
    // The descriptor is given up even when close reports an error, so it is not closed twice. The
    // byte count stays readable until the next Create.
    FFd = -1;
    return ok;
}

std::int64_t TWavWriter::DurationMs() const
{
    return FDataBytes * 1000 / std::max<std::int64_t>(std::int64_t(FRate) * FChannels * 2, 1);
}

} // namespace Service::AudioRecorder
