#pragma once
// The CW modem's signal work as pure steps without threads: the receive kernel
// (spectrum, AFC, envelope, keying detector, telemetry) that the modem service
// runs under its lock, tone rendering for the keyer and the simulator, the test
// synthesizer and the demo-QSO signal simulator. 16 kHz mono 16-bit audio
// throughout. Each object is used by one thread at a time. Built without Qt:
// texts are UTF-8 std::string.
#include "Dsp.Fft.h"
#include "Model.CwSignal.h"

#include <array>
#include <complex>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Model::CwDsp {

using Model::CwSignal::TCwDecoderSettings;
using Model::CwSignal::TCwKeyTimingElement;
using Model::CwSignal::TCwSignalLevels;

inline constexpr int KSampleRate = 16000;
inline constexpr int KFftSize = 1024;
inline constexpr int KSpectrumHop = 256;
inline constexpr int KEnvelopeTick = 64;
// Envelope ticks kept for the matched filter and for decoding a transmission's
// start again once its speed is known (4 s).
inline constexpr int KTickRing = 1024;
// The probe filter: a fixed 24 ms, shorter than a dot at 45 WPM.
inline constexpr int KProbeTicks = 6;
// The matched filter's longest span (a dot at 5 WPM).
inline constexpr int KMatchedMaxTicks = 60;
inline constexpr int KSpeedEvents = 24;
inline constexpr int KSpectrumRowBins = 256;
inline constexpr int KAudioBlock = 512;
inline constexpr double KBinHz = double(KSampleRate) / KFftSize;

// The settings as the modem applies them: every range clamped, in place.
void ClampSettings(TCwDecoderSettings& ASettings);

// What one ingest step produces, in order: decoded texts (characters and " ")
// and spectrum rows with the telemetry of that moment.
class IDecoderSink
{
public:
    virtual ~IDecoderSink() = default;
    virtual void DecodedText(std::string_view AText) = 0;
    virtual void SpectrumRow(const std::vector<float>& ARow, const TCwSignalLevels& ALevels) = 0;
};

// Timing of one kind of key decision on a filtered envelope: the key state with
// the short dips and clicks that are noise taken out, and each element's length.
struct TKeyingDetector
{
    bool KeyDown = false;
    int MarkTicks = 0;      // of the current or pending mark
    int MarkRawTicks = 0;   // of those, the ticks loud in the unfiltered envelope
    double MarkPeakPow = 0; // highest filtered power of the mark
    bool MarkPending = false; // ended, not yet taken as an element
    int SpaceTicks = 0;
    // The filtered power of the mark's keyed ticks (the first 128).
    std::array<float, 128> MarkPows{};
    int MarkPowCount = 0;
    // The mean power of the mark away from its edges, where the filter ramps
    // (ATrim ticks at each end): the peak would lift the level with the noise.
    double MarkLevelPow(int ATrim) const;
    // A tick of filtered power APow (and unfiltered power ARawPow) against the
    // threshold; true when a mark ended enough time ago to be judged
    // (MarkTicks, MarkRawTicks and MarkPeakPow then describe it).
    bool Tick(double APow, double ARawPow, double AThreshold, int AMinSpaceTicks);
    void Reset() { *this = TKeyingDetector(); }
};

// One mark or key-up of a transmission, as the probe detector saw it.
struct TSpeedEvent
{
    bool Mark = false;
    float Ms = 0;
};

// The dot length that best explains a run of marks (one or three dots) and gaps
// (one or three dots, or longer), near APriorMs when the run is ambiguous; the
// dots and dashes it found. None when AEvents holds no mark.
struct TSpeedFit
{
    double DotMs = 0;
    int Dots = 0;
    int Dashes = 0;
    int Gaps = 0; // of one or three dots
    double Cost = 0; // mean squared log error of the elements that fit
};
TSpeedFit FitDotLength(const TSpeedEvent* AEvents, int ACount, double APriorMs);

class TCwDecoderKernel
{
public:
    TCwDecoderKernel();
    // It may write into a record outside itself (AttachTelemetry).
    TCwDecoderKernel(const TCwDecoderKernel&) = delete;
    TCwDecoderKernel& operator=(const TCwDecoderKernel&) = delete;

    // Clamps and takes the settings (effective pitch kept within target +- 160 Hz
    // with AFC, dot length from the manual speed when the speed is not automatic).
    void ApplySettings(const TCwDecoderSettings& ASettings);
    const TCwDecoderSettings& Settings() const { return FSettings; }
    // The levels the kernel reads and writes: its own, or from AttachTelemetry on
    // the caller's record (given the kernel's current levels), so a modem keeps one
    // store of what it reports; nullptr goes back to the kernel's own. The record
    // must outlive the kernel or be detached first.
    void AttachTelemetry(TCwSignalLevels* ATarget);
    TCwSignalLevels& Telemetry() { return *FTelemetry; }
    const TCwSignalLevels& Telemetry() const { return *FTelemetry; }
    void ResetState();
    bool MuteRxDuringTx = true;

    // One block of input samples.
    void Ingest(const std::int16_t* ASamples, int ACount, IDecoderSink& ASink);
    // One 4 ms envelope value through the keying detector (Ingest calls it every
    // 64 samples with the complex average of the mixed-down signal).
    void ProcessEnvelopeTick(double AEnvelope, IDecoderSink& ASink)
    {
        FTicksFromAudio = false;
        EnvelopeTick({AEnvelope, 0.0}, ASink);
    }
    // The characters not yet given out: a transmission whose speed was still
    // being found, then the character in progress; empty when none.
    std::string FlushPendingCharacter();

    double DotLengthMs() const { return FDitMs; }
    double EffectivePitchHz() const { return FEffectivePitchHz; }
    double DetectedPitchHz() const { return FDetectedPitchHz; }
    int WarmupTicks() const { return FWarmupTicks; }
    bool KeyIsDown() const { return FTelemetry->KeyDown; }
    // Ticks of the matched filter at the current speed.
    int MatchedTicks() const;

private:
    void SpectrumAndAfc();
    void EnvelopeTick(std::complex<double> ATick, IDecoderSink& ASink);
    // The filtered power AAgo ticks back over the last ASpan ticks.
    double FilteredPow(int ASpan, int AAgo = 0) const;
    double ProbeThreshold() const;
    double MatchedThreshold() const;
    void ProbeTick(double APow, double ARawPow);
    void MatchedTick(std::int64_t ATick, IDecoderSink& ASink);
    void LearnSignal(double APeakPow);
    void AddSpeedEvent(bool AMark, double AMs);
    // The speed of the transmission so far is known: decode it from its start.
    void Acquire(IDecoderSink& ASink);
    void EndTransmission();
    // The marks and gaps a matched filter for ADitMs finds from AFromTick on,
    // with the sum of the marks' levels above the floor.
    int CollectMatchedEvents(std::int64_t AFromTick, double ADitMs, TSpeedEvent* AOut, int AMax, double& APeakSum,
                             int& AMarks) const;
    // The ticks from AFromTick on, mixed down again at the effective pitch.
    void RemixTicks(std::int64_t AFromTick);
    void RecordTimingError(double AActual, double AExpected);
    void EmitPending(IDecoderSink& ASink);
    double WordGapMs() const;
    void AddLongGap(double AMs);
    void UpdateTelemetry();

    TCwDecoderSettings FSettings;
    TCwSignalLevels FOwnTelemetry;
    TCwSignalLevels* FTelemetry = &FOwnTelemetry;
    std::array<float, KFftSize> FRing{};
    int FRingPos = 0;
    int FHop = 0;
    std::array<float, KFftSize> FHann{};
    std::vector<float> FRow;
    std::array<double, KFftSize / 2 + 1> FDb{};
    // The spectrum's transform, planned once, with its frame and bins.
    Dsp::Fft::TRealFft<double> FFft;
    std::vector<double> FFrame;
    std::vector<std::complex<double>> FBins;
    double FPhase = 0;
    double FI1 = 0, FQ1 = 0, FI2 = 0, FQ2 = 0, FI3 = 0, FQ3 = 0;
    int FEnvCount = 0;
    std::complex<double> FEnvSum;
    double FEffectivePitchHz = 650;
    double FDetectedPitchHz = 650;
    float FPeakDb = -72;
    float FInputDb = -90;
    int FWarmupTicks = 0;

    // The scaled input of the last KTickRing ticks: a transmission's start is
    // mixed down again at the pitch the AFC found during it.
    std::vector<float> FAudio;
    // Complex 4 ms envelope ticks; FTicks counts every tick since the reset.
    std::array<std::complex<float>, KTickRing> FTickRing{};
    std::int64_t FTicks = 0;
    bool FTicksFromAudio = true; // else there is no audio to mix down again
    // Noise power at the probe filter's output and the mark's power above it
    // (the same at any filter length); the mark level is known within a
    // transmission only.
    double FNoisePow = 1e-12;
    double FSignalPow = 0;
    bool FSignalKnown = false;
    int FNoiseUpdates = 0;
    // The floor is still the warm-up's (no mark since): the key-up ticks in a row
    // far below it, and their sum.
    bool FFloorFromWarmup = true;
    int FFloorFallTicks = 0;
    double FFloorFallSum = 0;
    // Mark levels above the floor while the speed is being found.
    double FAcqPeakSum = 0;
    double FAcqPeakMax = 0;
    int FAcqMarks = 0;
    TKeyingDetector FProbe;
    TKeyingDetector FMatched;
    // The probe's marks and gaps of the current transmission (while its speed is
    // being found) or the latest ones (to follow speed changes).
    std::array<TSpeedEvent, KSpeedEvents> FSpeedEvents{};
    int FSpeedEventCount = 0;
    int FSpeedJumpVotes = 0;
    bool FInTransmission = false; // a probe mark seen and no long silence since
    bool FAcquiring = false;      // in a transmission whose speed is not known yet
    bool FAcquireDue = false;     // its speed was just found
    std::int64_t FTransmissionStart = 0; // tick where its decoding starts
    std::int64_t FProbeMarkStart = 0;
    std::int64_t FMatchedDoneTick = 0; // ticks the matched detector has seen
    std::int64_t FCharStartTick = 0;   // a little before the character in progress began
    bool FRedecodeDue = false;         // the speed changed: the character in progress anew
    // The latest key-ups longer than two dots: mostly gaps between characters,
    // whose length (longer with Farnsworth spacing) places the word gap.
    std::array<float, 8> FLongGaps{};
    int FLongGapCount = 0;
    int FLongGapPos = 0;

    bool FCharFlushed = true;
    bool FWordFlushed = true;
    double FDitMs = 60;
    std::string FPattern;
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
std::vector<std::int16_t> SynthesizeCwPcm(std::string_view AText, int APitchHz, int AWpm, double ASnrDb,
                                          int ATrailingSilenceMs, int AFarnsworthWpm, int AWeightPct);

// The demo QSO the simulator input plays: two messages in turn, with fading,
// an interfering carrier and noise.
class TCwSignalSimulator
{
public:
    // The next 512 samples for the pitch, offset and called station of this moment.
    void NextBlock(int ATargetPitchHz, double AOffsetHz, std::string_view AStationCall, std::int16_t* AOut);
    static std::string CqMessage();
    static std::string AnswerMessage(std::string_view AStationCall);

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
