#pragma once
// The application stream that ARQ chat and file transfer put on a link, as bytes in
// and bytes out: the record layout, chat and file bodies, CRC-32 and zlib through
// zlib itself, the checks and status texts of the two send operations, and the
// receive-side parser that turns the delivered byte stream back into plain text
// lines, chat lines and verified files.
//
// Record: 0x01 'S' kind(1) length(4, big-endian, read as signed) body(length).
// File body: name length N(1) name(N, UTF-8) size(4) CRC-32(4) data; the data is a
// zlib stream when the sender compresses, which the record does not say: each side
// follows its own setting.
//
// Nothing here keeps state but the buffer the caller hands in; no threads, no
// locks. Saving a received file is the caller's saver (Storage.ArqFiles).
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

namespace Model::ArqStream {

inline constexpr char kRecordMark = char(0x01);
inline constexpr char kRecordTag = 'S';
inline constexpr char kKindChat = 'C';
inline constexpr char kKindFile = 'F';
inline constexpr qsizetype kRecordHeaderBytes = 7;
inline constexpr qsizetype kMaxNameBytes = 120;
// The send limit, and the most an incoming zlib stream may inflate to: a record
// can state any size, so the size it states bounds nothing.
inline constexpr qsizetype kMaxFileBytes = 262144;
inline constexpr std::int32_t kMaxRecordBodyBytes = 4194304;
// Text without a line end is held up to this many bytes, then logged as it is.
inline constexpr qsizetype kPlainTextHoldBytes = 256;

inline constexpr const char* kDefaultRxFileName = "arq_rx_file.bin";
inline constexpr const char* kAutoSaveDisabledPath = "(Auto-save disabled)";
inline constexpr const char* kEmptyChatText = "Type a chat message first.";
inline constexpr const char* kNoFileText = "Selected file does not exist.";
inline constexpr const char* kFileLimitText = "HF ARQ file transfer limit is 256 KB per file.";

// ---- records

QByteArray BuildRecord(char AKind, const QByteArray& ABody);
QByteArray BuildChatRecord(const QString& AText);
// The name is cut to kMaxNameBytes; sizes and CRC go big-endian.
QByteArray BuildFileBody(const QByteArray& ANameUtf8, std::uint32_t AFileBytes, std::uint32_t ACrc32,
                         const QByteArray& AData);

// ---- zlib

std::uint32_t Crc32(const QByteArray& ABytes);
// A zlib stream at the highest level; false with zlib's reason.
bool Deflate(const QByteArray& AData, QByteArray& AStream, QString& AError);
// Inflates a whole zlib stream of at most ACap bytes of output, never holding more
// than ACap + 1 bytes; false with the reason (bad data, a stream cut short, output
// past the cap).
bool InflateCapped(const QByteArray& AStream, qsizetype ACap, QByteArray& AData, QString& AError);

// ---- sending

// The trimmed text, or false with kEmptyChatText.
bool CheckChatText(const QString& AText, QString& ATrimmed, QString& AStatusMsg);
// What goes on the stream for a chat line: a 'C' record on the native link, the
// UTF-8 text and CR LF through an outside TNC.
QByteArray ChatPayload(const QString& ATrimmed, bool AOutsideTnc);

struct TArqFileSend
{
    QByteArray Record;    // the 'F' record, for SendRawStreamBytes
    QString Name;         // the name as sent
    qsizetype FileBytes = 0;
    qsizetype DataBytes = 0; // what the record carries: compressed or not
    QString QueuedStatus;    // the status once queued; the log gets "[FILE] " + it
};

// The name part of the sender's path as UTF-8, cut to its first kMaxNameBytes.
QByteArray FileNameForSend(const QString& APath);
// The record for a file whose bytes were read from APath (at most one byte past
// the limit is enough to refuse it): false with kFileLimitText past the limit, or
// zlib's reason. An empty file is never compressed.
bool PrepareFileSend(const QString& APath, const QByteArray& AFileBytes, bool ACompress, TArqFileSend& AOut,
                     QString& AStatusMsg);

// ---- receiving

// The file-name part of a peer's name, safe to join to a folder: the last component
// after both "/" and "\"; kDefaultRxFileName for "", ".", ".." and any name holding
// a control character (NUL included).
QString ReceivedFileName(const QString& AName);

// The session-log line of a received file.
QString ReceivedFileLogText(const QString& AFileName, qint64 ABytes, const QString& ARemoteCall,
                            const QString& ASavedPath);

struct TArqStreamChat
{
    QString From;
    QString Text;
};

struct TArqStreamFile
{
    QString From;
    QString Name;
    QString SavedPath; // kAutoSaveDisabledPath when saving is off
    qint64 Bytes = 0;  // after inflating
};

// Writes verified bytes under a name already made safe; true with the saved path,
// false with the reason.
using TArqFileSaver = std::function<bool(const QString& AName, const QByteArray& ABytes, QString& ASavedPath,
                                         QString& AError)>;

struct TArqStreamRxOptions
{
    QString RemoteCall; // "PEER" when empty
    bool CompressTransfers = true;
    bool AutoSaveRxFiles = true;
    TArqFileSaver SaveFile; // called only with AutoSaveRxFiles set; none is a write error
};

struct TArqStreamRxResult
{
    // The last of each found in this call: the events carry one value per block.
    std::optional<TArqStreamChat> LastChat;
    std::optional<TArqStreamFile> LastFile;
    QStringList LogLines; // in stream order
};

// Appends ABytes to ABuffer and takes out every complete line and record, leaving
// what waits for more. Afterwards the buffer holds at most one record header and
// less than its body, or up to kPlainTextHoldBytes of text.
TArqStreamRxResult ParseAppStream(QByteArray& ABuffer, const QByteArray& ABytes,
                                  const TArqStreamRxOptions& AOptions);

} // namespace Model::ArqStream
