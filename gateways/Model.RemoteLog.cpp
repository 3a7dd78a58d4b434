/*
 * Turns received bytes into contacts and contacts back into bytes. A datagram goes through
 * TryParseWsjtxDatagram, which moves one TQDataReader cursor over it field by field; other text
 * goes to ParseTextPayload, which chooses a contact reader by its shape. TCP bytes collect in a
 * TTcpSessionBuffer, from whose single byte store the caller takes either raw records or an HTTP
 * request, so the kind of session has to be settled before records are removed from the front. The
 * packet builders write with the QWrite functions in the same field order the parser reads, so a
 * change on one side needs the same change on the other.
 */
#include "Model.RemoteLog.h"

#include "Model.Numbers.h"
#include "Model.Text.h"

#include <cstdlib>
#include <utility>

namespace Model::RemoteLog {

using Model::ContactLog::IsTimeSet;
using Model::Text::TrimLow;
using Model::Text::UpperAscii;

namespace {

// The common form of calls, grids, bands and modes. Parser, packet builder and duplicate ring all
// use it, so values that differ only in case or outer blanks compare equal.
QString Tu(const QString& AText)
{
    return UpperAscii(TrimLow(AText));
}

bool StartsWithCI(const QByteArray& AText, const char* APrefix)
{
    // Only the text is upper-cased, so APrefix must be given in upper case. A text shorter than
    // the prefix is compared whole and cannot match.
    return AText.startsWith(APrefix) || AText.left(qsizetype(qstrlen(APrefix))).toUpper() == APrefix;
}

constexpr std::int64_t kMsPerDay = 86400000;

// The first "<EOR>" in any case; -1 when none.
qsizetype IndexOfEor(const QByteArray& AText)
{
    static constexpr char kTag[] = "<EOR>";
    // Jumps from one '<' to the next. The size test keeps at(i + 4) inside the array, and a tag
    // cut off at the end, such as "<EO", is simply not found until more bytes arrive.
    for (qsizetype i = AText.indexOf('<'); i >= 0 && i + 5 <= AText.size(); i = AText.indexOf('<', i + 1)) {
        bool match = true;
        // Clearing bit 0x20 folds a letter to upper case: 'e' (0x65) becomes 'E' (0x45).
        for (int k = 1; k < 4 && match; ++k)
            match = (AText.at(i + k) & ~0x20) == kTag[k];
        // Compared as it stands, because clearing bit 0x20 would turn '>' (0x3E) into 0x1E.
        match = match && AText.at(i + 4) == '>';
        if (match)
            return i;
    }
    return -1;
}

QByteArray Header(std::uint32_t AType, const QString& AClientId)
{
    // The same four values, in the same order, that TryParseWsjtxDatagram checks before it looks
    // at a message body.
    QByteArray out;
    QWriteUInt32(out, kWsjtxMagic);
    QWriteUInt32(out, kWsjtxSchemaWritten);
    QWriteUInt32(out, AType);
    QWriteUtf8(out, AClientId);
    return out;
}

// A counter as the status lines print it: plain decimal, "0" for none.
QString Num(qint64 AValue)
{
    return QString::number(AValue);
}

} // namespace

QString EffectiveBindAddress(const QString& AConfigured)
{
    const QString a = TrimLow(AConfigured);
    if (a == QLatin1String("0.0.0.0") || a == QLatin1String("*") ||
        a.compare(QLatin1String("any"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("0.0.0.0");
    // A blank setting stays on this machine; listening on all interfaces has to be asked for by
    // one of the words above.
    if (a.isEmpty())
        return QStringLiteral("127.0.0.1");
    return a;
}

bool IsLoopbackAddress(const QString& AAddress)
{
    // A blank text is not loopback here, although EffectiveBindAddress turns it into 127.0.0.1.
    // Test the effective address, not the raw setting.
    const QString a = TrimLow(AAddress);
    return a.startsWith(QLatin1String("127.")) || a.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
           a == QLatin1String("::1");
}

// ---- reader

bool TQDataReader::ReadUInt8(std::uint8_t& AValue)
{
    AValue = 0;
    if (Remaining() < 1)
        return false;
    AValue = std::uint8_t(Data->at(Pos));
    Pos += 1;
    return true;
}

bool TQDataReader::ReadUInt32(std::uint32_t& AValue)
{
    AValue = 0;
    if (Remaining() < 4)
        return false;
    // Read as unsigned bytes: a signed char of 0x80 or more would be sign-extended and spoil the
    // higher bits when combined.
    const auto* p = reinterpret_cast<const unsigned char*>(Data->constData()) + Pos;
    // Most significant byte first: AD BC CB DA gives 0xADBCCBDA, which is kWsjtxMagic.
    AValue = (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
    Pos += 4;
    return true;
}

bool TQDataReader::ReadInt32(std::int32_t& AValue)
{
    std::uint32_t u = 0;
    const bool ok = ReadUInt32(u);
    // A failed read leaves u at 0, so the result is 0 as well. The bits are kept otherwise:
    // 0xFFFFFFFF becomes -1.
    AValue = std::int32_t(u);
    return ok;
}

bool TQDataReader::ReadUInt64(std::uint64_t& AValue)
{
    AValue = 0;
    // All eight bytes are checked before either half is read. Neither half can then fail, and a
    // short value is not half consumed.
    if (Remaining() < 8)
        return false;
    std::uint32_t hi = 0, lo = 0;
    ReadUInt32(hi);
    ReadUInt32(lo);
    AValue = (std::uint64_t(hi) << 32) | lo;
    return true;
}

bool TQDataReader::ReadInt64(std::int64_t& AValue)
{
    std::uint64_t u = 0;
    const bool ok = ReadUInt64(u);
    AValue = std::int64_t(u);
    return ok;
}

bool TQDataReader::ReadUtf8(QString& AValue)
{
    AValue.clear();
    std::uint32_t n = 0;
    if (!ReadUInt32(n))
        return false;
    // Must come before the limit test, which would refuse 0xFFFFFFFF as a count that is too large.
    if (n == kWsjtxNullString)
        return true;
    // Remaining is not negative here, since no read moves Pos past Limit, so the unsigned
    // comparison holds. The bound also keeps the count small enough for the cast that advances
    // Pos.
    if (n > std::uint32_t(Remaining()) || n > kWsjtxMaxStringBytes)
        return false;
    if (n > 0)
        AValue = QString::fromUtf8(Data->constData() + Pos, qsizetype(n));
    Pos += std::int32_t(n);
    return true;
}

TQDateTimeRead TQDataReader::ReadQDateTime(QDateTime& AValue)
{
    // Takes 13 bytes (day 8, milliseconds 4, specification 1), or 17 when an offset follows. The
    // order of the tests below decides which result a value with several oddities gets.
    AValue = QDateTime();
    std::int64_t jd = 0;
    std::uint32_t ms = 0;
    std::uint8_t spec = 0;
    if (!ReadInt64(jd) || !ReadUInt32(ms) || !ReadUInt8(spec))
        return qdtMissing;
    std::int32_t offset = 0;
    // Only specification 2 is followed by an offset, in seconds. Reading one for another
    // specification would eat the first four bytes of the next field.
    if (spec == 2 && !ReadInt32(offset))
        return qdtMissing;
    if (spec == 3)
        return qdtZone;
    // Tested before the milliseconds, so a null date counts as unset whatever its time part holds,
    // and the fields after it can still be read.
    if (jd < kJulianDayFirst)
        return qdtUnset;
    // Bounded before the multiply: a day near 2^62 would wrap it.
    if (jd > kJulianDayLast || ms >= std::uint32_t(kMsPerDay))
        return qdtOutOfRange;
    // Example: day 2440589, ms 3600000 and offset 7200 (01:00 on 1970-01-02, two hours ahead of
    // UTC) give 86400000 + 3600000 - 7200000 = 82800000, which is 23:00 UTC on 1970-01-01. Without
    // an offset the value is taken as UTC.
    const qint64 msecs = (jd - kJulianDayUnixEpoch) * kMsPerDay + qint64(ms) - qint64(offset) * 1000;
    AValue = QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
    return qdtSet;
}

bool TQDataReader::ReadQDateTimeUTC(QDateTime& AValue)
{
    const TQDateTimeRead r = ReadQDateTime(AValue);
    // An unset time is a success, because the cursor stands right behind it and the next field can
    // be read.
    return r == qdtSet || r == qdtUnset;
}

// ---- writers

void QWriteUInt8(QByteArray& AOut, std::uint8_t AValue)
{
    AOut.append(char(AValue));
}

void QWriteUInt32(QByteArray& AOut, std::uint32_t AValue)
{
    // Most significant byte first, the mirror of ReadUInt32.
    const char b[4] = {char(AValue >> 24), char(AValue >> 16), char(AValue >> 8), char(AValue)};
    AOut.append(b, 4);
}

void QWriteUInt64(QByteArray& AOut, std::uint64_t AValue)
{
    // High half first, as ReadUInt64 expects it.
    QWriteUInt32(AOut, std::uint32_t(AValue >> 32));
    QWriteUInt32(AOut, std::uint32_t(AValue));
}

void QWriteUtf8(QByteArray& AOut, const QString& AValue)
{
    const QByteArray u = AValue.toUtf8();
    // The count is of encoded bytes, not characters: "é" is written with count 2.
    QWriteUInt32(AOut, std::uint32_t(u.size()));
    AOut.append(u);
}

void QWriteDateTimeUTC(QByteArray& AOut, const QDateTime& AValue)
{
    // What an invalid time is written as. Day 2415019 lies below kJulianDayFirst, so ReadQDateTime
    // gives it back as qdtUnset.
    std::int64_t jd = kJulianDayZero;
    std::int64_t ms = 0;
    if (AValue.isValid()) {
        const qint64 t = AValue.toMSecsSinceEpoch();
        // Floor division: a time before 1970 still has its milliseconds in 0..86399999.
        std::int64_t days = t / kMsPerDay;
        ms = t % kMsPerDay;
        // C++ division rounds toward zero, so the remainder can be negative. Example: t = -1 gives
        // days 0 and ms -1, corrected to days -1 and ms 86399999, which is the last millisecond of
        // day 2440587.
        if (ms < 0) {
            ms += kMsPerDay;
            --days;
        }
        jd = kJulianDayUnixEpoch + days;
    }
    QWriteUInt64(AOut, std::uint64_t(jd));
    QWriteUInt32(AOut, std::uint32_t(ms));
    // Specification 1 has nothing after it, so a written time is 13 bytes long.
    QWriteUInt8(AOut, 1);
}

// ---- datagrams

bool TryParseWsjtxDatagram(const QByteArray& ABytes, std::int32_t ACount, TWsjtxDatagram& AOut,
                           const QDateTime& ANowUtc)
{
    // False means "not this protocol". True with an empty Contacts means a recognised message that
    // brings no contact: another type, a blank call or a body that was refused. Callers must keep
    // the two apart.
    AOut = TWsjtxDatagram();
    // Twelve bytes hold magic, schema and type. The second test matters because the reader checks
    // only against ACount, not against the real size of the array.
    if (ACount < 12 || ABytes.size() < ACount)
        return false;
    TQDataReader r(ABytes, ACount);
    std::uint32_t magic = 0, schema = 0, type = 0;
    QString id;
    // The chain stops at the first failure, so the reads happen in wire order and nothing is
    // stored in AOut until the whole head is good.
    if (!r.ReadUInt32(magic) || magic != kWsjtxMagic || !r.ReadUInt32(schema) || schema < 1 ||
        schema > kWsjtxMaxSchemaRead || !r.ReadUInt32(type) || !r.ReadUtf8(id))
        return false;
    AOut.MsgType = type;
    AOut.ClientId = id;

    if (type == kWsjtxHeartbeat) {
        std::uint32_t maxSchema = 0;
        // The schema number and the revision are read only to move the cursor past them. A
        // Heartbeat that ends early is still accepted, with an empty version.
        if (r.ReadUInt32(maxSchema)) {
            r.ReadUtf8(AOut.ClientVersion);
            QString revision;
            r.ReadUtf8(revision);
        }
    } else if (type == kWsjtxQsoLogged) {
        QDateTime timeOff;
        QString call;
        // A time off with a zone record ends the parse here, since the call and everything else
        // come after it. The time on further down can be more lenient, because the required fields
        // precede it.
        if (!r.ReadQDateTimeUTC(timeOff) || !r.ReadUtf8(call))
            return true;
        TContactRecord c;
        c.Callsign = Tu(call);
        if (c.Callsign.isEmpty())
            return true;
        QString grid, mode, rstSent, rstRcvd, power, comments, name, opCall, myCall, myGrid;
        std::uint64_t freqHz = 0;
        QDateTime timeOn;
        // Every field through the time on must be there: a message cut short (or
        // misread after a bad count) is refused rather than logged with defaults.
        if (!r.ReadUtf8(grid) || !r.ReadUInt64(freqHz) || !r.ReadUtf8(mode) || !r.ReadUtf8(rstSent) ||
            !r.ReadUtf8(rstRcvd) || !r.ReadUtf8(power) || !r.ReadUtf8(comments) || !r.ReadUtf8(name))
            return true;
        // The three texts after the time on are optional: a read that fails leaves its text empty
        // and the contact is still taken.
        switch (r.ReadQDateTime(timeOn)) {
        case qdtSet:
        case qdtUnset:
            // Older schemas end here.
            r.ReadUtf8(opCall);
            r.ReadUtf8(myCall);
            r.ReadUtf8(myGrid);
            break;
        case qdtZone:
            // Counts as no time; nothing after a zone record can be found.
            timeOn = QDateTime();
            break;
        case qdtMissing:
        case qdtOutOfRange:
            return true;
        }
        c.GridSquare = Tu(grid);
        // Zero means no frequency, and the record then keeps its default frequency and band.
        // Otherwise 14074000 Hz becomes 14074.0 kHz, from which the band is found.
        if (freqHz != 0) {
            c.FrequencyKHz = double(freqHz) / 1000.0;
            c.Band = Model::ContactLog::NormalizeBandName(QString(), c.FrequencyKHz);
        }
        // Has to run before the reports below, whose defaults depend on c.Mode.
        Model::ContactLog::MapAdifModeSubmode(mode, QString(), c.Mode, c.Submode);
        c.RstSent = TrimLow(rstSent);
        if (c.RstSent.isEmpty())
            c.RstSent = Model::ContactLog::DefaultRstForMode(c.Mode, QString());
        c.RstRcvd = TrimLow(rstRcvd);
        if (c.RstRcvd.isEmpty())
            c.RstRcvd = Model::ContactLog::DefaultRstForMode(c.Mode, QString());
        c.PowerWatts = TrimLow(power);
        c.Notes = TrimLow(comments);
        c.OperatorName = TrimLow(name);
        // The start of the contact is preferred, then its end, then the time of receipt, so the
        // record gets a time in each case.
        if (IsTimeSet(timeOn))
            c.ContactTimeUTC = timeOn;
        else if (IsTimeSet(timeOff))
            c.ContactTimeUTC = timeOff;
        else
            c.ContactTimeUTC = ANowUtc;
        c.OperatorCallsign = Tu(opCall);
        c.StationCallsign = Tu(myCall);
        c.MyGridSquare = Tu(myGrid);
        AOut.Contacts.append(c);
    } else if (type == kWsjtxLoggedAdif) {
        QString adif;
        if (r.ReadUtf8(adif) && !TrimLow(adif).isEmpty())
            AOut.Contacts = Model::ContactLog::ParseAdifText(adif, ANowUtc);
    }
    return true;
}

QByteArray BuildWsjtxQsoLoggedPacket(const QString& AClientId, const QString& ADxCall, const QString& ADxGrid,
                                     std::uint64_t ATxFreqHz, const QString& AMode, const QString& ARstSent,
                                     const QString& ARstRcvd, const QString& ATxPwr, const QString& AComments,
                                     const QString& AName, const QDateTime& ADateTimeUTC,
                                     const QString& AOperatorCall, const QString& AMyCall, const QString& AMyGrid)
{
    // The time is written twice: first in the place of the time off, then after the name in the
    // place of the time on. One contact time serves as both.
    QByteArray out = Header(kWsjtxQsoLogged, AClientId);
    QWriteDateTimeUTC(out, ADateTimeUTC);
    QWriteUtf8(out, ADxCall);
    QWriteUtf8(out, ADxGrid);
    QWriteUInt64(out, ATxFreqHz);
    QWriteUtf8(out, AMode);
    QWriteUtf8(out, ARstSent);
    QWriteUtf8(out, ARstRcvd);
    QWriteUtf8(out, ATxPwr);
    QWriteUtf8(out, AComments);
    QWriteUtf8(out, AName);
    QWriteDateTimeUTC(out, ADateTimeUTC);
    QWriteUtf8(out, AOperatorCall);
    QWriteUtf8(out, AMyCall);
    QWriteUtf8(out, AMyGrid);
    return out;
}

QByteArray BuildWsjtxLoggedAdifPacket(const QString& AClientId, const QString& AAdifText)
{
    QByteArray out = Header(kWsjtxLoggedAdif, AClientId);
    QWriteUtf8(out, AAdifText);
    return out;
}

TWsjtxContactPackets BuildContactPackets(const QString& AClientId, const TContactRecord& AContact,
                                         const QDateTime& ANowUtc)
{
    QString id = TrimLow(AClientId);
    if (id.isEmpty())
        id = QStringLiteral("Quillhaven");
    const QDateTime when = IsTimeSet(AContact.ContactTimeUTC) ? AContact.ContactTimeUTC : ANowUtc;
    // Rounded rather than cut, since the product of a decimal kHz value can fall just below the
    // whole number of Hz. A frequency of zero or less is sent as 0, which the parser reads as
    // none.
    const std::uint64_t hz =
        AContact.FrequencyKHz > 0 ? std::uint64_t(Model::Numbers::RoundHalfEven(AContact.FrequencyKHz * 1000.0)) : 0;
    // The packet has a single mode field, so the more specific submode wins. A contact from
    // AsFreeDvContact therefore goes out as "FREEDV".
    const QString mode = !Tu(AContact.Submode).isEmpty() ? Tu(AContact.Submode) : Tu(AContact.Mode);
    TWsjtxContactPackets p;
    p.QsoLogged = BuildWsjtxQsoLoggedPacket(id, Tu(AContact.Callsign), Tu(AContact.GridSquare), hz, mode,
                                            AContact.RstSent, AContact.RstRcvd, AContact.PowerWatts, AContact.Notes,
                                            AContact.OperatorName, when, Tu(AContact.OperatorCallsign),
                                            Tu(AContact.StationCallsign), Tu(AContact.MyGridSquare));
    // The length is filled in before the id, so a percent sign inside the id is not taken for a
    // placeholder. The default id gives "<PROGRAMID:10>Quillhaven".
    const QString adif = QStringLiteral("<ADIF_VER:5>3.1.4 <PROGRAMID:%1>%2 <EOH>").arg(id.size()).arg(id) +
                         AContact.ToAdifRecord();
    p.LoggedAdif = BuildWsjtxLoggedAdifPacket(id, adif);
    return p;
}

TContactRecord AsFreeDvContact(const TContactRecord& AContact)
{
    // Works on a copy; the caller's record keeps its own mode and submode.
    TContactRecord c = AContact;
    c.Mode = QStringLiteral("DIGITALVOICE");
    c.Submode = QStringLiteral("FREEDV");
    return c;
}

bool CheckBroadcastTarget(const QString& ATargetHost, std::uint16_t ATargetPort, std::int32_t ASkipLocalPort,
                          QString& AHost, QString& AError, bool& ASend)
{
    AError.clear();
    ASend = false;
    AHost = TrimLow(ATargetHost);
    if (AHost.isEmpty())
        AHost = QStringLiteral("127.0.0.1");
    // The only case that returns false. A skipped loopback returns true with a text in AError, so
    // callers must look at ASend before sending.
    if (ATargetPort == 0) {
        AError = QStringLiteral("Invalid WSJT-X UDP port (0).");
        return false;
    }
    // A packet sent to our own listener would come straight back as a received contact. An
    // ASkipLocalPort of 0 or less turns the test off.
    if (ASkipLocalPort > 0 && ASkipLocalPort == ATargetPort &&
        (AHost == QLatin1String("127.0.0.1") || AHost.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)) {
        AError = QStringLiteral("Skipped loopback to Quillhaven internal listener.");
        return true;
    }
    ASend = true;
    return true;
}

// ---- texts

QString EnableListenerText()
{
    return QStringLiteral("Enable at least one listener (WSJT-X UDP or Universal ADIF/HTTP) before activating.");
}

QString BindFailedText(const QString& ABindAddress, const QString& AReason)
{
    // Both values go in through one arg call, so a "%2" inside the address is not replaced by the
    // reason.
    return QStringLiteral("Failed to bind Remote Log listener on %1 (%2)").arg(ABindAddress, AReason);
}

QString ActiveStatusText(const QString& ABindAddress, int AWsjtxPort, int ATcpPort)
{
    QStringList parts;
    if (AWsjtxPort > 0)
        parts << QStringLiteral("WSJT-X UDP %1:%2").arg(ABindAddress, Num(AWsjtxPort));
    if (ATcpPort > 0)
        parts << QStringLiteral("ADIF UDP/TCP %1:%2").arg(ABindAddress, Num(ATcpPort));
    return QStringLiteral("Remote QSO Logger active (") + parts.join(QStringLiteral(" | ")) + u')';
}

QString LoggedLine(const TContactRecord& AContact, const QString& ASource)
{
    // An unknown frequency or band prints as "--", so the line keeps its shape.
    const QString freq = AContact.FrequencyKHz > 0 ? AContact.GetFrequencyMHzText() : QStringLiteral("--");
    const QString band = AContact.Band.isEmpty() ? QStringLiteral("--") : AContact.Band;
    return QStringLiteral("[LOGGED] ") + AContact.Callsign + QStringLiteral(" | ") + freq + QStringLiteral(" MHz (") +
           band + u' ' + AContact.Mode + QStringLiteral(") RST ") + AContact.RstSent + u'/' + AContact.RstRcvd +
           QStringLiteral(" via ") + ASource;
}

QString DedupLine(const TContactRecord& AContact, const QString& ASource)
{
    return QStringLiteral("[DEDUP] Skipped duplicate burst QSO: ") + AContact.Callsign + QStringLiteral(" (") +
           AContact.Band + u' ' + AContact.Mode + QStringLiteral(") from ") + ASource;
}

QString IgnoredPayloadLine(qsizetype AChars, const QString& ASource)
{
    return QStringLiteral("[WARN] Ignored unrecognized payload (%1 bytes) from %2").arg(Num(AChars), ASource);
}

QString OversizedDatagramLine(qsizetype ABytes, const QString& ASource)
{
    return QStringLiteral("[WARN] Dropped oversized datagram (%1 bytes, limit %2) from %3")
        .arg(Num(ABytes), Num(kUdpDatagramLimit), ASource);
}

QString KernelDropsLine(std::int64_t ANew, const QString& AChannel, std::int64_t ATotal)
{
    return QStringLiteral("[WARN] The system dropped %1 datagrams on %2: receive buffer full (%3 in all)")
        .arg(Num(ANew), AChannel, Num(ATotal));
}

QString HeartbeatLine(const QString& ASource, const QString& AVersion, const QString& APeer)
{
    return QStringLiteral("[HEARTBEAT] Connected ") + ASource + u' ' + AVersion + QStringLiteral(" (") + APeer + u')';
}

QString HeartbeatPeerText(const QString& ASource, const QString& AVersion, const QString& APeer)
{
    // The outer trim removes the blank left by an empty version. Since Heartbeats are compared by
    // this text, a new version or peer makes it a different sender.
    return TrimLow(ASource + u' ' + TrimLow(AVersion)) + QStringLiteral(" @ ") + APeer;
}

QString WsjtxSourceLabel(const QString& AClientId)
{
    const QString id = TrimLow(AClientId);
    return id.isEmpty() ? QStringLiteral("WSJT-X") : id;
}

// ---- detection

QList<TContactRecord> ParseTextPayload(const QString& AText, const QDateTime& ANowUtc, TPayloadKind* AKind)
{
    const QString t = TrimLow(AText);
    // Returns before AKind is written, so a caller that reads the kind must initialise it.
    if (t.isEmpty())
        return {};
    // The first character decides for good: a text that opens like JSON but holds no contact is
    // not tried as anything else.
    if (t.startsWith(u'{') || t.startsWith(u'[')) {
        if (AKind)
            *AKind = pkJson;
        return Model::ContactLog::ParseJsonContacts(t, ANowUtc);
    }
    TContactRecord c;
    if (Model::ContactLog::TryParseContactInfoXml(t, c, ANowUtc)) {
        if (AKind)
            *AKind = pkContactXml;
        return {c};
    }
    // ADIF is the last resort, so pkAdif is also reported for a text that nothing recognised; an
    // empty list then tells the difference.
    if (AKind)
        *AKind = pkAdif;
    return Model::ContactLog::ParseAdifText(t, ANowUtc);
}

// ---- duplicate ring

bool TRemoteLogRecentRing::CheckAndRemember(const TContactRecord& AContact, std::uint64_t ANowTick,
                                            const QDateTime& ANowUtc)
{
    const QString call = Tu(AContact.Callsign);
    const QString band = Tu(AContact.Band);
    const QString mode = Tu(AContact.Mode);
    const std::int64_t epoch = IsTimeSet(AContact.ContactTimeUTC) ? AContact.ContactTimeUTC.toSecsSinceEpoch()
                                                                   : ANowUtc.toSecsSinceEpoch();
    for (const TRemoteLogRecentKey& e : FEntries) {
        // A blank call matches nothing but is still stored below. Its entry counts as free, yet it
        // takes the place of the oldest one.
        if (e.Callsign.isEmpty() || call.isEmpty())
            continue;
        // A tick from before the entry (a clock that went back) is no age at all.
        const std::uint64_t age = ANowTick >= e.ReceivedTick ? ANowTick - e.ReceivedTick : 0;
        // An age of exactly 120000 ms is still inside the window.
        if (age > kRecentWindowMs)
            continue;
        // Contact times 90 s apart still match, 91 s do not. A match leaves the entry untouched,
        // so the window runs from the first sighting and repeats do not extend it.
        if (e.Callsign == call && e.Band == band && e.Mode == mode &&
            std::llabs(e.ContactEpoch - epoch) <= kRecentEpochSlackSec)
            return true;
    }
    // Slots are filled in turn, so FWriteIdx points at the oldest entry once the ring is full;
    // after slot 31 comes slot 0.
    TRemoteLogRecentKey& slot = FEntries[std::size_t(FWriteIdx)];
    slot = {call, band, mode, epoch, ANowTick};
    FWriteIdx = (FWriteIdx + 1) % kRecentRingSize;
    return false;
}

void TRemoteLogRecentRing::Clear()
{
    FEntries.fill(TRemoteLogRecentKey());
    FWriteIdx = 0;
}

// ---- HTTP replies

namespace {

QByteArray JsonReply(const char* AStatus, const QByteArray& ABody, bool AAllowOrigin)
{
    QByteArray r = QByteArrayLiteral("HTTP/1.1 ") + AStatus + "\r\nContent-Type: application/json\r\n";
    // A browser lets a page of another origin read a reply only with this header. The 403 refusals
    // and the GET status go out without it.
    if (AAllowOrigin)
        r += "Access-Control-Allow-Origin: *\r\n";
    // ABody is already bytes, so its size is the length HTTP asks for. Connection: close tells the
    // client that one session serves one request.
    r += "Content-Length: " + QByteArray::number(ABody.size()) + "\r\nConnection: close\r\n\r\n" + ABody;
    return r;
}

} // namespace

QByteArray HttpPreflightReply()
{
    // Sent for hrkPreflight, which TakeHttpRequest gives only after its host and origin checks, so
    // the "*" does not reach a page whose origin was refused. A 204 has no body and so no length.
    return QByteArrayLiteral("HTTP/1.1 204 No Content\r\n"
                             "Access-Control-Allow-Origin: *\r\n"
                             "Access-Control-Allow-Methods: POST, GET, OPTIONS\r\n"
                             "Access-Control-Allow-Headers: Content-Type\r\n"
                             "Connection: close\r\n\r\n");
}

QByteArray HttpStatusReply()
{
    return JsonReply("200 OK", QByteArrayLiteral(R"({"service":"Quillhaven Remote QSO Logger","status":"active"})"),
                     false);
}

QByteArray HttpLogReply(int ACount)
{
    // Zero is not an error: it answers 200 with "logged":0. Callers pass a negative count when
    // nothing was found.
    if (ACount < 0)
        return JsonReply("400 Bad Request",
                         QByteArrayLiteral(R"({"status":"error","message":"No valid ADIF or JSON QSO found"})"), true);
    return JsonReply("200 OK", R"({"status":"ok","logged":)" + QByteArray::number(ACount) + '}', true);
}

QByteArray HttpForbiddenReply()
{
    return JsonReply("403 Forbidden", QByteArrayLiteral(R"({"status":"error","message":"Host not allowed"})"),
                     false);
}

QByteArray HttpOriginRefusedReply()
{
    return JsonReply("403 Forbidden", QByteArrayLiteral(R"({"status":"error","message":"Origin not allowed"})"),
                     false);
}

QByteArray HttpNotStoredReply()
{
    return JsonReply("503 Service Unavailable",
                     QByteArrayLiteral(R"({"status":"error","message":"Contact not stored"})"), true);
}

QByteArray HttpTooLargeReply()
{
    return JsonReply("413 Payload Too Large",
                     QByteArrayLiteral(R"({"status":"error","message":"Payload too large"})"), true);
}

// ---- session buffer

void TTcpSessionBuffer::Append(const char* AData, qsizetype ASize)
{
    FBytes.append(AData, ASize);
    // At 262145 bytes the first 196609 go and 65536 stay. The front is then the middle of some
    // record, which FLostStart remembers for TakeRawRecord and TakeLeftover.
    if (FBytes.size() > kTcpBufferLimit) {
        FBytes.remove(0, FBytes.size() - kTcpBufferKeep);
        FLostStart = true;
    }
}

bool TTcpSessionBuffer::IsHttp()
{
    // Once set, the answer stays: after Append has cut the front away, the method name is gone but
    // the session is still HTTP.
    if (!FHttp && (StartsWithCI(FBytes, "POST ") || StartsWithCI(FBytes, "OPTIONS ") || StartsWithCI(FBytes, "GET ")))
        FHttp = true;
    return FHttp;
}

bool TTcpSessionBuffer::MayBeHttp()
{
    if (IsHttp())
        return true;
    // Eight bytes is the length of "OPTIONS ", the longest method tested, so by then IsHttp has
    // decided. An empty buffer is excluded because an empty text is a prefix of everything.
    if (FBytes.isEmpty() || FBytes.size() >= 8)
        return false;
    // The reverse test: the bytes so far must begin one of the methods. "PO" may still become
    // "POST ", while "<C" cannot.
    const QByteArray head = FBytes.toUpper();
    return QByteArray("POST ").startsWith(head) || QByteArray("OPTIONS ").startsWith(head) ||
           QByteArray("GET ").startsWith(head);
}

bool TTcpSessionBuffer::TakeRawRecord(QString& ARecord)
{
    for (;;) {
        const qsizetype at = IndexOfEor(FBytes);
        if (at < 0)
            return false;
        const qsizetype end = at + 5;
        const QByteArray record = FBytes.left(end);
        // The record leaves the buffer before the flag is tested, so a cut one is thrown away and
        // the loop goes on to the next, which is whole.
        FBytes.remove(0, end);
        if (FLostStart) {
            FLostStart = false;
            continue;
        }
        ARecord = QString::fromUtf8(record);
        return true;
    }
}

QString TTcpSessionBuffer::TakeLeftover()
{
    // Empties the buffer and clears the flag in one go, so a second call gives an empty text.
    const QByteArray rest = std::exchange(FBytes, QByteArray());
    if (std::exchange(FLostStart, false))
        return QString();
    return QString::fromUtf8(rest);
}

QString HostHeaderName(const QString& AValue)
{
    const QString v = TrimLow(AValue);
    if (v.startsWith(u'[')) {
        const qsizetype close = v.indexOf(u']');
        // Without a closing bracket the rest of the value is taken as the host.
        return close < 0 ? v.mid(1) : v.mid(1, close - 1);
    }
    // One colon: a port follows. More than one: a bare IPv6 address.
    if (v.count(u':') == 1)
        return v.left(v.indexOf(u':'));
    return v;
}

bool IsLoopbackHostName(const QString& AHost)
{
    // Whole names are compared, so a name that merely begins with "127." does not count.
    const QString h = AHost.toLower();
    return h == QLatin1String("127.0.0.1") || h == QLatin1String("localhost") || h == QLatin1String("::1");
}

namespace {

QString NormalizeOrigin(const QString& AOrigin)
{
    QString o = TrimLow(AOrigin).toLower();
    if (o.endsWith(u'/'))
        o.chop(1);
    return o;
}

} // namespace

QStringList ParseAllowedOrigins(const QString& AText)
{
    QStringList out;
    for (const QString& part : QString(AText).replace(u',', u' ').split(u' ', Qt::SkipEmptyParts)) {
        const QString o = NormalizeOrigin(part);
        // A part that was only "/" is empty by now and is left out.
        if (!o.isEmpty())
            out.append(o);
    }
    return out;
}

bool IsOriginAllowed(const QString& AOrigin, const QStringList& AAllowed)
{
    const QString o = NormalizeOrigin(AOrigin);
    // An empty Origin is refused whatever the list holds.
    return !o.isEmpty() && AAllowed.contains(o);
}

THttpRequest TTcpSessionBuffer::TakeHttpRequest(const THttpPolicy& APolicy) const
{
    // Starts as hrkIncomplete, so each plain return below asks for more bytes. Nothing is removed
    // from the buffer, and the caller can simply ask again after the next Append.
    THttpRequest req;
    const qsizetype headerEnd = FBytes.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        if (FBytes.size() > kHttpHeaderLimit)
            req.Kind = hrkMalformed;
        return req;
    }
    const QString header = QString::fromUtf8(FBytes.left(headerEnd));
    const QStringList lines = header.split(QStringLiteral("\r\n"));
    qint64 expected = 0;
    bool hostRefused = false;
    bool hasOrigin = false;
    bool crossSite = false;
    QString origin;
    for (const QString& raw : lines) {
        const QString line = TrimLow(raw);
        if (line.startsWith(QLatin1String("Content-Length:"), Qt::CaseInsensitive)) {
            bool ok = false;
            const qint64 n = TrimLow(line.mid(15)).toLongLong(&ok);
            expected = ok ? n : 0;
        } else if (APolicy.HostCheck && line.startsWith(QLatin1String("Host:"), Qt::CaseInsensitive)) {
            hostRefused = !IsLoopbackHostName(HostHeaderName(line.mid(5)));
        } else if (line.startsWith(QLatin1String("Origin:"), Qt::CaseInsensitive)) {
            // Every Origin line must name an allowed origin; an empty one counts too.
            const QString value = TrimLow(line.mid(7));
            // The value is replaced only while the one held is allowed, so the first refused
            // origin sticks for the check after the loop. With only A allowed, the lines A, B, A
            // leave B.
            if (!hasOrigin || IsOriginAllowed(origin, APolicy.AllowedOrigins))
                origin = value;
            hasOrigin = true;
        } else if (line.startsWith(QLatin1String("Sec-Fetch-Site:"), Qt::CaseInsensitive)) {
            crossSite = crossSite || TrimLow(line.mid(15)).compare(QLatin1String("cross-site"), Qt::CaseInsensitive) == 0;
        }
    }
    // Host and origin are settled before the method is looked at, so a refused sender gets neither
    // a preflight, a status nor its body taken.
    if (hostRefused) {
        req.Kind = hrkForbidden;
        return req;
    }
    // A request with neither mark passes, as programs other than browsers send it. An allowed
    // Origin passes even when marked cross-site; a cross-site mark without an Origin is refused.
    if ((hasOrigin || crossSite) && !(hasOrigin && IsOriginAllowed(origin, APolicy.AllowedOrigins))) {
        req.Kind = hrkOriginRefused;
        req.Origin = hasOrigin ? origin : QStringLiteral("(cross-site)");
        return req;
    }
    if (header.startsWith(QLatin1String("OPTIONS "), Qt::CaseInsensitive)) {
        req.Kind = hrkPreflight;
        return req;
    }
    if (header.startsWith(QLatin1String("GET "), Qt::CaseInsensitive)) {
        req.Kind = hrkStatus;
        return req;
    }
    // Decided from the header alone, so the refusal does not wait for the body. Exactly
    // kHttpBodyLimit bytes are still accepted.
    if (expected > kHttpBodyLimit) {
        req.Kind = hrkTooLarge;
        return req;
    }
    // Skips the four bytes of the blank line that ends the header.
    const qsizetype bodyStart = headerEnd + 4;
    if (FBytes.size() - bodyStart < expected)
        return req;
    req.Kind = hrkPost;
    req.Body = QString::fromUtf8(FBytes.mid(bodyStart));
    return req;
}

} // namespace Model::RemoteLog
