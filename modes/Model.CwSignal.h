#pragma once
// The CW mode's signal-side records without Qt: the enumerations, the settings
// the receive kernel reads, the levels it measures, the key-down/key-up timing
// list, and the Morse table both ways with its prosigns, on UTF-8 std::string.
// Model.ModesCW builds the program's QString records and routines on these, so
// the kernel and the table exist once and the kernel builds without Qt.
//
// Nothing here keeps state apart from the constant Morse table: every routine is
// a pure function, safe on any thread.
#include "Dsp.Round.h"
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Model::CwSignal {

enum TCwTxMethod : std::uint8_t
{
    ctmSidetoneOnly,
    ctmAudioTone,
    ctmCatKeyer,
    ctmSerialDtrRts
};

enum TCwSerialLine : std::uint8_t
{
    cslNone,
    cslDtr,
    cslRts
};

enum TCwSendMode : std::uint8_t
{
    csmBufferedLine,
    csmLiveWord
};

enum TCwLevelMode : std::uint8_t
{
    clmAutoThreshold,
    clmManualThreshold
};

enum TCwSignalQualityGrade : std::uint8_t
{
    csqNoSignal,
    csqWeakNoisy,
    csqFair,
    csqGood,
    csqExcellent
};

// The settings the receive kernel reads, with the keyer's speed and weight that
// are clamped with them (Model::ModesCW::TCwSettings adds devices, ports, macros).
struct TCwDecoderSettings
{
    int TargetPitchHz = 650;
    int FilterBandwidthHz = 150;
    bool AfcEnabled = true;
    bool AutoRxWpm = true;
    int ManualRxWpm = 20;
    TCwLevelMode LevelMode = clmAutoThreshold;
    int ManualThresholdPct = 45;
    int AutoMarginDb = 8;
    int InputGainDb = 0;
    TCwTxMethod TxMethod = ctmSidetoneOnly;
    int TxWpm = 20;
    int WeightPct = 50;

    // ManualThresholdPct clamped to 5..95, x 0.8 - 80 (45 % is -44 dBFS).
    float ManualThresholdDbFs() const;
};

// What the receive kernel measures, and the keyer's counts the modem keeps beside
// them (Model::ModesCW::TCwSignalTelemetry adds the status text).
struct TCwSignalLevels
{
    bool DecoderActive = false;
    bool UsingSimulator = false;
    bool Transmitting = false;
    bool KeyDown = false;
    int TargetPitchHz = 0;
    double EffectivePitchHz = 0;
    double DetectedPitchHz = 0;
    double PitchOffsetHz = 0;
    int FilterBandwidthHz = 0;
    bool AfcEnabled = false;
    TCwLevelMode LevelMode = clmAutoThreshold;
    float InputLevelDbFs = 0;
    float SignalPeakDbFs = 0;
    float NoiseFloorDbFs = 0;
    float EffectiveThresholdDbFs = 0;
    float SnrDb = 0;
    float TimingStabilityPct = 0;
    int QualityScorePct = 0;
    TCwSignalQualityGrade QualityGrade = csqNoSignal;
    double EstimatedRxWpm = 0;
    std::string CurrentMorsePattern; // dots and dashes
    int TxWpm = 0;
    int TxPendingChars = 0;
    int TxSentChars = 0;
    int TxTotalChars = 0;

    // The levels before any signal, for these settings.
    static TCwSignalLevels CreateIdle(const TCwDecoderSettings& ASettings);
};

struct TCwKeyTimingElement
{
    bool KeyDown = false;
    double DurationMs = 0;
    std::string EmitTokenAfter; // the text just keyed ("A", "<BT>", " "), once per token
};

// The text of a dot/dash pattern: the first table row that matches, "<HH>" for
// more than five dots, "*" for anything else, empty for an empty pattern.
std::string MorsePatternToText(std::string_view APattern);
// A prosign's pattern by its name without brackets (aliases included).
bool TryProsignPattern(std::string_view AName, std::string& APattern);
// The pattern of one token ("A", "<BT>", ASCII whitespace around it ignored,
// letters of any case); empty when it cannot be sent.
std::string TextTokenToPattern(std::string_view AToken);
// The keying list of a text (ASCII letters of any case; a byte without Morse is
// skipped); every element lasts at least 4 ms.
std::vector<TCwKeyTimingElement> BuildKeyTiming(std::string_view AText, int AWpm, int AFarnsworthWpm, int AWeightPct);

// The program's number rules (the same as Model::Numbers'), from the kernels' floor.
using Dsp::Round::ClampLo;
using Dsp::Round::RoundHalfEven;

} // namespace Model::CwSignal
