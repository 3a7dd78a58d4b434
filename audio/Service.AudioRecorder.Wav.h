#pragma once
// The recorder's WAV files: 16-bit PCM with a plain 44-byte header, mono or stereo
// (left receive, right transmit). The writer creates a file that never replaces an
// existing one, writes every block straight through to the kernel (no user-space
// buffer, so a killed program loses nothing it wrote), refreshes the header at most
// every 2.5 s and at the end, and saturates the declared size at 4294967040 bytes.
// The reader walks the chunks of any file (LIST before data, longer fmt chunks, odd
// chunk sizes), takes a declared data size of 0 as the rest of the file and cuts a
// size past the end; the peaks give the recorder window its overview.
//
// No locks: one thread uses a writer at a time (the recorder holds its own lock).
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class QIODevice;

namespace Service::AudioRecorder {

inline constexpr std::uint32_t WavMaxDataSize = 4294967040u; // 2^32 - 256
inline constexpr int WavHeaderRefreshMs = 2500;
inline constexpr int WavPeakBuckets = 240;

struct TWavInfo
{
    bool Valid = false;
    std::int32_t SampleRate = 0;
    std::int32_t Channels = 0;
    std::int64_t DataOffset = 0;
    std::int64_t DataSize = 0;
};

// The 44 header bytes: channels limited to 1..2, the rate to at least 8000, the data
// size saturated.
std::vector<std::uint8_t> WavHeaderBytes(std::int32_t ASampleRate, std::int32_t AChannels, std::int64_t ADataSize);

// The header of an open, readable stream; invalid when it is not 16-bit PCM with 1 or
// 2 channels at 8000 Hz or more, or has no data chunk after its format chunk.
TWavInfo ReadWavInfo(QIODevice* AStream);

// 240 peaks (0..1, both channels together), duration, rate and channels of a file.
// False for a blank path, a missing or unreadable file or an unsupported format; then
// the outputs keep what they held when the error came (at first 240 zeros, 0 ms,
// 16000 Hz, 1 channel).
bool ExtractWavPeaksAndInfo(const QString& AFilePath, std::vector<float>& APeaks, std::int64_t& ADurationMs,
                            std::int32_t& ASampleRate, std::int32_t& AChannels);

class TWavWriter
{
public:
    // AClockMs: the header refresh's monotonic clock (default: the system's).
    explicit TWavWriter(std::function<std::uint64_t()> AClockMs = {});
    ~TWavWriter(); // finishes an open file
    TWavWriter(const TWavWriter&) = delete;
    TWavWriter& operator=(const TWavWriter&) = delete;

    // Creates a new file (never one that exists: the caller picks another name) and
    // writes the header with data size 0. False with the system's reason otherwise;
    // AExists tells that the name was taken.
    bool Create(const QString& APath, std::int32_t ASampleRate, std::int32_t AChannels, QString& AError,
                bool* AExists = nullptr);
    bool IsOpen() const { return FFd >= 0; }
    // Appends AFrames frames (interleaved when stereo) and refreshes the header when
    // 2.5 s have passed since the last write of it. False on a write error (disk full,
    // a file-size limit): AError says why; the bytes that did reach the file count.
    bool Append(const std::int16_t* ASamples, std::int64_t AFrames, QString& AError);
    // Writes the header with what was written and closes. False when that failed.
    bool Finish(QString& AError);

    std::int64_t DataBytesWritten() const { return FDataBytes; }
    std::int32_t SampleRate() const { return FRate; }
    std::int32_t Channels() const { return FChannels; }
    QString Path() const { return FPath; }
    std::int64_t DurationMs() const;

private:
    bool WriteHeader(QString& AError);

    std::function<std::uint64_t()> FClock;
    int FFd = -1;
    QString FPath;
    std::int32_t FRate = 16000;
    std::int32_t FChannels = 1;
    std::int64_t FDataBytes = 0;
    std::uint64_t FLastHeaderTick = 0;
};

} // namespace Service::AudioRecorder
