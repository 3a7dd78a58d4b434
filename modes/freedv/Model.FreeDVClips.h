#pragma once
// Audio clips of the voice modem: WAV files loaded as 16 kHz mono for the voice
// keyer, the keyer's built-in test call, and the source of the signal
// simulator's demonstration over.
#include <QString>

#include <cstdint>
#include <span>
#include <vector>

namespace Model::FreeDVClips {

inline constexpr int KClipRate = 16000;
inline constexpr std::size_t KKeyerTestSamples = 35200;  // 2.2 s
inline constexpr std::size_t KDemoSourceSamples = 41600; // 2.6 s

// A RIFF WAVE file of 16- or 32-bit integer PCM or 32-bit float, any channel
// count (averaged) and any rate of at least 4000 Hz, resampled to 16 kHz by
// linear interpolation. False with the reason and no samples otherwise. Every
// offset and size is checked against the bytes present, so no header can make
// it read outside the file.
bool LoadWavFileMono16k(const QString& AFilePath, std::vector<std::int16_t>& ASamples16k, QString& AError);

// The same over bytes already read.
bool DecodeWavMono16k(const QByteArray& ABytes, std::vector<std::int16_t>& ASamples16k, QString& AError);

// Three partials under a slow swell, 2.2 s.
std::vector<std::int16_t> VoiceKeyerTestSignal();

// A voiced sound with a wandering pitch under a slow swell, 2.6 s.
std::vector<std::int16_t> DemoSourceSignal();

// The signal simulator's receive blocks: the demonstration over, looped, under
// a slow fade, with a little noise from a fixed-seed generator (the same run
// each time).
class TFreeDvDemoBlocks
{
public:
    static constexpr std::uint32_t KNoiseSeed = 246813579;
    // A new over starts at its beginning; the noise goes on.
    void SetOver(std::vector<std::int16_t> AOver);
    const std::vector<std::int16_t>& Over() const { return FOver; }
    std::size_t Position() const { return FPos; }
    // Fills AOut (silence plus noise while there is no over).
    void NextBlock(std::span<std::int16_t> AOut);

private:
    std::vector<std::int16_t> FOver;
    std::size_t FPos = 0;
    std::uint32_t FNoise = KNoiseSeed;
};

} // namespace Model::FreeDVClips
