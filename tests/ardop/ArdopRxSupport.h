#pragma once
// What the receive tests share: frames from our own modulator (recorded as the TNC
// records a transmission, -T, and read back), the two-station channel between them
// and a receiver, 16-bit mono WAV files, and a receiving TNC context on a virtual clock
// whose frame-type stage is a test double: it reads the ten 4FSK frame-type symbols
// where the frame sync left the read pointer, so a wrong sync shows as a wrong type.
#include "ArdopStationSupport.h"
#include "Support.ArdopChannel.h"
#include "ardop_frames.h"
#include "ardop_leader.h"
#include "ardop_modulator.h"
#include "ardop_receive.h"
#include "ardop_sound.h"
#include "ardop_wav.h"

#include <cstring>
#include <fstream>
#include <random>

namespace ArdopTest {

inline std::vector<std::int16_t> ReadWavSamples(const std::string& APath)
{
    const std::string bytes = ReadFile(APath);
    std::vector<std::int16_t> x;
    if (bytes.size() < 44)
        return x;
    x.resize((bytes.size() - 44) / 2);
    std::memcpy(x.data(), bytes.data() + 44, x.size() * 2);
    return x;
}

inline void WriteWavSamples(const std::string& APath, const std::vector<std::int16_t>& AX)
{
    auto le = [](std::string& s, std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            s += char((v >> (8 * i)) & 0xFF);
    };
    std::string h = "RIFF";
    const std::uint32_t data = std::uint32_t(AX.size() * 2);
    le(h, 36 + data, 4);
    h += "WAVEfmt ";
    le(h, 16, 4);
    le(h, 1, 2);
    le(h, 1, 2);
    le(h, 12000, 4);
    le(h, 24000, 4);
    le(h, 2, 2);
    le(h, 16, 2);
    h += "data";
    le(h, data, 4);
    std::ofstream f(APath, std::ios::binary);
    f.write(h.data(), std::streamsize(h.size()));
    f.write(reinterpret_cast<const char*>(AX.data()), std::streamsize(data));
}

// The audio the modulator sends for an encoded frame after a leader of ALeaderMs.
inline std::vector<std::int16_t> ModulatedBytes(const std::uint8_t* ABytes, int ALen, int ALeaderMs = 240)
{
    TConsoleContext c;
    TTempDir dir;
    c.Ctx.Sound.NoSound = true;
    c.Ctx.Cmd.WriteTxWav = 1;
    c.Ctx.Log.SetDirectory(dir.Path.string());
    c.Ctx.Wav.UtcNow = [] { return std::time_t(1700000000); };
    Ardop::ModulateFrame(c.Ctx, ABytes, ALen, ALeaderMs);
    for (const auto& e : fs::directory_iterator(dir.Path))
        if (e.path().extension() == ".wav")
            return ReadWavSamples(e.path().string());
    return {};
}

// A frame of two type bytes (a short control frame with session 0xFF).
inline std::vector<std::int16_t> ModulatedFrame(std::uint8_t AType, int ALeaderMs = 240)
{
    const std::uint8_t bytes[2] = {AType, std::uint8_t(AType ^ 0xFF)};
    return ModulatedBytes(bytes, 2, ALeaderMs);
}

// The RMS of the first ALen samples (the leader's level for the channel's S:N).
inline double Rms(const std::vector<std::int16_t>& AX, std::size_t AFrom, std::size_t ALen)
{
    double s = 0;
    for (std::size_t i = AFrom; i < AFrom + ALen && i < AX.size(); ++i)
        s += double(AX[i]) * AX[i];
    return std::sqrt(s / double(ALen));
}

// ASignal played by A's sound card into B's through the channel's path.
inline std::vector<std::int16_t> ThroughChannel(const std::vector<std::int16_t>& ASignal,
                                                const Support::TChannelPath& APath)
{
    using Base::Audio::TAudioDirection;
    auto ch = Support::TTwoStationChannel::Create();
    ch->SetPath(Support::TTwoStationChannel::stA, APath);
    Base::Audio::TAudioSystem a(ch->MakeBackend(Support::TTwoStationChannel::stA));
    Base::Audio::TAudioSystem b(ch->MakeBackend(Support::TTwoStationChannel::stB));
    std::string err;
    auto out = a.OpenStream({1, TAudioDirection::adPlayback, 12000, 1, 1200, 3, 0, 0}, err);
    auto in = b.OpenStream({0, TAudioDirection::adCapture, 12000, 1, 1200, 4, 0, 0}, err);
    std::vector<std::int16_t> got;
    if (!out || !in)
        return got;
    std::vector<std::int16_t> block(1200);
    std::size_t written = 0;
    while (got.size() < ASignal.size()) {
        while (written < ASignal.size() && out->QueuedFrames() < 2400) {
            const std::size_t n = std::min<std::size_t>(1200, ASignal.size() - written);
            out->Write(ASignal.data() + written, int(n), 0);
            written += n;
        }
        ch->Advance(1200);
        in->Read(block.data(), 1200, 0);
        got.insert(got.end(), block.begin(), block.end());
    }
    got.resize(ASignal.size());
    return got;
}

// Silence around a frame, so the channel's noise comes before and after it.
inline std::vector<std::int16_t> Padded(const std::vector<std::int16_t>& AFrame, std::size_t ABefore,
                                        std::size_t AAfter)
{
    std::vector<std::int16_t> x(ABefore, 0);
    x.insert(x.end(), AFrame.begin(), AFrame.end());
    x.insert(x.end(), AAfter, 0);
    return x;
}

struct TFrameSeen
{
    int Type = -1;
    float OffsetHz = 0;
    int ReadPtr = 0;
    std::uint64_t At = 0;
};

// The ten frame-type symbols at the read pointer, each the strongest of the four
// 4FSK tones, which the mixer inverted about 1500 Hz (tone t at 1575 - 50t Hz).
inline int DecideFrameType(Ardop::TArdopContext& ACtx, std::vector<TFrameSeen>& ASeen)
{
    Ardop::TReceiveState& r = ACtx.Rx;
    if (r.intFilteredMixedSamplesLength - r.intMFSReadPtr < 2400)
        return -2;
    int tones[10];
    for (int s = 0; s < 10; ++s) {
        float best = -1;
        for (int t = 0; t < 4; ++t) {
            float re = 0, im = 0;
            Ardop::GoertzelRealImag(r.intFilteredMixedSamples.data(), r.intMFSReadPtr + 240 * s, 240,
                                    31.5f - float(t), re, im);
            if (re * re + im * im > best) {
                best = re * re + im * im;
                tones[s] = t;
            }
        }
    }
    const int type = (tones[0] << 6) | (tones[1] << 4) | (tones[2] << 2) | tones[3];
    ASeen.push_back({type, r.dblOffsetHz, r.intMFSReadPtr, ACtx.NowMs()});
    r.intMFSReadPtr += 2400;
    return tones[4] == Ardop::ComputeTypeParity(std::uint8_t(type)) ? type : -1;
}

// A receiving TNC on a virtual clock that moves 20 ms a 240-sample block.
struct TRxStation
{
    TConsoleContext C;
    std::uint64_t Now = 1;
    std::vector<TFrameSeen> Types;
    // The offset of each leader whose symbols were framed (leaders accepted in noise
    // are given up at the framing).
    std::vector<float> LeaderOffsets;
    int Delivered = 0;

    TRxStation()
    {
        C.Ctx.Clock = [this] { return Now; };
        C.Ctx.Log.SetLevelConsole(Ardop::LOGDEBUG);
        C.Ctx.Rx.Stages.AcquireFrameType = [this](Ardop::TArdopContext& AX) { return DecideFrameType(AX, Types); };
        C.Ctx.Rx.Stages.DeliverFrame = [this](Ardop::TArdopContext&) { ++Delivered; };
    }
    void Feed(const std::vector<std::int16_t>& AX, int ABlock = 240)
    {
        for (std::size_t at = 0; at + std::size_t(ABlock) <= AX.size(); at += std::size_t(ABlock)) {
            Now += std::uint64_t(ABlock) / 12;
            const int before = C.Ctx.Ldr.intLeaderSyncs;
            Ardop::ProcessNewSamples(C.Ctx, AX.data() + at, ABlock);
            if (C.Ctx.Ldr.intLeaderSyncs != before)
                LeaderOffsets.push_back(C.Ctx.Rx.dblOffsetHz);
        }
    }
};

inline std::vector<std::int16_t> GaussianNoise(std::size_t AFrames, double ASigma, std::uint32_t ASeed)
{
    std::mt19937 gen(ASeed);
    std::normal_distribution<double> d(0, ASigma);
    std::vector<std::int16_t> x(AFrames);
    for (auto& v : x)
        v = std::int16_t(std::clamp(std::nearbyint(d(gen)), -32768.0, 32767.0));
    return x;
}

} // namespace ArdopTest
