#pragma once
// The host protocols of the station's local TNC, as bytes in and bytes out: the
// VARA-style control commands (one trimmed line in, the reply line and the event it
// raises out), the lines the TNC sends on its own, the control-line splitter, and
// KISS framing both ways. The TNC server and the TNC client both stand on it.
//
// Nothing here keeps state but what the caller hands in; no sockets, no threads.
// Every line goes out as ASCII ending in CR; numbers use the invariant format.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Model::ArqTncProtocol {

// Our answer to "VERSION".
inline constexpr const char* kVersionReply = "VERSION QUILLHAVEN ARQ TNC";
// A control line longer than this without a CR is dropped whole up to the next CR.
inline constexpr int kMaxLineBytes = 1024;
// An open KISS frame (escaped bytes after its FEND) longer than this is dropped.
inline constexpr int kMaxKissFrameBytes = 16384;
inline constexpr int kKeepAliveMs = 55000;
inline constexpr std::int32_t kDefaultBandwidthHz = 500;

inline constexpr char kFend = char(0xC0);
inline constexpr char kFesc = char(0xDB);
inline constexpr char kTfend = char(0xDC);
inline constexpr char kTfesc = char(0xDD);

// What the host side remembers between commands and notices.
struct TArqTncHostState
{
    bool ListenEnabled = false;
    std::int32_t BandwidthHz = kDefaultBandwidthHz; // last width set by "BW"
    float LastSnrDb = 0.0f;
    std::int32_t LastSpeedLevel = 1;
    std::int32_t LastBitrateBps = 87;
    std::int32_t LastBufferBytes = -1; // -1: nothing sent yet
    bool SessionUp = false;            // between a connected and a disconnected notice
};

enum class TArqTncHostEventKind
{
    hekNone,
    hekConnect,    // SourceCall, TargetCall
    hekBeacon,     // SourceCall, BandwidthHz
    hekPing,       // TargetCall
    hekDisconnect, // Flag: immediate abort
    hekBandwidth,  // BandwidthHz
    hekListen,     // Flag: listen on
    hekMyCall      // SourceCall
};

struct TArqTncHostEvent
{
    TArqTncHostEventKind Kind = TArqTncHostEventKind::hekNone;
    QString SourceCall;
    QString TargetCall;
    std::int32_t BandwidthHz = 0;
    bool Flag = false;
};

struct TArqTncCommandResult
{
    QByteArray Reply; // the whole reply line, CR included
    TArqTncHostEvent Event;
};

// Tokens of a control line: separated by runs of blanks and tabs, none empty.
QStringList SplitTokens(const QString& ALine);
// Runs one trimmed, non-empty control line against the command table; an empty
// line gives an empty reply and no event.
TArqTncCommandResult HandleCommandLine(const QString& ALine, TArqTncHostState& AState);

// ---- lines the TNC sends on its own (each ends in CR)

QByteArray ControlLine(const QString& AText);
// One decimal, invariant ("-3.5"), whatever the locale.
QString SnrText(float ASnrDb);
QByteArray PttLine(bool AKeyDown);
QByteArray BusyLine(bool ABusy);
QByteArray PendingLine(bool APending);
QByteArray KeepAliveLine();
// Both callsigns normalised, the width at least 200; marks the session up and
// forgets the last buffer count.
QByteArray ConnectedNotice(TArqTncHostState& AState, const QString& ASourceCall, const QString& ADestCall,
                           std::int32_t ABandwidthHz);
QByteArray DisconnectedNotice(TArqTncHostState& AState);
// Empty unless forced or the count differs from the last one sent.
QByteArray BufferNotice(TArqTncHostState& AState, std::int32_t AQueuedBytes, bool AForce);
QByteArray SnrNotice(TArqTncHostState& AState, float ASnrDb);
// Level at least 1 and rate at least 10 (the "BITRATE" query's floor is 50).
QByteArray BitrateNotice(TArqTncHostState& AState, std::int32_t ASpeedLevel, std::int32_t ABps);
// Empty for a blank callsign; the width at least 200.
QByteArray CqFrameNotice(const QString& ASourceCall, std::int32_t ABandwidthHz);

// ---- control-line splitter

// CR ends a line, LF bytes are ignored; lines come out trimmed, empty ones never.
class TArqTncLineSplitter
{
public:
    explicit TArqTncLineSplitter(int AMaxLineBytes = kMaxLineBytes) : FMaxLineBytes(AMaxLineBytes) {}
    void Append(const char* AData, std::size_t ASize, QStringList& ALines);
    void Reset();
    std::size_t HeldBytes() const { return std::size_t(FLine.size()); }

private:
    QByteArray FLine;
    int FMaxLineBytes;
    bool FDiscarding = false; // inside an over-long line, until its CR
};

// ---- KISS

// One data frame on port 0: FEND, 0x00, the escaped bytes, FEND.
QByteArray KissEncode(const char* AData, std::size_t ASize);
inline QByteArray KissEncode(const QByteArray& AData)
{
    return KissEncode(AData.constData(), std::size_t(AData.size()));
}
// The payload of one escaped frame body (its first byte, port and command, is
// skipped): DB DC gives C0, DB DD gives DB, DB and any other byte gives that byte,
// a DB at the very end gives nothing.
QByteArray KissUnescape(const char* AData, std::size_t ASize);

// Cuts frames out of a KISS byte stream. A frame lies between two FENDs with at
// least one byte between them; one that yields no byte is dropped; bytes before the
// first FEND belong to no frame. The held bytes never pass kMaxKissFrameBytes: an
// open frame past it is dropped and scanning resumes at the next FEND.
class TKissAccumulator
{
public:
    void Append(const char* AData, std::size_t ASize, std::vector<QByteArray>& AFrames);
    void Reset();
    std::size_t HeldBytes() const { return std::size_t(FRaw.size()); }

private:
    QByteArray FRaw;   // escaped bytes since the last FEND
    bool FOpen = false; // a FEND was seen and the frame after it is still wanted
};

} // namespace Model::ArqTncProtocol

// ---- the client side: what we send to an outside or managed TNC and how we read it

namespace Model::ArqTncProtocol {

enum TArqExternalProtocol : std::int32_t
{
    aepVaraTcp = 0,
    aepArdopTcp = 1
};

// A TNC's control line may be this long before it is dropped whole up to its CR.
inline constexpr int kClientMaxLineBytes = 4096;
// Payload goes to an ARDOP TNC in frames of at most this many bytes.
inline constexpr int kArdopChunkBytes = 1024;
// An incoming ARDOP frame length outside 3..kArdopMaxFrameBytes empties the buffer.
inline constexpr int kArdopMaxFrameBytes = 8192;

QString ArdopBandwidthCommand(std::int32_t ABandwidthHz);
QString VaraBandwidthCommand(std::int32_t ABandwidthHz);

// Every command below is a whole line with its CR; callsigns go through the ARQ
// callsign filter, an empty own callsign becomes "NOCALL".
std::vector<QByteArray> ConfigureLinkLines(TArqExternalProtocol AProtocol, const QString& AMyCall,
                                           const QString& AMyGrid, std::int32_t ABandwidthHz, bool AListenOn);
// Empty when the target is empty after the filter.
QByteArray ConnectCallLine(TArqExternalProtocol AProtocol, const QString& AMyCall, const QString& ATargetCall,
                           std::int32_t ARetries);
QByteArray PingLine(TArqExternalProtocol AProtocol, const QString& ATargetCall);
QByteArray BeaconLine(TArqExternalProtocol AProtocol, const QString& AMyCall, std::int32_t ABandwidthHz);
QByteArray DisconnectLinkLine(TArqExternalProtocol AProtocol);
QByteArray AbortLinkLine(TArqExternalProtocol AProtocol);

enum class TArqTncClientEventKind
{
    cekPtt,              // Flag
    cekBusy,             // Flag
    cekLinkConnected,    // Call, Value (bandwidth in Hz)
    cekLinkDisconnected,
    cekBuffer,           // Value
    cekSnr,              // SnrDb
    cekPingReply,        // Call, SnrDb
    cekStationHeard,     // Call, Grid, SnrDb
    cekBitrate,          // Value (speed level), Value2 (bits per second)
    cekLog               // Text
};

struct TArqTncClientEvent
{
    TArqTncClientEventKind Kind = TArqTncClientEventKind::cekLog;
    bool Flag = false;
    QString Call;
    QString Grid;
    float SnrDb = 0.0f;
    std::int32_t Value = 0;
    std::int32_t Value2 = 0;
    QString Text;
};

// One trimmed, non-empty line from the TNC's control port: the events it raises, in
// order (none for a line that is only ignored).
std::vector<TArqTncClientEvent> HandleArdopControlLine(const QString& ALine);
std::vector<TArqTncClientEvent> HandleVaraControlLine(const QString& ALine);

// Payload cut into length-prefixed frames for an ARDOP TNC's data port.
std::vector<QByteArray> ArdopDataFrames(const char* AData, std::size_t ASize);
// The same frames one after the other in one buffer, for one send.
QByteArray ArdopDataStream(const char* AData, std::size_t ASize);

// Frames out of an ARDOP TNC's data stream: the payload of each "ARQ" or "FEC" frame
// that carries at least one byte; other tags are dropped. A length below 3 or above
// kArdopMaxFrameBytes empties everything held, and reading resumes with the next bytes.
class TArdopDataAccumulator
{
public:
    void Append(const char* AData, std::size_t ASize, std::vector<QByteArray>& APayloads);
    void Reset() { FBuf.clear(); }
    std::size_t HeldBytes() const { return std::size_t(FBuf.size()); }

private:
    QByteArray FBuf;
};

} // namespace Model::ArqTncProtocol
