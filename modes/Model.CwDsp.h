#pragma once
// The CW modem's signal work as pure steps without threads: the receive kernel
// (spectrum, AFC, envelope, keying detector, telemetry) that the modem service
// runs under its lock, tone rendering for the keyer and the simulator, the test
// synthesizer and the demo-QSO signal simulator. 16 kHz mono 16-bit audio
// throughout. Each object is used by one thread at a time.
#include "Model.ModesCW.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace Model::CwDsp {

using Model::ModesCW::TCwKeyTimingElement;
using Model::ModesCW::TCwSettings;
using Model::ModesCW::TCwSignalTelemetry;

inline constexpr int KSampleRate = 16000;
inline constexpr int KFftSize = 1024;
inline constexpr int KSpectrumHop = 256;
inline constexpr int KEnvelopeTick = 64;
inline constexpr int KEnvelopeSmoothMax = 8;
inline constexpr int KMarkHistory = 24;
inline constexpr int KSpectrumRowBins = 256;
inline constexpr int KAudioBlock = 512;
inline constexpr double KBinHz = double(KSampleRate) / KFftSize;

// The settings as the modem applies them (every range clamped).
TCwSettings ClampSettings(const TCwSettings& ASettings);

// What one ingest step produces, in order: decoded texts (characters and " ")
// and spectrum rows with the telemetry of that moment.
class IDecoderSink
{
public:
    virtual ~IDecoderSink() = default;
    virtual void DecodedText(const QString& AText) = 0;
    virtual void SpectrumRow(const std::vector<float>& ARow, const TCwSignalTelemetry& ATelemetry) = 0;
};

class TCwDecoderKernel
{
public:
    TCwDecoderKernel();

    // Clamps and takes the settings (effective pitch kept within target +- 160 Hz
    // with AFC, dot length from the manual speed when the speed is not automatic).
    void ApplySettings(const TCwSettings& ASettings);
    const TCwSettings& Settings() const { return FSettings; }
    TCwSignalTelemetry& Telemetry() { return FTelemetry; }
    const TCwSignalTelemetry& Telemetry() const { return FTelemetry; }
    void ResetState();
    bool MuteRxDuringTx = true;

    // One block of input samples.
    void Ingest(const std::int16_t* ASamples, int ACount, IDecoderSink& ASink);
    // One 4 ms envelope value through the keying detector (Ingest calls it every
    // 64 samples).
    void ProcessEnvelopeTick(double AEnvelope, IDecoderSink& ASink) { EnvelopeTick(AEnvelope, ASink); }
    // The character in progress as text (empty when none); the pattern is emptied.
    QString FlushPendingCharacter();

    double DotLengthMs() const { return FDitMs; }
    double EffectivePitchHz() const { return FEffectivePitchHz; }
    double DetectedPitchHz() const { return FDetectedPitchHz; }
    int WarmupTicks() const { return FWarmupTicks; }
    bool KeyIsDown() const { return FKeyDown; }

private:
    void SpectrumAndAfc();
    void EnvelopeTick(double AEnvelope, IDecoderSink& ASink);
    void RecordTimingError(double AActual, double AExpected);
    void LearnMarkLength(double AMarkMs);
    void UpdateTelemetry();
    // Envelope ticks averaged before the detector: about a third of a dot.
    int SmoothTicks() const;
    // Shorter marks are clicks or noise bursts, not elements.
    double MinMarkMs() const;
    // A shorter key-up inside a mark is noise, not a space.
    double MinSpaceMs() const;
    // The mark that ended enough time ago: an element, or a click that is dropped.
    void FinishMark();

    TCwSettings FSettings;
    TCwSignalTelemetry FTelemetry;
    std::array<float, KFftSize> FRing{};
    int FRingPos = 0;
    int FHop = 0;
    std::array<float, KFftSize> FHann{};
    std::vector<float> FRow;
    std::array<double, KFftSize / 2 + 1> FDb{};
    double FPhase = 0;
    double FI1 = 0, FQ1 = 0, FI2 = 0, FQ2 = 0, FI3 = 0, FQ3 = 0;
    int FEnvCount = 0;
    double FEnvSum = 0;
    std::array<double, KEnvelopeSmoothMax> FEnvHist{};
    int FEnvHistPos = 0;
    int FEnvHistCount = 0;
    double FEffectivePitchHz = 650;
    double FDetectedPitchHz = 650;
    float FPeakDb = -72;
    float FNoiseDb = -78;
    float FInputDb = -90;
    int FWarmupTicks = 0;
    bool FKeyDown = false;
    double FMarkMs = 0;
    bool FMarkPending = false; // ended, not yet taken as an element
    double FMarkRawMs = 0; // of the mark, the time the raw envelope was above the threshold
    std::array<float, KMarkHistory> FMarkHist{};
    int FMarkHistPos = 0;
    int FMarkHistCount = 0;
    double FSpaceMs = 0;
    bool FCharFlushed = true;
    bool FWordFlushed = true;
    double FDitMs = 60;
    QString FPattern;
    std::array<float, 16> FTimingErr{};
    int FTimingErrCount = 0;
    int FTimingErrPos = 0;
};

// The tone of a keying list: samples and, per element, the sample count at its end.
struct TToneRender
{
    std::vector<std::int16_t> Pcm;
    std::vector<int> Ends;
};
TToneRender RenderToneSchedule(const std::vector<TCwKeyTimingElement>& AElements, int APitchHz, int AVolPct);

// Test signal: 180 ms of silence, the keyed tone at 65 % volume, then trailing
// silence (at least 80 ms), with Gaussian noise below an SNR of 80 dB.
std::vector<std::int16_t> SynthesizeCwPcm(const QString& AText, int APitchHz, int AWpm, double ASnrDb,
                                          int ATrailingSilenceMs, int AFarnsworthWpm, int AWeightPct);

// The demo QSO the simulator input plays: two messages in turn, with fading,
// an interfering carrier and noise.
class TCwSignalSimulator
{
public:
    // The next 512 samples for the pitch, offset and called station of this moment.
    void NextBlock(int ATargetPitchHz, double AOffsetHz, const QString& AStationCall, std::int16_t* AOut);
    static QString CqMessage();
    static QString AnswerMessage(const QString& AStationCall);

private:
    std::vector<std::int16_t> FMessage;
    std::size_t FPos = 0;
    int FNextMessage = 0;
    std::uint32_t FNoise = 135792468u;
    double FFadePhase = 0;
    double FInterfererPhase = 0;
};

// The 32-bit generator of the simulator and the synthesizer.
inline std::uint32_t NextLcg(std::uint32_t& AState)
{
    AState = AState * 1664525u + 1013904223u;
    return AState;
}

} // namespace Model::CwDsp
