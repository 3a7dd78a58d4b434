#pragma once
// Debug audio: the WAV writer, the receive and transmit recordings, Gaussian test noise
// on captured audio, and decoding WAV files instead of a sound card (-d).
//
// Recordings are named to the second; a second recording in the same second gets
// "_2", "_3", … before ".wav", and files are only ever created new, so no recording
// overwrites another. The reader walks the RIFF chunks to "data" and takes only
// 16-bit mono 12 kHz PCM; a data size beyond the file is cut to the file.
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

namespace Ardop {

struct TArdopContext;

struct TWavWriter
{
    int Fd = -1;
    std::int32_t Count = 0;
    std::string Path;
};

struct TWavState
{
    std::unique_ptr<TWavWriter> rxwf, txwff;
    std::uint64_t rxwf_EndNow = 0;
    std::int16_t next_grand_s16 = 0;
    bool next_grand_s16_avail = false;
    // Decoding WAV files: getTicks answers WavNow.
    bool Decoding = false;
    std::uint32_t WavNow = 0;
    // The UTC time recordings are named after (empty: the system's).
    std::function<std::time_t()> UtcNow;
};

// Creates APath (never replacing a file) with a 44-byte header; null on failure.
std::unique_ptr<TWavWriter> OpenWavW(TArdopContext& ACtx, const std::string& APath);
void WriteWav(const std::int16_t* ASamples, int ACount, TWavWriter& AWriter);
void CloseWav(TArdopContext& ACtx, std::unique_ptr<TWavWriter>& AWriter);

// The name a recording opened now gets, before any "_N" suffix ("rxaudio"/"txfaudio").
std::string WavRecordingName(TArdopContext& ACtx, const char* AKind);
void StartRxWav(TArdopContext& ACtx);
void StartTxWav(TArdopContext& ACtx);
// A captured block (noise added): appended to the receive recording, or the recording
// closed once its end time has passed.
void RecordRxBlock(TArdopContext& ACtx, const std::int16_t* ASamples, int ACount);

// Seeds rand() of the noise from the time of day.
void SeedNoise(TArdopContext& ACtx);
// Adds noise of standard deviation AStdDev in place; the count of clamped samples.
int add_noise(TArdopContext& ACtx, std::int16_t* ASamples, int ACount, std::int16_t AStdDev);

// Decodes the -d files through the receive pipeline.
void decode_wav(TArdopContext& ACtx);

} // namespace Ardop
