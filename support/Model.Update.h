#pragma once
// The software update's records and pure rules: the update feed's manifest and
// its reader, the download's progress record, version comparison, the SHA-256
// text check, the trusted-origin rule, the installer's file name and the
// progress figures. No input or output; safe on any thread.
//
// The update host is the product's web host, a setting of the build that the
// caller passes in (never a stored value, so a restored database cannot point
// updates elsewhere).
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace Model::Update {

struct TQuillUpdateManifest
{
    bool IsValid = false;
    QString Version;
    QString Channel;
    QString PublishedAt;
    QString DownloadUrl;
    QString FileName;
    std::int64_t FileSize = 0;
    QString Sha256Hex;
    QString ReleasePageUrl;
    QStringList ReleaseNotes;

    // Not valid, every text empty but the software page of AUpdateHost.
    static TQuillUpdateManifest CreateEmpty(const QString& AUpdateHost);
    // True with an empty AError when the manifest is usable; otherwise false, the
    // reason in AError and AManifest holding what could be read.
    static bool ParseFromJson(const QString& AJsonText, const QString& AUpdateHost, TQuillUpdateManifest& AManifest,
                              QString& AError);
    // "Installer" without a size, else "%.1f MB".
    QString FormatFileSizeMB() const;
    QString ReleaseNotesAsPlainText() const;
};

struct TQuillDownloadProgress
{
    std::int64_t BytesReceived = 0;
    std::int64_t TotalBytes = 0; // 0 or less: no size known
    std::int32_t Percent = 0;
    double SpeedBytesPerSec = 0;
};

// The release file's name when the feed names none (with the version for %1).
inline constexpr char16_t KDefaultInstallerName[] = u"Quillhaven_Setup_v%1.deb";

// "https://" + host + "/software.html".
QString SoftwarePageUrl(const QString& AUpdateHost);
// "https://" + host + "/downloads/latest.json".
QString BuiltInManifestUrl(const QString& AUpdateHost);

// At least four parts, each the number its leading digits make (0 otherwise).
std::vector<std::int32_t> ParseVersionParts(const QString& AVersion);
// 1 when A is newer than B, -1 when older, 0 when equal.
int CompareVersions(const QString& A, const QString& B);
bool IsValidSha256Hex(const QString& AText);
// https on the update host (or "www." before it); with AAllowLocalTest also http
// or https on 127.0.0.1 and localhost.
bool IsTrustedUpdateUrl(const QString& AUrl, bool AAllowLocalTest, const QString& AUpdateHost);

// The installer's name in the update folder: the feed's name reduced to its last
// path component and to letters, digits, "-", "." and "_", kept only when it
// names a Debian package or an AppImage; otherwise the default name.
QString SafeInstallerFileName(const QString& AFileName, const QString& AVersion);

// The manifest URL with the cache-buster "?t=" or "&t=" and the tick count.
QString WithCacheBuster(const QString& AUrl, std::int64_t ATickMs);
// "Quillhaven/<version> (https://<host>)".
QString UserAgent(const QString& AAppVersion, const QString& AUpdateHost);

// The progress record of a transfer: ATotal is the content length when above 0,
// else the manifest's size; AElapsedMs since the transfer began.
TQuillDownloadProgress MakeProgress(std::int64_t AContentLength, std::int64_t AReceived, std::int64_t AManifestSize,
                                    std::int64_t AElapsedMs);

} // namespace Model::Update
