#pragma once
// The remote log server's values and pure rules: its configuration and
// statistics, the WSJT-X datagram codec (Qt data-stream encoding, big-endian,
// written by hand so that every byte is ours), the monitor and status texts,
// the duplicate ring, and the byte framing of a TCP session (raw ADIF records
// ended by "<EOR>", or one HTTP request). No threads, no sockets (Qt Core).
#include "Model.ContactLog.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <utility>
#include <cstdint>

namespace Model::RemoteLog {

using Model::ContactLog::TContactRecord;

struct TRemoteLogConfig
{
    // "0.0.0.0", "*" or "any" bind every interface.
    QString BindAddress = QStringLiteral("127.0.0.1");
    bool EnableWsjtxUdp = true;
    std::uint16_t WsjtxUdpPort = 2237;
    // The ADIF UDP listener and the ADIF/HTTP TCP listener.
    bool EnableAdifPort = true;
    std::uint16_t AdifPort = 2333;
    bool AutoEnrichCallbook = true;
    bool StampStationMetadata = true;
    bool AutoStartOnLaunch = false;
    // Web origins whose pages may use the HTTP port ("http://host:port", separated
    // by blanks or commas); empty: none. Requests without an Origin are not web pages.
    QString AllowedOrigins;

    static TRemoteLogConfig CreateDefault() { return {}; }
    bool operator==(const TRemoteLogConfig&) const = default;
};

struct TRemoteLogServerStats
{
    bool IsActive = false;
    QString BindAddress;
    std::int32_t BoundWsjtxUdpPort = 0;
    std::int32_t BoundAdifUdpPort = 0;
    std::int32_t BoundAdifTcpPort = 0;
    std::int64_t PacketsReceived = 0;
    std::int64_t QsosAccepted = 0;
    std::int64_t DuplicatesSkipped = 0;
    // TCP sessions closed for silence or to make room for a newcomer.
    std::int64_t TcpSessionsDropped = 0;
    // Datagrams the kernel dropped because a UDP socket's receive buffer was full.
    std::int64_t KernelDrops = 0;
    QString LastWsjtxPeer;
    QString LastErrorText;
};

// The address the sockets bind: trimmed; "0.0.0.0", "*" or "any" (any case)
// give "0.0.0.0" (all interfaces), blank gives "127.0.0.1".
QString EffectiveBindAddress(const QString& AConfigured);
// True for an address of the loopback network (127.x.x.x, "localhost", "::1").
bool IsLoopbackAddress(const QString& AAddress);

// ---- WSJT-X datagrams

inline constexpr std::uint32_t kWsjtxMagic = 0xADBCCBDA;
inline constexpr std::uint32_t kWsjtxSchemaWritten = 3;
inline constexpr std::uint32_t kWsjtxMaxSchemaRead = 16;
inline constexpr std::uint32_t kWsjtxNullString = 0xFFFFFFFF;
inline constexpr std::uint32_t kWsjtxMaxStringBytes = 262144;
inline constexpr std::uint32_t kWsjtxHeartbeat = 0;
inline constexpr std::uint32_t kWsjtxQsoLogged = 5;
inline constexpr std::uint32_t kWsjtxLoggedAdif = 12;
// Julian day of 1899-12-30 (day 0 of the contact time scale) and of 1970-01-01.
inline constexpr std::int64_t kJulianDayZero = 2415019;
inline constexpr std::int64_t kJulianDayUnixEpoch = 2440588;
// 1900-01-01 and 2200-12-31: a received Julian day outside them is no contact's.
inline constexpr std::int64_t kJulianDayFirst = 2415021;
inline constexpr std::int64_t kJulianDayLast = 2524958;

enum TQDateTimeRead
{
    qdtSet,      // a time of 1900..2200
    qdtUnset,    // a day before 1900 (Qt's null date among them): no time
    qdtZone,     // specification 3: its zone record has no length we could skip
    qdtMissing,  // the datagram ends inside the value
    qdtOutOfRange // a day after 2200 or milliseconds beyond the day: refused
};

// A read cursor over a received datagram. Each read gives false and 0 or empty
// when it fails; a value that fails is not consumed, parts read before it are.
struct TQDataReader
{
    const QByteArray* Data = nullptr;
    std::int32_t Limit = 0;
    std::int32_t Pos = 0;

    TQDataReader(const QByteArray& AData, std::int32_t ALimit) : Data(&AData), Limit(ALimit) {}

    std::int32_t Remaining() const { return Limit - Pos; }
    bool ReadUInt8(std::uint8_t& AValue);
    bool ReadUInt32(std::uint32_t& AValue);
    bool ReadInt32(std::int32_t& AValue);
    bool ReadUInt64(std::uint64_t& AValue);
    bool ReadInt64(std::int64_t& AValue);
    // A null string (0xFFFFFFFF) reads as empty. A count above the datagram's end or
    // above kWsjtxMaxStringBytes fails with the count consumed.
    bool ReadUtf8(QString& AValue);
    // An invalid QDateTime for a Julian day below 2415021 (no time). Specification 3
    // (a time zone) fails: its zone record has no length we could skip, so nothing
    // after it can be read. A day after 2200 or milliseconds beyond a day fail too,
    // before any arithmetic on them.
    bool ReadQDateTimeUTC(QDateTime& AValue);
    // The same read, saying why it failed.
    TQDateTimeRead ReadQDateTime(QDateTime& AValue);
};

void QWriteUInt8(QByteArray& AOut, std::uint8_t AValue);
void QWriteUInt32(QByteArray& AOut, std::uint32_t AValue);
void QWriteUInt64(QByteArray& AOut, std::uint64_t AValue);
// The UTF-8 byte count, then the bytes; an empty text is count 0, never null.
void QWriteUtf8(QByteArray& AOut, const QString& AValue);
// Julian day, milliseconds of the day and specification 1 (UTC); an unset time
// is written as day 0 of the contact time scale, midnight.
void QWriteDateTimeUTC(QByteArray& AOut, const QDateTime& AValue);

struct TWsjtxDatagram
{
    std::uint32_t MsgType = 0xFFFFFFFF;
    QString ClientId;
    QString ClientVersion; // of a Heartbeat
    QList<TContactRecord> Contacts;
};

// False when the first ACount bytes are not a WSJT-X message (the caller then
// takes them as text). ANowUtc stands in for a contact without a time.
bool TryParseWsjtxDatagram(const QByteArray& ABytes, std::int32_t ACount, TWsjtxDatagram& AOut,
                           const QDateTime& ANowUtc);

QByteArray BuildWsjtxQsoLoggedPacket(const QString& AClientId, const QString& ADxCall, const QString& ADxGrid,
                                     std::uint64_t ATxFreqHz, const QString& AMode, const QString& ARstSent,
                                     const QString& ARstRcvd, const QString& ATxPwr, const QString& AComments,
                                     const QString& AName, const QDateTime& ADateTimeUTC,
                                     const QString& AOperatorCall, const QString& AMyCall, const QString& AMyGrid);
QByteArray BuildWsjtxLoggedAdifPacket(const QString& AClientId, const QString& AAdifText);

// The two datagrams that announce one logged contact: QSO Logged, then Logged
// ADIF. A blank client id becomes "Quillhaven"; a contact without a time takes ANowUtc.
struct TWsjtxContactPackets
{
    QByteArray QsoLogged;
    QByteArray LoggedAdif;
};
TWsjtxContactPackets BuildContactPackets(const QString& AClientId, const TContactRecord& AContact,
                                         const QDateTime& ANowUtc);
// The copy a FreeDV contact goes out as: mode "DIGITALVOICE", submode "FREEDV".
TContactRecord AsFreeDvContact(const TContactRecord& AContact);

// Where a broadcast goes, or why it does not: an empty AError and true to send;
// false with "Invalid WSJT-X UDP port (0)."; true with the loopback text when the
// target is this program's own listener. AHost receives the trimmed host
// ("127.0.0.1" when blank).
bool CheckBroadcastTarget(const QString& ATargetHost, std::uint16_t ATargetPort, std::int32_t ASkipLocalPort,
                          QString& AHost, QString& AError, bool& ASend);

// ---- texts

QString EnableListenerText();
QString BindFailedText(const QString& ABindAddress, const QString& AReason);
// "Remote QSO Logger active (...)" with the parts of the ports above 0.
QString ActiveStatusText(const QString& ABindAddress, int AWsjtxPort, int ATcpPort);
QString LoggedLine(const TContactRecord& AContact, const QString& ASource);
QString DedupLine(const TContactRecord& AContact, const QString& ASource);
QString IgnoredPayloadLine(qsizetype AChars, const QString& ASource);
QString OversizedDatagramLine(qsizetype ABytes, const QString& ASource);
QString KernelDropsLine(std::int64_t ANew, const QString& AChannel, std::int64_t ATotal);
QString HeartbeatLine(const QString& ASource, const QString& AVersion, const QString& APeer);
// The sender text a Heartbeat is compared by: "id version" trimmed, " @ ", peer.
QString HeartbeatPeerText(const QString& ASource, const QString& AVersion, const QString& APeer);
// The source of a WSJT-X message: its trimmed client id, "WSJT-X" when blank.
QString WsjtxSourceLabel(const QString& AClientId);

// ---- detection

enum TPayloadKind
{
    pkJson,
    pkContactXml,
    pkAdif
};
// Trimmed text: JSON when it starts with "{" or "[", else contact XML when that
// reader takes it, else ADIF. The contacts found (none for a blank text).
QList<TContactRecord> ParseTextPayload(const QString& AText, const QDateTime& ANowUtc, TPayloadKind* AKind = nullptr);

// ---- duplicate ring

inline constexpr int kRecentRingSize = 32;
inline constexpr std::uint64_t kRecentWindowMs = 120000;
inline constexpr std::int64_t kRecentEpochSlackSec = 90;

struct TRemoteLogRecentKey
{
    QString Callsign; // empty: the entry is free
    QString Band;
    QString Mode;
    std::int64_t ContactEpoch = 0;
    std::uint64_t ReceivedTick = 0;
};

// The last 32 contacts handed on. Not locked: its owner holds its lock around Check.
class TRemoteLogRecentRing
{
public:
    // True when the contact matches an entry stored at most 120 s ago (same trimmed,
    // upper-cased call, band and mode, contact times at most 90 s apart); otherwise
    // the contact takes the oldest entry and the result is false. An empty
    // callsign never matches. A contact without a time counts as ANowUtc.
    bool CheckAndRemember(const TContactRecord& AContact, std::uint64_t ANowTick, const QDateTime& ANowUtc);
    void Clear();
    const std::array<TRemoteLogRecentKey, kRecentRingSize>& Entries() const { return FEntries; }

private:
    std::array<TRemoteLogRecentKey, kRecentRingSize> FEntries;
    int FWriteIdx = 0;
};

// ---- TCP sessions

inline constexpr qsizetype kTcpReceiveBufferSize = 8192;
inline constexpr qsizetype kTcpBufferLimit = 262144;
inline constexpr qsizetype kTcpBufferKeep = 65536;
inline constexpr qsizetype kHttpBodyLimit = 262144;
// A header that has not ended within this many bytes is no request of ours.
inline constexpr qsizetype kHttpHeaderLimit = 65536;
inline constexpr int kTcpMaxSessions = 16;
inline constexpr int kTcpSendTimeoutMs = 3000;
inline constexpr int kTcpAcceptWaitMs = 250;
inline constexpr int kReceiveWaitMs = 200;
inline constexpr int kHttpRequestDeadlineMs = 10000;
// A TCP session that has received nothing for this long is closed.
inline constexpr int kTcpIdleLimitMs = 60000;
inline constexpr int kUdpDatagramLimit = 32768;
// Asked of the kernel for each UDP socket, so a burst waits rather than drops.
inline constexpr int kUdpReceiveBufferBytes = 8 * 1024 * 1024;

QByteArray HttpPreflightReply();
QByteArray HttpStatusReply();
// 200 with the number of contacts found (duplicates counted); 400 when ACount
// is below 0 (nothing found).
QByteArray HttpLogReply(int ACount);
QByteArray HttpForbiddenReply();
QByteArray HttpOriginRefusedReply();
// 503: the logbook did not store the contacts of the body (or not in time).
QByteArray HttpNotStoredReply();
QByteArray HttpTooLargeReply();

// One request of a session, once its bytes are complete.
enum THttpRequestKind
{
    hrkIncomplete, // more bytes are needed
    hrkPreflight,  // OPTIONS
    hrkStatus,     // GET
    hrkPost,       // Body holds the decoded body
    hrkForbidden,  // the Host names no loopback name while the server is bound to loopback
    hrkOriginRefused, // sent by a web page of an origin the operator has not allowed
    hrkTooLarge,   // Content-Length above kHttpBodyLimit
    hrkMalformed   // no header end within kHttpHeaderLimit bytes
};

struct THttpRequest
{
    THttpRequestKind Kind = hrkIncomplete;
    QString Body;
    QString Origin; // of a refused origin, as sent
};

// What a request must show before it is served. HostCheck refuses a Host header
// that names no loopback host (DNS rebinding). A browser marks what a page sends
// with Origin (or Sec-Fetch-Site: cross-site); such a request is served only for
// an origin listed in AllowedOrigins, so no web page can add contacts unasked.
struct THttpPolicy
{
    THttpPolicy(bool AHostCheck = false, QStringList AAllowedOrigins = {})
        : HostCheck(AHostCheck), AllowedOrigins(std::move(AAllowedOrigins))
    {
    }
    bool HostCheck = false;
    QStringList AllowedOrigins; // as ParseAllowedOrigins gives them
};

// The origins of the setting: split at blanks and commas, lower-cased, without a
// trailing "/".
QStringList ParseAllowedOrigins(const QString& AText);
bool IsOriginAllowed(const QString& AOrigin, const QStringList& AAllowed);

// The bytes a session has received and not processed. Bytes are kept as they
// came and decoded only once a record or a request body is complete, so a
// character split over two reads arrives whole and Content-Length counts bytes.
class TTcpSessionBuffer
{
public:
    // Appends received bytes. Above kTcpBufferLimit only the last kTcpBufferKeep
    // bytes stay, and the record they belong to is dropped when it completes (its
    // start is gone).
    void Append(const char* AData, qsizetype ASize);
    // Whether the session is an HTTP request (decided on the buffer's first bytes
    // while it is not yet one).
    bool IsHttp();
    // Whether the bytes are, or may still become, an HTTP request.
    bool MayBeHttp();
    // The next complete raw record through its "<EOR>" (any case), decoded;
    // false when none is complete. A record whose start was cut away is skipped.
    bool TakeRawRecord(QString& ARecord);
    // The text left at the peer's orderly close; empty when its start was cut away.
    QString TakeLeftover();
    // The HTTP request, when complete, checked against the policy.
    THttpRequest TakeHttpRequest(const THttpPolicy& APolicy) const;
    qsizetype Size() const { return FBytes.size(); }

private:
    QByteArray FBytes;
    bool FHttp = false;
    bool FLostStart = false;
};

// The host of a Host header value without its port ("[::1]:2333" gives "::1").
QString HostHeaderName(const QString& AValue);
bool IsLoopbackHostName(const QString& AHost);

} // namespace Model::RemoteLog
