/*
 * Carries chat lines and files over the ARQ link's plain byte stream and takes them out again at
 * the other end. Sending goes from a text or file content through optional zlib compression into a
 * record with a length in its header. Receiving appends each block to a buffer kept by the caller;
 * ParseAppStream cuts complete records and text lines from it and passes files to TakeFile, which
 * inflates, checks the CRC and then saves. The record layout is written and read in separate
 * functions here, so a change to one side needs the same change on the other.
 */
#include "Model.ArqStream.h"

#include <QFileInfo>

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace Model::ArqStream {

namespace {

void AppendBigEndian32(QByteArray& AOut, std::uint32_t AValue)
{
    AOut.append(char(AValue >> 24));
    AOut.append(char(AValue >> 16));
    AOut.append(char(AValue >> 8));
    AOut.append(char(AValue));
}

std::uint32_t ReadBigEndian32(const char* AAt)
{
    // Unsigned bytes keep a value from 0x80 up from spreading its sign over the higher ones: 00 00
    // 01 F4 reads as 500.
    const auto* b = reinterpret_cast<const unsigned char*>(AAt);
    return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
}

QString ZlibReason(const char* AMessage, int ACode)
{
    if (AMessage)
        return QString::fromLatin1(AMessage);
    switch (ACode) {
    case Z_MEM_ERROR:
        return QStringLiteral("out of memory");
    case Z_NEED_DICT:
        return QStringLiteral("zlib stream needs a preset dictionary");
    case Z_DATA_ERROR:
        return QStringLiteral("invalid zlib data");
    default:
        return QStringLiteral("zlib error %1").arg(ACode);
    }
}

QString PeerOr(const QString& ACall)
{
    return ACall.isEmpty() ? QStringLiteral("PEER") : ACall;
}

void LogTextLine(QStringList& ALog, const char* AData, qsizetype ASize)
{
    const QString text = QString::fromUtf8(AData, ASize).trimmed();
    if (!text.isEmpty())
        ALog.append(QStringLiteral("RX < ") + text);
}

// Step 5 of the parser for one complete 'F' record whose body is long enough.
void TakeFile(const char* ABody, qsizetype ALen, const TArqStreamRxOptions& AOptions, TArqStreamRxResult& AResult)
{
    // The body holds the name length in one byte, then name, size, CRC and data. A five-byte name
    // puts the size at 6, the CRC at 10 and the data at 14; ParseAppStream has checked that the
    // body reaches that far.
    const qsizetype n = static_cast<unsigned char>(ABody[0]);
    const QString name = ReceivedFileName(QString::fromUtf8(ABody + 1, n));
    const std::uint32_t statedSize = ReadBigEndian32(ABody + 1 + n);
    const std::uint32_t statedCrc = ReadBigEndian32(ABody + 5 + n);
    QByteArray data(ABody + 9 + n, ALen - 9 - n);
    const auto decompressError = [&](const QString& AWhy) {
        AResult.LogLines.append(QStringLiteral("[FILE] Decompress error: ") + AWhy);
    };
    // The record has no mark for compression, so both stations must use the same setting. An empty
    // file is excepted because PrepareFileSend leaves it undeflated.
    if (AOptions.CompressTransfers && statedSize > 0) {
        QByteArray inflated;
        QString why;
        if (!InflateCapped(data, kMaxFileBytes, inflated, why)) {
            decompressError(why);
            return;
        }
        data = std::move(inflated);
    }
    // Taken after inflating, since the sender computes its CRC before deflating.
    if (Crc32(data) != statedCrc) {
        AResult.LogLines.append(QStringLiteral("[FILE] CRC32 mismatch on incoming file ") + name);
        return;
    }
    // The path starts as the text for disabled saving, and SaveFile may replace it. LastFile is
    // set after the last check, so a file that fails leaves just a log line.
    TArqStreamFile file{PeerOr(AOptions.RemoteCall), name, QString::fromLatin1(kAutoSaveDisabledPath),
                        qint64(data.size())};
    if (AOptions.AutoSaveRxFiles) {
        QString why;
        if (!AOptions.SaveFile) {
            decompressError(QStringLiteral("no folder to save received files in"));
            return;
        }
        if (!AOptions.SaveFile(name, data, file.SavedPath, why)) {
            decompressError(why);
            return;
        }
    }
    AResult.LastFile = std::move(file);
}

} // namespace

// ---- records

QByteArray BuildRecord(char AKind, const QByteArray& ABody)
{
    QByteArray out;
    out.reserve(kRecordHeaderBytes + ABody.size());
    out.append(kRecordMark);
    out.append(kRecordTag);
    out.append(AKind);
    AppendBigEndian32(out, std::uint32_t(ABody.size()));
    out.append(ABody);
    return out;
}

QByteArray BuildChatRecord(const QString& AText)
{
    return BuildRecord(kKindChat, AText.toUtf8());
}

QByteArray BuildFileBody(const QByteArray& ANameUtf8, std::uint32_t AFileBytes, std::uint32_t ACrc32,
                         const QByteArray& AData)
{
    // The length has to fit the single byte before the name, so kMaxNameBytes must not exceed 255.
    const QByteArray name = ANameUtf8.left(kMaxNameBytes);
    QByteArray out;
    out.reserve(9 + name.size() + AData.size());
    out.append(char(name.size()));
    out.append(name);
    AppendBigEndian32(out, AFileBytes);
    AppendBigEndian32(out, ACrc32);
    out.append(AData);
    return out;
}

// ---- zlib

std::uint32_t Crc32(const QByteArray& ABytes)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    const auto* at = reinterpret_cast<const Bytef*>(ABytes.constData());
    // zlib takes the length as a uInt, hence the steps; handing the running value on gives the
    // same result as one pass. Empty input gives 0.
    for (qsizetype left = ABytes.size(); left > 0;) {
        const uInt step = uInt(std::min<qsizetype>(left, UINT_MAX));
        crc = crc32(crc, at, step);
        at += step;
        left -= step;
    }
    return std::uint32_t(crc);
}

bool Deflate(const QByteArray& AData, QByteArray& AStream, QString& AError)
{
    // compressBound is the worst case, so one call is enough. outLen goes in as the room available
    // and comes back as the bytes written, to which the array is then cut.
    uLongf outLen = compressBound(uLong(AData.size()));
    AStream.resize(qsizetype(outLen));
    const int rc = compress2(reinterpret_cast<Bytef*>(AStream.data()), &outLen,
                             reinterpret_cast<const Bytef*>(AData.constData()), uLong(AData.size()), Z_BEST_COMPRESSION);
    if (rc != Z_OK) {
        AStream.clear();
        AError = ZlibReason(nullptr, rc);
        return false;
    }
    AStream.resize(qsizetype(outLen));
    return true;
}

bool InflateCapped(const QByteArray& AStream, qsizetype ACap, QByteArray& AData, QString& AError)
{
    AData.clear();
    z_stream zs{};
    int rc = inflateInit(&zs);
    if (rc != Z_OK) {
        AError = ZlibReason(zs.msg, rc);
        return false;
    }
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(AStream.constData()));
    zs.avail_in = uInt(AStream.size());
    // One byte past the cap tells a stream that is exactly at the cap from one past it.
    const qsizetype most = ACap + 1;
    // Grows by doubling up to the cap plus one: a 5000-byte stream under a cap of 100000 starts at
    // 20000 and goes on to 40000, 80000 and 100001.
    QByteArray out(std::min(most, std::max<qsizetype>(AStream.size() * 4, 16384)), Qt::Uninitialized);
    bool ok = false;
    for (;;) {
        // Set anew each round, because a resize may move the buffer; total_out marks where the
        // last round stopped.
        zs.next_out = reinterpret_cast<Bytef*>(out.data()) + zs.total_out;
        zs.avail_out = uInt(out.size() - qsizetype(zs.total_out));
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            ok = qsizetype(zs.total_out) <= ACap;
            break;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            AError = ZlibReason(zs.msg, rc);
            break;
        }
        // A full buffer is looked at before used-up input, since zlib may still hold output back.
        // At the largest size the loop ends with no reason set, and the check after it supplies
        // the over-limit text.
        if (zs.avail_out == 0) {
            if (out.size() >= most)
                break;
            out.resize(std::min(most, out.size() * 2));
            continue;
        }
        if (zs.avail_in == 0) {
            AError = QStringLiteral("the zlib stream ends before its end mark");
            break;
        }
    }
    const qsizetype produced = qsizetype(zs.total_out);
    inflateEnd(&zs);
    if (!ok) {
        if (AError.isEmpty())
            AError = QStringLiteral("the file inflates past %1 bytes").arg(ACap);
        return false;
    }
    out.resize(produced);
    AData = std::move(out);
    return true;
}

// ---- sending

bool CheckChatText(const QString& AText, QString& ATrimmed, QString& AStatusMsg)
{
    ATrimmed = AText.trimmed();
    if (ATrimmed.isEmpty()) {
        AStatusMsg = QString::fromLatin1(kEmptyChatText);
        return false;
    }
    return true;
}

QByteArray ChatPayload(const QString& ATrimmed, bool AOutsideTnc)
{
    // An outside TNC gets bare text with a line end; otherwise the text travels as a record, which
    // ParseAppStream tells from plain text by its first byte.
    if (AOutsideTnc)
        return ATrimmed.toUtf8() + QByteArrayLiteral("\r\n");
    return BuildChatRecord(ATrimmed);
}

QByteArray FileNameForSend(const QString& APath)
{
    return QFileInfo(APath).fileName().toUtf8().left(kMaxNameBytes);
}

bool PrepareFileSend(const QString& APath, const QByteArray& AFileBytes, bool ACompress, TArqFileSend& AOut,
                     QString& AStatusMsg)
{
    AOut = {};
    // Measured on the plain content, the same cap that TakeFile sets when inflating.
    if (AFileBytes.size() > kMaxFileBytes) {
        AStatusMsg = QString::fromLatin1(kFileLimitText);
        return false;
    }
    const QByteArray name = FileNameForSend(APath);
    const std::uint32_t crc = Crc32(AFileBytes);
    QByteArray data;
    if (ACompress && !AFileBytes.isEmpty()) {
        if (!Deflate(AFileBytes, data, AStatusMsg))
            return false;
    } else {
        data = AFileBytes;
    }
    AOut.Name = QString::fromUtf8(name);
    AOut.FileBytes = AFileBytes.size();
    AOut.DataBytes = data.size();
    AOut.Record = BuildRecord(kKindFile, BuildFileBody(name, std::uint32_t(AFileBytes.size()), crc, data));
    AOut.QueuedStatus =
        QStringLiteral("Queued \"%1\" (%2 B -> %3 B ARQ payload).").arg(AOut.Name).arg(AOut.FileBytes).arg(AOut.DataBytes);
    return true;
}

// ---- receiving

QString ReceivedFileName(const QString& AName)
{
    // Both separators count, whatever system the sender runs: tmp\in/a.txt leaves a.txt. With
    // neither present the index is -1 and the whole name stays.
    const qsizetype cut = std::max(AName.lastIndexOf(QLatin1Char('/')), AName.lastIndexOf(QLatin1Char('\\')));
    const QString name = AName.mid(cut + 1);
    const bool control = std::any_of(name.cbegin(), name.cend(),
                                     [](QChar c) { return c.category() == QChar::Other_Control; });
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || control)
        return QString::fromLatin1(kDefaultRxFileName);
    return name;
}

QString ReceivedFileLogText(const QString& AFileName, qint64 ABytes, const QString& ARemoteCall,
                            const QString& ASavedPath)
{
    return QStringLiteral("[FILE RX] Received \"%1\" (%2 bytes, CRC32 OK) from %3 -> %4")
        .arg(AFileName)
        .arg(ABytes)
        .arg(ARemoteCall, ASavedPath);
}

// ABuffer carries the unfinished tail from one call to the next, so a stream must keep using the
// same one. Log lines add up in order, while LastChat and LastFile hold the latest record of this
// call.
TArqStreamRxResult ParseAppStream(QByteArray& ABuffer, const QByteArray& ABytes, const TArqStreamRxOptions& AOptions)
{
    TArqStreamRxResult result;
    ABuffer.append(ABytes);
    // Consumed bytes are counted and removed once at the end, so many small records
    // in one block cost no more than one pass.
    qsizetype pos = 0;
    const qsizetype size = ABuffer.size();
    // Points into ABuffer, so nothing in the loop may append to it or remove from it.
    const char* const buf = ABuffer.constData();
    while (pos < size) {
        const char* const at = buf + pos;
        const qsizetype left = size - pos;
        if (at[0] != kRecordMark) {
            // Either character ends a line, so CR LF yields a second, empty line that LogTextLine
            // drops.
            const char* const end = std::find_if(at, at + left, [](char c) { return c == '\r' || c == '\n'; });
            if (end != at + left) {
                LogTextLine(result.LogLines, at, end - at);
                pos += (end - at) + 1;
                continue;
            }
            // Short text waits for the next block; longer text is logged as it stands, so a sender
            // without line ends cannot make the buffer grow on and on.
            if (left <= kPlainTextHoldBytes)
                break; // wait for its line end
            LogTextLine(result.LogLines, at, left);
            pos = size;
            break;
        }
        if (left < kRecordHeaderBytes)
            break;
        // Only the mark is passed over; the bytes after it are looked at again as text or as a new
        // record.
        if (at[1] != kRecordTag) {
            ++pos;
            continue;
        }
        // A length of 0x80000000 or more turns negative here. Without a usable length the start of
        // the next record is unknown, so the whole buffer is dropped.
        const std::int32_t len = std::int32_t(ReadBigEndian32(at + 3));
        if (len < 0 || len > kMaxRecordBodyBytes) {
            pos = size;
            break;
        }
        // The incomplete record stays buffered from its mark on, and its header is read again with
        // the next block.
        if (left < len + kRecordHeaderBytes)
            break;
        const char* const body = at + kRecordHeaderBytes;
        // A file body needs nine bytes plus its name, so a five-byte name asks for at least 14;
        // the test for more than 8 comes first, so body[0] exists when read. Other kinds and
        // shorter file bodies are stepped over.
        if (at[2] == kKindChat) {
            result.LastChat = TArqStreamChat{PeerOr(AOptions.RemoteCall), QString::fromUtf8(body, len)};
        } else if (at[2] == kKindFile && len > 8 && len >= qsizetype(static_cast<unsigned char>(body[0])) + 9) {
            TakeFile(body, len, AOptions, result);
        }
        pos += len + kRecordHeaderBytes;
    }
    if (pos >= size)
        ABuffer.clear();
    else
        ABuffer.remove(0, pos);
    return result;
}

} // namespace Model::ArqStream
