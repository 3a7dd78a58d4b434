/*
 * Converts recording data between its stored, displayed and contact-log forms, and prepares the
 * device choices offered for recording. Times travel as day numbers, with 0 meaning unset: the
 * conversions to and from QDateTime share one day zero, and the text form is built on them. A
 * recording record can absorb a contact's details and can produce a contact in turn, filling gaps
 * from its own creation time and mode defaults. Device lists and name lookups share the id -1 for
 * the default device, so a lookup that finds nothing lands on the list's first entry.
 */
#include "Model.AudioRecording.h"

#include "Model.Numbers.h"
#include "Model.OrderedJson.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace Model::AudioRecording {

using Platform::Audio::TAudioDirection;

// The clamp runs in 64 bits before the narrowing cast, so a huge value becomes 45 instead of
// wrapping.
std::int32_t ClampPreBufferSeconds(std::int64_t ASeconds)
{
    return std::int32_t(Model::Numbers::ClampLo<std::int64_t>(ASeconds, 0, 45));
}

// Parts are truncated, not rounded, and a negative length counts as 0. With tenths, 65430 ms gives
// "01:05.4". From one hour on the tenths are dropped even when asked for: 3725400 ms gives
// "1:02:05".
QString FormatDurationMs(std::int64_t AMs, bool AWithTenths)
{
    const std::int64_t ms = AMs < 0 ? 0 : AMs;
    const std::int64_t hours = ms / 3600000;
    const std::int64_t minutes = (ms / 1000 - hours * 3600) / 60;
    const std::int64_t seconds = ms / 1000 - (ms / 60000) * 60;
    const auto two = [](std::int64_t v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    if (hours > 0)
        return QString::number(hours) + QLatin1Char(':') + two(minutes) + QLatin1Char(':') + two(seconds);
    QString text = two(minutes) + QLatin1Char(':') + two(seconds);
    if (AWithTenths)
        text += QLatin1Char('.') + QString::number((ms % 1000) / 100);
    return text;
}

QString SegmentsToJson(const std::vector<TTxRxSegment>& ASegments)
{
    Model::OrderedJson::TJsonWriter w;
    w.BeginArray();
    for (const TTxRxSegment& s : ASegments)
    {
        // Empty or reversed spans are left out here, and the reader applies the same test, so both
        // directions keep the same segments.
        if (s.StartMs >= s.EndMs)
            continue;
        w.BeginObject();
        w.Key(QStringLiteral("s"));
        w.Int(s.StartMs);
        w.Key(QStringLiteral("e"));
        w.Int(s.EndMs);
        w.Key(QStringLiteral("tx"));
        w.Bool(s.IsTx);
        w.EndObject();
    }
    w.EndArray();
    return w.Text();
}

namespace {

// Returns 0 for a missing, non-numeric or fractional member.
std::int64_t IntMember(const QJsonObject& AObj, const char* AKey)
{
    const QJsonValue v = AObj.value(QLatin1String(AKey));
    if (!v.isDouble())
        return 0;
    const double d = v.toDouble();
    // The magnitude limit stays below the 64-bit maximum of about 9.22e18, because casting a
    // double outside that range is undefined.
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9.0e18)
        return 0;
    return std::int64_t(d);
}

} // namespace

// Blank text, a parse error or a top level that is not an array gives an empty list, while a bad
// element is skipped on its own. Segments keep the order of the text; they are neither sorted nor
// checked for overlap.
std::vector<TTxRxSegment> SegmentsFromJson(const QString& AJson)
{
    std::vector<TTxRxSegment> list;
    if (AJson.trimmed().isEmpty())
        return list;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(AJson.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return list;
    for (const QJsonValue& v : doc.array())
    {
        if (!v.isObject())
            continue;
        const QJsonObject o = v.toObject();
        TTxRxSegment s;
        s.StartMs = IntMember(o, "s");
        s.EndMs = IntMember(o, "e");
        const QJsonValue tx = o.value(QStringLiteral("tx"));
        // Anything but a JSON true counts as receive, including the number 1.
        s.IsTx = tx.isBool() && tx.toBool();
        // A missing end reads as 0, so such a segment is dropped here unless its start is
        // negative.
        if (s.StartMs < s.EndMs)
            list.push_back(s);
    }
    return list;
}

// Keeps ASCII letters, digits, '-' and '_', turns '/' into '-' and drops the rest, so "IO91/p 2"
// becomes "IO91-p2". The result can be empty when no character qualifies.
QString SafeFileStem(const QString& AText)
{
    QString out;
    for (const QChar ch : AText.trimmed())
    {
        const char16_t c = ch.unicode();
        if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_')
            out += ch;
        else if (c == u'/')
            out += QLatin1Char('-');
        // Each pass adds at most one character, so the stem stops at exactly 24.
        if (out.size() >= 24)
            break;
    }
    return out;
}

namespace {

QDateTime DayZero()
{
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
}

} // namespace

QString FormatUtcDayNumber(TDateTime AValue)
{
    // Written as a negated comparison so that NaN, which fails every comparison, also gives an
    // empty text.
    if (!(AValue > 0))
        return {};
    return DateTimeFromDayNumber(AValue).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// An invalid time and one at or before day zero both give 0, the unset value. Noon on 1899-12-31
// gives 1.5.
TDateTime DayNumberFromDateTime(const QDateTime& AValue)
{
    if (!AValue.isValid())
        return 0;
    const double days = double(DayZero().msecsTo(AValue.toUTC())) / 86400000.0;
    return days > 0 ? days : 0;
}

QDateTime DateTimeFromDayNumber(TDateTime AValue)
{
    if (!(AValue > 0) || !std::isfinite(AValue) || AValue > 2958466.0) // past 9999-12-31
        return {};
    // Rounding to the nearest millisecond absorbs the error of the day fraction. Truncating could
    // turn 12:00 into 11:59:59.999, which the minute text would show as 11:59.
    return DayZero().addMSecs(std::int64_t(std::llround(AValue * 86400000.0)));
}

TDateTime NowUtcDayNumber()
{
    return DayNumberFromDateTime(QDateTime::currentDateTimeUtc());
}

// Merges a contact into the record: a blank text, an unset time or a frequency or id that is not
// positive leaves the present value alone.
void TAudioRecordingRecord::ApplyContactRecord(const Model::ContactLog::TContactRecord& C, bool APreserveComments)
{
    using namespace Model::ContactLog;
    const auto taken = [](QString& AField, const QString& AValue, bool AUpper) {
        const QString v = AValue.trimmed();
        if (!v.isEmpty())
            AField = AUpper ? v.toUpper() : v;
    };
    if (C.Id > 0)
        ContactLogId = C.Id;
    taken(Callsign, C.Callsign, true);
    if (IsTimeSet(C.ContactTimeUTC))
        ContactTimeUTC = DayNumberFromDateTime(C.ContactTimeUTC);
    // Must come before the band, which is normalised with the record's resulting frequency. If the
    // contact names no band, the band is derived from that frequency, even when it was the
    // record's own.
    if (C.FrequencyKHz > 0)
        FrequencyKHz = C.FrequencyKHz;
    if (!C.Band.trimmed().isEmpty())
        Band = NormalizeBandName(C.Band, FrequencyKHz);
    else if (FrequencyKHz > 0)
        Band = NormalizeBandName(QString(), FrequencyKHz);
    if (!C.Mode.trimmed().isEmpty())
        Mode = MapAdifMode(C.Mode, QString());
    taken(RstSent, C.RstSent, false);
    taken(RstRcvd, C.RstRcvd, false);
    taken(PowerWatts, C.PowerWatts, false);
    taken(OperatorName, C.OperatorName, false);
    taken(Location, C.Location, false);
    taken(Country, C.Country, false);
    taken(MyRig, C.MyRig, false);
    taken(GridSquare, C.GridSquare, true);
    taken(ActivityRef, C.ActivityRef, true);
    taken(StationCallsign, C.StationCallsign, true);
    // With APreserveComments the contact's notes fill only blank comments; without it, non-blank
    // notes replace them.
    if (!C.Notes.trimmed().isEmpty() && !(APreserveComments && !Comments.trimmed().isEmpty()))
        Comments = C.Notes.trimmed();
}

Model::ContactLog::TContactRecord TAudioRecordingRecord::ToContactRecord() const
{
    using namespace Model::ContactLog;
    TContactRecord c;
    c.Id = ContactLogId;
    c.Callsign = Callsign.trimmed().toUpper();
    // The contact's time falls back to the recording's creation time, then to the present moment.
    if (ContactTimeUTC > 0)
        c.ContactTimeUTC = DateTimeFromDayNumber(ContactTimeUTC);
    else if (CreatedAtUTC > 0)
        c.ContactTimeUTC = DateTimeFromDayNumber(CreatedAtUTC);
    else
        c.ContactTimeUTC = QDateTime::currentDateTimeUtc();
    c.FrequencyKHz = FrequencyKHz;
    c.Band = NormalizeBandName(Band, FrequencyKHz);
    // The mode has to be settled, including its SSB fallback, before the reports, since a blank
    // report takes the default for that mode.
    c.Mode = MapAdifMode(Mode, QString());
    if (c.Mode.isEmpty())
        c.Mode = QStringLiteral("SSB");
    const auto report = [&](const QString& AValue) {
        const QString v = AValue.trimmed();
        return v.isEmpty() ? DefaultRstForMode(c.Mode, QString()) : v;
    };
    c.RstSent = report(RstSent);
    c.RstRcvd = report(RstRcvd);
    c.PowerWatts = PowerWatts.trimmed();
    c.OperatorName = OperatorName.trimmed();
    c.Location = Location.trimmed();
    c.Country = Country.trimmed();
    c.MyRig = MyRig.trimmed();
    c.GridSquare = GridSquare.trimmed().toUpper();
    c.ActivityRef = ActivityRef.trimmed().toUpper();
    c.StationCallsign = StationCallsign.trimmed().toUpper();
    c.Notes = Comments.trimmed();
    return c;
}

QString TAudioRecordingRecord::GetDurationText() const
{
    return FormatDurationMs(DurationMs, false);
}

QString TAudioRecordingRecord::GetFrequencyMHzText() const
{
    if (!(FrequencyKHz > 0))
        return {};
    return Model::Numbers::FormatFixed(FrequencyKHz / 1000.0, 4);
}

QString TAudioRecordingRecord::GetUtcDateTimeText() const
{
    return FormatUtcDayNumber(ContactTimeUTC > 0 ? ContactTimeUTC : CreatedAtUTC);
}

// ---------------------------------------------------------------- device lists

namespace {

std::vector<TAudioDeviceItem> RecorderList(Platform::Audio::TAudioSystem* ASystem, TAudioDirection ADirection)
{
    std::vector<TAudioDeviceItem> list;
    // The default entry comes first and is present even without an audio system.
    list.push_back({-1, QLatin1String(ADirection == TAudioDirection::adCapture ? RecorderDefaultInputLabel
                                                                                 : RecorderDefaultOutputLabel)});
    if (ASystem)
        for (const TAudioDeviceItem& item : ASystem->EnumerateDevices(ADirection))
            list.push_back(item);
    return list;
}

std::int32_t RecorderFind(Platform::Audio::TAudioSystem* ASystem, TAudioDirection ADirection, const QString& AName)
{
    const QString name = AName.trimmed();
    const QLatin1String label(ADirection == TAudioDirection::adCapture ? RecorderDefaultInputLabel
                                                                       : RecorderDefaultOutputLabel);
    // The default label is a caption, not a device name, so it is matched in any letter case and
    // never passed to the device search.
    if (name.isEmpty() || name.compare(label, Qt::CaseInsensitive) == 0 || !ASystem)
        return -1;
    return ASystem->FindDeviceIdByName(ADirection, name).value_or(-1);
}

} // namespace

std::vector<TAudioDeviceItem> RecorderInputDevices(Platform::Audio::TAudioSystem* ASystem)
{
    return RecorderList(ASystem, TAudioDirection::adCapture);
}

std::vector<TAudioDeviceItem> RecorderOutputDevices(Platform::Audio::TAudioSystem* ASystem)
{
    return RecorderList(ASystem, TAudioDirection::adPlayback);
}

std::int32_t RecorderFindInputDeviceIdByName(Platform::Audio::TAudioSystem* ASystem, const QString& AName)
{
    return RecorderFind(ASystem, TAudioDirection::adCapture, AName);
}

std::int32_t RecorderFindOutputDeviceIdByName(Platform::Audio::TAudioSystem* ASystem, const QString& AName)
{
    return RecorderFind(ASystem, TAudioDirection::adPlayback, AName);
}

} // namespace Model::AudioRecording
