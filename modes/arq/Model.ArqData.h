#pragma once
// The ARQ data mode's plain records and enumerations, shared by its modem, its
// TNC client and server, its store and its tab: engine, bandwidth, TNC server
// mode, link state and directory role; the settings record with its defaults
// and repair; the modem's telemetry; a station-directory row; a saved session;
// their display texts; the ARQ callsign filter; the great-circle distance and
// bearing between two locators; and the built-in seed rows of the directory.
//
// Enumeration ordinals are what the ARQ store writes: keep their order.
// Nothing here keeps state: plain values and pure functions, any thread.
// Number texts use the invariant format whatever the locale.
#include "Model.FreeDV.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <span>

namespace Model::ArqData {

using Model::FreeDV::fdvPttCat;
using Model::FreeDV::TFreeDvPttMethod;
using Model::FreeDvRigLock::fdvRigLockSsb;
using Model::FreeDvRigLock::TFreeDvRigLockPolicy;

enum TArqEngineKind : std::int32_t
{
    aekCodec2Ofdm = 0,      // the native ARQ over codec2 data modes
    aekArdopNative = 1,     // the managed quillhaven_ardop TNC
    aekExternalVaraTnc = 2,
    aekExternalArdopTnc = 3
};

enum TArqBandwidth : std::int32_t
{
    abw200 = 0,
    abw500 = 1,
    abw1000 = 2,
    abw1700 = 3,
    abw2300 = 4,
    abw2750 = 5
};

enum TArqTncServerMode : std::int32_t
{
    atsmOff = 0,
    atsmVaraTcp = 1,
    atsmKissTcp = 2
};

enum TArqLinkState : std::int32_t
{
    alsOffline = 0,
    alsListening = 1,
    alsCalling = 2,
    alsConnected = 3,
    alsPinging = 4,
    alsBeaconing = 5,
    alsDisconnecting = 6
};

enum TArqStationRole : std::int32_t
{
    asrCallingFreq = 0,
    asrWinlinkRms = 1,
    asrHeardPeer = 2
};

// ---- display texts (an ordinal outside its type gets the fallback named)

QString ArqEngineDisplayName(TArqEngineKind AEngine); // fallback: the first
QString ArqEngineShortName(TArqEngineKind AEngine);   // fallback: "OFDM"
// ADIF mode and submode of contacts made with an engine; an ordinal outside the
// type gets the native engine's pair.
void ArqEngineAdifModeSubmode(TArqEngineKind AEngine, QString& AMode, QString& ASubmode);
std::int32_t ArqBandwidthHz(TArqBandwidth ABandwidth); // fallback: 500
// The narrowest bandwidth whose upper limit (250, 600, 1200, 1900, 2500 Hz)
// the width does not pass; abw2750 above 2500.
TArqBandwidth ArqBandwidthFromHz(std::int32_t AHz);
QString ArqBandwidthDisplayName(TArqBandwidth ABandwidth); // fallback: the 500 Hz text
QString ArqLinkStateText(TArqLinkState AState);            // fallback: "OFFLINE"
// "+12.3 dB", "+0.0 dB", "-4.0 dB": one decimal, "+" unless the text is negative.
QString FormatArqSnrText(float ASnrDb);

// ---- callsigns and locators

// The callsign as the ARQ subsystem uses it: trimmed, upper-cased, A..Z, 0..9,
// "/" and "-" only. Leading bad characters are skipped; the first bad character
// after something was kept ends the callsign; at most 15 characters. Not the
// FreeDV end-of-over rule (NormalizeTxCallsign), which skips every bad
// character and keeps 8.
QString NormalizeArqCallsign(const QString& AText);

// Great-circle distance (km, on a sphere of 6371 km) and initial bearing
// (0..360 degrees) from the centre of one locator to the centre of another.
// False with both 0 when either, trimmed, is shorter than 4 characters or does
// not read as a locator.
bool ArqGridDistanceBearing(const QString& AFromGrid, const QString& AToGrid, double& ADistanceKm,
                            double& ABearingDeg);

// ---- records

struct TArqSettings
{
    TArqEngineKind Engine = aekCodec2Ofdm;
    TArqBandwidth Bandwidth = abw500;
    QString RxInputDevice;  // empty: the system default
    QString TxOutputDevice; // empty: the system default
    float TxDriveDb = -6.0f;
    float RxGainDb = 0.0f;
    TFreeDvPttMethod PttMethod = fdvPttCat;
    QString PttSerialPort; // device path of the serial keying line
    TFreeDvRigLockPolicy RigLockPolicy = fdvRigLockSsb;
    bool ListenEnabled = true;
    bool BusyChannelDetect = true;
    bool AutoSaveRxFiles = true;
    bool CompressTransfers = true;
    std::int32_t CallRetries = 8;
    std::int32_t BeaconIntervalMin = 0; // 0: off
    QString StatusBeaconText = QStringLiteral("CQ ARQ");
    TArqTncServerMode TncServerMode = atsmVaraTcp;
    std::uint16_t TncServerPort = 8300;
    QString ExtTncHost = QStringLiteral("127.0.0.1");
    std::uint16_t ExtTncControlPort = 8300;
    std::uint16_t ExtTncDataPort = 8301;
    std::uint16_t ManagedArdopPort = 8525;
    bool IncludeSnrAndBwInNotes = true;
    bool BroadcastWsjtxUdp = true;
    QString WsjtxUdpHost = QStringLiteral("127.0.0.1");
    std::uint16_t WsjtxUdpPort = 2237;
    QString DirectoryBandFilter = QStringLiteral("ALL"); // "ALL": every band
    float DirectoryPanelWidth = 430.0f;                  // pixels

    static TArqSettings CreateDefault();
    // Repairs in this order: drive -24..0 dB, gain -12..24 dB, retries 2..20,
    // beacon 0..60 min; a server port outside 1024..65530 becomes 8100 in KISS
    // mode, else 8300; a blank outside host "127.0.0.1" (a non-blank one stays
    // untrimmed); an outside control port of 0 or above 65530 8300; an outside
    // data port of 0 or 65535 the (repaired) control port + 1; a managed port
    // outside 1024..65530 8525; a blank UDP host "127.0.0.1", a UDP port of 0
    // 2237; a blank band filter "ALL"; the panel width 320..760. Enumerations are
    // left as they are: the store limits them on load.
    void ClampAndValidate();

    bool operator==(const TArqSettings&) const = default;
};

struct TArqIqPoint
{
    float I = 0;
    float Q = 0;
    bool operator==(const TArqIqPoint&) const = default;
};

inline constexpr std::int32_t KArqConstellationPoints = 96;

// What the ARQ modem publishes, copied whole each time.
struct TArqTelemetry
{
    bool ModemRunning = false;
    bool Transmitting = false;
    bool ChannelBusy = false;
    TArqEngineKind Engine = aekCodec2Ofdm;
    TArqBandwidth Bandwidth = abw500;
    TArqLinkState LinkState = alsOffline;
    std::int32_t SpeedLevel = 0;
    QString GearName;
    std::int32_t BitrateBps = 0;
    float SnrDb = 0;
    bool HasSnr = false;
    float FreqOffsetHz = 0;
    float RxLevelDbFs = 0;
    float TxLevelDbFs = 0;
    std::int32_t TxBufferBytes = 0;
    std::int64_t RxBytesTotal = 0;
    std::int64_t TxBytesTotal = 0;
    QString RemoteCallsign;
    QString RemoteGrid;
    bool TncServerListening = false;
    bool TncClientConnected = false;
    QString TncServerSummary;
    QString NativeStatus;
    // How many leading points of Constellation are valid; read it through
    // ValidConstellationCount, which holds it to 0..96 whatever was written.
    std::int32_t ConstellationCount = 0;
    std::array<TArqIqPoint, KArqConstellationPoints> Constellation{};

    std::int32_t ValidConstellationCount() const noexcept;
    std::span<const TArqIqPoint> ValidConstellation() const noexcept;
};

// One row of the station directory.
struct TArqStationEntry
{
    QString Callsign; // or a calling channel's label
    TArqStationRole Role = asrCallingFreq;
    QString Band;     // "40m"
    double DialFreqKHz = 0;
    std::int32_t CenterAudioHz = 0;
    std::int32_t BandwidthHz = 0;
    QString EngineHint;
    QString GridSquare;
    double DistanceKm = 0;
    double BearingDeg = 0;
    bool HasGeo = false; // DistanceKm and BearingDeg are valid
    float LastSnrDb = 0;
    bool HasSnr = false;
    QDateTime LastSeenUTC; // unset: never heard
    QString Notes;

    // "CALLING", "WINLINK RMS", "HEARD LIVE", or "STATION" for another role.
    QString GetRoleBadgeText() const;
    // "14.1090" (MHz, four decimals) when the dial frequency is above 0, else "-".
    QString GetDialMHzText() const;
    // "6176 km / 52 deg" (both rounded, halves to even) with HasGeo, else "-".
    QString GetDistanceText() const;
};

// One saved ARQ session.
struct TArqSessionRecord
{
    std::int64_t Id = 0;
    QDateTime SavedAtUTC;
    QString RemoteCallsign;
    QString RemoteGrid;
    double FrequencyKHz = 0;
    QString Band;
    QString EngineName;
    std::int32_t BandwidthHz = 0;
    float LastSnrDb = 0;
    std::int64_t BytesTransferred = 0;
    QString Transcript;
};

// The 16 built-in directory rows, by band (calling channels first within a
// band), each with 1500 Hz audio centre and no SNR; rows with a locator carry
// the distance and bearing from AOwnGrid when both locators read.
QList<TArqStationEntry> BuildArqSeedDirectory(const QString& AOwnGrid);

} // namespace Model::ArqData
