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
    void Append(const char* AData, std::size_t ASize, QStringList& ALines);
    void Reset();
    std::size_t HeldBytes() const { return std::size_t(FLine.size()); }

private:
    QByteArray FLine;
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
