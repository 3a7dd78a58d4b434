#pragma once
// The CW mode's plain records and enumerations, shared by the decoder, the keyer,
// the conversation store and the CW tab, and the mode's pure text routines: the
// Morse table both ways with its prosigns, text to a key-down/key-up timing list
// (speed, weight, Farnsworth spacing), the text for a rig's own CAT keyer, macro
// expansion, and reading callsign, report, name, QTH and locator out of a
// received transcript. The enumerations, the signal records' numeric part and
// the Morse table live without Qt in Model.CwSignal; the Morse routines here are
// its QString forms.
//
// Nothing here keeps state: every routine is a pure function, safe on any thread.
#include "Model.CwSignal.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <vector>

namespace Model::ModesCW {

using Model::CwSignal::TCwLevelMode;
using Model::CwSignal::TCwSendMode;
using Model::CwSignal::TCwSerialLine;
using Model::CwSignal::TCwSignalQualityGrade;
using Model::CwSignal::TCwTxMethod;
using Model::CwSignal::ctmSidetoneOnly;
using Model::CwSignal::ctmAudioTone;
using Model::CwSignal::ctmCatKeyer;
using Model::CwSignal::ctmSerialDtrRts;
using Model::CwSignal::cslNone;
using Model::CwSignal::cslDtr;
using Model::CwSignal::cslRts;
using Model::CwSignal::csmBufferedLine;
using Model::CwSignal::csmLiveWord;
using Model::CwSignal::clmAutoThreshold;
using Model::CwSignal::clmManualThreshold;
using Model::CwSignal::csqNoSignal;
using Model::CwSignal::csqWeakNoisy;
using Model::CwSignal::csqFair;
using Model::CwSignal::csqGood;
using Model::CwSignal::csqExcellent;
using Model::CwSignal::TCwKeyTimingElement;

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

// The decoder's fields (pitch, filter, AFC, speed, threshold, gain, TX method,
// TX speed and weight) come from Model::CwSignal::TCwDecoderSettings.
struct TCwSettings : Model::CwSignal::TCwDecoderSettings
{
    QString InputDeviceName;
    QString OutputDeviceName;
    int FarnsworthWpm = 0;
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
};

// The kernel's levels (Model::CwSignal::TCwSignalLevels) with the modem's status.
struct TCwSignalTelemetry : Model::CwSignal::TCwSignalLevels
{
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
// The keying list of a text; every element lasts at least 4 ms. A character
// outside ASCII is keyed as its upper case when that is ASCII, else skipped.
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
