/*
 * Produces 16 kHz mono sample clips, either decoded from WAV bytes or computed from sine waves. A
 * file is read whole, its chunks are walked to find the format and the data, and Resample then
 * averages the channels and changes the rate in one pass, with a small reader function for each
 * sample format. Failures go through one helper that empties the output and sets the reason. The
 * demo block source keeps its position and noise state from block to block, so successive blocks
 * join without a seam. Samples reach 16 bits through ToPcm16, which does the rounding and
 * clamping.
 */
#include "Model.FreeDVClips.h"

#include "Model.FreeDVSignal.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace Model::FreeDVClips {

using Model::FreeDVSignal::ToPcm16;

namespace {

const QString KNotRiff = QStringLiteral("Selected file is not a valid RIFF WAVE audio file.");
const QString KUnsupported = QStringLiteral("Unsupported WAV format (use 16-bit PCM or 32-bit float WAV).");
const QString KNoSamples = QStringLiteral("WAV file contains no audio samples.");

// Builds the value from single bytes, low byte first, so neither the host's byte order nor the
// alignment of the pointer matters.
std::uint16_t U16(const unsigned char* AP)
{
    return std::uint16_t(AP[0] | (AP[1] << 8));
}

// Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
// shifted into the sign bit.
std::uint32_t U32(const unsigned char* AP)
{
    return std::uint32_t(AP[0]) | (std::uint32_t(AP[1]) << 8) | (std::uint32_t(AP[2]) << 16) |
           (std::uint32_t(AP[3]) << 24);
}

// Returns false so that callers can return it directly, and clears the samples so that a failed
// load leaves no earlier clip behind.
bool Fail(const QString& AText, std::vector<std::int16_t>& ASamples, QString& AError)
{
    ASamples.clear();
    AError = AText;
    return false;
}

// One frame's channel mean, each channel as -1..1.
template <typename TRead>
double FrameMean(const unsigned char* AFrame, int AChannels, int ABytes, TRead ARead)
{
    double sum = 0;
    for (int c = 0; c < AChannels; ++c)
        sum += ARead(AFrame + std::ptrdiff_t(c) * ABytes);
    return sum / AChannels;
}

// AFrames must be at least 1, because the index clamps below use AFrames - 1. The step r is source
// frames per output sample: at 48000 Hz it is 3, so 48000 frames give 16000 samples; at 8000 Hz it
// is 0.5, so 100 frames give 200.
template <typename TRead>
void Resample(const unsigned char* AData, std::int64_t AFrames, int AChannels, int ABytes, double ARate,
              std::vector<std::int16_t>& AOut, TRead ARead)
{
    const double r = ARate / KClipRate;
    // The lower bound matters for tiny clips: one frame at 48000 Hz gives 0.33, which rounds to 0,
    // yet one sample is still written.
    const std::int64_t count = std::max<std::int64_t>(1, std::int64_t(std::nearbyint(double(AFrames) / r)));
    AOut.resize(std::size_t(count));
    const std::int64_t frameBytes = std::int64_t(AChannels) * ABytes;
    auto value = [&](std::int64_t AIndex) { return FrameMean(AData + AIndex * frameBytes, AChannels, ABytes, ARead); };
    // The last frame read, kept: a step below 1 reads most frames twice.
    std::int64_t cached = -1;
    double cachedValue = 0;
    auto at = [&](std::int64_t AIndex) {
        if (AIndex != cached) {
            cachedValue = value(AIndex);
            cached = AIndex;
        }
        return cachedValue;
    };
    for (std::int64_t k = 0; k < count; ++k) {
        const double x = double(k) * r;
        // Both indexes stop at the last frame. With 100 frames at 8000 Hz, k = 199 gives x = 99.5,
        // so i and j are both 99 and the last value is held.
        const std::int64_t i = std::min<std::int64_t>(std::int64_t(x), AFrames - 1);
        const double f = x - double(i);
        const std::int64_t j = std::min<std::int64_t>(i + 1, AFrames - 1);
        // Frame j is read past the cache on purpose: storing it would push out frame i, which the
        // next output sample often needs again.
        const double v = (1.0 - f) * at(i) + f * value(j);
        // Float input beyond full scale is clamped by ToPcm16, and a NaN becomes silence.
        AOut[std::size_t(k)] = ToPcm16(v * 32767.0);
    }
}

} // namespace

bool LoadWavFileMono16k(const QString& AFilePath, std::vector<std::int16_t>& ASamples16k, QString& AError)
{
    if (!QFileInfo::exists(AFilePath))
        return Fail(QStringLiteral("WAV file does not exist: ") + AFilePath, ASamples16k, AError);
    QFile f(AFilePath);
    if (!f.open(QIODevice::ReadOnly))
        return Fail(KNotRiff, ASamples16k, AError);
    // The decoder copies what it needs into ASamples16k, so the temporary byte array may end with
    // this call.
    return DecodeWavMono16k(f.readAll(), ASamples16k, AError);
}

bool DecodeWavMono16k(const QByteArray& ABytes, std::vector<std::int16_t>& ASamples16k, QString& AError)
{
    const auto* p = reinterpret_cast<const unsigned char*>(ABytes.constData());
    const std::int64_t size = ABytes.size();
    // The size test comes first because it keeps both comparisons inside the buffer. 44 bytes are
    // the 12-byte RIFF header, a 24-byte format chunk and the 8-byte data chunk header.
    if (size < 44 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0)
        return Fail(KNotRiff, ASamples16k, AError);

    int tag = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    std::int64_t dataOffset = -1, dataSize = 0;
    // The loop condition leaves room for a chunk's four-byte name and four-byte size. With a
    // 16-byte format chunk at 12, the next chunk starts at 36 and its body at 44.
    for (std::int64_t pos = 12; pos + 8 <= size;) {
        const auto chunkSize = std::int32_t(U32(p + pos + 4));
        // A size of 2 GiB or more turns negative here; following it would move pos backwards, so
        // the walk ends.
        if (chunkSize < 0)
            break;
        const std::int64_t body = pos + 8;
        if (std::memcmp(p + pos, "fmt ", 4) == 0 && body + 16 <= size) {
            tag = U16(p + body);
            channels = U16(p + body + 2);
            rate = U32(p + body + 4);
            bits = U16(p + body + 14);
            // WAVE_FORMAT_EXTENSIBLE (what sox writes above 16 bits): the sub-format
            // GUID's first two bytes are the format tag proper.
            if (tag == 0xFFFE && chunkSize >= 26 && body + 26 <= size)
                tag = U16(p + body + 24);
        }
        // The walk stops at the first data chunk, so the format chunk must come before it;
        // otherwise tag stays 0 and the file is refused. The size is cut to the bytes present,
        // which lets a truncated recording load as far as it goes.
        if (std::memcmp(p + pos, "data", 4) == 0) {
            dataOffset = body;
            dataSize = std::min<std::int64_t>(chunkSize, size - body);
            break;
        }
        // Chunks are padded to an even length: a body of 5 bytes moves pos on by 6.
        pos = body + chunkSize + (chunkSize & 1);
    }
    const bool formatOk = (tag == 1 && (bits == 16 || bits == 32)) || (tag == 3 && bits == 32);
    if (!formatOk || channels < 1 || rate < 4000 || dataOffset < 0 || dataSize <= 0)
        return Fail(KUnsupported, ASamples16k, AError);
    const int bytes = bits / 8;
    // An incomplete last frame is dropped: 10 bytes of 16-bit stereo make 2 frames. The format
    // check above rules out a zero divisor.
    const std::int64_t frames = dataSize / (std::int64_t(channels) * bytes);
    if (frames == 0)
        return Fail(KNoSamples, ASamples16k, AError);

    const unsigned char* data = p + dataOffset;
    if (tag == 3) {
        Resample(data, frames, channels, bytes, rate, ASamples16k, [](const unsigned char* AP) {
            const std::uint32_t u = U32(AP);
            float v;
            std::memcpy(&v, &u, sizeof v);
            return double(v);
        });
    } else if (bits == 16) {
        // The cast to a signed type restores the sign, so bytes 00 80 read as -32768 and become
        // -1.0.
        Resample(data, frames, channels, bytes, rate, ASamples16k,
                 [](const unsigned char* AP) { return double(std::int16_t(U16(AP))) / 32768.0; });
    } else {
        Resample(data, frames, channels, bytes, rate, ASamples16k,
                 [](const unsigned char* AP) { return double(std::int32_t(U32(AP))) / 2147483648.0; });
    }
    // Clears any message left in AError by an earlier failed load.
    AError.clear();
    return true;
}

std::vector<std::int16_t> VoiceKeyerTestSignal()
{
    using std::numbers::pi;
    std::vector<std::int16_t> out(KKeyerTestSamples);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / KClipRate;
        // The swell runs from 0.5 to 1.0 and the partials add up to at most 13200, so the signal
        // stays well below the clamp.
        const double v = (0.75 + 0.25 * std::sin(2 * pi * 3.2 * t)) *
                         (6800 * std::sin(2 * pi * 150 * t) + 4200 * std::sin(2 * pi * 620 * t) +
                          2200 * std::sin(2 * pi * 1480 * t));
        out[i] = ToPcm16(v);
    }
    return out;
}

std::vector<std::int16_t> DemoSourceSignal()
{
    using std::numbers::pi;
    std::vector<std::int16_t> out(KDemoSourceSamples);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / KClipRate;
        const double a = 0.65 + 0.35 * std::sin(2 * pi * 3.6 * t);
        const double f0 = 132 + 18 * std::sin(2 * pi * 1.4 * t);
        // The partials sit at 1, 4 and 9 times f0 and so move together; their sum stays within
        // 14500.
        const double v = a * (7200 * std::sin(2 * pi * f0 * t) + 4800 * std::sin(2 * pi * 4 * f0 * t) +
                              2500 * std::sin(2 * pi * 9 * f0 * t));
        out[i] = ToPcm16(v);
    }
    return out;
}

// FPos has to go back to 0 with the new samples, since the old position could lie beyond the end
// of a shorter over.
void TFreeDvDemoBlocks::SetOver(std::vector<std::int16_t> AOver)
{
    FOver = std::move(AOver);
    FPos = 0;
}

void TFreeDvDemoBlocks::NextBlock(std::span<std::int16_t> AOut)
{
    using std::numbers::pi;
    for (auto& out : AOut) {
        // Unsigned arithmetic wraps modulo 2^32 by definition, so the sequence is the same on
        // every platform.
        FNoise = FNoise * 1664525u + 1013904223u;
        // Uses bits 8 to 23, as the lowest bits of such a generator repeat quickly. The result
        // runs from -1 to just under 1, which gives noise of about 260 either way.
        const double noise = double((FNoise >> 8) & 0xFFFF) / 32768.0 - 1.0;
        double v = 260.0 * noise;
        if (!FOver.empty()) {
            // The fade factor lies between 0.76 and 1.0 and follows FPos, so it starts afresh with
            // each loop of the over.
            v += double(FOver[FPos]) * (0.88 + 0.12 * std::sin(2 * pi * 0.25 * double(FPos) / KClipRate));
            if (++FPos >= FOver.size())
                FPos = 0;
        }
        out = ToPcm16(v);
    }
}

} // namespace Model::FreeDVClips
