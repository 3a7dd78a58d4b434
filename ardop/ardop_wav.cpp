/*
 * Writes and reads 16-bit mono 12 kHz WAV audio, adds Gaussian test noise, and runs recorded files
 * through the receive pipeline as if they were being captured. A recording is opened with zero
 * sizes in its header, grows block by block, and gets its real sizes when it is closed. The
 * receive recording lasts until a deadline that StartRxWav pushes forward and RecordRxBlock
 * checks. decode_wav runs the host commands first and then feeds the files in capture-sized
 * blocks, moving WavNow on by 20 ms for a block, so that time follows the audio and not the wall
 * clock.
 */
#include "ardop_wav.h"

#include "ardop_context.h"
#include "ardop_host_commands.h"
#include "ardop_program.h"
#include "ardop_sound.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace Ardop {

namespace {

void Put32(std::uint8_t* AAt, std::uint32_t AValue)
{
    // Low byte first, whatever the machine's own order: 12000 (0x2EE0) is stored as E0 2E 00 00.
    for (int i = 0; i < 4; ++i)
        AAt[i] = std::uint8_t(AValue >> (8 * i));
}

void Put16(std::uint8_t* AAt, std::uint16_t AValue)
{
    AAt[0] = std::uint8_t(AValue);
    AAt[1] = std::uint8_t(AValue >> 8);
}

std::uint32_t Get32(const std::uint8_t* AAt)
{
    // The bytes are widened to unsigned 32 bits before shifting; as a plain int, a top byte of
    // 0x80 or more would be shifted into the sign bit.
    return std::uint32_t(AAt[0]) | std::uint32_t(AAt[1]) << 8 | std::uint32_t(AAt[2]) << 16 |
           std::uint32_t(AAt[3]) << 24;
}

std::uint16_t Get16(const std::uint8_t* AAt)
{
    return std::uint16_t(AAt[0] | AAt[1] << 8);
}

bool WriteAll(int AFd, const void* AData, std::size_t ALen)
{
    const auto* p = static_cast<const std::uint8_t*>(AData);
    while (ALen > 0) {
        // write() may take fewer bytes than asked for, so the loop goes on with the rest until
        // ALen is used up.
        const ssize_t n = ::write(AFd, p, ALen);
        // A signal that arrives before any byte was written is no failure; the same range is tried
        // again.
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as a failure too, since retrying without progress could loop forever.
        if (n <= 0)
            return false;
        p += n;
        ALen -= std::size_t(n);
    }
    return true;
}

// A recording file opened new: the name, or the name with "_2", "_3", … when one of
// that second exists already.
std::unique_ptr<TWavWriter> OpenRecording(TArdopContext& ACtx, const char* AKind)
{
    const std::string base = WavRecordingName(ACtx, AKind);
    // Cuts off ".wav", which WavRecordingName puts at the end of the name, so the number can go
    // before it.
    const std::string stem = base.substr(0, base.size() - 4);
    for (int n = 1; n < 1000; ++n) {
        const std::string path = n == 1 ? base : stem + "_" + std::to_string(n) + ".wav";
        // lstat looks at the name itself, so a symbolic link whose target is gone still counts as
        // taken.
        struct stat st{};
        if (::lstat(path.c_str(), &st) == 0)
            continue;
        if (auto w = OpenWavW(ACtx, path))
            return w;
        // EEXIST means the name was created between the check and the open, and the next number is
        // tried. Other errors end the search with null, which depends on OpenWavW handing back the
        // errno of its open().
        if (errno != EEXIST)
            return nullptr;
    }
    return nullptr;
}

std::int16_t Clamp16(long AValue)
{
    // Clamped while still a long: 40000 becomes 32767, where a bare conversion would wrap it to
    // -25536.
    return std::int16_t(std::clamp<long>(AValue, -32768, 32767));
}

// Polar method: one value, the second of each pair kept for the next call.
std::int16_t NextGaussian(TArdopContext& ACtx, double ASigma)
{
    TWavState& w = ACtx.Wav;
    // The kept value was already scaled by the sigma of the call that made the pair; the ASigma of
    // this call is not applied to it.
    if (w.next_grand_s16_avail) {
        w.next_grand_s16_avail = false;
        return w.next_grand_s16;
    }
    std::uniform_int_distribution<int> rand(0, 32767);
    double u, v, s;
    // Points are drawn in the square from -1 to 1 until one falls inside the unit circle. The
    // exact centre is refused as well, because s = 0 would break both the logarithm and the
    // division below.
    do {
        u = rand(ACtx.Random) / 32767.0 * 2 - 1;
        v = rand(ACtx.Random) / 32767.0 * 2 - 1;
        s = u * u + v * v;
    } while (s <= 0 || s >= 1);
    // With u = 0.6, v = 0 and a sigma of 100, s is 0.36 and f about 2.382, so this call returns
    // 143 and keeps 0 for the next.
    const double f = std::sqrt(-2 * std::log(s) / s);
    w.next_grand_s16 = Clamp16(std::lround(v * ASigma * f));
    w.next_grand_s16_avail = true;
    return Clamp16(std::lround(u * ASigma * f));
}

} // namespace

std::unique_ptr<TWavWriter> OpenWavW(TArdopContext& ACtx, const std::string& APath)
{
    ACtx.Log.Write(LOGDEBUG, "", "Opening WAV file for writing: %s", APath.c_str());
    auto w = std::make_unique<TWavWriter>();
    // O_EXCL makes the open fail with EEXIST when the name exists, which is what keeps an earlier
    // recording from being overwritten.
    w->Fd = ::open(APath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (w->Fd < 0) {
        // Logging may change errno, so the value is saved and put back for OpenRecording, which
        // decides by it.
        const int e = errno;
        ACtx.Log.Write(LOGDEBUG, "", "Unable to open WAV file.");
        errno = e;
        return nullptr;
    }
    // The size fields at offsets 4 and 40 stay zero until CloseWav fills them in.
    std::uint8_t h[44] = {};
    std::memcpy(h, "RIFF", 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    // A 16-byte format chunk: PCM (1), one channel, 12000 samples and 24000 bytes a second, 2
    // bytes a sample, 16 bits.
    Put32(h + 16, 16);
    Put16(h + 20, 1);
    Put16(h + 22, 1);
    Put32(h + 24, 12000);
    Put32(h + 28, 24000);
    Put16(h + 32, 2);
    Put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    if (!WriteAll(w->Fd, h, sizeof h)) {
        ACtx.Log.Write(LOGDEBUG, "", "Unable to open WAV file.");
        ::close(w->Fd);
        return nullptr;
    }
    w->Path = APath;
    return w;
}

void WriteWav(const std::int16_t* ASamples, int ACount, TWavWriter& AWriter)
{
    // Count grows only when the whole block was written, because CloseWav works out both header
    // sizes from it.
    if (ACount <= 0)
        return;
    // Little-endian on every machine this runs on; the header says so.
    if (WriteAll(AWriter.Fd, ASamples, std::size_t(ACount) * 2))
        AWriter.Count += ACount;
}

// Must be called for a writer that was opened: TWavWriter has no destructor that closes Fd, so
// dropping the pointer would leave the descriptor open and the header sizes at zero. A null writer
// is accepted and ignored.
void CloseWav(TArdopContext& ACtx, std::unique_ptr<TWavWriter>& AWriter)
{
    if (!AWriter)
        return;
    ACtx.Log.Write(LOGDEBUG, "", "Finalizing and closing WAV file.");
    std::uint8_t v[4];
    // The RIFF size leaves out its own first 8 bytes, hence 36 header bytes plus the samples. For
    // one second of audio, 12000 samples, the two fields become 24036 and 24000.
    Put32(v, std::uint32_t(36 + 2 * AWriter->Count));
    (void)::pwrite(AWriter->Fd, v, 4, 4);
    Put32(v, std::uint32_t(2 * AWriter->Count));
    (void)::pwrite(AWriter->Fd, v, 4, 40);
    ::close(AWriter->Fd);
    // The owner's pointer becomes null, which is how StartRxWav and StartTxWav see that no
    // recording is running.
    AWriter.reset();
}

// Builds [directory/]ARDOP_kind_[port_]YYYYMMDD_HHMMSS.wav in UTC; the directory and the port
// appear only when they were given.
std::string WavRecordingName(TArdopContext& ACtx, const char* AKind)
{
    const std::time_t now = ACtx.Wav.UtcNow ? ACtx.Wav.UtcNow() : std::time(nullptr);
    std::tm t{};
    ::gmtime_r(&now, &t);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d_%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    std::string name;
    if (ACtx.Log.DirectoryGiven())
        name = ACtx.Log.Directory() + "/";
    name += "ARDOP_";
    name += AKind;
    name += "_";
    if (!ACtx.Cmd.HostPort.empty())
        name += ACtx.Cmd.HostPort + "_";
    name += stamp;
    name += ".wav";
    return name;
}

void StartRxWav(TArdopContext& ACtx)
{
    TWavState& w = ACtx.Wav;
    // A running recording is kept and only its end is moved, so repeated calls lengthen one file.
    if (!w.rxwf)
        w.rxwf = OpenRecording(ACtx, "rxaudio");
    // Ticks are milliseconds, so the recording ends ten seconds after the latest call.
    w.rxwf_EndNow = getTicks(ACtx) + 10000;
}

void StartTxWav(TArdopContext& ACtx)
{
    TWavState& w = ACtx.Wav;
    if (w.txwff) {
        ACtx.Log.Write(LOGWARNING, "", "WARNING: Trying to open Tx WAV file, but already open.");
        return;
    }
    w.txwff = OpenRecording(ACtx, "txfaudio");
}

void RecordRxBlock(TArdopContext& ACtx, const std::int16_t* ASamples, int ACount)
{
    TWavState& w = ACtx.Wav;
    if (!w.rxwf)
        return;
    // The difference is read as signed: 5 ticks before the end gives -5 and the block is written,
    // 0 is still written, and from 1 on the file is closed without this block.
    if (std::int64_t(getTicks(ACtx) - w.rxwf_EndNow) > 0)
        CloseWav(ACtx, w.rxwf);
    else
        WriteWav(ASamples, ACount, *w.rxwf);
}

void SeedNoise(TArdopContext& ACtx)
{
    timeval tv{};
    ::gettimeofday(&tv, nullptr);
    // The microseconds are added so that runs started within the same second normally get
    // different noise.
    ACtx.Random.seed(std::uint32_t(tv.tv_sec + tv.tv_usec));
}

int add_noise(TArdopContext& ACtx, std::int16_t* ASamples, int ACount, std::int16_t AStdDev)
{
    if (AStdDev == 0)
        return 0;
    int clipped = 0;
    for (int i = 0; i < ACount; ++i) {
        // Added as long, so the overflow can be seen: 32000 plus noise of 1500 is 33500, counted
        // as clipped and stored as 32767.
        const long sum = long(ASamples[i]) + NextGaussian(ACtx, AStdDev);
        if (sum > 32767 || sum < -32768)
            ++clipped;
        ASamples[i] = Clamp16(sum);
    }
    return clipped;
}

namespace {

// One input file, read with stdio (buffered: a long file is many small blocks).
struct TWavInput
{
    std::FILE* File = nullptr;
    // Closes the file on whichever path decode_wav leaves the loop body; fclose also closes the
    // descriptor that fdopen took over.
    ~TWavInput()
    {
        if (File)
            std::fclose(File);
    }
};

// Checks the header and walks the chunks to "data"; false after its ERROR line. On
// success the file stands at the first sample and ASamples holds their count.
bool OpenWavInput(TArdopContext& ACtx, const std::string& AName, TWavInput& AIn, std::uint32_t& ASamples)
{
    struct stat st{};
    const int fd = ::open(AName.c_str(), O_RDONLY | O_CLOEXEC);
    // The check is made on the open descriptor, so the file examined is the one that is read.
    // Directories and devices are refused, and st_size later bounds the chunk walk.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        ACtx.Log.Write(LOGERROR, "", "Unable to open WAV file %s.", AName.c_str());
        return false;
    }
    AIn.File = ::fdopen(fd, "rb");
    if (!AIn.File) {
        ::close(fd);
        ACtx.Log.Write(LOGERROR, "", "Unable to open WAV file %s.", AName.c_str());
        return false;
    }
    // Hours of audio are read 480 bytes at a time: large reads underneath.
    std::setvbuf(AIn.File, nullptr, _IOFBF, 1 << 20);
    std::uint8_t h[44];
    if (std::fread(h, 1, sizeof h, AIn.File) != sizeof h) {
        ACtx.Log.Write(LOGERROR, "", "Error reading WAV file header.");
        return false;
    }
    if (std::memcmp(h, "RIFF", 4) != 0) {
        ACtx.Log.Write(LOGERROR, "", "%s is not a valid WAV file. 0x%x %x %x %x != 0x%x %x %x %x", AName.c_str(),
                       h[0], h[1], h[2], h[3], 0x52, 0x49, 0x46, 0x46);
        return false;
    }
    // The chunks after "WAVE": "fmt " gives the format, anything else up to "data"
    // (LIST, fact, …) is skipped.
    std::int64_t at = 12;
    // The walk starts behind the 12 bytes of "RIFF", size and "WAVE". Each skipped chunk moves it
    // on by at least 8, so it ends at "data" or at the end of the file.
    const std::int64_t size = st.st_size;
    bool haveFmt = false;
    std::uint16_t format = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    for (;;) {
        std::uint8_t c[8];
        if (at + 8 > size || ::fseeko(AIn.File, at, SEEK_SET) != 0 || std::fread(c, 1, 8, AIn.File) != 8) {
            ACtx.Log.Write(LOGERROR, "", "Error reading WAV file header.");
            return false;
        }
        const std::uint32_t len = Get32(c + 4);
        if (std::memcmp(c, "fmt ", 4) == 0) {
            std::uint8_t f[40] = {};
            // 16 bytes hold the plain PCM fields; 40 are needed to reach the sub-format at offset
            // 24. Lengths between, such as 18, are read as 16, and the seek to the next chunk
            // passes over the rest.
            const std::size_t want = len >= 40 ? 40 : 16;
            if (len < 16 || std::fread(f, 1, want, AIn.File) != want) {
                ACtx.Log.Write(LOGERROR, "", "Error reading WAV file header.");
                return false;
            }
            format = Get16(f);
            // The extensible form (sox writes it above 16 bits) names its format in
            // the sub-format's first two bytes: PCM there is PCM.
            if (format == 0xFFFE && want == 40)
                format = Get16(f + 24);
            channels = Get16(f + 2);
            rate = Get32(f + 4);
            bits = Get16(f + 14);
            haveFmt = true;
        } else if (std::memcmp(c, "data", 4) == 0) {
            if (!haveFmt) {
                ACtx.Log.Write(LOGERROR, "", "Unexpected WAVE type.");
                return false;
            }
            if ((format & 0xFF) != 1) {
                ACtx.Log.Write(LOGERROR, "", "Unexpected WAVE type.");
                return false;
            }
            if ((channels & 0xFF) != 1) {
                ACtx.Log.Write(LOGERROR, "", "Expected single channel WAV.  Consider converting it with SoX.");
                return false;
            }
            if (rate != 12000) {
                ACtx.Log.Write(LOGERROR, "",
                               "Expected 12kHz sample rate but found %d Hz.  Consider converting it with SoX.",
                               int(rate));
                return false;
            }
            if (bits != 16) {
                ACtx.Log.Write(LOGERROR, "", "Expected 16-bit samples but found %d bits.  Consider converting it with SoX.",
                               int(bits));
                return false;
            }
            // A size beyond the file (streaming writers leave 0xFFFFFFFF) is cut to it.
            const std::int64_t left = size - (at + 8);
            // Two bytes make a sample, and an odd last byte is dropped. With 1001 bytes left and a
            // length of 0xFFFFFFFF, 500 samples are reported.
            ASamples = std::uint32_t(std::min<std::int64_t>(len, left) / 2);
            return true;
        }
        // Chunks are padded to an even length: one of 5 bytes moves the position by 8 + 5 + 1 =
        // 14.
        at += 8 + std::int64_t(len) + (len & 1);
    }
}

void Progress(TArdopContext& ACtx, const char* AName, std::uint32_t AStart, bool ASilence)
{
    const TWavState& w = ACtx.Wav;
    // One line for every 100 ms of this file's time, which is every fifth block.
    if ((w.WavNow - AStart) % 100 != 0 || !ACtx.Log.Enabled(LOGVERBOSE))
        return;
    if (ASilence)
        ACtx.Log.Write(LOGVERBOSE, "", "Added silence/noise: %.3f sec (%.3f)", (w.WavNow - AStart) / 1000.0,
                       w.WavNow / 1000.0);
    else
        ACtx.Log.Write(LOGVERBOSE, "", "%s: %.3f sec (%.3f)", AName, (w.WavNow - AStart) / 1000.0,
                       w.WavNow / 1000.0);
}

} // namespace

void decode_wav(TArdopContext& ACtx)
{
    TWavState& w = ACtx.Wav;
    SeedNoise(ACtx);
    TCommandLineSettings& c = ACtx.Cmd;
    std::size_t pos = 0;
    // Splits the commands at semicolons and skips empty pieces, so "A;;B" runs A and then B.
    while (pos < c.HostCommands.size()) {
        const auto semi = c.HostCommands.find(';', pos);
        const std::size_t end = semi == std::string::npos ? c.HostCommands.size() : semi;
        const std::string piece = c.HostCommands.substr(pos, end - pos);
        pos = semi == std::string::npos ? c.HostCommands.size() : semi + 1;
        if (!piece.empty())
            ProcessCommandFromHost(ACtx, piece);
    }
    c.HostCommandsPos = c.HostCommands.size();
    // Set after the commands, so receive-only mode replaces any mode they chose.
    setProtocolMode(ACtx, "RXO");
    w.Decoding = true;
    std::array<std::int16_t, KCaptureBlock> block{};
    add_noise(ACtx, block.data(), KCaptureBlock, ACtx.Host.InputNoiseStdDev);
    ProcessNewSamples(ACtx, block.data(), KCaptureBlock);
    // The block of silence before the files does not count; the clock starts at zero with the
    // first file.
    w.WavNow = 0;
    bool warned = false;
    // Clipping is reported once for the whole run, and only for audio that came from a file.
    const auto noisy = [&](bool AFromFile) {
        if (add_noise(ACtx, block.data(), KCaptureBlock, ACtx.Host.InputNoiseStdDev) > 0 && AFromFile && !warned) {
            warned = true;
            ACtx.Log.Write(LOGINFO, "",
                           "WARNING: In decode_wav(), samples are clipped after adding noise because they exceeded "
                           "the range of a 16-bit integer.");
        }
    };
    for (std::size_t f = 0; f < c.DecodeWavCount && f < KDecodeWavSlots; ++f) {
        const std::string& name = c.DecodeWav[f];
        if (name.empty())
            break;
        ACtx.Log.Write(LOGINFO, "", "Decoding WAV file %s.", name.c_str());
        TWavInput in;
        std::uint32_t samples = 0;
        // A file that cannot be opened ends the run; later files are not tried. A premature end of
        // data does the same below.
        if (!OpenWavInput(ACtx, name, in, samples))
            break;
        ACtx.Log.Write(LOGDEBUG, "", "Reading %d 16-bit samples.", int(samples));
        const std::uint32_t start = w.WavNow;
        Progress(ACtx, name.c_str(), start, false);
        bool failed = false;
        while (samples >= std::uint32_t(KCaptureBlock)) {
            if (std::fread(block.data(), 2, KCaptureBlock, in.File) != std::size_t(KCaptureBlock)) {
                failed = true;
                break;
            }
            // The clock moves before the block is processed, so the pipeline sees the time at
            // which the block ends.
            w.WavNow += 20;
            noisy(true);
            ProcessNewSamples(ACtx, block.data(), KCaptureBlock);
            Progress(ACtx, name.c_str(), start, false);
            samples -= KCaptureBlock;
        }
        if (!failed) {
            // The rest of the file is padded with zeros to a full block. When nothing is left
            // over, a block of pure silence still goes through.
            block.fill(0);
            if (samples > 0 && std::fread(block.data(), 2, samples, in.File) != samples)
                failed = true;
        }
        if (failed) {
            ACtx.Log.Write(LOGERROR, "", "Premature end of data while reading WAV file.");
            break;
        }
        w.WavNow += 20;
        noisy(true);
        ProcessNewSamples(ACtx, block.data(), KCaptureBlock);
        Progress(ACtx, name.c_str(), start, false);
        // Twenty more blocks, 400 ms of silence, follow the file so that the receiver gets input
        // beyond the last sample.
        for (int i = 0; i < 20; ++i) {
            block.fill(0);
            w.WavNow += 20;
            noisy(false);
            ProcessNewSamples(ACtx, block.data(), KCaptureBlock);
            Progress(ACtx, name.c_str(), start, true);
        }
        ACtx.Log.Write(LOGDEBUG, "", "Done decoding %s.", name.c_str());
    }
}

} // namespace Ardop
