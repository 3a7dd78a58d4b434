#pragma once
// TUpdateService: the network side of the software update. A check fetches the
// update feed's manifest and judges it; a download fetches the release package
// into the private update folder and keeps it only once its size, kind (Debian
// package or AppImage) and SHA-256 match the manifest. Both run as pool tasks and
// report to the main thread through queued calls.
//
// Trust: the manifest and the package come only over https from the update host
// (the "update-manifest" switch also admits http and https on 127.0.0.1 and
// localhost); every redirect is followed here, at most 3, and its target checked
// again by the same rule. The program never runs what it downloaded: after the
// message loop, LaunchPendingInstaller checks the kept package again and opens
// the folder that holds it, and the operator installs it.
//
// Threads: methods on the main thread. Tasks share the life token, the lock and
// the flags (TUpdateShared) with the service, so a task that outlives the service
// never touches freed state; once the service is gone they call nothing back.
// Locks: FShared->Lock guards the flags only and is never held across a call out;
// FShared->ProgressLock guards the waiting progress report only. Never both at once.
#include "Model.Update.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QThreadPool;

namespace Service::Update {

using Model::Update::TQuillDownloadProgress;
using Model::Update::TQuillUpdateManifest;

// Main thread: whether a newer release is offered, the manifest, an error text.
using TUpdateCheckCallback =
    std::function<void(bool AHasUpdate, const TQuillUpdateManifest& AManifest, const QString& AError)>;
using TUpdateProgressCallback = std::function<void(const TQuillDownloadProgress& AProgress)>;
using TUpdateDownloadCallback =
    std::function<void(bool ASuccess, bool ACancelled, const QString& AInstallerPath, const QString& AError)>;

struct TUpdateServiceOptions
{
    // The product's web host; the only origin trusted without the switch.
    QString UpdateHost;
    // Empty: https on the update host, "/downloads/latest.json" (tests give the
    // port of their feed here).
    QString BuiltInManifestUrl;
    // The "update-manifest" switch's value, when given.
    std::optional<QString> ManifestSwitch;
    // Empty: the program's version.
    QString AppVersion;
    // Trusted instead of the system's CAs (tests).
    QString CaFile;
    // Empty: GetUpdateTempFolder().
    QString UpdateFolder;
    // A monotonic millisecond clock (default: the steady clock).
    std::function<std::int64_t()> ClockMs;
    // Default: the global pool.
    QThreadPool* Pool = nullptr;
};

// The life token and what the tasks share with the service.
struct TUpdateShared
{
    std::atomic<bool> Alive{true};
    std::mutex Lock;
    bool IsChecking = false;
    bool IsDownloading = false;
    std::atomic<bool> CancelRequested{false};
    // Ends requests still waiting once the service is gone.
    std::atomic<bool> Abandoned{false};
    // At most one progress report waits for the main thread; a newer one
    // replaces it.
    std::mutex ProgressLock;
    std::optional<TQuillDownloadProgress> PendingProgress;
};

class TUpdateService
{
public:
    explicit TUpdateService(TUpdateServiceOptions AOptions);
    virtual ~TUpdateService();
    TUpdateService(const TUpdateService&) = delete;
    TUpdateService& operator=(const TUpdateService&) = delete;

    // Returns at once, calling nothing back, while a check or a download runs.
    void CheckForUpdatesAsync(bool AManualCheck, const QString& ASkippedVersion, TUpdateCheckCallback AOnComplete);
    // Returns at once, calling nothing back, while a download runs.
    void DownloadInstallerAsync(const TQuillUpdateManifest& AManifest, TUpdateProgressCallback AOnProgress,
                                TUpdateDownloadCallback AOnComplete);
    void CancelDownload();
    bool IsDownloading() const;
    bool IsBusy() const;

    const QString& UpdateHost() const { return FOptions.UpdateHost; }
    // The manifest URL and whether the switch gave it.
    std::pair<QString, bool> GetUpdateManifestUrl() const;

private:
    TUpdateServiceOptions FOptions;
    std::shared_ptr<TUpdateShared> FShared;
};

// The update folder "QuillhavenUpdates" under the user's cache folder
// ($XDG_CACHE_HOME, else ~/.cache), in "Quillhaven": created 0700 with its
// missing parents; raises when it is not a directory of this user.
QString GetUpdateTempFolder();

// True when the file is at least 4096 bytes and begins as the kind its name says:
// "!<arch>\n" for ".deb", an ELF header with the AppImage mark for ".AppImage".
bool IsLikelyLinuxPackage(const QString& APath, const QString& AKindName);
// Lower-case hex SHA-256 of a file, read in blocks; empty when unreadable.
QString FileSha256Hex(const QString& APath);

// The process-wide package kept for the hand-off after the message loop, with the
// digest it was verified against.
void SetPendingInstallerPath(const QString& APath, const QString& ASha256Hex);
bool HasPendingInstaller();
// Takes the pending package (once); checks its kind and digest again and, when
// they still hold, opens its folder with AOpenFolder (the program passes the
// desktop's file manager). False when nothing is pending, the file is gone or
// changed, or the opener fails.
bool LaunchPendingInstaller(const std::function<bool(const QString& AFolder)>& AOpenFolder);

} // namespace Service::Update
