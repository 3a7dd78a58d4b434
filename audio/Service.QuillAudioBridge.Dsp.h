#pragma once
// The audio bridge's signal processing between the sound cards, as one kernel: filter
// design from the settings, the receive chain (pass band, automatic notch, noise
// reduction, eight-band equaliser, output gain, QRN limiter, clip, mute on transmit),
// the transmit chain (noise gate, microphone gain, 150 Hz high-pass, presence boost,
// anti-splatter low-pass, ALC, drive), the spectrum analyser, the filter curve and the
// demo receiver. 48000 Hz, signed 16-bit mono blocks, floating point -1 .. +1.
//
// A pure kernel: no threads, locks or I/O, and nothing allocated while audio flows
// (every buffer is a fixed array of the kernel or of its FFTs, made with it). The
// bridge service calls it with its own lock held, from one thread at a time.
#include "Dsp.Fft.h"
#include "Model.QuillAudio.h"
#include "Service.QuillAudioBridge.Blocks.h"

#include <array>
#include <complex>
#include <cstdint>
#include <vector>

namespace Service::QuillAudioBridge {

inline constexpr double BridgeRate = 48000;
inline constexpr int SpectrumBins = 200;

struct TQuillAudioSpectrum
{
    std::array<float, SpectrumBins> PreDb{};
    std::array<float, SpectrumBins> PostDb{};
    std::array<float, SpectrumBins> CurveDb{};
};

// dBFS of a level: -96 at or below 1e-6, else 20·log10 limited to -96 .. +6.
float LevelDbFs(double AValue);

class TQuillAudioDsp
{
public:
    TQuillAudioDsp();

    const Model::QuillAudio::TQuillAudioSettings& Settings() const { return FSettings; }
    // Takes the settings and designs the filters anew (running states stay).
    void ApplySettings(const Model::QuillAudio::TQuillAudioSettings& ASettings);
    void RebuildFilters();
    void ResetDspState();

    // Either output may be null. ATransmitting: the bridge transmits now.
    void ProcessRxChain(const std::int16_t* AIn, std::int16_t* AOutSpeaker, std::int16_t* AOutPostEq, int ACount,
                        bool ATransmitting, Model::QuillAudio::TQuillAudioTelemetry& ATelemetry);
    void ProcessTxChain(const std::int16_t* AMic, std::int16_t* AOut, int ACount, bool ATransmitting,
                        bool& AVoiceDetected, Model::QuillAudio::TQuillAudioTelemetry& ATelemetry);

    // The analyser computes only while wanted (the window listens).
    void SetSpectrumWanted(bool AOn) { FSpectrumWanted = AOn; }
    // A spectrum computed since the last call, if any.
    bool TakeSpectrum(TQuillAudioSpectrum& AOut);

    void BuildFilterCurveBins(std::array<float, SpectrumBins>& ACurveDb) const;
    float EvaluateCompositeEqResponseDb(double AFreqHz) const;

    void SynthesizeDemoSamples(std::vector<std::int16_t>& ABuf, int ACount);

    // The noise reducers, also run alone by tests.
    double ProcessAnfSample(double AX);
    void ProcessDnrBlock(float* ASamples, int ACount, bool AEnabled);
    float LastDnrReductionDb() const { return FLastDnrReductionDb; }
    // Applies gain 1 to every bin, leaving only analysis, synthesis and overlap-add:
    // lets a test prove that they reconstruct the input.
    void SetDnrUnityGainForTest(bool AOn) { FDnrUnityGain = AOn; }
    double AnfActiveHz(int ASlot) const { return ASlot == 1 ? FAnf[0].ActiveHz : FAnf[1].ActiveHz; }
    double RxEqHeadroomLin() const { return FRxEqHeadroomLin; }
    float RxMuteGain() const { return FRxMuteGain; }

private:
    struct TAnfSlot
    {
        TBiquadFilter Notch;
        double CandHz = 0;
        double CandPow = 0;
        int Hold = 0;
        double ActiveHz = 0;
    };

    void AnalyzeAnfSpectrum();
    double InterpolateAnfPeakHz(int ABin) const;
    void UpdateAnfSlot(TAnfSlot& ASlot, double AHz, double APow);
    void ProcessDnrFrame();
    void FeedSpectrumSample(float APre, float APost);
    void ComputeSpectrum();
    double CompositeProduct(double AFreqHz) const;

    Model::QuillAudio::TQuillAudioSettings FSettings;

    TBiquadFilter FRxHpf1, FRxHpf2, FRxLpf1, FRxLpf2;
    std::array<TBiquadFilter, 8> FRxEqBiquads;
    double FRxEqHeadroomLin = 1;
    float FRxLimiterEnv = 0;
    float FRxMuteGain = 1;
    TBiquadFilter FTxHpf, FTxPresenceEq, FTxAntiSplatterLpf;
    float FTxGateGain = 0;
    float FTxLimiterEnv = 0;

    // ANF
    std::array<TAnfSlot, 2> FAnf;
    std::array<float, 256> FAnfWin{};
    double FAnfDecimAccum = 0;
    int FAnfDecimCount = 0;
    std::array<float, 256> FAnfRing{};
    int FAnfWritePos = 0;
    int FAnfHopCount = 0;
    Dsp::Fft::TRealFft<float> FAnfFft{256};
    std::array<float, 256> FAnfFrame{};
    std::array<std::complex<float>, 129> FAnfBins{};
    std::array<double, 129> FAnfPow{};

    // DNR
    std::array<float, 1024> FDnrWin{};
    std::array<float, 1024> FDnrInRing{};
    int FDnrHopFill = 0;
    std::array<float, 1024> FDnrOlaBuf{};
    std::array<float, 4096> FDnrReadyFifo{};
    int FDnrReadyRead = 0, FDnrReadyWrite = 0, FDnrReadyCount = 0;
    std::array<float, 513> FDnrSmoothPow{}, FDnrNoiseFloor{}, FDnrPrevGain{};
    std::array<float, 513> FDnrGain{}, FDnrGainSmoothed{};
    Dsp::Fft::TRealFft<float> FDnrFft{1024};
    std::array<float, 1024> FDnrFrame{};
    std::array<std::complex<float>, 513> FDnrBins{};
    float FDnrPassbandFloor = 1e-5f;
    bool FDnrInitialized = false;
    float FLastDnrReductionDb = 0;
    bool FDnrUnityGain = false;

    // Spectrum
    std::array<float, 512> FSpecWin{};
    int FSpecDecimCount = 0;
    float FSpecPreAccum = 0, FSpecPostAccum = 0;
    std::array<float, 512> FSpecPreRing{}, FSpecPostRing{};
    int FSpecWritePos = 0;
    int FSpecHopSamples = 0;
    std::array<float, SpectrumBins> FSpecPreSmoothed{}, FSpecPostSmoothed{};
    bool FSpecInitialized = false;
    bool FSpectrumWanted = false;
    bool FSpectrumReady = false;
    TQuillAudioSpectrum FSpectrum;
    Dsp::Fft::TRealFft<float> FSpecFft{512};
    std::array<float, 512> FSpecFrame{};
    std::array<std::complex<float>, 257> FSpecBins{};

    // Demo receiver
    double FSimPhaseVoice = 0, FSimPhaseHet = 0, FSimPhaseHum = 0, FSimPhaseEnv = 0;
    std::uint32_t FSimRngSeed = 0xA53C9E17u;

    // Working arrays of one block, grown only for a longer block than before.
    std::vector<float> FBlockPre, FBlockWork;
};

} // namespace Service::QuillAudioBridge
