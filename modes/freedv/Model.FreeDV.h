#pragma once
// The digital-voice mode's plain records and enumerations, shared by the voice
// modem, the FreeDV store, the reporter client and the FreeDV tab: voice mode,
// audio path, PTT method, rig-mode lock and reporter role; the settings record
// with its defaults and clamps; the modem's telemetry; a FreeDV Reporter station
// with its grid texts and its band spot; the QSY request and the receive-log row;
// and the mode's pure text routines.
//
// Enumeration ordinals are what the FreeDV store writes: keep their order.
// The rig-mode lock (policy, sideband rule, the rig mode it asks for and whether
// a rig mode already satisfies it) lives with the rig console, which enforces
// it; it is named here so users of this unit find it in one place.
//
// Nothing here keeps state: plain values and pure functions, any thread.
// Number texts use the invariant format whatever the locale.
#include "Model.BandActivity.h"
#include "Model.FreeDvRigLock.h"

#include <QDateTime>
#include <QString>

#include <cstdint>

namespace Model::FreeDV {

using Model::BandActivity::TBandSpot;
using Model::FreeDvRigLock::fdvRigLockData;
using Model::FreeDvRigLock::fdvRigLockOff;
using Model::FreeDvRigLock::fdvRigLockSsb;
using Model::FreeDvRigLock::IsUpperSidebandFreqKHz;
using Model::FreeDvRigLock::RigModeForLockPolicy;
using Model::FreeDvRigLock::RigModeMatchesLockPolicy;
using Model::FreeDvRigLock::TFreeDvRigLockPolicy;

enum TFreeDvMode : std::int32_t
{
    fdvModeRadeV1 = 0,
    fdvMode700D = 1,
    fdvMode700E = 2,
    fdvMode1600 = 3
};

// Digital voice through the modem, or analog pass-through with gains only.
enum TFreeDvAudioPath : std::int32_t
{
    fdvPathDigital = 0,
    fdvPathAnalogSsb = 1
};

// CAT through the rig control service, the DTR or RTS line of a serial port, or
// nothing (the radio keys itself from the audio).
enum TFreeDvPttMethod : std::int32_t
{
    fdvPttCat = 0,
    fdvPttSerialDtr = 1,
    fdvPttSerialRts = 2,
    fdvPttVoxAudio = 3
};

// FreeDV Reporter: report the own station, or only watch.
enum TFreeDvReporterRole : std::int32_t
{
    fdvRepAutoReport = 0,
    fdvRepViewOnly = 1
};

// Which library runs a mode.
enum TFreeDvEngine : std::int32_t
{
    fdvEngineRade = 0,
    fdvEngineCodec2 = 1
};

struct TFreeDvModeInfo
{
    TFreeDvMode Mode;
    const char* DisplayName; // shown to the operator and in log lines
    const char* ModeCode;    // in decoded-callsign events and the receive log
    TFreeDvEngine Engine;
    std::int32_t Codec2ModeNumber; // the codec2 mode it is opened with; -1 for RADE
};

inline constexpr TFreeDvModeInfo KFreeDvModes[] = {
    {fdvModeRadeV1, "RADE V1", "RADEV1", fdvEngineRade, -1},
    {fdvMode700D, "700D", "700D", fdvEngineCodec2, 7},
    {fdvMode700E, "700E", "700E", fdvEngineCodec2, 13},
    {fdvMode1600, "1600", "1600", fdvEngineCodec2, 0},
};

// The row of a mode; any ordinal outside 1..3 gets the RADE row.
constexpr const TFreeDvModeInfo& FreeDvModeInfo(TFreeDvMode AMode)
{
    const auto i = std::int32_t(AMode);
    return (i >= 1 && i <= 3) ? KFreeDvModes[i] : KFreeDvModes[0];
}

QString FreeDvModeDisplayName(TFreeDvMode AMode);
QString FreeDvModeCode(TFreeDvMode AMode);
// True for a time after date-time 0; an unset QDateTime is not.
bool IsAfterDateTimeZero(const QDateTime& AValue);

// Trimmed and upper-cased, the first of "RADE", "700D", "700E", "1600" the text
// contains names the mode; false and fdvModeRadeV1 when none does.
bool TryParseFreeDvMode(const QString& AText, TFreeDvMode& AMode);

// The callsign form of the RADE end-of-over frame: a..z upper-cased, only A..Z,
// 0..9, "-" and "/" kept (others skipped), at most 8 characters. Not the ARQ
// rule, which allows more and stops at the first bad character.
QString NormalizeTxCallsign(const QString& AText);
// The last token of received text that looks like a callsign (3..12 characters
// of A..Z, 0..9 and "/", a letter and a digit, not ending in a digit, neither a
// locator nor CQ, DE, PSE, 73, QTH, RIG); empty when there is none.
QString ExtractCallsignFromText(const QString& AText);

struct TFreeDvSettings
{
    TFreeDvMode Mode = fdvModeRadeV1;
    TFreeDvAudioPath AudioPath = fdvPathDigital;
    QString RadioRxInputDevice;  // capture device carrying the radio's receive audio
    QString SpeakerOutputDevice; // playback device for decoded speech
    QString MicInputDevice;      // the operator's microphone
    QString RadioTxOutputDevice; // playback device feeding the radio's transmit audio
    bool SquelchEnabled = true;
    float SquelchThresholdDb = -2.0f; // -10..20
    float MicGainDb = 0.0f;           // -18..24
    float TxDriveDb = -3.0f;          // -30..0
    float RxMonitorGainDb = 0.0f;     // -24..18
    TFreeDvPttMethod PttMethod = fdvPttCat;
    QString PttSerialPort; // device path of the serial PTT line
    bool VoxEnabled = false;
    float VoxThresholdDb = -28.0f;   // dBFS, -55..-6
    std::int32_t VoxHangMs = 550;    // 150..2500
    TFreeDvRigLockPolicy RigLockPolicy = fdvRigLockSsb;
    QString TxBeaconText;            // empty: a "DE" line built from the station
    QString VoiceKeyerWavPath;       // empty: a built-in test signal
    std::int32_t VoiceKeyerRepeatSec = 5; // 2..30
    bool IncludeModeAndSnrInNotes = true;
    bool BroadcastWsjtxUdp = true;
    QString WsjtxUdpHost = QStringLiteral("127.0.0.1");
    std::uint16_t WsjtxUdpPort = 2237;
    bool AutoConnectReporter = true;
    QString ReporterHostname;        // CreateDefault fills in the public service's host
    TFreeDvReporterRole ReporterRole = fdvRepAutoReport;
    QString ReporterStatusMsg;
    QString ReporterBandFilter = QStringLiteral("All");
    float ReporterPanelWidth = 420.0f; // pixels, 300..720

    static TFreeDvSettings CreateDefault();
    // Clamps the numbers into their ranges (below: the lower bound, above: the
    // upper), refills a blank UDP host, reporter host or band filter and a UDP
    // port of 0. Enumerations are left as they are: the store limits them on load.
    void ClampAndValidate();

    bool operator==(const TFreeDvSettings&) const = default;
};

// What the voice modem publishes.
struct TFreeDvTelemetry
{
    bool ModemRunning = false;
    bool Transmitting = false; // from the start of transmit until the end-of-over audio played out
    bool VoiceKeyerActive = false;
    TFreeDvMode Mode = fdvModeRadeV1;
    TFreeDvAudioPath AudioPath = fdvPathDigital;
    bool SyncLocked = false;
    bool SquelchOpen = false;
    float SnrDb = 0;        // last estimate while in sync
    float FreqOffsetHz = 0; // last estimate while in sync
    // Levels of the last block, -90..0; no block yet reads as the floor.
    float RxLevelDbFs = -90;
    float MicLevelDbFs = -90;
    float TxLevelDbFs = -90;
    bool MicClipping = false;
    QString LastDecodedCallsign;
    QString LastDecodedText;
    QString NativeEngineStatus;
};

// One station of the FreeDV Reporter list.
struct TFreeDvReporterStation
{
    QString Sid;
    QString Callsign;
    QString GridSquare;
    QString Version;
    std::uint64_t FreqHz = 0; // 0: unknown
    QString Band;
    QString Mode;
    bool Transmitting = false;
    bool RxOnly = false;
    QDateTime LastTxUTC;
    QDateTime LastUpdateUTC;
    QString StatusMessage;
    QString LastRxCallsign;
    float LastRxSnrDb = 0;
    bool HasLastRxSnr = false;
    QString LastHeardByCall;
    float LastHeardSnrDb = 0;
    bool HasLastHeardSnr = false;

    // "14.2360" (MHz, four decimals), "--" for an unknown frequency.
    QString GetFrequencyMHzText() const;
    // "TX <mode>" (or "TX FDV"), "RX Only", "RX <call>" or "Idle / RX".
    QString GetStateDisplayText() const;
    // The heard-by SNR, else the receive SNR, as "-4 dB" (halves to even; a value
    // that rounds to zero reads "0 dB", never "-0 dB"); "--" without either.
    QString GetSnrDisplayText() const;
    // The station as a band spot of the source "FreeDV Reporter", spotted by the
    // station that heard it (else "FDV-RPT"), with its derived fields completed
    // and the activity type "Digital". ANowUTC stamps the fetch, and the spot when
    // the station has no update time.
    TBandSpot ToBandSpot(const QDateTime& ANowUTC) const;
};

// A QSY request received from the reporter service.
struct TFreeDvQsyRequest
{
    QString FromCallsign;
    std::uint64_t FrequencyHz = 0;
    QString MessageText;
    QDateTime ReceivedAtUTC;
};

// One row of the receive history.
struct TFreeDvRxLogEntry
{
    std::int64_t Id = 0;
    QDateTime LoggedAtUTC;
    double FrequencyKHz = 0;
    QString Band;
    QString FreeDvMode; // a mode code
    QString RemoteCallsign;
    float SnrDb = 0;
    QString DecodedText; // how the callsign arrived: the decode's source tag
};

} // namespace Model::FreeDV
