// The update feed's manifest reader and the version, digest, origin, file-name
// and progress rules.
#include "Model.Update.h"

#include <gtest/gtest.h>

namespace {

using namespace Model::Update;

// Checks the update rules by handing in strings and numbers and comparing the results, mostly in
// tables whose failure messages name the input. The manifest tests go through the Parse helper,
// which returns the manifest together with the error text; the version, origin, file-name, request
// and progress rules are called directly. The host below is passed in wherever a rule depends on
// it, and the expected default page and user agent are built from it.
const QString KManifestHost = QStringLiteral("quillhaven.example");
// Exactly 64 lower-case hex digits. The failure cases cut or extend it, so its length matters.
const QString KDigest = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

// Returns the manifest even when parsing fails, so a test can look at the fields read before the
// failure. The parser's own result is dropped; tests use IsValid and the error text, which is
// overwritten on each call and empty after a success.
TQuillUpdateManifest Parse(const QString& AJson, QString* AError = nullptr)
{
    TQuillUpdateManifest m;
    QString error;
    TQuillUpdateManifest::ParseFromJson(AJson, KManifestHost, m, error);
    if (AError)
        *AError = error;
    return m;
}

TEST(UpdateManifest, FullManifestIsReadTrimmedWithDefaults)
{
    QString error;
    // Nearly every value needs tidying: spaces around the text, a leading v, an upper-case digest,
    // and a key the reader does not know. Channel, file name and release page are left out so that
    // their defaults show.
    const TQuillUpdateManifest m = Parse(QStringLiteral(R"({"version":" v1.4.2 ","downloadUrl":" https://quillhaven.example/d/x.deb ",
        "sha256":" %1 ","fileSize":1572864,"releaseNotes":[""," Faster CAT ",null,7],"extra":true})")
                                             .arg(KDigest.toUpper()),
                                         &error);
    EXPECT_TRUE(m.IsValid);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(m.Version, "1.4.2");
    EXPECT_EQ(m.DownloadUrl, "https://quillhaven.example/d/x.deb");
    EXPECT_EQ(m.Sha256Hex, KDigest) << "stored lower-case";
    EXPECT_EQ(m.Channel, "beta");
    EXPECT_EQ(m.FileName, "Quillhaven_Setup_v1.4.2.deb") << "the default name takes the version without its v";
    EXPECT_EQ(m.ReleasePageUrl, "https://quillhaven.example/software.html");
    // Of the four notes, the blank text, the null and the number are dropped, and the remaining
    // one is trimmed.
    EXPECT_EQ(m.ReleaseNotes, QStringList{"Faster CAT"});
    // 1572864 / 1048576 = 1.5, so a megabyte here is 1024 * 1024 bytes.
    EXPECT_EQ(m.FormatFileSizeMB(), "1.5 MB");
    EXPECT_EQ(m.ReleaseNotesAsPlainText(), "  * Faster CAT");
}

TEST(UpdateManifest, EachFailureHasItsMessageAndKeepsWhatWasRead)
{
    // Members without braces, so that a case can append its own digest or leave it out.
    const QString ok = QStringLiteral(R"("version":"2","downloadUrl":"https://quillhaven.example/a.deb")");
    // The version and URL cases carry a valid digest, so only the field under test can cause the
    // message. The version " v " counts as missing because nothing is left after trimming and
    // removing the v; the number 3 counts as missing because it is not a string.
    const struct
    {
        QString Json;
        const char* Error;
    } cases[] = {
        {"   \n", "Empty update manifest response."},
        {"{\"version\":", "Invalid JSON in update manifest."},
        {"[1,2]", "Update manifest root must be a JSON object."},
        {R"({"version":" v ","downloadUrl":"x","sha256":"%D"})", "Update manifest is missing version field."},
        {R"({"version":3,"downloadUrl":"x","sha256":"%D"})", "Update manifest is missing version field."},
        {R"({"version":"2","downloadUrl":null,"sha256":"%D"})", "Update manifest is missing downloadUrl field."},
        {"{" + ok + "}", "Update manifest is missing a valid 64-character SHA-256 checksum."},
        {"{" + ok + R"(,"sha256":"%D0"})", "Update manifest is missing a valid 64-character SHA-256 checksum."},
        {"{" + ok + R"(,"sha256":"%S"})", "Update manifest is missing a valid 64-character SHA-256 checksum."},
        {"{" + ok + R"(,"sha256":"%G"})", "Update manifest is missing a valid 64-character SHA-256 checksum."},
    };
    for (const auto& c : cases) {
        QString json = c.Json;
        // Makes digests that miss by one thing each: %D0 becomes 65 digits, %S is 63, and %G has
        // the right length but ends in a letter that is not hex.
        json.replace("%D", KDigest).replace("%S", KDigest.left(63)).replace("%G", KDigest.left(63) + "g");
        QString error;
        const TQuillUpdateManifest m = Parse(json, &error);
        EXPECT_FALSE(m.IsValid) << json.toStdString();
        EXPECT_EQ(error, QString::fromUtf8(c.Error)) << json.toStdString();
    }
    QString error;
    // Only the digest is absent here, so the manifest is refused after version and URL have been
    // stored.
    const TQuillUpdateManifest partial = Parse("{" + ok + "}", &error);
    EXPECT_EQ(partial.Version, "2") << "what was read is kept";
    EXPECT_EQ(partial.DownloadUrl, "https://quillhaven.example/a.deb");
}

TEST(UpdateManifest, DefaultsOfAnEmptyManifestAndMissingValues)
{
    const TQuillUpdateManifest empty = TQuillUpdateManifest::CreateEmpty(KManifestHost);
    EXPECT_FALSE(empty.IsValid);
    EXPECT_EQ(empty.ReleasePageUrl, "https://quillhaven.example/software.html");
    EXPECT_EQ(empty.FormatFileSizeMB(), "Installer");
    EXPECT_EQ(empty.ReleaseNotesAsPlainText(), "Bug fixes, rig CAT improvements, and station stability updates.");
    // A null, a blank text or a value of the wrong type gives the default and leaves the manifest
    // valid. The URL "u" is accepted too: parsing does not judge the origin, which is the job of
    // IsTrustedUpdateUrl.
    const TQuillUpdateManifest m = Parse(QStringLiteral(R"({"version":"1","downloadUrl":"u","sha256":"%1",
        "fileSize":null,"fileName":"  ","channel":" stable ","releasePageUrl":7,"releaseNotes":"x"})")
                                             .arg(KDigest));
    EXPECT_TRUE(m.IsValid);
    EXPECT_EQ(m.FileSize, 0);
    EXPECT_EQ(m.FileName, "Quillhaven_Setup_v1.deb");
    EXPECT_EQ(m.Channel, "stable");
    EXPECT_EQ(m.ReleasePageUrl, "https://quillhaven.example/software.html");
    EXPECT_TRUE(m.ReleaseNotes.isEmpty());
    EXPECT_EQ(Parse(QStringLiteral(R"({"version":"1","downloadUrl":"u","sha256":"%1","fileSize":"12"})").arg(KDigest))
                  .FileSize,
              0)
        << "a size that is not a number takes the default";
}

// The manifest is read by the program's one JSON reader: strict syntax, bounded
// nesting, and a size that is a whole, non-negative number of bytes.
TEST(UpdateManifest, TheProgramsReaderJudgesTheText)
{
    // The object is left open, so each case adds its own ending and closes it, or breaks it.
    const QString head = QStringLiteral(R"({"version":"2","downloadUrl":"https://quillhaven.example/a.deb","sha256":"%1")")
                             .arg(KDigest);
    // An unusable size (negative, fractional or too large) becomes 0 without spoiling the
    // manifest, while broken text refuses it. 12345678901234567 lies above 2^53 and is odd, so it
    // would come out changed if it passed through a double. The refused texts have an unknown
    // escape, 600 nested arrays, and a character after the closing brace.
    const struct
    {
        QString Json;
        bool Valid;
        qint64 Size;
    } cases[] = {
        {head + R"(,"fileSize":-5})", true, 0},
        {head + R"(,"fileSize":12345678901234567})", true, 12345678901234567},
        {head + R"(,"fileSize":1e6})", true, 1000000},
        {head + R"(,"fileSize":2.5})", true, 0},
        {head + R"(,"fileSize":1e300})", true, 0},
        {head + R"(,"channel":"be\qta"})", false, 0},
        {head + R"(,"releaseNotes":)" + QString(600, u'[') + QString(600, u']') + "}", false, 0},
        {head + "}x", false, 0},
    };
    for (const auto& c : cases) {
        QString error;
        const TQuillUpdateManifest m = Parse(c.Json, &error);
        EXPECT_EQ(m.IsValid, c.Valid) << c.Json.left(140).toStdString();
        EXPECT_EQ(m.FileSize, c.Size) << c.Json.left(140).toStdString();
        if (!c.Valid) {
            EXPECT_EQ(error, QStringLiteral("Invalid JSON in update manifest."));
        }
    }
}

TEST(UpdateVersions, ComparisonTable)
{
    const struct
    {
        const char* A;
        const char* B;
        int Result;
    } cases[] = {
        {"v1.2", "1.2.0.0", 0},     {"1.10", "1.9", 1},         {"2.0.0.1", "2", 1},     {"V3", "3.0", 0},
        {"1.2.3-beta", "1.2.3", 0}, {"1.99999999999", "1", 0},  {"1.2", "1.3", -1},      {"", "0.0.0.0", 0},
        {"1.2.3.4.5", "1.2.3.4", 1}, {"rc1.2", "0.2", 0},       {" 0.1.0.1 ", "0.1.0.2", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CompareVersions(c.A, c.B), c.Result) << c.A << " vs " << c.B;
        // Swapping the sides must flip the sign exactly, so the result has to be -1, 0 or 1 and
        // not just any negative or positive number.
        EXPECT_EQ(CompareVersions(c.B, c.A), -c.Result) << c.B << " vs " << c.A;
    }
    // The text is split at the dots into 10-beta, rc1, a gap, 7 and 2. The gap holds its place as
    // 0, and a fifth part is kept.
    EXPECT_EQ(ParseVersionParts("10-beta.rc1..7.2"), (std::vector<std::int32_t>{10, 0, 0, 7, 2}));
    // The first part is the largest 32-bit value and survives; one more overflows to 0. Short
    // versions are filled up to four parts.
    EXPECT_EQ(ParseVersionParts("2147483647.2147483648"), (std::vector<std::int32_t>{2147483647, 0, 0, 0}));
}

TEST(UpdateOrigin, TrustedUrlTable)
{
    // The host must match whole, ignoring case, with www as the one accepted prefix; the port is
    // free. Text before an @ is user information, so in that row the host is evil.test. The
    // local-test flag adds loopback hosts over http or https, but neither ftp nor other addresses
    // of a local network.
    const struct
    {
        const char* Url;
        bool Trusted;
        bool TrustedWithLocalTest;
    } cases[] = {
        {"https://quillhaven.example/downloads/a.deb", true, true},
        {"HTTPS://QUILLHAVEN.EXAMPLE/a.deb", true, true},
        {" https://www.quillhaven.example:8443/a.deb?x=1 ", true, true},
        {"http://quillhaven.example/a.deb", false, false},
        {"https://evil.quillhaven.example/a.deb", false, false},
        {"https://quillhaven.example.evil.test/a.deb", false, false},
        {"https://quillhaven.example@evil.test/a.deb", false, false},
        {"http://localhost:8080/latest.json", false, true},
        {"https://127.0.0.1:9/a.deb", false, true},
        {"ftp://127.0.0.1/a.deb", false, false},
        {"http://192.168.1.2/a.deb", false, false},
        {"", false, false},
        {"   ", false, false},
        {"https://", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsTrustedUpdateUrl(c.Url, false, KManifestHost), c.Trusted) << c.Url;
        EXPECT_EQ(IsTrustedUpdateUrl(c.Url, true, KManifestHost), c.TrustedWithLocalTest) << c.Url;
    }
    EXPECT_FALSE(IsTrustedUpdateUrl("https://quillhaven.example/", false, QString())) << "no host trusts nothing";
}

TEST(UpdateFiles, InstallerNameTable)
{
    // Only what follows the last slash or backslash counts, and characters such as spaces and
    // brackets are removed. The .deb and .appimage endings pass in either case; another ending, or
    // a name that ends in a slash, leads to the default name. The version in that default is
    // filtered as well: "../1.2/../x" loses its slashes and becomes "..1.2..x".
    const struct
    {
        const char* Name;
        const char* Version;
        const char* Result;
    } cases[] = {
        {"quillhaven_1.2_amd64.deb", "1.2", "quillhaven_1.2_amd64.deb"},
        {" Quillhaven-1.2-x86_64.appimage ", "1.2", "Quillhaven-1.2-x86_64.appimage"},
        {"../../etc/cron.d/evil.msi", "1.2", "Quillhaven_Setup_v1.2.deb"},
        {"..\\..\\x\\setup.DEB", "1.2", "setup.DEB"},
        {"My Setup (final).deb", "1.2", "MySetupfinal.deb"},
        {"setup.exe", "1.2", "Quillhaven_Setup_v1.2.deb"},
        {"", "../1.2/../x", "Quillhaven_Setup_v..1.2..x.deb"},
        {"a.deb/", "3", "Quillhaven_Setup_v3.deb"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafeInstallerFileName(c.Name, c.Version), QString::fromUtf8(c.Result)) << c.Name;
}

TEST(UpdateRequests, CacheBusterAndUserAgent)
{
    EXPECT_EQ(WithCacheBuster("https://h/latest.json", 123), "https://h/latest.json?t=123");
    // An address that already has a query gets & instead of a second question mark. The number is
    // 2^53 + 1, which a double cannot hold, so it must stay an integer all the way into the text.
    EXPECT_EQ(WithCacheBuster("https://h/latest.json?ch=beta", 9007199254740993), "https://h/latest.json?ch=beta&t=9007199254740993");
    EXPECT_EQ(UserAgent("0.1.0.1", KManifestHost), "Quillhaven/0.1.0.1 (https://quillhaven.example)");
}

TEST(UpdateProgress, PercentHalfEvenAndSpeedOverAtLeastFiftyMs)
{
    // A positive content length gives the total, otherwise the manifest's size does. Times under
    // 50 ms count as 50 ms, so that the first bytes do not show an absurd speed or divide by zero:
    // in the last row 10 bytes in 10 ms give 10 / 0.05 = 200.
    const struct
    {
        std::int64_t ContentLength, Received, ManifestSize, ElapsedMs;
        std::int64_t Total;
        std::int32_t Percent;
        double Speed;
    } cases[] = {
        {200, 1, 0, 1000, 200, 0, 1},           // 0.5 % rounds to the even 0
        {200, 3, 0, 1000, 200, 2, 3},           // 1.5 % rounds to 2
        {200, 5, 999, 1000, 200, 2, 5},         // 2.5 % to 2; the content length wins over the manifest
        {-1, 500, 1000, 2000, 1000, 50, 250},   // no length: the manifest's size
        {-1, 500, 0, 2000, 0, 0, 250},          // neither: no percent, speed still there
        {100, 150, 0, 0, 100, 100, 3000},       // more than announced stays at 100; speed over 0.05 s
        {100, 10, 0, 10, 100, 10, 200},
    };
    for (const auto& c : cases) {
        const TQuillDownloadProgress p = MakeProgress(c.ContentLength, c.Received, c.ManifestSize, c.ElapsedMs);
        EXPECT_EQ(p.BytesReceived, c.Received);
        EXPECT_EQ(p.TotalBytes, c.Total);
        EXPECT_EQ(p.Percent, c.Percent) << c.Received << "/" << c.Total;
        // Compares within a few units in the last place, since 0.05 has no exact binary form.
        EXPECT_DOUBLE_EQ(p.SpeedBytesPerSec, c.Speed);
    }
}

} // namespace
