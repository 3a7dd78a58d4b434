/*
 * Reads an update feed's JSON into a manifest and answers the questions an updater asks about it:
 * which version is newer, whether a URL is on an accepted host, what to call the downloaded file
 * and how far a transfer has come. ParseFromJson fills the manifest field by field and sets
 * IsValid as its last step, after the version, download URL and checksum have passed. The other
 * functions take plain values and keep no state, so they can be called in any order. The update
 * host comes in as an argument wherever a URL is built or judged.
 */
#include "Model.Update.h"

#include "Model.Json.h"

#include <QUrl>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Model::Update {

namespace {

QString WithoutLeadingV(const QString& AText)
{
    // One letter goes, not a run of them: "v2.1" becomes "2.1" and "vv2.1" becomes "v2.1".
    if (AText.startsWith(u'v') || AText.startsWith(u'V'))
        return AText.mid(1);
    return AText;
}

QString TextOr(const Model::Json::TJsonValue& AObject, const char* AKey, const QString& ADefault)
{
    const Model::Json::TJsonValue* v = AObject.Find(QLatin1String(AKey));
    // The default stands in for a missing key or a value that is not a string. An empty string in
    // the feed is a string and stays empty.
    return v && v->IsString() ? v->Text() : ADefault;
}

// A size as the feed writes it: a whole number of bytes (1e6 and 2.0 are whole
// too); anything else, and a negative size, is no size.
std::int64_t SizeOf(const Model::Json::TJsonValue& AObject, const char* AKey)
{
    const Model::Json::TJsonValue* v = AObject.Find(QLatin1String(AKey));
    if (!v || !v->IsNumber())
        return 0;
    // The integer reading comes first because a double holds whole numbers exactly only up to
    // 2^53; the double serves forms such as 1e6.
    std::optional<std::int64_t> n = v->AsInt64();
    if (!n) {
        const std::optional<double> d = v->AsDouble();
        // 2^63 itself does not fit; every double below it that is whole does.
        if (d && std::isfinite(*d) && std::trunc(*d) == *d && std::fabs(*d) < 9223372036854775808.0)
            n = std::int64_t(*d);
    }
    // Zero, negative and unreadable sizes all end as 0, which FormatFileSizeMB and MakeProgress
    // take as no size known.
    return n && *n > 0 ? *n : 0;
}

bool IsAllowedNameChar(QChar C)
{
    // Plain ASCII ranges, so accented letters and digits of other scripts are dropped as well.
    const char16_t u = C.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'-' ||
           u == u'.' || u == u'_';
}

QString KeepAllowedChars(const QString& AText)
{
    QString out;
    out.reserve(AText.size());
    for (QChar c : AText)
        if (IsAllowedNameChar(c))
            out += c;
    return out;
}

} // namespace

QString SoftwarePageUrl(const QString& AUpdateHost)
{
    return QStringLiteral("https://") + AUpdateHost + QStringLiteral("/software.html");
}

QString BuiltInManifestUrl(const QString& AUpdateHost)
{
    return QStringLiteral("https://") + AUpdateHost + QStringLiteral("/downloads/latest.json");
}

TQuillUpdateManifest TQuillUpdateManifest::CreateEmpty(const QString& AUpdateHost)
{
    TQuillUpdateManifest m;
    m.ReleasePageUrl = SoftwarePageUrl(AUpdateHost);
    return m;
}

bool TQuillUpdateManifest::ParseFromJson(const QString& AJsonText, const QString& AUpdateHost,
                                         TQuillUpdateManifest& AManifest, QString& AError)
{
    AError.clear();
    // The caller's manifest is reset before anything can fail, so nothing of an earlier parse
    // remains in it.
    AManifest = CreateEmpty(AUpdateHost);
    try {
        if (AJsonText.trimmed().isEmpty()) {
            AError = QStringLiteral("Empty update manifest response.");
            return false;
        }
        const std::optional<Model::Json::TJsonValue> doc = Model::Json::Parse(AJsonText);
        if (!doc) {
            AError = QStringLiteral("Invalid JSON in update manifest.");
            return false;
        }
        if (!doc->IsObject()) {
            AError = QStringLiteral("Update manifest root must be a JSON object.");
            return false;
        }
        const Model::Json::TJsonValue& o = *doc;
        TQuillUpdateManifest& m = AManifest;
        // Trimming goes first, as a leading blank would hide the "v" from WithoutLeadingV.
        m.Version = WithoutLeadingV(TextOr(o, "version", QString()).trimmed());
        m.Channel = TextOr(o, "channel", QStringLiteral("beta")).trimmed();
        m.PublishedAt = TextOr(o, "publishedAt", QString()).trimmed();
        m.DownloadUrl = TextOr(o, "downloadUrl", QString()).trimmed();
        m.FileName = TextOr(o, "fileName", QString()).trimmed();
        // The default name contains the version, so this has to follow the reading of Version. It
        // runs before the checks, so a rejected manifest has a file name too.
        if (m.FileName.isEmpty())
            m.FileName = QString::fromUtf16(KDefaultInstallerName).arg(m.Version);
        m.FileSize = SizeOf(o, "fileSize");
        m.Sha256Hex = TextOr(o, "sha256", QString()).trimmed().toLower();
        m.ReleasePageUrl = TextOr(o, "releasePageUrl", SoftwarePageUrl(AUpdateHost)).trimmed();
        if (const Model::Json::TJsonValue* notes = o.Find(QLatin1String("releaseNotes")); notes && notes->IsArray()) {
            for (const Model::Json::TJsonValue& note : notes->Items()) {
                // Notes that are not strings, or are blank, are dropped without failing the
                // manifest.
                const QString text = note.IsString() ? note.Text().trimmed() : QString();
                if (!text.isEmpty())
                    m.ReleaseNotes.append(text);
            }
        }
        // The three required fields are checked after the whole object has been read, so a
        // manifest rejected here still shows its other fields. A value of the wrong type arrives
        // as an empty text and fails like a missing one.
        if (m.Version.isEmpty()) {
            AError = QStringLiteral("Update manifest is missing version field.");
            return false;
        }
        if (m.DownloadUrl.isEmpty()) {
            AError = QStringLiteral("Update manifest is missing downloadUrl field.");
            return false;
        }
        if (!IsValidSha256Hex(m.Sha256Hex)) {
            AError = QStringLiteral("Update manifest is missing a valid 64-character SHA-256 checksum.");
            return false;
        }
        m.IsValid = true;
        return true;
    } catch (...) {
        // Fields read before the exception keep their values; IsValid is what tells the caller not
        // to use them.
        AManifest.IsValid = false;
        AError = QStringLiteral("Invalid JSON in update manifest.");
        return false;
    }
}

QString TQuillUpdateManifest::FormatFileSizeMB() const
{
    if (FileSize <= 0)
        return QStringLiteral("Installer");
    // A MB here is 1048576 bytes: 5767168 bytes read "5.5 MB".
    return QString::number(double(FileSize) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

QString TQuillUpdateManifest::ReleaseNotesAsPlainText() const
{
    if (ReleaseNotes.isEmpty())
        return QStringLiteral("Bug fixes, rig CAT improvements, and station stability updates.");
    QStringList lines;
    for (const QString& note : ReleaseNotes)
        lines.append(QStringLiteral("  * ") + note);
    return lines.join(QStringLiteral("\r\n"));
}

std::vector<std::int32_t> ParseVersionParts(const QString& AVersion)
{
    const QStringList pieces = WithoutLeadingV(AVersion.trimmed()).split(u'.');
    // Padding to four parts lets callers index the first four without a size check. "v1.2-beta.3"
    // gives 1, 2, 3, 0, as the digits of a piece end at its first other character.
    std::vector<std::int32_t> parts(std::max<std::size_t>(4, std::size_t(pieces.size())), 0);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        std::int64_t value = 0;
        for (QChar c : pieces.at(i)) {
            if (c < u'0' || c > u'9')
                break;
            value = value * 10 + (c.unicode() - u'0');
            // Tested after each digit, so the 64-bit value cannot overflow however long the piece
            // is. A part above 2147483647 counts as 0, not as the largest number.
            if (value > std::numeric_limits<std::int32_t>::max()) {
                value = 0;
                break;
            }
        }
        parts[std::size_t(i)] = std::int32_t(value);
    }
    return parts;
}

int CompareVersions(const QString& A, const QString& B)
{
    const std::vector<std::int32_t> a = ParseVersionParts(A);
    const std::vector<std::int32_t> b = ParseVersionParts(B);
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        // Parts that one side lacks count as 0, so "1.2" equals "1.2.0.0.0". The comparison is by
        // number: "1.10" is newer than "1.9". Suffixes take no part, so "1.2-beta" equals "1.2".
        const std::int32_t x = i < a.size() ? a[i] : 0;
        const std::int32_t y = i < b.size() ? b[i] : 0;
        if (x != y)
            return x > y ? 1 : -1;
    }
    return 0;
}

bool IsValidSha256Hex(const QString& AText)
{
    // The length is checked first; the digits may be of either case, though ParseFromJson has
    // lowered them by then.
    if (AText.size() != 64)
        return false;
    return std::all_of(AText.begin(), AText.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
    });
}

bool IsTrustedUpdateUrl(const QString& AUrl, bool AAllowLocalTest, const QString& AUpdateHost)
{
    const QString trimmed = AUrl.trimmed();
    if (trimmed.isEmpty())
        return false;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().trimmed().toLower();
    const QString host = url.host().trimmed().toLower();
    const QString updateHost = AUpdateHost.trimmed().toLower();
    if (scheme == u"https" && !updateHost.isEmpty() &&
        (host == updateHost || host == QStringLiteral("www.") + updateHost))
        return true;
    if (AAllowLocalTest && (scheme == u"http" || scheme == u"https") &&
        (host == u"127.0.0.1" || host == u"localhost"))
        return true;
    return false;
}

QString SafeInstallerFileName(const QString& AFileName, const QString& AVersion)
{
    const QString trimmed = AFileName.trimmed();
    // Both separators count, whichever system wrote the name. With neither, cut is -1 and the
    // whole name is kept: "C:\tmp\My App.deb" becomes "MyApp.deb".
    const qsizetype cut = std::max(trimmed.lastIndexOf(u'/'), trimmed.lastIndexOf(u'\\'));
    const QString name = KeepAllowedChars(trimmed.mid(cut + 1));
    if (!name.isEmpty() && (name.endsWith(QLatin1String(".deb"), Qt::CaseInsensitive) ||
                            name.endsWith(QLatin1String(".AppImage"), Qt::CaseInsensitive)))
        return name;
    // The version comes from outside too and becomes part of a file name, so it passes the same
    // filter.
    return QString::fromUtf16(KDefaultInstallerName).arg(KeepAllowedChars(AVersion));
}

QString WithCacheBuster(const QString& AUrl, std::int64_t ATickMs)
{
    return AUrl + (AUrl.contains(u'?') ? QStringLiteral("&t=") : QStringLiteral("?t=")) + QString::number(ATickMs);
}

QString UserAgent(const QString& AAppVersion, const QString& AUpdateHost)
{
    return QStringLiteral("Quillhaven/%1 (https://%2)").arg(AAppVersion, AUpdateHost);
}

TQuillDownloadProgress MakeProgress(std::int64_t AContentLength, std::int64_t AReceived, std::int64_t AManifestSize,
                                    std::int64_t AElapsedMs)
{
    TQuillDownloadProgress p;
    p.BytesReceived = AReceived;
    // The length the server states wins over the manifest's size; if neither is above 0, Percent
    // stays 0.
    p.TotalBytes = AContentLength > 0 ? AContentLength : AManifestSize;
    if (p.TotalBytes > 0) {
        // Receiving more than the stated total would pass 100, hence the clamp: 1200 of 1000 bytes
        // reads 100, and 333 of 1000 reads 33.
        const double pct = std::nearbyint(double(AReceived) * 100.0 / double(p.TotalBytes));
        p.Percent = std::int32_t(pct < 0 ? 0 : (pct > 100 ? 100 : pct));
    }
    // The floor of 0.05 seconds prevents a division by zero and wild figures at the start: 1000
    // bytes at 0 ms read as 20000 bytes per second.
    p.SpeedBytesPerSec = double(AReceived) / std::max(0.05, double(AElapsedMs) / 1000.0);
    return p;
}

} // namespace Model::Update
