/*
 * Fetches the update feed, downloads and verifies the package it describes, and later hands that
 * package over. CheckForUpdatesAsync and DownloadInstallerAsync each claim a flag in the shared
 * state, work on a pool thread with copies of the options and post their result to the main
 * thread. The shared state outlives the service, so a worker still running after the destructor
 * finds Alive false and ends without a callback. Both fetch through PerformFollowing, which puts
 * redirect targets to the URL rule. SetPendingInstallerPath stores a path with its digest;
 * LaunchPendingInstaller takes them out once and checks the file again.
 */
#include "Service.Update.h"

#include "App.Paths.h"
#include "Platform.Http.h"
#include "Platform.Pool.h"
#include "Platform.ThreadCheck.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QThreadPool>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcUpdate, "quillhaven.update")

namespace Service::Update {

namespace {

using Model::Update::IsTrustedUpdateUrl;

constexpr std::int64_t KMaxManifestBytes = 1024 * 1024;
// Without a size from the feed a package may still not fill the disk.
constexpr std::int64_t KMaxPackageBytes = std::int64_t(4) << 30;
// Three redirects mean at most four requests for one fetch.
constexpr int KMaxRedirects = 3;
// Limits progress reports to about eleven a second; the block that completes the download is
// exempt.
constexpr std::int64_t KProgressIntervalMs = 90;

// The default clock of the service. It does not jump when the system time is set, so differences
// between two readings are real elapsed time; a single reading is no date.
std::int64_t SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The form libcurl fetches is the one the trust rule judged, so the two parsers
// cannot read different hosts out of one text.
QString Normalised(const QString& AUrl)
{
    // StrictMode rejects malformed text instead of repairing it, and FullyEncoded percent-encodes
    // what a URL may not hold literally.
    return QUrl(AUrl.trimmed(), QUrl::StrictMode).toString(QUrl::FullyEncoded);
}

// A 3xx answer without a target, such as a 304, is no redirect here and goes back to the caller as
// a plain status.
bool IsRedirect(const Platform::Http::TResponse& AResponse)
{
    return AResponse.Completed && AResponse.Status >= 300 && AResponse.Status < 400 &&
           !AResponse.RedirectUrl.isEmpty();
}

// Performs ARequest, following up to three redirects whose targets pass
// ATrusted; ARefused is set (and the last answer returned) when one does not.
// AEachUrl turns every target into the URL to ask (the manifest's cache-buster).
Platform::Http::TResponse PerformFollowing(Platform::Http::TRequest ARequest,
                                           const std::function<bool(const QString&)>& ATrusted, bool& ARefused,
                                           const std::function<QString(const QString&)>& AEachUrl = {})
{
    ARefused = false;
    // Turns off following inside the HTTP layer; otherwise a redirect would be taken before
    // ATrusted had seen its target.
    ARequest.MaxRedirects = 0;
    for (int hop = 0;; ++hop) {
        Platform::Http::TResponse response = Platform::Http::Perform(ARequest);
        // hop counts the redirects already followed. With hop at 3 a further redirect is returned
        // as it came, and the callers then report its 3xx status as an HTTP error.
        if (!IsRedirect(response) || hop >= KMaxRedirects)
            return response;
        if (!ATrusted(response.RedirectUrl)) {
            // Query and user info are left out because they may carry credentials that do not
            // belong in a log.
            qCWarning(lcUpdate) << "redirect refused:" << QUrl(response.RedirectUrl).toDisplayString(
                                                               QUrl::RemoveQuery | QUrl::RemoveUserInfo);
            ARefused = true;
            return response;
        }
        const QString next = Normalised(response.RedirectUrl);
        ARequest.Url = AEachUrl ? AEachUrl(next) : next;
    }
}

// The result of unlink is ignored, since a file that is already gone is as good as removed. The
// empty path occurs when a download fails before its file name is known.
void RemoveQuietly(const QString& APath)
{
    if (!APath.isEmpty())
        ::unlink(QFile::encodeName(APath).constData());
}

// Gives -1 when the file cannot be examined, which differs from an empty file and from each
// positive size the feed may state.
std::int64_t FileSizeOf(const QString& APath)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(APath).constData(), &st) != 0)
        return -1;
    return std::int64_t(st.st_size);
}

// Queues AFn to the main thread; it runs only while the service lives.
template <typename F> void PostToMain(const std::shared_ptr<TUpdateShared>& AShared, F&& AFn)
{
    // Without an application object there is no main thread queue, and the call is dropped.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // Alive is read when the call runs, not when it is queued, because the service may be
    // destroyed in between. The captured pointer keeps the flag itself in existence until then.
    Platform::QueueCall(app, [shared = AShared, fn = std::forward<F>(AFn)]() mutable {
        if (shared->Alive.load())
            fn();
    });
}

// Path and digest belong together: both are written and taken under one hold of Lock, so no reader
// pairs a path with another package's digest.
struct TPending
{
    std::mutex Lock;
    QString Path;
    QString Sha256Hex;
};

TPending& Pending()
{
    // The process-wide pending package: set by the update window, taken once
    // after the message loop, when no window or service exists any more.
    static TPending GPending;
    return GPending;
}

} // namespace

// Fills the options left empty, so that the workers can copy FOptions and use version, clock and
// pool without further tests.
TUpdateService::TUpdateService(TUpdateServiceOptions AOptions)
    : FOptions(std::move(AOptions)), FShared(std::make_shared<TUpdateShared>())
{
    if (FOptions.AppVersion.isEmpty())
        FOptions.AppVersion = App::Paths::GetAppVersion();
    if (!FOptions.ClockMs)
        FOptions.ClockMs = &SteadyMs;
    if (!FOptions.Pool)
        FOptions.Pool = QThreadPool::globalInstance();
}

// Does not wait for the workers. Alive goes first so that queued callbacks are dropped; Abandoned
// is the abort flag of a running check, and CancelDownload raises the one of a running download.
// Callbacks run on the main thread, so destroying the service there means none can be halfway
// through.
TUpdateService::~TUpdateService()
{
    FShared->Alive = false;
    FShared->Abandoned = true;
    CancelDownload();
}

// The switch comes before the configured URL, and that before the one derived from the host; a
// switch of blanks counts as absent. The flag is true only for the switch and is handed to the URL
// rule as its override argument.
std::pair<QString, bool> TUpdateService::GetUpdateManifestUrl() const
{
    if (FOptions.ManifestSwitch && !FOptions.ManifestSwitch->trimmed().isEmpty())
        return {FOptions.ManifestSwitch->trimmed(), true};
    if (!FOptions.BuiltInManifestUrl.isEmpty())
        return {FOptions.BuiltInManifestUrl, false};
    return {Model::Update::BuiltInManifestUrl(FOptions.UpdateHost), false};
}

// Claims IsChecking, fetches and judges the feed on the pool, clears the flag and posts the
// result. When a check or a download is already running it returns at once and AOnComplete is not
// called.
void TUpdateService::CheckForUpdatesAsync(bool AManualCheck, const QString& ASkippedVersion,
                                          TUpdateCheckCallback AOnComplete)
{
    {
        std::lock_guard<std::mutex> lock(FShared->Lock);
        if (FShared->IsChecking || FShared->IsDownloading)
            return;
        FShared->IsChecking = true;
    }
    // Named copies, not a structured binding: older Clang cannot capture bindings in a lambda.
    const auto manifestSetting = GetUpdateManifestUrl();
    const QString manifestUrl = manifestSetting.first;
    const bool overrideFlag = manifestSetting.second;
    // The worker gets copies because the service may be gone while it runs; it touches only these
    // and the shared state.
    const TUpdateServiceOptions options = FOptions;
    // Read once, so the first request and its redirects carry the same cache-buster value.
    const std::int64_t tick = FOptions.ClockMs();
    Platform::Pool::Start(*FOptions.Pool, [shared = FShared, options, manifestUrl, overrideFlag, tick, AManualCheck,
                          skipped = ASkippedVersion.trimmed(), onComplete = std::move(AOnComplete)]() mutable {
        const QString& host = options.UpdateHost;
        bool hasUpdate = false;
        QString error;
        TQuillUpdateManifest manifest = TQuillUpdateManifest::CreateEmpty(host);
        const auto trusted = [&](const QString& AUrl) { return IsTrustedUpdateUrl(AUrl, overrideFlag, host); };
        // The lambda is called on the spot: a return leaves only these checks, and the code after
        // it still clears the flag and reports.
        [&] {
            if (!trusted(manifestUrl)) {
                error = QStringLiteral("Blocked unauthorized update manifest URL.");
                return;
            }
            Platform::Http::TRequest request;
            request.Url = Model::Update::WithCacheBuster(Normalised(manifestUrl), tick);
            request.Headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("no-cache")));
            request.UserAgent = Model::Update::UserAgent(options.AppVersion, host);
            request.ConnectTimeoutMs = 5000;
            request.ResponseTimeoutMs = 8000;
            request.ResponseTimeoutIsStall = true;
            request.MaxBodyBytes = KMaxManifestBytes;
            request.CaFile = options.CaFile;
            // The request holds a bare pointer to the flag; the captured shared pointer keeps it
            // valid until Perform returns.
            request.Abort = &shared->Abandoned;
            bool refused = false;
            const auto response = PerformFollowing(request, trusted, refused, [tick](const QString& AUrl) {
                return Model::Update::WithCacheBuster(AUrl, tick);
            });
            // Must come before the status test, since a refused redirect is a completed 3xx answer
            // and would otherwise be reported as a mere HTTP error.
            if (refused) {
                error = QStringLiteral("Blocked unauthorized update manifest URL.");
                return;
            }
            if (!response.Completed) {
                error = response.Error;
                return;
            }
            if (response.Status != 200) {
                error = QStringLiteral("Update server returned HTTP %1.").arg(response.Status);
                return;
            }
            if (!TQuillUpdateManifest::ParseFromJson(QString::fromUtf8(response.Body), host, manifest, error))
                return;
            // The feed's own address passed the rule, but the package address inside it is
            // separate text and has to pass as well.
            if (!trusted(manifest.DownloadUrl)) {
                manifest.IsValid = false;
                error = QStringLiteral("Update manifest points outside official ") + host + QStringLiteral(" origin.");
                return;
            }
            // An equal or older version leaves hasUpdate false and error empty, which is how the
            // callback tells "up to date" from a failure.
            if (Model::Update::CompareVersions(manifest.Version, options.AppVersion) <= 0)
                return;
            // A manual check offers the version even if it was skipped. An automatic one stays
            // quiet for just the skipped version, so a release after it is offered again.
            hasUpdate = AManualCheck || skipped.isEmpty() ||
                        Model::Update::CompareVersions(manifest.Version, skipped) != 0;
        }();
        if (!shared->Alive.load())
            return;
        {
            std::lock_guard<std::mutex> lock(shared->Lock);
            // Cleared before the callback is posted, so the callback may start another check at
            // once without being turned away as busy.
            shared->IsChecking = false;
        }
        PostToMain(shared, [onComplete = std::move(onComplete), hasUpdate, manifest, error] {
            if (onComplete)
                onComplete(hasUpdate, manifest, error);
        });
    });
}

// Runs through fixed stages: URL rule, folder and file name, reuse of a package already there,
// transfer into a ".part" file, verification, rename. A call during another download returns
// without a callback; a running check does not prevent it.
void TUpdateService::DownloadInstallerAsync(const TQuillUpdateManifest& AManifest, TUpdateProgressCallback AOnProgress,
                                            TUpdateDownloadCallback AOnComplete)
{
    {
        std::lock_guard<std::mutex> lock(FShared->Lock);
        if (FShared->IsDownloading)
            return;
        FShared->IsDownloading = true;
        // Reset under the same lock as the claim, so the new transfer does not begin with an old
        // cancel request.
        FShared->CancelRequested = false;
    }
    const bool overrideFlag = GetUpdateManifestUrl().second;
    const TUpdateServiceOptions options = FOptions;
    // Shared because each queued progress call needs the callback and may run after the worker has
    // ended.
    auto onProgress = std::make_shared<TUpdateProgressCallback>(std::move(AOnProgress));
    Platform::Pool::Start(*FOptions.Pool, [shared = FShared, options, overrideFlag, manifest = AManifest, onProgress,
                          onComplete = std::move(AOnComplete)]() mutable {
        const QString& host = options.UpdateHost;
        bool success = false;
        bool cancelled = false;
        QString installerPath;
        QString partPath;
        QString error;
        const auto trusted = [&](const QString& AUrl) { return IsTrustedUpdateUrl(AUrl, overrideFlag, host); };
        const QString refusal = QStringLiteral("Refused to download installer from non-") + host + QStringLiteral(" URL.");
        // GetUpdateTempFolder reports its failures by throwing; the handlers below turn them into
        // the error text for the callback.
        try {
            [&] {
                if (!trusted(manifest.DownloadUrl)) {
                    error = refusal;
                    return;
                }
                const QString folder = options.UpdateFolder.isEmpty() ? GetUpdateTempFolder() : options.UpdateFolder;
                const QString fileName = Model::Update::SafeInstallerFileName(manifest.FileName, manifest.Version);
                installerPath = QDir(folder).filePath(fileName);
                partPath = installerPath + QStringLiteral(".part");
                // Only the current package stays in the folder.
                const QFileInfoList entries =
                    QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
                for (const QFileInfo& entry : entries)
                    if (entry.absoluteFilePath().compare(installerPath, Qt::CaseInsensitive) != 0)
                        RemoveQuietly(entry.absoluteFilePath());
                RemoveQuietly(partPath);

                const auto digestMatches = [&](const QString& APath) {
                    return FileSha256Hex(APath).compare(manifest.Sha256Hex, Qt::CaseInsensitive) == 0;
                };
                // A package from an earlier download is reused when it passes the same tests as a
                // fresh one. The hash comes last because it reads the whole file. A size of 0 or
                // less means the feed states none, and that test is skipped.
                if (QFileInfo(installerPath).isFile() && IsLikelyLinuxPackage(installerPath, fileName) &&
                    (manifest.FileSize <= 0 || FileSizeOf(installerPath) == manifest.FileSize) &&
                    digestMatches(installerPath)) {
                    success = true;
                    return;
                }
                RemoveQuietly(installerPath);

                const std::int64_t start = options.ClockMs();
                // Makes the first block report at once: with 0 ms elapsed, 0 - (-200) = 200 is not
                // below the 90 ms interval.
                std::int64_t lastReport = -200;
                Platform::Http::TRequest request;
                request.Url = Normalised(manifest.DownloadUrl);
                request.UserAgent = Model::Update::UserAgent(options.AppVersion, host);
                request.ConnectTimeoutMs = 8000;
                request.ResponseTimeoutMs = 60000;
                request.ResponseTimeoutIsStall = true;
                // The stated size is the limit when there is one; otherwise it is 4 << 30, or
                // 4,294,967,296 bytes.
                request.MaxBodyBytes = manifest.FileSize > 0 ? manifest.FileSize : KMaxPackageBytes;
                request.CaFile = options.CaFile;
                request.BodyFile = partPath;
                request.Abort = &shared->CancelRequested;
                request.OnReceiveData = [&](std::int64_t AContentLength, std::int64_t AReceived, bool& AAbort) {
                    if (!shared->Alive.load() || shared->CancelRequested.load()) {
                        AAbort = true;
                        return;
                    }
                    const std::int64_t now = options.ClockMs() - start;
                    const bool lastBlock = AContentLength > 0 && AReceived >= AContentLength;
                    // Example: after a report at 500 ms, a block at 540 ms is passed over because
                    // 40 is below 90. If that block completes the content it is still reported, so
                    // the display can reach the end.
                    if (now - lastReport < KProgressIntervalMs && !lastBlock)
                        return;
                    lastReport = now;
                    const TQuillDownloadProgress p =
                        Model::Update::MakeProgress(AContentLength, AReceived, manifest.FileSize, now);
                    bool post = false;
                    {
                        // A value still waiting means a queued call has yet to collect it, so it
                        // is overwritten and no second call is posted. If the main thread is busy
                        // while reports for 100, 190 and 280 ms arrive, one call delivers the
                        // last.
                        std::lock_guard<std::mutex> lock(shared->ProgressLock);
                        post = !shared->PendingProgress.has_value();
                        shared->PendingProgress = p;
                    }
                    if (post)
                        PostToMain(shared, [shared, onProgress] {
                            std::optional<TQuillDownloadProgress> latest;
                            {
                                std::lock_guard<std::mutex> lock(shared->ProgressLock);
                                // The value is taken under the lock but the callback runs after
                                // its release, so a slow display does not hold up the transfer.
                                // Emptying the slot lets the next report post a new call.
                                latest.swap(shared->PendingProgress);
                            }
                            if (latest && *onProgress)
                                (*onProgress)(*latest);
                        });
                };
                bool refused = false;
                const auto response = PerformFollowing(request, trusted, refused);
                // Tested before the answer itself, because an aborted transfer also looks like a
                // failed one. A cancelled download reports no error text.
                if (shared->CancelRequested.load() || !shared->Alive.load()) {
                    cancelled = true;
                    RemoveQuietly(partPath);
                    return;
                }
                if (refused) {
                    RemoveQuietly(partPath);
                    error = refusal;
                    return;
                }
                if (!response.Completed) {
                    RemoveQuietly(partPath);
                    error = response.Error;
                    return;
                }
                if (response.Status != 200) {
                    RemoveQuietly(partPath);
                    error = QStringLiteral("Download failed with HTTP %1.").arg(response.Status);
                    return;
                }
                // Size, kind and digest are tested in this order, so a transfer cut short is
                // reported as such and not as a wrong checksum. The kind comes from fileName,
                // since partPath ends in ".part".
                const std::int64_t received = FileSizeOf(partPath);
                if (manifest.FileSize > 0 && received != manifest.FileSize)
                    error = QStringLiteral("Incomplete download (%1 bytes received, expected %2 bytes).")
                                .arg(received)
                                .arg(manifest.FileSize);
                else if (!IsLikelyLinuxPackage(partPath, fileName))
                    error = QStringLiteral("Downloaded file is not a valid Linux installer package.");
                else if (!digestMatches(partPath))
                    error = QStringLiteral("SHA-256 checksum verification failed! Download aborted for station safety.");
                if (!error.isEmpty()) {
                    RemoveQuietly(partPath);
                    return;
                }
                // Both names lie in one folder, so the rename moves no data. The final name
                // appears only after verification; a broken transfer leaves at most a ".part"
                // file, which the next download clears.
                if (::rename(QFile::encodeName(partPath).constData(), QFile::encodeName(installerPath).constData()) !=
                    0) {
                    RemoveQuietly(partPath);
                    error = QStringLiteral("Cannot keep the downloaded package in %1.").arg(folder);
                    return;
                }
                success = true;
            }();
        } catch (const std::exception& e) {
            // An exception after a cancel request counts as the cancel and carries no error text.
            cancelled = shared->CancelRequested.load();
            error = cancelled ? QString() : QString::fromUtf8(e.what());
            RemoveQuietly(partPath);
        } catch (...) {
            cancelled = shared->CancelRequested.load();
            error = cancelled ? QString() : QStringLiteral("Download failed.");
            RemoveQuietly(partPath);
        }
        if (!shared->Alive.load())
            return;
        {
            // Both flags are reset in one step before the callback is posted, so the callback can
            // start the next download.
            std::lock_guard<std::mutex> lock(shared->Lock);
            shared->IsDownloading = false;
            shared->CancelRequested = false;
        }
        PostToMain(shared, [onComplete = std::move(onComplete), success, cancelled, installerPath, error] {
            if (onComplete)
                onComplete(success, cancelled, installerPath, error);
        });
    });
}

// Sets a request and does not wait; the completion callback tells how it ended. With no download
// running nothing is set. A request that comes after the transfer has been tested for cancellation
// no longer stops it, and the download may still report success.
void TUpdateService::CancelDownload()
{
    std::lock_guard<std::mutex> lock(FShared->Lock);
    if (FShared->IsDownloading)
        FShared->CancelRequested = true;
}

bool TUpdateService::IsDownloading() const
{
    std::lock_guard<std::mutex> lock(FShared->Lock);
    return FShared->IsDownloading;
}

bool TUpdateService::IsBusy() const
{
    std::lock_guard<std::mutex> lock(FShared->Lock);
    return FShared->IsChecking || FShared->IsDownloading;
}

// Finds or creates the folder and throws std::runtime_error with a readable text when it cannot be
// made private.
QString GetUpdateTempFolder()
{
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    // The XDG rules require an absolute path here; a relative one is ignored in favour of
    // ~/.cache.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.cache");
    const QString product = base + QStringLiteral("/Quillhaven");
    const QString folder = product + QStringLiteral("/QuillhavenUpdates");
    // The cache base may be shared with other programs and gets default permissions; only the two
    // folders below it are restricted.
    QDir().mkpath(base);
    // Ours alone: other users may neither read the packages nor swap one in.
    for (const QString& dir : {product, folder}) {
        const QByteArray path = QFile::encodeName(dir);
        // An existing folder is accepted at this point and examined next. The parent comes first
        // in the loop because mkdir creates a single level.
        if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
            throw std::runtime_error(QStringLiteral("Cannot create the update folder %1.").arg(dir).toStdString());
        // lstat does not follow links, so a symbolic link in place of the folder fails the
        // directory test even if it leads to one.
        struct stat st = {};
        if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            throw std::runtime_error(
                QStringLiteral("The update folder %1 is not a private folder of this user.").arg(dir).toStdString());
        // An existing folder with 0755, for example, is narrowed to 0700 and not rejected.
        if ((st.st_mode & 0777) != 0700 && ::chmod(path.constData(), 0700) != 0)
            throw std::runtime_error(QStringLiteral("Cannot make the update folder %1 private.").arg(dir).toStdString());
    }
    return folder;
}

// Recognises the kind by its leading bytes; it says nothing about whether the content is intact,
// which the digest covers. AKindName supplies the extension separately because the file may still
// bear its ".part" name. Files below 4096 bytes and other extensions are refused.
bool IsLikelyLinuxPackage(const QString& APath, const QString& AKindName)
{
    QFile f(APath);
    if (!f.open(QIODevice::ReadOnly) || f.size() < 4096)
        return false;
    const QByteArray head = f.read(16);
    // A .deb is an ar archive, which starts with these 8 bytes.
    if (AKindName.endsWith(QLatin1String(".deb"), Qt::CaseInsensitive))
        return head.startsWith("!<arch>\n");
    // An AppImage is an ELF file with "AI" at offset 8 and its type, 1 or 2, at offset 10, so at
    // least 11 bytes are needed. The literal is split after \x7f because the "E" would otherwise
    // be read as a further hex digit.
    if (AKindName.endsWith(QLatin1String(".AppImage"), Qt::CaseInsensitive))
        return head.size() >= 11 && head.startsWith("\x7f"
                                                     "ELF") &&
               head.mid(8, 2) == "AI" && (head.at(10) == 1 || head.at(10) == 2);
    return false;
}

// Feeds the file to the hash through the device, so a large package is not loaded whole. Gives 64
// lower-case hex digits, or an empty text when the file cannot be opened or read.
QString FileSha256Hex(const QString& APath)
{
    QFile f(APath);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&f))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

void SetPendingInstallerPath(const QString& APath, const QString& ASha256Hex)
{
    TPending& p = Pending();
    std::lock_guard<std::mutex> lock(p.Lock);
    p.Path = APath.trimmed();
    // Lowered here because LaunchPendingInstaller compares exactly with the lower-case output of
    // FileSha256Hex.
    p.Sha256Hex = ASha256Hex.trimmed().toLower();
}

bool HasPendingInstaller()
{
    TPending& p = Pending();
    std::lock_guard<std::mutex> lock(p.Lock);
    // Asks the disk each time, so a package deleted since it was stored no longer counts.
    return !p.Path.isEmpty() && QFileInfo(p.Path).isFile();
}

// Opens the folder that holds the package and starts nothing itself. The result is what
// AOpenFolder returns, or false when there is no package, it fails the checks or no opener was
// given.
bool LaunchPendingInstaller(const std::function<bool(const QString& AFolder)>& AOpenFolder)
{
    QString path;
    QString digest;
    {
        TPending& p = Pending();
        std::lock_guard<std::mutex> lock(p.Lock);
        // Taking the values empties the store, so a second call finds nothing even if this one
        // fails. The lock ends with this block, before the slow hashing. An empty digest is
        // rejected below because FileSha256Hex also returns an empty text for an unreadable file,
        // and the two would compare equal.
        path = std::exchange(p.Path, QString()).trimmed();
        digest = std::exchange(p.Sha256Hex, QString());
    }
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    // The file may have changed since it was verified: offer only what still is
    // the package the feed described.
    if (!IsLikelyLinuxPackage(path, path) || digest.isEmpty() || FileSha256Hex(path) != digest) {
        qCWarning(lcUpdate) << "the downloaded package changed since it was verified; not offered:" << path;
        return false;
    }
    if (!AOpenFolder)
        return false;
    return AOpenFolder(QFileInfo(path).absolutePath());
}

} // namespace Service::Update
