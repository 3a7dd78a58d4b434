#pragma once
// The CW mode's plain records and enumerations, shared by the decoder, the keyer,
// the conversation store and the CW tab, and the mode's pure text routines: the
// Morse table both ways with its prosigns, text to a key-down/key-up timing list
// (speed, weight, Farnsworth spacing), the text for a rig's own CAT keyer, macro
// expansion, and reading callsign, report, name, QTH and locator out of a
// received transcript.
//
// Nothing here keeps state apart from the constant Morse table: every routine is
// a pure function, safe on any thread.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <vector>

namespace Model::ModesCW {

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

// Stored texts and their reading rules (unknown texts give the first value).
QString TxMethodToText(TCwTxMethod AValue);
TCwTxMethod TxMethodFromText(const QString& AText);
QString SerialLineToText(TCwSerialLine AValue);
TCwSerialLine SerialLineFromText(const QString& AText);
QString SendModeToText(TCwSendMode AValue);
TCwSendMode SendModeFromText(const QString& AText);
QString LevelModeToText(TCwLevelMode AValue);
TCwLevelMode LevelModeFromText(const QString& AText);
QString QualityGradeToText(TCwSignalQualityGrade AValue);

struct TCwMacroItem
{
    int SlotIndex = 0;
    QString Title;
    QString TemplateText;
};

inline constexpr int KCwMacroCount = 8;
// The default title and template of slot 0..7.
TCwMacroItem DefaultMacro(int ASlot);

// The name of the serial "port" that stands for the rig engine's own CAT port.
inline constexpr const char* KCatSharedPortName = "CORRIX";

struct TCwSettings
{
    QString InputDeviceName;
    QString OutputDeviceName;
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
    int FarnsworthWpm = 0;
    int WeightPct = 50;
    int SidetoneVolumePct = 70;
    bool MonitorSidetoneOnTx = true;
    TCwSendMode SendMode = csmBufferedLine;
    QString SerialPortName = QString::fromLatin1(KCatSharedPortName);
    TCwSerialLine SerialKeyLine = cslDtr;
    TCwSerialLine SerialPttLine = cslNone;
    int PttLeadInMs = 35;
    int PttTailMs = 120;
    int WaterfallPaletteIndex = 0;
    bool AppendSnippetToQsoNotes = false;
    std::array<TCwMacroItem, KCwMacroCount> Macros;

    static TCwSettings CreateDefault();
    // ManualThresholdPct clamped to 5..95, x 0.8 - 80 (45 % is -44 dBFS).
    float ManualThresholdDbFs() const;
};

struct TCwSignalTelemetry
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
    QString CurrentMorsePattern;
    int TxWpm = 0;
    int TxPendingChars = 0;
    int TxSentChars = 0;
    int TxTotalChars = 0;
    QString StatusMessage;

    static TCwSignalTelemetry CreateIdle(const TCwSettings& ASettings);
    QString QualityLabel() const;
    // "-- Hz" while idle or without a signal, "0 Hz (LOCKED)" within 2 Hz, "+12 Hz", "-7 Hz".
    QString PitchOffsetText() const;
};

struct TCwConversationRecord
{
    std::int64_t Id = 0;
    QDateTime StartedAtUTC; // invalid: unset
    QDateTime SavedAtUTC;
    QString Callsign;
    double FrequencyKHz = 0;
    QString Band;
    QString Mode;
    double RxWpm = 0;
    int TxWpm = 0;
    int PitchHz = 0;
    std::int64_t LinkedContactId = 0;
    QString Title;
    QString TranscriptText;
    QString Notes;

    static TCwConversationRecord CreateNew(const QDateTime& ANowUtc = QDateTime::currentDateTimeUtc());
    // "yyyy-mm-dd hh:nn" + "Z"; empty without a saved time.
    QString GetSavedUtcDisplay() const;
    // "<saved>  |  <callsign, title or CW Session>  |  <14060.0 kHz, band or CW>"
    QString GetSummaryLine() const;
};

struct TCwKeyTimingElement
{
    bool KeyDown = false;
    double DurationMs = 0;
    QString EmitTokenAfter;
};

struct TCwMacroContext
{
    QString MyCallsign;
    QString MyGrid;
    QString MyName;
    QString TheirCallsign;
    QString RstSent;
    QString RstRcvd;
    QString TheirName;
    QString TheirQth;
    QString TheirGrid;
    QString BandName;
    QString FreqKHzText;
};

struct TCwExtractedQsoFields
{
    QString Callsign;
    QString RstRcvd;
    QString Name;
    QString Qth;
    QString Grid;
    bool HasAny() const;
};

// The text of a dot/dash pattern: the first table row that matches, "<HH>" for
// more than five dots, "*" for anything else, empty for an empty pattern.
QString MorsePatternToText(const QString& APattern);
// A prosign's pattern by its name without brackets (aliases included).
bool TryProsignPattern(const QString& AName, QString& APattern);
// The pattern of one token ("A", "<BT>"); empty when it cannot be sent.
QString TextTokenToPattern(const QString& AToken);
// The keying list of a text; every element lasts at least 4 ms.
std::vector<TCwKeyTimingElement> BuildKeyTiming(const QString& AText, int AWpm, int AFarnsworthWpm, int AWeightPct);
// The text a rig's CAT keyer is given (AR "+", BT "=", KN "(", SK "SK").
QString ToCatKeyerText(const QString& AText);
QString ExpandCwMacro(const QString& ATemplate, const TCwMacroContext& AContext);

QString StripTxMarkers(const QString& AText);
bool LooksLikeCallsign(const QString& AWord);
bool IsGridLocator(const QString& AWord);
// "5NN" -> "599"; empty when the word is no report.
QString NormalizeRstText(const QString& AWord);
TCwExtractedQsoFields ExtractQsoFieldsFromTranscript(const QString& AText, const QString& AMyCallsign);

} // namespace Model::ModesCW
