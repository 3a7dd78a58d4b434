/*
 * Turns HamQSL solar XML or NOAA SWPC JSON summaries into one report, and writes and reads that
 * report as a JSON cache text. The three readers begin by resetting the caller's report to the
 * placeholder one, then fill in what they find. The XML path cuts out elements by plain text
 * search, while the NOAA path derives band conditions from flux and K index. Both feed reading and
 * cache reading replace empty fields with the same defaults, so a report survives a trip through
 * the cache without changing its look. Nothing is kept between calls.
 */
#include "Model.SolarWeather.h"

#include "Model.Text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>

namespace Model::SolarWeather {

using Model::Text::LowerAscii;
using Model::Text::TrimLow;
using Model::Text::UpperAscii;

namespace {

// Besides being shown, this text and the next work as markers: BuildNoaaReport compares the flux
// with KDash to detect a missing value, and ParseHamQslXml compares the 6m status with KBandClosed
// to see whether it is still unset.
const QString KDash = QStringLiteral("--");
const QString KBandClosed = QStringLiteral("Band Closed");
const QString KHamQslSource = QStringLiteral("HamQSL / NOAA");

// The characters that may follow a tag name: white space before attributes, the slash of a
// self-closed tag, or the closing bracket. Anything else means the name goes on and is a longer
// one.
bool IsNameEnd(QChar AChar)
{
    return AChar == u'\t' || AChar == u'\n' || AChar == u'\r' || AChar == u' ' || AChar == u'/' || AChar == u'>';
}

// Calls AVisit(start tag, content) for each <ATag ...>...</ATag> in AText, in
// order; a tag without ">" or without its end tag ends the scan.
template <class F> void ForEachElement(const QString& AText, const QString& ATag, F AVisit)
{
    // The search runs on a lower-case copy while the pieces are cut from AText, so both must have
    // the same length for the positions to agree. ATag itself is not lowered and has to be passed
    // in lower case.
    const QString lower = LowerAscii(AText);
    const QString open = QLatin1Char('<') + ATag;
    const QString close = QStringLiteral("</") + ATag + QLatin1Char('>');
    qsizetype from = 0;
    for (;;) {
        const qsizetype start = lower.indexOf(open, from);
        if (start < 0)
            return;
        const qsizetype tagEnd = lower.indexOf(QLatin1Char('>'), start);
        if (tagEnd < 0)
            return;
        const qsizetype end = lower.indexOf(close, tagEnd + 1);
        if (end < 0)
            return;
        AVisit(AText.mid(start, tagEnd - start + 1), AText.mid(tagEnd + 1, end - tagEnd - 1));
        // Continuing behind the end tag keeps the visits in text order and guarantees progress,
        // since each round starts further on.
        from = end + close.size();
    }
}

// The text of a JSON member: strings trimmed, numbers in their shortest form;
// empty for a missing, null or other member.
QString MemberText(const QJsonObject& AObject, const char* AKey)
{
    const QJsonValue v = AObject.value(QLatin1String(AKey));
    if (v.isString())
        return TrimLow(v.toString());
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    // Booleans become words too, so the empty result is left for arrays, objects, null and missing
    // members.
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return QString();
}

QString TextOr(const QString& AText, const QString& ADefault)
{
    return AText.isEmpty() ? ADefault : AText;
}

const QString KQuiet = QStringLiteral("QUIET");

// The one form of the MUF text, read from the feed or the cache alike: older
// caches kept the element's markup (the value after the tag counts); what is
// then empty or still markup is "--". Applying it again changes nothing.
QString NormalMuf(const QString& AText)
{
    QString muf = TrimLow(AText);
    if (muf.contains(QLatin1Char('<'))) {
        const qsizetype at = LowerAscii(muf).indexOf(QLatin1String("<muf>"));
        // The 5 is the length of the searched tag: "<muf>21.3" gives "21.3". Markup without that
        // tag gives an empty text, which the last line turns into "--".
        muf = at < 0 ? QString() : TrimLow(muf.mid(at + 5));
    }
    return muf.isEmpty() || muf.contains(QLatin1Char('<')) ? KDash : muf;
}

// AObject is written only on success. A caller that reuses one object for several bodies must
// therefore check the result first, or it would read members of the previous body.
bool ParseObject(const QByteArray& ABody, QJsonObject& AObject)
{
    if (ABody.isEmpty())
        return false;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(ABody, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    AObject = doc.object();
    return true;
}

// Reads with the C locale, so a decimal point works whatever the user's regional settings are. The
// "--" placeholder does not parse and yields ADefault.
double NumberOr(const QString& AText, double ADefault)
{
    bool ok = false;
    const double v = QLocale::c().toDouble(TrimLow(AText), &ok);
    return ok ? v : ADefault;
}

void Quote(QString& AOut, const QString& AText)
{
    AOut += QLatin1Char('"');
    for (QChar c : AText) {
        const char16_t u = c.unicode();
        if (u == u'"')
            AOut += QLatin1String("\\\"");
        else if (u == u'\\')
            AOut += QLatin1String("\\\\");
        else if (u < 32 || u > 127)
            AOut += QStringLiteral("\\u") + QString::number(uint(u), 16).rightJustified(4, QLatin1Char('0'));
        else
            AOut += c;
    }
    AOut += QLatin1Char('"');
}

void Member(QString& AOut, const char* AKey, const QString& AValue)
{
    // An object just opened ends in a brace and takes no comma. A written value ends in its
    // closing quote, so a brace inside a value cannot be mistaken for an opening.
    if (!AOut.endsWith(QLatin1Char('{')))
        AOut += QLatin1Char(',');
    Quote(AOut, QLatin1String(AKey));
    AOut += QLatin1Char(':');
    Quote(AOut, AValue);
}

} // namespace

TSolarWeatherReport CreateDefaultReport()
{
    TSolarWeatherReport r;
    r.SolarFlux = r.SunspotNumber = r.AIndex = r.KIndex = r.XRay = KDash;
    r.SignalNoise = r.SolarWind = r.MagneticBz = r.Muf = KDash;
    r.GeomagField = QStringLiteral("WAITING");
    r.AuroraStatus = r.Es6mStatus = r.Es2mStatus = KBandClosed;
    r.UpdatedText = QStringLiteral("Fetching solar telemetry...");
    r.SourceName = KHamQslSource;
    // Both order and spelling matter. ParseHamQslXml finds a row by comparing this text with the
    // feed's band name, while BuildNoaaReport and the cache address the rows by position.
    const char* ranges[4] = {"80m-40m", "30m-20m", "17m-15m", "12m-10m"};
    for (int i = 0; i < 4; ++i)
        r.HfBands[i] = {QString::fromLatin1(ranges[i]), KDash, KDash};
    return r;
}

QString ExtractSolarXmlElement(const QString& AText, const QString& AName)
{
    const QString lower = LowerAscii(AText);
    const QString name = LowerAscii(AName);
    const QString open = QLatin1Char('<') + name;
    qsizetype from = 0;
    qsizetype match = -1;
    for (;;) {
        const qsizetype at = lower.indexOf(open, from);
        if (at < 0)
            return QString();
        const qsizetype next = at + open.size();
        if (next >= lower.size())
            return QString();
        // Rejects a longer name that merely begins the same way: a search for "muf" passes over
        // "<muffin>" because an "f" follows, and goes on one character later.
        if (IsNameEnd(lower.at(next))) {
            match = at;
            break;
        }
        from = at + 1;
    }
    const qsizetype tagEnd = lower.indexOf(QLatin1Char('>'), match);
    if (tagEnd < 0)
        return QString();
    // The first end tag after the start tag closes the element, so an element nested in another of
    // the same name would cut the outer one short.
    const qsizetype close = lower.indexOf(QStringLiteral("</") + name + QLatin1Char('>'), tagEnd + 1);
    if (close < 0)
        return QString();
    return TrimLow(AText.mid(tagEnd + 1, close - tagEnd - 1));
}

QString ReadSolarXmlAttribute(const QString& ATag, const QString& AAttr)
{
    const QString lower = LowerAscii(ATag);
    const qsizetype at = lower.indexOf(LowerAscii(AAttr) + QLatin1Char('='));
    if (at < 0)
        return QString();
    // Position of the opening quote. In <band name="80m-40m"> the attribute starts at 6, so 6 + 4
    // + 1 = 11 is the quote and the value starts at 12.
    const qsizetype q = at + AAttr.size() + 1;
    if (q >= ATag.size() || (ATag.at(q) != u'"' && ATag.at(q) != u'\''))
        return QString();
    // The value ends at the same kind of quote that opened it, so the other kind may occur inside.
    const qsizetype end = ATag.indexOf(ATag.at(q), q + 1);
    if (end < 0)
        return QString();
    return TrimLow(ATag.mid(q + 1, end - q - 1));
}

// Looks for the words anywhere and in any case, so "very good" becomes "Good". A text with none of
// them is kept in its own spelling.
QString NormalizeBandCondition(const QString& AText)
{
    const QString t = TrimLow(AText);
    const QString u = UpperAscii(t);
    if (u.contains(QLatin1String("GOOD")))
        return QStringLiteral("Good");
    if (u.contains(QLatin1String("FAIR")))
        return QStringLiteral("Fair");
    if (u.contains(QLatin1String("POOR")))
        return QStringLiteral("Poor");
    return t.isEmpty() ? KDash : t;
}

bool ParseHamQslXml(const QString& AXml, const QDateTime& ANowUtc, TSolarWeatherReport& AReport)
{
    AReport = CreateDefaultReport();
    if (!LowerAscii(AXml).contains(QLatin1String("<solardata")))
        return false;
    auto read = [&AXml](const char* AName) { return ExtractSolarXmlElement(AXml, QLatin1String(AName)); };
    // Without a flux the text is refused and the report stays the default one.
    if (read("solarflux").isEmpty())
        return false;
    // Empty elements take the values the cache reads them back as, so the card
    // shows the same before and after a restart.
    AReport.SolarFlux = read("solarflux");
    AReport.SunspotNumber = TextOr(read("sunspots"), KDash);
    AReport.AIndex = TextOr(read("aindex"), KDash);
    AReport.KIndex = TextOr(read("kindex"), KDash);
    AReport.XRay = TextOr(read("xray"), KDash);
    AReport.GeomagField = TextOr(read("geomagfield"), KQuiet);
    AReport.SignalNoise = TextOr(read("signalnoise"), KDash);
    AReport.SolarWind = TextOr(read("solarwind"), KDash);
    AReport.MagneticBz = TextOr(read("magneticfield"), KDash);
    AReport.Muf = NormalMuf(read("muf"));
    // May stay empty, unlike its neighbours; FromCacheJson likewise gives an empty text for it.
    AReport.UpdatedText = read("updated");
    AReport.SourceName = KHamQslSource;
    AReport.FetchedAtUTC = ANowUtc;

    // Only the inner text of the enclosing element is scanned, so band elements elsewhere are
    // ignored. A range that matches no default row, or a time other than day or night, is dropped.
    ForEachElement(read("calculatedconditions"), QStringLiteral("band"), [&AReport](const QString& ATag, const QString& AContent) {
        const QString cond = NormalizeBandCondition(AContent);
        const QString name = ReadSolarXmlAttribute(ATag, QStringLiteral("name"));
        const QString time = LowerAscii(ReadSolarXmlAttribute(ATag, QStringLiteral("time")));
        for (auto& band : AReport.HfBands) {
            if (band.BandRange.compare(name, Qt::CaseInsensitive) != 0)
                continue;
            if (time == QLatin1String("day"))
                band.DayCond = cond;
            else if (time == QLatin1String("night"))
                band.NightCond = cond;
        }
    });

    ForEachElement(read("calculatedvhfconditions"), QStringLiteral("phenomenon"),
                   [&AReport](const QString& ATag, const QString& AContent) {
                       const QString content = TrimLow(AContent);
                       const QString name = LowerAscii(ReadSolarXmlAttribute(ATag, QStringLiteral("name")));
                       const QString where = LowerAscii(ReadSolarXmlAttribute(ATag, QStringLiteral("location")));
                       // The order of the branches decides. A North American e-skip entry sets the
                       // 2m status even if its location also mentions 6m. An entry for some other
                       // location serves as a fallback for 6m, used while that status is still
                       // "Band Closed"; a later entry naming 6m overwrites it.
                       const bool eskip = name.contains(QLatin1String("e-skip"));
                       if (name.contains(QLatin1String("aurora")))
                           AReport.AuroraStatus = TextOr(content, KBandClosed);
                       else if (eskip && where.contains(QLatin1String("north_america")))
                           AReport.Es2mStatus = TextOr(content, KBandClosed);
                       else if (eskip && where.contains(QLatin1String("6m")))
                           AReport.Es6mStatus = TextOr(content, KBandClosed);
                       else if (eskip && AReport.Es6mStatus == KBandClosed &&
                                !LowerAscii(content).contains(QLatin1String("band closed")))
                           AReport.Es6mStatus = content;
                   });

    AReport.IsValid = true;
    return true;
}

bool BuildNoaaReport(const QByteArray& AFluxJson, const QByteArray& AKpJson, const QByteArray& AWindJson,
                     const QDateTime& ANowUtc, TSolarWeatherReport& AReport)
{
    AReport = CreateDefaultReport();
    QJsonObject o;
    if (ParseObject(AFluxJson, o))
        AReport.SolarFlux = TextOr(MemberText(o, "Flux"), KDash);
    if (ParseObject(AKpJson, o))
        AReport.KIndex = TextOr(MemberText(o, "Kp"), KDash);
    if (ParseObject(AWindJson, o))
        AReport.SolarWind = TextOr(MemberText(o, "WindSpeed"), KDash);
    // Flux is the one required value. A K index or wind speed already read stays in the report on
    // this return, so the result must be checked before the report is used.
    if (AReport.SolarFlux == KDash)
        return false;

    // The defaults step in when a text is not a number. A missing K index thus counts as 2, which
    // gives "QUIET" and no storm, though the card still shows "--".
    const double sfi = NumberOr(AReport.SolarFlux, 120);
    const double kp = NumberOr(AReport.KIndex, 2);
    AReport.GeomagField = kp >= 5   ? QStringLiteral("STORM")
                          : kp >= 4 ? QStringLiteral("ACTIVE")
                          : kp >= 3 ? QStringLiteral("UNSETTLED")
                                    : QStringLiteral("QUIET");
    const QString good = QStringLiteral("Good"), fair = QStringLiteral("Fair"), poor = QStringLiteral("Poor");
    const bool storm = kp >= 5;
    // Rows 0 and 1 turn poor in a storm; rows 2 and 3 lose "Good" but can still be fair. With flux
    // 120 and K 2 the day/night pairs are fair/good, good/good, good/fair and fair/poor. With flux
    // 150 and K 6 they are poor/poor, poor/poor, fair/fair and fair/poor.
    AReport.HfBands[0].DayCond = storm ? poor : fair;
    AReport.HfBands[0].NightCond = storm ? poor : good;
    AReport.HfBands[1].DayCond = storm ? poor : sfi >= 100 ? good : fair;
    AReport.HfBands[1].NightCond = storm ? poor : sfi >= 110 ? good : fair;
    AReport.HfBands[2].DayCond = (kp < 5 && sfi >= 115) ? good : sfi >= 90 ? fair : poor;
    AReport.HfBands[2].NightCond = (kp < 4 && sfi >= 145) ? good : sfi >= 105 ? fair : poor;
    AReport.HfBands[3].DayCond = (kp < 5 && sfi >= 135) ? good : sfi >= 105 ? fair : poor;
    AReport.HfBands[3].NightCond = (kp < 4 && sfi >= 175) ? fair : poor;

    AReport.FetchedAtUTC = ANowUtc;
    const QDateTime t = ANowUtc.toUTC();
    // Gives for example "05 Mar 09:07 UTC". Day and time are zero-padded, but the month name
    // follows the system locale and may hold non-ASCII letters.
    AReport.UpdatedText = QStringLiteral("%1 %2 %3:%4 UTC")
                              .arg(t.date().day(), 2, 10, QLatin1Char('0'))
                              .arg(QLocale::system().monthName(t.date().month(), QLocale::ShortFormat))
                              .arg(t.time().hour(), 2, 10, QLatin1Char('0'))
                              .arg(t.time().minute(), 2, 10, QLatin1Char('0'));
    AReport.SourceName = QStringLiteral("NOAA SWPC");
    AReport.IsValid = true;
    return true;
}

QString ToCacheJson(const TSolarWeatherReport& AReport)
{
    // Written by hand because Member would quote the value, and FromCacheJson accepts only a real
    // JSON boolean here. The keys below must match those it reads.
    QString out = QStringLiteral("{\"valid\":");
    out += AReport.IsValid ? QLatin1String("true") : QLatin1String("false");
    Member(out, "sfi", AReport.SolarFlux);
    Member(out, "sn", AReport.SunspotNumber);
    Member(out, "aindex", AReport.AIndex);
    Member(out, "kindex", AReport.KIndex);
    Member(out, "xray", AReport.XRay);
    Member(out, "geomag", AReport.GeomagField);
    Member(out, "noise", AReport.SignalNoise);
    Member(out, "wind", AReport.SolarWind);
    Member(out, "bz", AReport.MagneticBz);
    Member(out, "muf", AReport.Muf);
    Member(out, "aurora", AReport.AuroraStatus);
    Member(out, "es6m", AReport.Es6mStatus);
    Member(out, "es2m", AReport.Es2mStatus);
    Member(out, "updated", AReport.UpdatedText);
    Member(out, "source", AReport.SourceName);
    // An unset time is written as a fixed date in 1899, so the member stays parsable; it is read
    // back as that date, not as an unset time. The Z in the format is literal text, which is why
    // the time is converted to UTC first.
    const QDateTime fetched = AReport.FetchedAtUTC.isValid() ? AReport.FetchedAtUTC.toUTC()
                                                             : QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    Member(out, "fetched_utc", fetched.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")));
    out += QStringLiteral(",\"bands\":[");
    for (std::size_t i = 0; i < AReport.HfBands.size(); ++i) {
        if (i > 0)
            out += QLatin1Char(',');
        out += QLatin1Char('{');
        Member(out, "range", AReport.HfBands[i].BandRange);
        Member(out, "day", AReport.HfBands[i].DayCond);
        Member(out, "night", AReport.HfBands[i].NightCond);
        out += QLatin1Char('}');
    }
    out += QStringLiteral("]}");
    return out;
}

bool FromCacheJson(const QString& AJson, TSolarWeatherReport& AReport)
{
    AReport = CreateDefaultReport();
    QJsonObject o;
    if (TrimLow(AJson).isEmpty() || !ParseObject(AJson.toUtf8(), o))
        return false;
    const QJsonValue valid = o.value(QLatin1String("valid"));
    if (!valid.isBool() || !valid.toBool())
        return false;

    auto text = [&o](const char* AKey, const QString& ADefault) { return TextOr(MemberText(o, AKey), ADefault); };
    // Fields are collected in a copy that starts from the defaults, and AReport receives it at the
    // end, after the last field is read.
    TSolarWeatherReport r = AReport;
    r.IsValid = true;
    r.SolarFlux = text("sfi", KDash);
    r.SunspotNumber = text("sn", KDash);
    r.AIndex = text("aindex", KDash);
    r.KIndex = text("kindex", KDash);
    r.XRay = text("xray", KDash);
    r.GeomagField = text("geomag", KQuiet);
    r.SignalNoise = text("noise", KDash);
    r.SolarWind = text("wind", KDash);
    r.MagneticBz = text("bz", KDash);
    r.Muf = NormalMuf(MemberText(o, "muf"));
    r.AuroraStatus = text("aurora", KBandClosed);
    r.Es6mStatus = text("es6m", KBandClosed);
    r.Es2mStatus = text("es2m", KBandClosed);
    r.UpdatedText = text("updated", QString());
    r.SourceName = text("source", KHamQslSource);
    const QDateTime fetched =
        QDateTime::fromString(MemberText(o, "fetched_utc"), Qt::ISODateWithMs);
    // An absent or unreadable time does not reject the cache; the report is then valid with an
    // unset fetch time.
    r.FetchedAtUTC = fetched.isValid() ? fetched.toUTC() : QDateTime();

    const QJsonValue bands = o.value(QLatin1String("bands"));
    if (bands.isArray()) {
        const QJsonArray list = bands.toArray();
        // Entries belong to rows by position, and those beyond the fourth are ignored. An entry
        // that is not an object still uses up its position, so the following ones stay in their
        // rows.
        for (qsizetype i = 0; i < list.size() && i < 4; ++i) {
            if (!list.at(i).isObject())
                continue;
            const QJsonObject b = list.at(i).toObject();
            auto& band = r.HfBands[static_cast<std::size_t>(i)];
            // A missing range keeps the default row's name, whereas missing conditions become
            // "--".
            band.BandRange = TextOr(MemberText(b, "range"), band.BandRange);
            band.DayCond = TextOr(MemberText(b, "day"), KDash);
            band.NightCond = TextOr(MemberText(b, "night"), KDash);
        }
    }
    AReport = r;
    return true;
}

} // namespace Model::SolarWeather
