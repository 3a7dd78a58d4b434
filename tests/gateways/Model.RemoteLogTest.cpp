// The remote log server's codec, texts, duplicate ring and session framing.
// Inbound datagrams are written by Qt's own QDataStream (version 5.4, as WSJT-X
// writes them), so the reader is checked against an independent writer.
#include "Model.RemoteLog.h"
#include "Support.TestValues.h"
#include "Support.QtPrinters.h"

#include <QDataStream>
#include <QIODevice>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace Model::RemoteLog;
using Model::ContactLog::TContactRecord;

// Checks the remote log code from bytes to contacts and back, with kNow and hand-written ticks as
// the clock, so that no result depends on the time of the run. TWsjtxWriter builds datagrams field
// by field, QsoLogged fills a whole QSO message from TQsoFields, and Parse hands the bytes to the
// reader under test. The outbound tests run the other way: they build packets from a contact,
// compare them with Qt's encoding or a hex text, and read them back. The duplicate ring and the
// TCP session buffer keep state between calls, so their tests are ordered steps on one object.
const QDateTime kNow(QDate(2026, 12, 15), QTime(12, 0, 0), Qt::UTC);

using Support::Utc;

// A datagram as WSJT-X builds one: a QDataStream of version 5.4 over a buffer.
class TWsjtxWriter
{
public:
    // Writes the header at once: magic, schema, type and client id, in that order. The defaults
    // make a valid message, so a test overrides just the part it wants to spoil.
    TWsjtxWriter(quint32 AType, const QByteArray& AId = "WSJT-X", quint32 ASchema = 3,
                 quint32 AMagic = kWsjtxMagic)
        : FOut(&FBytes, QIODevice::WriteOnly)
    {
        // Has to come before the first write, because the stream version decides how a QDateTime
        // is laid out.
        FOut.setVersion(QDataStream::Qt_5_4);
        FOut << AMagic << ASchema << AType << AId;
    }
    // QDataStream writes a 32-bit byte count and then the bytes. An empty array gives count 0,
    // while a null QByteArray() gives the null marker, so the two reach the reader as different
    // input.
    TWsjtxWriter& Str(const QByteArray& AValue)
    {
        FOut << AValue;
        return *this;
    }
    // Goes through QByteArray because QDataStream writes a plain const char* with its closing zero
    // counted in the length.
    TWsjtxWriter& Str(const char* AValue) { return Str(QByteArray(AValue)); }
    TWsjtxWriter& U32(quint32 AValue)
    {
        FOut << AValue;
        return *this;
    }
    // Eight bytes, high half first. The QSO message carries its frequency this way, in whole
    // hertz.
    TWsjtxWriter& U64(quint64 AValue)
    {
        FOut << AValue;
        return *this;
    }
    // The length depends on the time's specification: UTC and local time take 13 bytes, an offset
    // adds four more, and a time zone appends its own description of varying length.
    TWsjtxWriter& Time(const QDateTime& AValue)
    {
        FOut << AValue;
        return *this;
    }
    // A QDateTime as its raw parts: Julian day, milliseconds, specification 1.
    TWsjtxWriter& RawTime(qint64 AJulianDay, quint32 AMs)
    {
        // Writes the parts by hand because the tests need days and milliseconds that a valid
        // QDateTime can't hold. The closing 1 is the value of Qt::UTC, so no offset follows.
        FOut << AJulianDay << AMs << quint8(1);
        return *this;
    }
    // Returns by value, so the bytes outlive a writer that was only a temporary in the calling
    // expression.
    QByteArray Bytes() const { return FBytes; }

private:
    // Must stay declared before FOut: the constructor gives the stream this array's address, and
    // the array has to be destroyed after the stream that writes into it.
    QByteArray FBytes;
    QDataStream FOut;
};

// One logged QSO in the order of the wire. The lower-case grid and calls and the padded power show
// whether the reader trims and upper-cases. The two times lie 90 seconds apart, so a test can tell
// which of them the reader took.
struct TQsoFields
{
    QDateTime TimeOff = Utc(2026, 12, 1, 10, 15, 30);
    QByteArray Call = "Q9XYZ";
    QByteArray Grid = "fn31";
    quint64 FreqHz = 14074000;
    QByteArray Mode = "FT8";
    QByteArray RstSent = "-05";
    QByteArray RstRcvd = "+02";
    QByteArray Power = " 50 ";
    QByteArray Comments = "tnx";
    QByteArray Name = "Jörg";
    QDateTime TimeOn = Utc(2026, 12, 1, 10, 14, 0);
    QByteArray OpCall = "q1op";
    QByteArray MyCall = "q1abc";
    QByteArray MyGrid = "jo62";
};

// The order of the calls is the message format: a field moved or left out here shifts the ones
// after it, and the reader would take the wrong bytes for them.
QByteArray QsoLogged(const TQsoFields& F, const QByteArray& AId = "WSJT-X")
{
    TWsjtxWriter w(kWsjtxQsoLogged, AId);
    w.Time(F.TimeOff).Str(F.Call).Str(F.Grid).U64(F.FreqHz).Str(F.Mode).Str(F.RstSent).Str(F.RstRcvd);
    w.Str(F.Power).Str(F.Comments).Str(F.Name).Time(F.TimeOn).Str(F.OpCall).Str(F.MyCall).Str(F.MyGrid);
    // Newer schemas append exchange sent, exchange received and propagation mode.
    w.Str("599 001").Str("599 123").Str("");
    return w.Bytes();
}

// Keeps two outcomes apart: nullopt means the bytes were refused as a datagram, while a value with
// an empty contact list means a valid message that logs nothing.
std::optional<TWsjtxDatagram> Parse(const QByteArray& ABytes)
{
    TWsjtxDatagram d;
    if (!TryParseWsjtxDatagram(ABytes, std::int32_t(ABytes.size()), d, kNow))
        return std::nullopt;
    return d;
}

// A datagram counts as WSJT-X only with the right magic, a schema from 1 to 16 and a readable
// client id. The message type isn't restricted: status and decode messages are accepted too, just
// without contacts.
TEST(RemoteLogCodec, RecognisesWsjtxMessagesByTheirHeader)
{
    // Twelve bytes: magic, schema 3 and type 1. That is still too short, because the id's
    // four-byte count must follow even when the id is empty.
    QByteArray headerOnly;
    QWriteUInt32(headerOnly, kWsjtxMagic);
    QWriteUInt32(headerOnly, 3);
    QWriteUInt32(headerOnly, 1);
    QByteArray withEmptyId = headerOnly;
    QWriteUInt32(withEmptyId, 0);
    QByteArray withNullId = headerOnly;
    // The null marker stands in place of a count and no characters follow it, so these 16 bytes
    // are a complete header.
    QWriteUInt32(withNullId, kWsjtxNullString);

    // Type is compared for accepted rows only; the 0 in the refused rows is a filler.
    struct TRow
    {
        const char* Name;
        QByteArray Bytes;
        bool Accepted;
        quint32 Type;
    } rows[] = {
        {"magic, schema and type, no id", headerOnly, false, 0},
        {"empty id added", withEmptyId, true, 1},
        {"null id", withNullId, true, 1},
        {"schema 0", TWsjtxWriter(kWsjtxHeartbeat, "WSJT-X", 0).Bytes(), false, 0},
        {"schema 17", TWsjtxWriter(kWsjtxHeartbeat, "WSJT-X", 17).Bytes(), false, 0},
        {"schema 16", TWsjtxWriter(kWsjtxHeartbeat, "WSJT-X", 16).Bytes(), true, 0},
        {"another magic", TWsjtxWriter(kWsjtxHeartbeat, "WSJT-X", 3, 0xADBCCBDB).Bytes(), false, 0},
        {"status", TWsjtxWriter(1).Str("14074000").Bytes(), true, 1},
        {"decode", TWsjtxWriter(2).Bytes(), true, 2},
        {"eleven bytes", headerOnly.left(11), false, 0},
        {"id longer than the datagram", TWsjtxWriter(0, "WSJT-X").Bytes().left(16), false, 0},
    };
    // The last row shows the bound on the id: its full message has 12 + 4 + 6 = 22 bytes, and
    // cutting it to 16 leaves a count of 6 with no characters behind it.
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        const auto d = Parse(row.Bytes);
        // ASSERT ends the test at the first wrong row, and the trace above names that row.
        ASSERT_EQ(d.has_value(), row.Accepted);
        if (d) {
            EXPECT_EQ(d->MsgType, row.Type);
            // None of the accepted rows is a QSO Logged message, so a contact here would have been
            // made up from other data.
            EXPECT_TRUE(d->Contacts.isEmpty());
        }
    }
}

// The count, not the array's size, is the end of the datagram, as when a receive buffer is larger
// than what arrived. With the id "JTDX" the message has 12 + 4 + 4 = 20 bytes: 19 cuts the id, 21
// reaches past the array, and 20 leaves the trailing text unread.
TEST(RemoteLogCodec, CountLimitsWhatIsRead)
{
    const QByteArray bytes = TWsjtxWriter(1, "JTDX").Bytes();
    TWsjtxDatagram d;
    EXPECT_FALSE(TryParseWsjtxDatagram(bytes, std::int32_t(bytes.size()) - 1, d, kNow));
    EXPECT_FALSE(TryParseWsjtxDatagram(bytes, std::int32_t(bytes.size()) + 1, d, kNow)) << "count beyond the array";
    ASSERT_TRUE(TryParseWsjtxDatagram(bytes + "trailing", std::int32_t(bytes.size()), d, kNow));
    EXPECT_EQ(d.ClientId, "JTDX");
}

// A number comes before the version and has to be read past to reach it. The message is accepted
// without its body as well, and the version then stays empty.
TEST(RemoteLogCodec, HeartbeatGivesTheClientVersion)
{
    const auto d = Parse(TWsjtxWriter(kWsjtxHeartbeat, "WSJT-X").U32(3).Str("2.6.1").Str("abc123").Bytes());
    ASSERT_TRUE(d);
    EXPECT_EQ(d->MsgType, kWsjtxHeartbeat);
    EXPECT_EQ(d->ClientId, "WSJT-X");
    EXPECT_EQ(d->ClientVersion, "2.6.1");

    const auto bare = Parse(TWsjtxWriter(kWsjtxHeartbeat, "WSJT-X").Bytes());
    ASSERT_TRUE(bare) << "nothing after the header is still a Heartbeat";
    EXPECT_TRUE(bare->ClientVersion.isEmpty());
}

// Follows the default fields through the reader: 14074000 Hz becomes 14074.0 kHz and from that the
// band 20m, " 50 " loses its blanks, and the grids and the operator and station calls become upper
// case.
TEST(RemoteLogCodec, QsoLoggedBecomesOneContact)
{
    const auto d = Parse(QsoLogged(TQsoFields()));
    ASSERT_TRUE(d);
    ASSERT_EQ(d->Contacts.size(), 1);
    const TContactRecord& c = d->Contacts[0];
    EXPECT_EQ(c.Callsign, "Q9XYZ");
    EXPECT_EQ(c.GridSquare, "FN31");
    EXPECT_DOUBLE_EQ(c.FrequencyKHz, 14074.0);
    EXPECT_EQ(c.Band, "20m");
    EXPECT_EQ(c.Mode, "FT8");
    EXPECT_EQ(c.RstSent, "-05");
    EXPECT_EQ(c.RstRcvd, "+02");
    EXPECT_EQ(c.PowerWatts, "50");
    EXPECT_EQ(c.Notes, "tnx");
    // The name travels as UTF-8 bytes; a reader that took them as Latin-1 would give two
    // characters for the ö.
    EXPECT_EQ(c.OperatorName, QString::fromUtf8("Jörg"));
    EXPECT_EQ(c.ContactTimeUTC, Utc(2026, 12, 1, 10, 14, 0)) << "time on wins";
    EXPECT_EQ(c.OperatorCallsign, "Q1OP");
    EXPECT_EQ(c.StationCallsign, "Q1ABC");
    EXPECT_EQ(c.MyGridSquare, "JO62");
}

// Each row changes one or two fields of a good message and checks what the reader makes of them.
// Together they give the rules for the time: time on if usable, else time off, else now.
TEST(RemoteLogCodec, QsoLoggedFieldRules)
{
    // A default QDateTime is invalid. Its date goes onto the wire as a day far before the first
    // one the reader accepts, which counts as no time given.
    const QDateTime null;
    struct TRow
    {
        const char* Name;
        std::function<void(TQsoFields&)> Change;
        std::function<void(const TWsjtxDatagram&)> Check;
    } rows[] = {
        {"blank DX call: no contact", [](TQsoFields& F) { F.Call = "   "; },
         [](const TWsjtxDatagram& D) { EXPECT_TRUE(D.Contacts.isEmpty()); }},
        {"DX call trimmed and upper-cased", [](TQsoFields& F) { F.Call = " q9xyz "; },
         [](const TWsjtxDatagram& D) { EXPECT_EQ(D.Contacts.at(0).Callsign, "Q9XYZ"); }},
        {"time on null: time off", [&](TQsoFields& F) { F.TimeOn = null; },
         [](const TWsjtxDatagram& D) { EXPECT_EQ(D.Contacts.at(0).ContactTimeUTC, Utc(2026, 12, 1, 10, 15, 30)); }},
        {"time on before 1899-12-31: time off",
         [](TQsoFields& F) { F.TimeOn = QDateTime(QDate(1899, 12, 31), QTime(12, 0), Qt::UTC); },
         [](const TWsjtxDatagram& D) { EXPECT_EQ(D.Contacts.at(0).ContactTimeUTC, Utc(2026, 12, 1, 10, 15, 30)); }},
        {"both null: now", [&](TQsoFields& F) { F.TimeOn = F.TimeOff = null; },
         [](const TWsjtxDatagram& D) { EXPECT_EQ(D.Contacts.at(0).ContactTimeUTC, kNow); }},
        {"offset +3600 s: one hour earlier",
         [](TQsoFields& F) {
             // 11:14 at one hour east of UTC is 10:14 UTC. The reader must also step over the
             // offset's four bytes, or the operator call after it would be read from the wrong
             // place.
             F.TimeOn = QDateTime(QDate(2026, 12, 1), QTime(11, 14, 0), Qt::OffsetFromUTC, 3600);
         },
         [](const TWsjtxDatagram& D) { EXPECT_EQ(D.Contacts.at(0).ContactTimeUTC, Utc(2026, 12, 1, 10, 14, 0)); }},
        {"local time: not shifted",
         [](TQsoFields& F) { F.TimeOn = QDateTime(QDate(2026, 12, 1), QTime(10, 14, 0), Qt::LocalTime); },
         [](const TWsjtxDatagram& D) { EXPECT_EQ(D.Contacts.at(0).ContactTimeUTC, Utc(2026, 12, 1, 10, 14, 0)); }},
        {"time on in a zone: unreadable, time off taken, nothing after it read",
         [](TQsoFields& F) {
             // Berlin is one hour ahead in December, so a reader that understood the zone would
             // give 09:14. The expected result is instead that this field counts as unreadable.
             F.TimeOn = QDateTime(QDate(2026, 12, 1), QTime(10, 14, 0), QTimeZone("Europe/Berlin"));
         },
         [](const TWsjtxDatagram& D) {
             // The contact survives because the DX call and time off were read before the bad
             // field. The three fields behind it stay empty, since their start can't be found once
             // reading has stopped.
             const TContactRecord& c = D.Contacts.at(0);
             EXPECT_EQ(c.ContactTimeUTC, Utc(2026, 12, 1, 10, 15, 30));
             EXPECT_TRUE(c.OperatorCallsign.isEmpty());
             EXPECT_TRUE(c.StationCallsign.isEmpty());
             EXPECT_TRUE(c.MyGridSquare.isEmpty());
         }},
        {"time off in a zone: no contact",
         [](TQsoFields& F) { F.TimeOff = QDateTime(QDate(2026, 12, 1), QTime(10, 14), QTimeZone("Europe/Berlin")); },
         [](const TWsjtxDatagram& D) { EXPECT_TRUE(D.Contacts.isEmpty()); }},
        {"empty reports: the mode's default", [](TQsoFields& F) { F.RstSent = ""; F.RstRcvd = QByteArray(); },
         [](const TWsjtxDatagram& D) {
             // One report was sent with count 0 and the other with the null marker; both count as
             // missing and get the default for FT8.
             EXPECT_EQ(D.Contacts.at(0).RstSent, "-10");
             EXPECT_EQ(D.Contacts.at(0).RstRcvd, "-10");
         }},
        {"frequency 0: no band", [](TQsoFields& F) { F.FreqHz = 0; },
         [](const TWsjtxDatagram& D) {
             // A frequency of 0 means unknown. The contact is still logged, and the band stays
             // empty.
             EXPECT_EQ(D.Contacts.at(0).FrequencyKHz, 0);
             EXPECT_TRUE(D.Contacts.at(0).Band.isEmpty());
         }},
        {"phone mode: phone report", [](TQsoFields& F) { F.Mode = "USB"; F.RstSent = ""; },
         [](const TWsjtxDatagram& D) { EXPECT_EQ(D.Contacts.at(0).RstSent, "59"); }},
    };
    // The fields are built anew for each row, so a change made by one row can't leak into the
    // next.
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        TQsoFields f;
        row.Change(f);
        const auto d = Parse(QsoLogged(f));
        // Also holds for the rows that expect no contact: a bad field costs the contact, not the
        // datagram.
        ASSERT_TRUE(d);
        row.Check(*d);
    }
}

// Cuts the message at each length from nothing to whole and expects two steps: accepted once the
// header and id are there, and one contact once the time on is complete. Between the two, the
// message is valid but empty.
TEST(RemoteLogCodec, EveryTruncationOfQsoLoggedIsSafe)
{
    const TQsoFields f;
    const QByteArray full = QsoLogged(f);
    // Header, the id's count, and the six characters of "WSJT-X": 22 bytes.
    const int headerAndId = 12 + 4 + 6;
    // A contact needs every field through the time on; the three calls after it
    // are optional (older schemas end there).
    TWsjtxWriter upToTimeOn(kWsjtxQsoLogged);
    // Builds the same fields as QsoLogged up to the time on and takes the length from the result,
    // so the limit follows when a default field changes. With the present values it is 118 bytes.
    upToTimeOn.Time(f.TimeOff).Str(f.Call).Str(f.Grid).U64(f.FreqHz).Str(f.Mode).Str(f.RstSent).Str(f.RstRcvd);
    upToTimeOn.Str(f.Power).Str(f.Comments).Str(f.Name).Time(f.TimeOn);
    const int throughTimeOn = int(upToTimeOn.Bytes().size());
    for (int n = 0; n <= full.size(); ++n) {
        SCOPED_TRACE(n);
        TWsjtxDatagram d;
        const QByteArray cut = full.left(n); // the exact size: a read past it would be caught by ASan
        const bool ok = TryParseWsjtxDatagram(cut, n, d, kNow);
        EXPECT_EQ(ok, n >= headerAndId);
        // At 117 bytes the time on lacks its last byte and there is no contact, although the call
        // and the time off are already known.
        ASSERT_EQ(d.Contacts.size(), n >= throughTimeOn ? 1 : 0);
        if (!d.Contacts.isEmpty()) {
            EXPECT_EQ(d.Contacts[0].Callsign, "Q9XYZ");
            // A cut within the three optional calls must not disturb what was read before them.
            EXPECT_EQ(d.Contacts[0].ContactTimeUTC, f.TimeOn);
            EXPECT_EQ(d.Contacts[0].Mode, "FT8");
        }
    }
}

// A day after the last accepted one, or milliseconds of 86400000 and more, refuse the contact. A
// day before the first one counts as no time given, so the other time is used. In each case the
// message itself is still accepted.
TEST(RemoteLogCodec, QsoLoggedTimesOutsideTheirRangeOrMissingAreRefused)
{
    const TQsoFields f;
    // The fields of a QSO Logged message with the two times given raw.
    const auto message = [&](qint64 AOffDay, quint32 AOffMs, qint64 AOnDay, quint32 AOnMs) {
        TWsjtxWriter w(kWsjtxQsoLogged);
        // The two raw times take the places that Time fills in QsoLogged: first the time off, and
        // the time on after the name.
        w.RawTime(AOffDay, AOffMs).Str(f.Call).Str(f.Grid).U64(f.FreqHz).Str(f.Mode).Str(f.RstSent);
        w.Str(f.RstRcvd).Str(f.Power).Str(f.Comments).Str(f.Name).RawTime(AOnDay, AOnMs);
        w.Str(f.OpCall).Str(f.MyCall).Str(f.MyGrid);
        return w.Bytes();
    };
    // A day well inside the range, so that a row fails for the one value it spoils and for nothing
    // else.
    const qint64 day2026 = QDate(2026, 12, 1).toJulianDay();
    // Ties the reader's two limits to calendar dates. If a constant moves, the test stops here and
    // not in rows that would then mean something else.
    ASSERT_EQ(QDate(1900, 1, 1).toJulianDay(), kJulianDayFirst);
    ASSERT_EQ(QDate(2200, 12, 31).toJulianDay(), kJulianDayLast);
    TWsjtxWriter cutAfterCall(kWsjtxQsoLogged);
    // Ends after the DX call, so the message names a station but never reaches a time on.
    cutAfterCall.Time(f.TimeOff).Str(f.Call);
    struct TRow
    {
        const char* Name;
        QByteArray Bytes;
        QDateTime Want; // invalid: no contact
    } rows[] = {
        {"both times in range", message(day2026, 1000, day2026, 2000), Utc(2026, 12, 1, 0, 0, 2)},
        {"time on of day 2^62", message(day2026, 0, qint64(1) << 62, 0), QDateTime()},
        {"time off of day 2^62", message(qint64(1) << 62, 0, day2026, 0), QDateTime()},
        {"time on in the year 10000", message(day2026, 0, 5373485, 0), QDateTime()},
        {"time on of the greatest day", message(day2026, 0, INT64_MAX, 0), QDateTime()},
        {"the last day of 2200", message(day2026, 0, kJulianDayLast, 86399999),
         Utc(2200, 12, 31, 23, 59, 59, 999)},
        {"the first day after 2200", message(day2026, 0, kJulianDayLast + 1, 0), QDateTime()},
        {"milliseconds of a whole day", message(day2026, 0, day2026, 86400000), QDateTime()},
        {"the most negative day: no time on, time off taken", message(day2026, 5000, INT64_MIN, 0),
         Utc(2026, 12, 1, 0, 0, 5)},
        {"cut right after the DX call", cutAfterCall.Bytes(), QDateTime()},
    };
    // In the row with the most negative day the time on drops out and the time off of 5000 ms
    // gives 00:00:05. The greatest day, in contrast, gives no contact, although its time off is
    // good.
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        const auto d = Parse(row.Bytes);
        ASSERT_TRUE(d) << "still a WSJT-X message";
        // An invalid Want means that no contact may appear, so the one column gives both the
        // number of contacts and the time.
        ASSERT_EQ(d->Contacts.size(), row.Want.isValid() ? 1 : 0);
        if (row.Want.isValid()) {
            EXPECT_EQ(d->Contacts[0].ContactTimeUTC, row.Want);
        }
    }
}

// A string is a four-byte count and its bytes. A null marker or a zero count reads as empty text
// with success; a count over the limit or past the end fails, empties the output and leaves the
// position just behind the count.
TEST(RemoteLogCodec, StringReads)
{
    struct TRow
    {
        const char* Name;
        QByteArray Bytes;
        bool Ok;
        QString Value;
        int PosAfter;
    };
    QByteArray nullStr, zero, tooLong, beyond, text, badUtf8;
    QWriteUInt32(nullStr, kWsjtxNullString);
    QWriteUInt32(zero, 0);
    // The text is appended in full, one byte over the limit, so the refusal comes from the limit
    // and not from missing bytes.
    QWriteUInt32(tooLong, kWsjtxMaxStringBytes + 1);
    tooLong.append(QByteArray(int(kWsjtxMaxStringBytes + 1), 'a'));
    // Announces five bytes and brings four, the smallest possible shortfall.
    QWriteUInt32(beyond, 5);
    beyond.append("abcd");
    QWriteUtf8(text, QString::fromUtf8("Zoë"));
    QWriteUInt32(badUtf8, 3);
    // C3 opens a two-byte character, but 28 can't continue it, and FF is never valid in UTF-8. The
    // two bad bytes become replacement characters and the bracket between them survives.
    badUtf8.append("\xC3\x28\xFF");
    const TRow rows[] = {
        {"null marker", nullStr, true, QString(), 4},
        {"count 0", zero, true, QString(), 4},
        {"count 262145: the count is consumed, the text not", tooLong, false, QString(), 4},
        {"count beyond the end", beyond, false, QString(), 4},
        {"UTF-8 text", text, true, QString::fromUtf8("Zoë"), 8},
        {"invalid UTF-8 still reads", badUtf8, true, QString::fromUtf8("\xEF\xBF\xBD(\xEF\xBF\xBD"), 7},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        TQDataReader r(row.Bytes, std::int32_t(row.Bytes.size()));
        // Filled beforehand, so that a failed read that leaves the old text in place is noticed.
        QString v = QStringLiteral("stale");
        EXPECT_EQ(r.ReadUtf8(v), row.Ok);
        // QString compares null and empty as equal, so this doesn't tell which of the two the
        // reader gives.
        EXPECT_EQ(v, row.Value);
        // Position 8 for "Zoë" is the count's 4 bytes plus 4 bytes of text, because ë takes two.
        // The refused rows stop at 4.
        EXPECT_EQ(r.Pos, row.PosAfter);
    }
    // A string of exactly the limit is read.
    QByteArray atLimit;
    // The counterpart of the row with 262145: the limit is inclusive, so 262144 bytes must still
    // be read.
    QWriteUInt32(atLimit, kWsjtxMaxStringBytes);
    atLimit.append(QByteArray(int(kWsjtxMaxStringBytes), 'b'));
    TQDataReader r(atLimit, std::int32_t(atLimit.size()));
    QString v;
    EXPECT_TRUE(r.ReadUtf8(v));
    EXPECT_EQ(v.size(), qsizetype(kWsjtxMaxStringBytes));
}

// A number is read whole or not at all. After a failure the output is 0 and the position is
// unchanged, so a shorter read may still follow.
TEST(RemoteLogCodec, FailedNumberReadsConsumeNothing)
{
    // The length is given explicitly: three bytes are too few for either number.
    const QByteArray three("\x01\x02\x03", 3);
    TQDataReader r(three, 3);
    // Not 0, so the checks below show that a failed read really sets the output to 0.
    std::uint32_t u = 7;
    std::uint64_t w = 7;
    EXPECT_FALSE(r.ReadUInt32(u));
    EXPECT_FALSE(r.ReadUInt64(w));
    EXPECT_EQ(u, 0u);
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(r.Pos, 0);
    std::uint8_t b = 0;
    // Gives the first byte, 1, which proves that the two failed reads moved nothing.
    EXPECT_TRUE(r.ReadUInt8(b));
    EXPECT_EQ(b, 1);
    QDateTime t;
    // Two bytes are left, where a time needs at least its 12 bytes of day and milliseconds.
    EXPECT_FALSE(r.ReadQDateTimeUTC(t));
}

// Lower-case pairs with blanks between them, the form of the expected texts; a mismatch then
// prints readable bytes.
QString Hex(const QByteArray& ABytes)
{
    return QString::fromLatin1(ABytes.toHex(' '));
}

// Fixes the outgoing format with the high byte first. A time takes 13 bytes: the day in eight, the
// milliseconds in four, then the 1 for UTC. An unset time is written with the same day as the row
// before it, 1899-12-30, at midnight.
TEST(RemoteLogCodec, WritersAreByteExact)
{
    struct TRow
    {
        const char* Name;
        std::function<void(QByteArray&)> Write;
        const char* Hex;
    } rows[] = {
        {"uint8", [](QByteArray& o) { QWriteUInt8(o, 0xAB); }, "ab"},
        {"uint32", [](QByteArray& o) { QWriteUInt32(o, 0xADBCCBDA); }, "ad bc cb da"},
        {"uint64 high half first", [](QByteArray& o) { QWriteUInt64(o, 0x0102030405060708ULL); },
         "01 02 03 04 05 06 07 08"},
        {"empty text is count 0, never null", [](QByteArray& o) { QWriteUtf8(o, QString()); }, "00 00 00 00"},
        {"UTF-8 bytes counted", [](QByteArray& o) { QWriteUtf8(o, QString::fromUtf8("ü")); }, "00 00 00 02 c3 bc"},
        {"1970-01-01 00:00 UTC", [](QByteArray& o) { QWriteDateTimeUTC(o, Utc(1970, 1, 1, 0, 0, 0)); },
         "00 00 00 00 00 25 3d 8c 00 00 00 00 01"},
        {"a moment before midnight stays on its day",
         [](QByteArray& o) { QWriteDateTimeUTC(o, Utc(1899, 12, 30, 23, 59, 59, 999)); },
         "00 00 00 00 00 24 d9 ab 05 26 5b ff 01"},
        {"unset time: day 0, midnight", [](QByteArray& o) { QWriteDateTimeUTC(o, QDateTime()); },
         "00 00 00 00 00 24 d9 ab 00 00 00 00 01"},
        {"before 1970", [](QByteArray& o) { QWriteDateTimeUTC(o, Utc(1969, 12, 31, 23, 0, 0)); },
         "00 00 00 00 00 25 3d 8b 04 ef 6d 80 01"},
    };
    // The output starts empty for each row, so the comparison covers the writer's bytes and
    // nothing before them.
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        QByteArray out;
        row.Write(out);
        EXPECT_EQ(Hex(out), QString::fromLatin1(row.Hex));
    }
}

// Compares the writer with QDataStream first and only then reads the bytes back. The round trip
// alone would pass if writer and reader shared the same mistake.
TEST(RemoteLogCodec, TimesMatchQtsOwnEncodingAndReadBack)
{
    // Includes the last millisecond of a leap day and a time one millisecond into the first day
    // the reader accepts.
    const QDateTime times[] = {Utc(2026, 12, 1, 10, 14, 0), Utc(1970, 1, 1, 0, 0, 0), Utc(2000, 2, 29, 23, 59, 59, 999),
                               Utc(1900, 1, 1, 0, 0, 0, 1)};
    for (const QDateTime& t : times) {
        SCOPED_TRACE(t.toString(Qt::ISODateWithMs).toStdString());
        QByteArray ours;
        QWriteDateTimeUTC(ours, t);
        QByteArray qts;
        QDataStream s(&qts, QIODevice::WriteOnly);
        // The same version as in TWsjtxWriter; the comparison has no meaning with another date
        // layout.
        s.setVersion(QDataStream::Qt_5_4);
        s << t;
        EXPECT_EQ(Hex(ours), Hex(qts));
        TQDataReader r(ours, std::int32_t(ours.size()));
        QDateTime back;
        ASSERT_TRUE(r.ReadQDateTimeUTC(back));
        EXPECT_EQ(back, t);
    }
}

// The builder takes one time and writes it as both time off and time on. The empty operator name
// must go out with count 0, as Qt writes an empty array, and not as null.
TEST(RemoteLogCodec, OutboundQsoLoggedMatchesQtsWriterAndReadsBack)
{
    const QDateTime when = Utc(2026, 12, 1, 10, 14, 0);
    // The arguments follow the wire from the client id on, except that the single time stands
    // after the name; most of them are strings, so the compiler won't notice two that are swapped.
    const QByteArray ours = BuildWsjtxQsoLoggedPacket(
        QStringLiteral("FreeDV"), QStringLiteral("Q9XYZ"), QStringLiteral("FN31"), 14236000, QStringLiteral("FREEDV"),
        QStringLiteral("59"), QStringLiteral("57"), QStringLiteral("20"), QStringLiteral("über"), QString(), when,
        QStringLiteral("Q1OP"), QStringLiteral("Q1ABC"), QStringLiteral("JO62"));
    TWsjtxWriter w(kWsjtxQsoLogged, "FreeDV");
    w.Time(when).Str("Q9XYZ").Str("FN31").U64(14236000).Str("FREEDV").Str("59").Str("57").Str("20");
    w.Str(QString::fromUtf8("über").toUtf8()).Str("").Time(when).Str("Q1OP").Str("Q1ABC").Str("JO62");
    // The message ends with the station's grid. QsoLogged above adds three more fields, so it
    // can't be used for this comparison.
    EXPECT_EQ(Hex(ours), Hex(w.Bytes())) << "nothing follows my grid";

    const auto d = Parse(ours);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->Contacts.size(), 1);
    EXPECT_EQ(d->ClientId, "FreeDV");
    EXPECT_EQ(d->Contacts[0].Notes, QString::fromUtf8("über"));
    EXPECT_EQ(d->Contacts[0].ContactTimeUTC, when);
    EXPECT_EQ(d->Contacts[0].StationCallsign, "Q1ABC");
}

// The message is the usual header followed by one string, the ADIF text. Its count of 16 is the
// length of "<CALL:2>AB <EOR>".
TEST(RemoteLogCodec, OutboundLoggedAdifIsByteExact)
{
    const QByteArray p = BuildWsjtxLoggedAdifPacket(QStringLiteral("Q"), QStringLiteral("<CALL:2>AB <EOR>"));
    EXPECT_EQ(Hex(p), QStringLiteral("ad bc cb da 00 00 00 03 00 00 00 0c 00 00 00 01 51 00 00 00 10 3c 43 41 4c 4c "
                                     "3a 32 3e 41 42 20 3c 45 4f 52 3e"));
}

// A contact as a user might leave it: the call padded and in lower case, the grid in lower case,
// and a frequency with a fraction of a hertz. The builders have to tidy all of this.
TContactRecord SampleContact()
{
    TContactRecord c;
    c.Callsign = QStringLiteral(" q9xyz ");
    c.ContactTimeUTC = Utc(2026, 12, 1, 10, 14, 0);
    c.FrequencyKHz = 14236.0004;
    c.Band = QStringLiteral("20m");
    c.Mode = QStringLiteral("SSB");
    c.RstSent = QStringLiteral("59");
    c.RstRcvd = QStringLiteral("57");
    c.OperatorName = QString::fromUtf8("Zoë");
    c.GridSquare = QStringLiteral("fn31");
    c.StationCallsign = QStringLiteral("q1abc");
    return c;
}

// One contact goes out as two datagrams, QSO Logged and Logged ADIF, and both must read back as
// the same contact. The blank client name is replaced by the program's own.
TEST(RemoteLogCodec, ContactPacketsRoundTrip)
{
    const TWsjtxContactPackets p = BuildContactPackets(QStringLiteral("  "), SampleContact(), kNow);
    const auto logged = Parse(p.QsoLogged);
    const auto adif = Parse(p.LoggedAdif);
    ASSERT_TRUE(logged && adif);
    EXPECT_EQ(logged->ClientId, "Quillhaven");
    EXPECT_EQ(adif->ClientId, "Quillhaven");
    ASSERT_EQ(logged->Contacts.size(), 1);
    ASSERT_EQ(adif->Contacts.size(), 1);
    for (const TContactRecord& c : {logged->Contacts[0], adif->Contacts[0]}) {
        EXPECT_EQ(c.Callsign, "Q9XYZ");
        EXPECT_EQ(c.ContactTimeUTC, Utc(2026, 12, 1, 10, 14, 0));
        EXPECT_EQ(c.Band, "20m");
        EXPECT_EQ(c.OperatorName, QString::fromUtf8("Zoë"));
        EXPECT_EQ(c.GridSquare, "FN31");
        EXPECT_EQ(c.StationCallsign, "Q1ABC");
    }
    // 14236.0004 kHz is 14236000.4 Hz, and the field holds whole hertz, so 14236000 is sent.
    EXPECT_DOUBLE_EQ(logged->Contacts[0].FrequencyKHz, 14236.0) << "rounded to whole hertz";

    TQDataReader r(p.LoggedAdif, std::int32_t(p.LoggedAdif.size()));
    // Skips the fixed 12 bytes of magic, schema and type, which leaves the position at the client
    // id.
    r.Pos = 12;
    QString id, text;
    ASSERT_TRUE(r.ReadUtf8(id) && r.ReadUtf8(text));
    // The number in each ADIF tag is the length of its value: 5 for "3.1.4" and 10 for the program
    // name. The header closes with <EOH> before the first field of the contact.
    EXPECT_TRUE(text.startsWith(QStringLiteral("<ADIF_VER:5>3.1.4 <PROGRAMID:10>Quillhaven <EOH><CALL:5>Q9XYZ ")))
        << text.toStdString();
}

// The two messages carry the mode differently: QSO Logged has a single field and sends FREEDV,
// while ADIF splits it into the mode DIGITALVOICE and the submode FREEDV.
TEST(RemoteLogCodec, FreeDvContactGoesOutAsDigitalVoice)
{
    const TWsjtxContactPackets p = BuildContactPackets(QStringLiteral("FreeDV"), AsFreeDvContact(SampleContact()), kNow);
    // Reads the raw fields rather than using Parse, so that the check sees the mode as it was sent
    // and not as the reader may convert it.
    TQDataReader r(p.QsoLogged, std::int32_t(p.QsoLogged.size()));
    r.Pos = 12;
    QString id, call, grid, mode;
    QDateTime t;
    std::uint64_t hz = 0;
    // The order of the reads matters, as each one starts where the last one ended. The chain stops
    // at the first failure, before a later field could be read from the wrong place.
    ASSERT_TRUE(r.ReadUtf8(id) && r.ReadQDateTimeUTC(t) && r.ReadUtf8(call) && r.ReadUtf8(grid) &&
                r.ReadUInt64(hz) && r.ReadUtf8(mode));
    EXPECT_EQ(mode, "FREEDV");
    const auto adif = Parse(p.LoggedAdif);
    ASSERT_TRUE(adif);
    ASSERT_EQ(adif->Contacts.size(), 1);
    EXPECT_EQ(adif->Contacts[0].Mode, "DIGITALVOICE");
    EXPECT_EQ(adif->Contacts[0].Submode, "FREEDV");
}

// A missing time is filled with the clock that is passed in, while a missing frequency stays 0 and
// isn't guessed from the band.
TEST(RemoteLogCodec, ContactWithoutTimeGoesOutWithNow)
{
    TContactRecord c = SampleContact();
    c.ContactTimeUTC = QDateTime();
    c.FrequencyKHz = 0;
    const auto d = Parse(BuildContactPackets(QStringLiteral("ARQ"), c, kNow).QsoLogged);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->Contacts.size(), 1);
    EXPECT_EQ(d->Contacts[0].ContactTimeUTC, kNow);
    EXPECT_EQ(d->Contacts[0].FrequencyKHz, 0);
}

// Result and Send are separate answers. Port 0 is an error: false, nothing sent. The program's own
// listener on loopback is no error: true, but nothing is sent, so that it doesn't receive its own
// contacts. A blank host becomes 127.0.0.1.
TEST(RemoteLogCodec, BroadcastTargets)
{
    struct TRow
    {
        const char* Host;
        std::uint16_t Port;
        std::int32_t Skip;
        bool Result;
        bool Send;
        const char* Error;
        const char* ResolvedHost;
    } rows[] = {
        {"127.0.0.1", 0, 0, false, false, "Invalid WSJT-X UDP port (0).", "127.0.0.1"},
        {" LOCALHOST ", 2237, 2237, true, false, "Skipped loopback to Quillhaven internal listener.", "LOCALHOST"},
        {"", 2237, 2237, true, false, "Skipped loopback to Quillhaven internal listener.", "127.0.0.1"},
        {"127.0.0.2", 2237, 2237, true, true, "", "127.0.0.2"},
        {"127.0.0.1", 2238, 2237, true, true, "", "127.0.0.1"},
        {"127.0.0.1", 2237, 0, true, true, "", "127.0.0.1"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Host);
        QString host, error;
        // Starts as true, so the rows that expect false show that the function writes it also when
        // it returns an error.
        bool send = true;
        EXPECT_EQ(CheckBroadcastTarget(QString::fromLatin1(row.Host), row.Port, row.Skip, host, error, send),
                  row.Result);
        EXPECT_EQ(send, row.Send);
        EXPECT_EQ(error, QString::fromLatin1(row.Error));
        EXPECT_EQ(host, QString::fromLatin1(row.ResolvedHost));
    }
}

// The texts are compared whole, because a changed blank or bracket would show in the monitor or
// the status line.
TEST(RemoteLogTexts, MonitorAndStatusLines)
{
    TContactRecord c;
    c.Callsign = QStringLiteral("Q9XYZ");
    c.Mode = QStringLiteral("FT8");
    c.RstSent = QStringLiteral("-05");
    c.RstRcvd = QStringLiteral("+02");
    // Neither frequency nor band is set yet, and each shows as two dashes.
    EXPECT_EQ(LoggedLine(c, QStringLiteral("WSJT-X")), "[LOGGED] Q9XYZ | -- MHz (-- FT8) RST -05/+02 via WSJT-X");
    c.FrequencyKHz = 14074;
    c.Band = QStringLiteral("20m");
    // 14074 kHz is shown in MHz with four decimals: 14.0740.
    EXPECT_EQ(LoggedLine(c, QStringLiteral("JTDX")), "[LOGGED] Q9XYZ | 14.0740 MHz (20m FT8) RST -05/+02 via JTDX");
    EXPECT_EQ(DedupLine(c, QStringLiteral("WSJT-X")), "[DEDUP] Skipped duplicate burst QSO: Q9XYZ (20m FT8) from WSJT-X");
    EXPECT_EQ(IgnoredPayloadLine(5, QStringLiteral("ADIF-UDP 127.0.0.1:4000")),
              "[WARN] Ignored unrecognized payload (5 bytes) from ADIF-UDP 127.0.0.1:4000");
    EXPECT_EQ(HeartbeatLine(QStringLiteral("WSJT-X"), QStringLiteral("2.6.1"), QStringLiteral("127.0.0.1:5000")),
              "[HEARTBEAT] Connected WSJT-X 2.6.1 (127.0.0.1:5000)");
    // Without a version the text must not keep a second blank where the version would stand.
    EXPECT_EQ(HeartbeatPeerText(QStringLiteral("WSJT-X"), QString(), QStringLiteral("127.0.0.1:5000")),
              "WSJT-X @ 127.0.0.1:5000");
    EXPECT_EQ(WsjtxSourceLabel(QStringLiteral("  ")), "WSJT-X");
    EXPECT_EQ(ActiveStatusText(QStringLiteral("127.0.0.1"), 2237, 2333),
              "Remote QSO Logger active (WSJT-X UDP 127.0.0.1:2237 | ADIF UDP/TCP 127.0.0.1:2333)");
    // A WSJT-X port of 0 leaves that listener out of the text.
    EXPECT_EQ(ActiveStatusText(QStringLiteral("any"), 0, 2333), "Remote QSO Logger active (ADIF UDP/TCP any:2333)");
    EXPECT_EQ(BindFailedText(QStringLiteral("127.0.0.1"), QStringLiteral("Address already in use")),
              "Failed to bind Remote Log listener on 127.0.0.1 (Address already in use)");
}

TEST(RemoteLogTexts, BindAddresses)
{
    const std::pair<const char*, const char*> rows[] = {{"ANY", "0.0.0.0"},     {"*", "0.0.0.0"},
                                                        {" 0.0.0.0 ", "0.0.0.0"}, {"", "127.0.0.1"},
                                                        {"  ", "127.0.0.1"},      {"192.0.2.7", "192.0.2.7"}};
    for (const auto& [in, out] : rows)
        EXPECT_EQ(EffectiveBindAddress(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;
    EXPECT_TRUE(IsLoopbackAddress(QStringLiteral("127.0.0.1")));
    // The whole 127 block counts as loopback, not just 127.0.0.1.
    EXPECT_TRUE(IsLoopbackAddress(QStringLiteral("127.1.2.3")));
    EXPECT_FALSE(IsLoopbackAddress(QStringLiteral("0.0.0.0")));
    EXPECT_FALSE(IsLoopbackAddress(QStringLiteral("192.0.2.7")));
}

// The first form that fits the text decides, and there is no second try: what looks like JSON
// stays JSON even if it holds no contact.
TEST(RemoteLogPayloads, DetectionOrder)
{
    // Starts as ADIF, so that the first check proves the function writes the kind.
    TPayloadKind kind = pkAdif;
    EXPECT_EQ(ParseTextPayload(QStringLiteral(R"( {"call":"Q9XYZ","band":"20m","mode":"FT8"} )"), kNow, &kind).size(), 1);
    EXPECT_EQ(kind, pkJson);
    // The opening bracket makes this JSON. The complete ADIF record behind it must not be logged.
    EXPECT_TRUE(ParseTextPayload(QStringLiteral("[<CALL:5>Q9XYZ <EOR>"), kNow, &kind).isEmpty())
        << "a JSON text without contacts is not tried as ADIF";
    EXPECT_EQ(kind, pkJson);
    const QString xml = QStringLiteral("<?xml version=\"1.0\"?><contactinfo><call>Q9XYZ</call><band>20</band>"
                                       "<mode>USB</mode><timestamp>2026-12-01 10:14:00</timestamp></contactinfo>");
    const auto x = ParseTextPayload(xml, kNow, &kind);
    EXPECT_EQ(kind, pkContactXml);
    ASSERT_EQ(x.size(), 1);
    EXPECT_EQ(x[0].Callsign, "Q9XYZ");
    EXPECT_EQ(ParseTextPayload(QStringLiteral("<CALL:5>Q9XYZ <EOR><CALL:5>Q9ABC <EOR>"), kNow, &kind).size(), 2);
    EXPECT_EQ(kind, pkAdif);
    // The kind is left out here, which the function allows; blank text gives no contacts.
    EXPECT_TRUE(ParseTextPayload(QStringLiteral(" \r\n "), kNow).isEmpty());
}

// Sets only what the duplicate check compares: call, time, band and mode.
TContactRecord Qso(const char* ACall, const QDateTime& ATime, const char* ABand = "20m", const char* AMode = "FT8")
{
    TContactRecord c;
    c.Callsign = QString::fromLatin1(ACall);
    c.ContactTimeUTC = ATime;
    c.Band = QString::fromLatin1(ABand);
    c.Mode = QString::fromLatin1(AMode);
    return c;
}

// A duplicate needs the same call, band and mode, contact times at most 90 s apart in either
// direction, and an arrival at most 120 s after the remembered one. Blanks around the call and
// upper or lower case make no difference.
TEST(RemoteLogRecentRing, DuplicateWindow)
{
    const QDateTime t0 = Utc(2026, 12, 1, 10, 0, 0);
    struct TStep
    {
        TContactRecord Contact;
        // Arrival time in milliseconds, a different clock from the contact's own time: from 1000
        // to 121000 is 120 s and still matches, while 122000 is 121 s and doesn't.
        std::uint64_t Tick;
        bool Duplicate;
    };
    struct TRow
    {
        // In the last row the third copy comes 22 s after the second but 121 s after the first. It
        // counts as new, because a match doesn't renew the remembered arrival.
        const char* Name;
        std::vector<TStep> Steps;
    } rows[] = {
        {"same contact again", {{Qso("Q9XYZ", t0), 1000, false}, {Qso(" q9xyz ", t0, "20M", "ft8"), 1500, true}}},
        {"90 s apart in contact time", {{Qso("Q9XYZ", t0), 1000, false}, {Qso("Q9XYZ", t0.addSecs(90)), 2000, true}}},
        {"91 s apart", {{Qso("Q9XYZ", t0), 1000, false}, {Qso("Q9XYZ", t0.addSecs(-91)), 2000, false}}},
        {"120 s after arrival", {{Qso("Q9XYZ", t0), 1000, false}, {Qso("Q9XYZ", t0), 121000, true}}},
        {"121 s after arrival", {{Qso("Q9XYZ", t0), 1000, false}, {Qso("Q9XYZ", t0), 122000, false}}},
        {"another band", {{Qso("Q9XYZ", t0), 1000, false}, {Qso("Q9XYZ", t0, "40m"), 1100, false}}},
        {"another mode", {{Qso("Q9XYZ", t0), 1000, false}, {Qso("Q9XYZ", t0, "20m", "FT4"), 1100, false}}},
        {"empty callsign never matches", {{Qso("", t0), 1000, false}, {Qso("", t0), 1100, false}}},
        {"a match keeps its tick",
         {{Qso("Q9XYZ", t0), 1000, false}, {Qso("Q9XYZ", t0), 100000, true}, {Qso("Q9XYZ", t0), 122000, false}}},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        // A new ring for each row; within a row the steps build on each other, as a check also
        // remembers a new contact.
        TRemoteLogRecentRing ring;
        for (const TStep& s : row.Steps)
            EXPECT_EQ(ring.CheckAndRemember(s.Contact, s.Tick, kNow), s.Duplicate);
    }
}

// The ring holds 32 contacts, so the 33rd takes the place of Q0AA. The ticks and the contact times
// lie well within both windows, so only the overwriting can explain a missing entry.
TEST(RemoteLogRecentRing, ThirtyThreeContactsOverwriteTheFirst)
{
    TRemoteLogRecentRing ring;
    const QDateTime t0 = Utc(2026, 12, 1, 10, 0, 0);
    for (int i = 0; i < 33; ++i)
        EXPECT_FALSE(ring.CheckAndRemember(Qso(QStringLiteral("Q%1AA").arg(i).toLatin1(), t0), 1000 + i, kNow));
    EXPECT_FALSE(ring.CheckAndRemember(Qso("Q0AA", t0), 2000, kNow)) << "the first entry was overwritten";
    // Not Q1AA: remembering Q0AA again in the check before has just overwritten that one. Q2AA is
    // the oldest entry left.
    EXPECT_TRUE(ring.CheckAndRemember(Qso("Q2AA", t0), 2001, kNow));
    ring.Clear();
    // The same contact one tick later would be a duplicate if Clear had left anything behind.
    EXPECT_FALSE(ring.CheckAndRemember(Qso("Q2AA", t0), 2002, kNow));
}

// The first contact is remembered with kNow as its time. The second is 30 s later, within the 90
// s, and so matches it.
TEST(RemoteLogRecentRing, ContactWithoutTimeCountsAsNow)
{
    TRemoteLogRecentRing ring;
    EXPECT_FALSE(ring.CheckAndRemember(Qso("Q9XYZ", QDateTime()), 1000, kNow));
    EXPECT_TRUE(ring.CheckAndRemember(Qso("Q9XYZ", kNow.addSecs(30)), 1100, kNow));
}

// Each Content-Length must equal the body's length in bytes, so a changed body text needs a new
// number: {"status":"ok","logged":2} has 26 bytes.
TEST(RemoteLogHttp, RepliesAreByteExact)
{
    EXPECT_EQ(HttpPreflightReply(), QByteArray("HTTP/1.1 204 No Content\r\nAccess-Control-Allow-Origin: *\r\n"
                                               "Access-Control-Allow-Methods: POST, GET, OPTIONS\r\n"
                                               "Access-Control-Allow-Headers: Content-Type\r\nConnection: close\r\n\r\n"));
    EXPECT_EQ(HttpStatusReply(),
              QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 60\r\nConnection: "
                         "close\r\n\r\n{\"service\":\"Quillhaven Remote QSO Logger\",\"status\":\"active\"}"));
    EXPECT_EQ(HttpLogReply(2), QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                          "Access-Control-Allow-Origin: *\r\nContent-Length: 26\r\nConnection: "
                                          "close\r\n\r\n{\"status\":\"ok\",\"logged\":2}"));
    // A negative count means that the payload held no contact, and turns the reply into a 400 with
    // an error text.
    EXPECT_EQ(HttpLogReply(-1),
              QByteArray("HTTP/1.1 400 Bad Request\r\nContent-Type: application/json\r\n"
                         "Access-Control-Allow-Origin: *\r\nContent-Length: 62\r\nConnection: close\r\n\r\n"
                         "{\"status\":\"error\",\"message\":\"No valid ADIF or JSON QSO found\"}"));
    EXPECT_TRUE(HttpForbiddenReply().startsWith("HTTP/1.1 403 Forbidden\r\n"));
    EXPECT_TRUE(HttpTooLargeReply().startsWith("HTTP/1.1 413 Payload Too Large\r\n"));
}

// Makes one Append for each element, as if each had been a separate read from the socket.
TTcpSessionBuffer Fed(std::initializer_list<QByteArray> AReads)
{
    TTcpSessionBuffer b;
    for (const QByteArray& r : AReads)
        b.Append(r.constData(), r.size());
    return b;
}

// A record ends with its <EOR> in any mix of cases, wherever the reads were split: the second one
// is cut in the middle of the call. Complete records come out in order, and the unfinished rest
// stays for TakeLeftover.
TEST(RemoteLogSession, RawRecordsAreFramedByEor)
{
    TTcpSessionBuffer b = Fed({"<CALL:5>Q9XYZ <eor><CALL:5>Q9A", "BC <EoR>\r\n<CALL:"});
    EXPECT_FALSE(b.IsHttp());
    QString rec;
    ASSERT_TRUE(b.TakeRawRecord(rec));
    EXPECT_EQ(rec, "<CALL:5>Q9XYZ <eor>");
    ASSERT_TRUE(b.TakeRawRecord(rec));
    EXPECT_EQ(rec, "<CALL:5>Q9ABC <EoR>");
    EXPECT_FALSE(b.TakeRawRecord(rec));
    // The line break after the second record belongs to the rest, since a record is cut right
    // behind its <EOR>.
    EXPECT_EQ(b.TakeLeftover(), "\r\n<CALL:");
}

TEST(RemoteLogSession, CharacterSplitOverTwoReadsArrivesWhole)
{
    const QByteArray u = QString::fromUtf8("<NAME:4>Jürg <EOR>").toUtf8();
    // The ü is the two bytes C3 BC. The first read ends between them, so the buffer has to hold
    // bytes and decode a record only once it is whole.
    const qsizetype split = u.indexOf('\xC3') + 1;
    TTcpSessionBuffer b = Fed({u.left(split), u.mid(split)});
    QString rec;
    ASSERT_TRUE(b.TakeRawRecord(rec));
    EXPECT_EQ(rec, QString::fromUtf8("<NAME:4>Jürg <EOR>"));
}

// When too much arrives without a record end, the buffer keeps only its newest bytes. What is left
// at its front has lost its beginning, so it is thrown away up to the next <EOR>, and reading goes
// on from there.
TEST(RemoteLogSession, CutBufferDropsTheRecordWhoseStartWasLost)
{
    TTcpSessionBuffer b;
    const QByteArray junk(100000, 'x');
    // 300000 bytes in all, more than the buffer keeps, and no record end among them.
    for (int i = 0; i < 3; ++i)
        b.Append(junk.constData(), junk.size());
    EXPECT_EQ(b.Size(), kTcpBufferKeep);
    const QByteArray tail = "<EOR><CALL:5>Q9XYZ <EOR>";
    b.Append(tail.constData(), tail.size());
    QString rec;
    ASSERT_TRUE(b.TakeRawRecord(rec)) << "the cut record is skipped, the next one comes";
    EXPECT_EQ(rec, "<CALL:5>Q9XYZ <EOR>");

    TTcpSessionBuffer left;
    for (int i = 0; i < 3; ++i)
        left.Append(junk.constData(), junk.size());
    // Differs from an uncut buffer, which does hand out its rest: here the start is gone, and the
    // remaining text could pass for a contact with wrong fields.
    EXPECT_TRUE(left.TakeLeftover().isEmpty()) << "a cut leftover is not half-logged at close";
}

TEST(RemoteLogSession, HttpRequests)
{
    const QByteArray body = QString::fromUtf8(R"({"call":"Q9XYZ","name":"Jürg"})").toUtf8();
    // Counts bytes, not characters. The ü makes the two differ by one, so a reader that counted
    // characters would get the end of the body wrong.
    const QByteArray cl = QByteArray::number(body.size());
    struct TRow
    {
        const char* Name;
        QByteArray Bytes;
        bool HostCheck;
        THttpRequestKind Kind;
    } rows[] = {
        {"get in lower case, any path", "get /anything?x=1 HTTP/1.1\r\n\r\n", true, hrkStatus},
        {"options", "OPTIONS /log HTTP/1.1\r\nHost: 127.0.0.1:2333\r\n\r\n", true, hrkPreflight},
        {"header not complete", "POST /log HTTP/1.1\r\nContent-Length: 5\r\n", true, hrkIncomplete},
        {"body short by one byte", "POST / HTTP/1.1\r\nContent-Length: " + cl + "\r\n\r\n" + body.chopped(1), true,
         hrkIncomplete},
        {"body complete by bytes", "POST / HTTP/1.1\r\ncontent-length:  " + cl + " \r\n\r\n" + body, true, hrkPost},
        {"no Content-Length: at once", "POST / HTTP/1.1\r\n\r\n" + body, true, hrkPost},
        {"Content-Length not a number", "POST / HTTP/1.1\r\nContent-Length: lots\r\n\r\n", true, hrkPost},
        {"Content-Length too large", "POST / HTTP/1.1\r\nContent-Length: 262145\r\n\r\n", true, hrkTooLarge},
        {"Content-Length at the limit", "POST / HTTP/1.1\r\nContent-Length: 262144\r\n\r\n", true, hrkIncomplete},
        {"localhost with a port", "POST / HTTP/1.1\r\nHost: LocalHost:2333\r\n\r\n" + body, true, hrkPost},
        {"IPv6 loopback", "GET / HTTP/1.1\r\nHost: [::1]:2333\r\n\r\n", true, hrkStatus},
        {"rebinding host", "POST / HTTP/1.1\r\nHost: evil.example:2333\r\n\r\n" + body, true, hrkForbidden},
        {"rebinding host on GET", "GET / HTTP/1.1\r\nHost: evil.example\r\n\r\n", true, hrkForbidden},
        {"127.0.0.2 is not the name", "GET / HTTP/1.1\r\nHost: 127.0.0.2\r\n\r\n", true, hrkForbidden},
        {"any host off loopback", "POST / HTTP/1.1\r\nHost: station.lan\r\n\r\n" + body, false, hrkPost},
        {"endless header", "POST / HTTP/1.1\r\nX: " + QByteArray(kHttpHeaderLimit, 'a'), true, hrkMalformed},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        TTcpSessionBuffer b = Fed({row.Bytes});
        EXPECT_TRUE(b.IsHttp());
        // A length of 262145 is refused from the header alone, before any body arrives, while
        // 262144 is allowed and merely waits for its bytes.
        const THttpRequest r = b.TakeHttpRequest(row.HostCheck);
        EXPECT_EQ(r.Kind, row.Kind);
        // The row whose Content-Length isn't a number is also a POST but carries no body, so there
        // is nothing to compare.
        if (r.Kind == hrkPost && row.Bytes.endsWith(body)) {
            EXPECT_EQ(r.Body, QString::fromUtf8(body));
        }
    }
}

// A request from a web page is served only if its origin is on the list. Programs send no Origin
// and pass. A cross-site mark without an Origin is refused, while a listed origin passes despite
// that mark.
TEST(RemoteLogSession, WebOriginsAreServedOnlyWhenAllowed)
{
    // Reading the list splits it at the commas, drops blanks and the closing slash and turns it to
    // lower case, so that a plain comparison is enough later.
    const QStringList allowed = ParseAllowedOrigins(QStringLiteral("https://Log.example/ ,http://127.0.0.1:8080"));
    EXPECT_EQ(allowed, (QStringList{"https://log.example", "http://127.0.0.1:8080"}));
    const QByteArray body = R"({"call":"Q9ORG"})";
    struct TRow
    {
        // The port is part of an origin: 8081 is refused although 8080 on the same host is
        // allowed. With two Origin lines, a good first one doesn't excuse the second.
        const char* Name;
        QByteArray Headers;
        THttpRequestKind Kind;
    } rows[] = {
        {"no Origin: a station program", "", hrkPost},
        {"another origin", "Origin: https://evil.example\r\n", hrkOriginRefused},
        {"an empty Origin", "Origin:\r\n", hrkOriginRefused},
        {"cross-site fetch without Origin", "sec-fetch-site: Cross-Site\r\n", hrkOriginRefused},
        {"same-origin fetch", "Sec-Fetch-Site: same-origin\r\n", hrkPost},
        {"an allowed origin, any case", "ORIGIN: HTTPS://LOG.EXAMPLE\r\nSec-Fetch-Site: cross-site\r\n", hrkPost},
        {"the allowed host on another port", "Origin: http://127.0.0.1:8081\r\n", hrkOriginRefused},
        {"a second Origin line of another origin",
         "Origin: https://log.example\r\nOrigin: https://evil.example\r\n", hrkOriginRefused},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        // A browser may send OPTIONS before its POST, so a refused origin has to be refused at
        // that stage as well.
        for (const QByteArray& method : {QByteArray("POST"), QByteArray("OPTIONS")}) {
            TTcpSessionBuffer b = Fed({method + " / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + row.Headers + "\r\n" + body});
            // The table names the result for POST. For OPTIONS an accepted row becomes a
            // preflight, while a refusal stays the same.
            const THttpRequestKind want = row.Kind == hrkPost && method == "OPTIONS" ? hrkPreflight : row.Kind;
            EXPECT_EQ(b.TakeHttpRequest(THttpPolicy(true, allowed)).Kind, want) << method.constData();
        }
    }
    TTcpSessionBuffer b = Fed({"POST / HTTP/1.1\r\nOrigin: https://log.example\r\n\r\n" + body});
    // The very origin accepted above is refused when the policy is built without a list.
    EXPECT_EQ(b.TakeHttpRequest(THttpPolicy(true)).Kind, hrkOriginRefused) << "nothing is allowed by default";
}

// Two letters are not enough to decide, so the answer changes as more bytes arrive. A method name
// further in, as the value of an ADIF field, doesn't turn a raw session into HTTP.
TEST(RemoteLogSession, HttpIsRecognisedOnlyAtTheStart)
{
    TTcpSessionBuffer b = Fed({"PO"});
    EXPECT_FALSE(b.IsHttp());
    b.Append("ST / HTTP/1.1\r\n", 15);
    EXPECT_TRUE(b.IsHttp());
    EXPECT_FALSE(Fed({"<CALL:3>GET <EOR>"}).IsHttp());
}

} // namespace
