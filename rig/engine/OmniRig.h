#pragma once
// TOmniRig: the CAT engine as one object. It owns two rig slots (TRig, numbers 1 and
// 2) and their settings, the rig definitions loaded from a folder of rig-definition
// .ini files, the engine thread that ticks both slots and runs their queues, an
// optional log file, and five events (rig type, status, parameters, custom replies,
// log lines).
//
// Threads. Callers (the rig service's threads) use Active, the definition and settings
// operations and the rigs' setters. A command queued on an idle serial rig is sent on
// the caller's thread (a serial write never blocks); otherwise the engine thread runs
// the queues when a rig asks for it. The engine thread ticks a rig when it has work
// (its poll and reply deadlines), every TimerIntervalMs only while a port is being
// reopened; each open port has its own I/O thread, which runs the rigs' reply handling. Events are delivered by EventDispatch:
// with edAsyncThread on the thread that raised them (engine thread, a port's I/O
// thread, or the caller that changed a definition or queued a command); with
// edMainThread (or edAuto in a GUI program) queued to the main thread. Handlers hold
// up the thread they run on; they must not call Active, LoadRigDefinitions,
// ApplySettings, LoadSettings, SaveSettings or destroy the engine, because those wait
// for the very threads that deliver events.
//
// A life token is cancelled first thing in the destructor, so events already queued to
// the main thread are dropped, and a queued event runs whichever handler is assigned
// when it runs (none when it was cleared meanwhile).
//
// Queued delivery is bounded, so a busy main thread cannot make a fast link fill
// memory: at most one call waits in the main thread's queue and it delivers all that
// is pending. Rig type, status and parameter events of a rig that are still pending
// are merged into one (the parameter masks are joined; the handlers read the rig's
// state, so the newest is what counts); custom replies and log lines keep their order,
// up to KMaxQueuedEvents pending, beyond which they are dropped and one "{!}" log line
// tells how many.
//
// Log lines: the rigs' lines carry "RIG1"/"RIG2"; lines reporting errors carry "{!}".
//
// Locks, outermost first: FConfigLock (re-entrant) serialises the callers' operations
// and is held across all of each one: loading definitions, applying settings to the
// rigs (each rig's lock, then its port's, inside it) and starting or stopping the
// engine thread, which is joined with it held (hence the handlers' restrictions).
// Inside it, and also alone: FDefsLock, FTextLock and FThreadLock, never two of them
// at once and never held across a call out; only the engine thread's wake lock is taken
// inside FThreadLock, which is let go before that thread is joined. A rig's queue wake-up takes FThreadLock only after the
// rig's lock is released. The event hub's and the main-thread queue's locks are leaves
// too, and no engine lock is held while a handler runs.
#include "OmniRig.ByteFuns.h"
#include "OmniRig.ComPort.h"
#include "OmniRig.LogFile.h"
#include "OmniRig.RigObj.h"
#include "OmniRig.RigSett.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace OmniRig {

class TOmniRig;

enum TOmniRigEventDispatch : std::uint8_t
{
    edAuto,
    edMainThread,
    edAsyncThread
};

using TOmniRigNotifyRigEvent = std::function<void(TOmniRig* Sender, int RigNumber)>;
using TOmniRigParamsChangeEvent = std::function<void(TOmniRig* Sender, int RigNumber, std::uint32_t Params)>;
using TOmniRigCustomReplyEvent =
    std::function<void(TOmniRig* Sender, int RigNumber, const TBytes& Command, const TBytes& Reply, std::int64_t Tag)>;
using TOmniRigLogEvent = std::function<void(TOmniRig* Sender, const QString& Msg)>;
// Puts the built-in rig definitions into a folder (only files that are missing).
using TOmniRigUnpackEvent = std::function<void(const QString& ARigsFolder)>;

// Raised by SaveSettings when the folder or the file cannot be written.
class EOmniRigError : public std::runtime_error
{
public:
    explicit EOmniRigError(const QString& AMessage) : std::runtime_error(AMessage.toStdString()), FMessage(AMessage) {}
    const QString& Message() const { return FMessage; }

private:
    QString FMessage;
};

class IOmniRigLifeToken
{
public:
    virtual ~IOmniRigLifeToken() = default;
    virtual void Cancel() = 0;
    virtual bool IsCancelled() const = 0;
};

class TOmniRigLifeToken final : public IOmniRigLifeToken
{
public:
    void Cancel() override { FCancelled.exchange(1); }
    bool IsCancelled() const override { return FCancelled.load() != 0; }

private:
    std::atomic<std::int32_t> FCancelled{0};
};

class TOmniRigWorkerThread;

class TOmniRig
{
public:
    static constexpr std::int32_t KInterfaceVersion = 0x0101;    // 257
    static constexpr std::int32_t KSoftwareVersion = 0x00020001; // 2.1
    static constexpr int KDefaultTimerIntervalMs = 100;
    // Custom replies and log lines waiting for the main thread at most.
    static constexpr int KMaxQueuedEvents = 1000;

    TOmniRig();
    ~TOmniRig();
    TOmniRig(const TOmniRig&) = delete;
    TOmniRig& operator=(const TOmniRig&) = delete;

    // ---- class operations ----
    // The first of <program folder>/Rigs and <program folder>/RigIni that exists, else
    // <program folder>/Rigs.
    static QString GetDefaultRigsFolder();
    // <data folder>/<program name>.ini ("OmniRig" when the name is empty).
    static QString GetDefaultSettingsFile();
    static void EnumComPorts(QStringList* APorts) { TAlCommPort::EnumComPorts(APorts); }

    std::int32_t InterfaceVersion() const { return KInterfaceVersion; }
    std::int32_t SoftwareVersion() const { return KSoftwareVersion; }

    // ---- state ----
    bool Active() const { return FActive.load(); }
    // true: opens the log when LogMode > 0, loads the definitions when none are loaded,
    // loads the settings file when AutoLoadSettings is set and it exists, applies the
    // settings and starts the engine thread. false: stops the engine thread and disables
    // both rigs (closing their ports); the log stays open.
    void SetActive(bool AValue);

    // ---- definitions ----
    // Sets RigsFolder when AFolder is not empty, then reloads every "*.ini" file of it.
    void LoadRigDefinitions(const QString& AFolder = {});
    // Trimmed, ignoring case; null for empty text, "NONE" or an unknown type. Shared:
    // it stays valid for its holders after a reload has dropped it from the list.
    std::shared_ptr<const TRigCommands> FindRigCommands(const QString& ARigType) const;
    // "NONE" followed by the loaded types in ordinal order.
    QStringList RigTypes() const;
    // "=== <file> ===" followed by the error lines of each rejected file.
    QStringList RigLoadErrors() const;
    // Called by LoadRigDefinitions before the folder is read (the rig service passes
    // the unpacker of the built-in definitions, which lives above this library).
    void SetOnUnpackRigDefinitions(TOmniRigUnpackEvent AHandler);

    // ---- settings ----
    void ApplySettings();
    // AFileName empty: SettingsFile. Nothing when the file does not exist.
    void LoadSettings(const QString& AFileName = {});
    // AFileName empty: SettingsFile; nothing when both are empty. Keeps every other
    // section and key of the file; never writes [Debug]. Raises EOmniRigError.
    void SaveSettings(const QString& AFileName = {});

    QString RigsFolder() const;
    void SetRigsFolder(const QString& AValue);
    QString SettingsFile() const;
    void SetSettingsFile(const QString& AValue);
    bool AutoLoadSettings() const { return FAutoLoadSettings.load(); }
    void SetAutoLoadSettings(bool AValue) { FAutoLoadSettings.store(AValue); }
    bool SetBothModes() const { return FSetBothModes.load(); }
    void SetSetBothModes(bool AValue);
    int TimerIntervalMs() const { return FTimerIntervalMs.load(); }
    void SetTimerIntervalMs(int AValue); // at least 10; wakes the engine thread
    TOmniRigEventDispatch EventDispatch() const { return FEventDispatch.load(); }
    void SetEventDispatch(TOmniRigEventDispatch AValue) { FEventDispatch.store(AValue); }
    void SetRig1Settings(const TRigSettings& AValue) { FSett1->Assign(AValue); }
    void SetRig2Settings(const TRigSettings& AValue) { FSett2->Assign(AValue); }

    // ---- log ----
    // 0 or less: no file; 1: one file kept open; 2: the file is reopened for every line.
    int LogMode() const { return FLogMode.load(); }
    void SetLogMode(int AValue);
    // Empty: SettingsFile with the extension ".log".
    QString LogFile() const;
    void SetLogFile(const QString& AValue);
    // The file name the log is written to.
    QString LogFileName() const;
    void Log(const QString& AMsg);

    // ---- owned objects (use and change them, never free them) ----
    TRig* Rig1() { return FRig1.get(); }
    TRig* Rig2() { return FRig2.get(); }
    TRig* Rig(int ARigNumber) { return ARigNumber == 2 ? FRig2.get() : FRig1.get(); }
    TRigSettings* Sett1() { return FSett1.get(); }
    TRigSettings* Sett2() { return FSett2.get(); }
    std::shared_ptr<IOmniRigLifeToken> LifeToken() const { return FLifeToken; }

    // Monotonic milliseconds for both rigs and their ports (poll times, reply time-outs,
    // reopen waits); the steady clock when unset. Set it while inactive.
    void SetClock(TTickClock AClock);

    // ---- events (may be assigned and cleared at any time) ----
    void SetOnRigTypeChange(TOmniRigNotifyRigEvent AHandler);
    void SetOnStatusChange(TOmniRigNotifyRigEvent AHandler);
    void SetOnParamsChange(TOmniRigParamsChangeEvent AHandler);
    void SetOnCustomReply(TOmniRigCustomReplyEvent AHandler);
    // A rig's poll deadline has come (its pass was queued, or the last one is still
    // running). Raised on the engine thread whatever EventDispatch says, with no lock
    // held: for work that should ride on the pass's wake-up instead of a timer of its
    // own. The same restrictions as for the other handlers apply.
    void SetOnPollPass(TOmniRigNotifyRigEvent AHandler);
    // AErrorsOnly: the handler gets only the lines that report errors ("{!}"); the
    // rigs then build no other text unless the log file is on.
    void SetOnLog(TOmniRigLogEvent AHandler, bool AErrorsOnly = false);

    // Whether the engine thread is running (tests).
    bool HasEngineThread() const;
    // Events waiting for the main thread (tests).
    int QueuedEventCount() const;

private:
    friend class TOmniRigWorkerThread;
    struct TEventHub;
    struct TMainThreadQueue;
    enum class TEventKind
    {
        RigType,
        Status,
        Params,
        Other, // kept in order and counted against KMaxQueuedEvents
    };
    struct TRigDef
    {
        QString Name;
        std::shared_ptr<const TRigCommands> Commands;
        QByteArray Source; // the file's bytes, to tell an unchanged file on a reload
    };

    // The definitions of the rigs folder's "*.ini" files and the errors of the rejected ones.
    void LoadDefinitionFiles(std::vector<TRigDef>& ADefs, QStringList& AErrors);
    void HandleRigWakeQueue(int ARigNumber);
    void HandleRigTypeChanged(int ARigNumber);
    void HandleRigStatusChanged(int ARigNumber);
    void HandleRigParamsChanged(int ARigNumber, std::uint32_t AParams);
    void HandleRigCustomReply(int ARigNumber, const TBytes& ACommand, const TBytes& AReply, std::int64_t ATag);
    void HandleRigLog(int ARigNumber, const QString& AMsg);
    void DispatchAsync(std::function<void()> AProc);
    // AProc receives AParams, or the join of the masks of merged events.
    void DispatchAsync(TEventKind AKind, int ARigNumber, std::uint32_t AParams,
                       std::function<void(std::uint32_t)> AProc);
    bool ShouldQueueEvents() const;

    void ProcessPendingQueues();
    void TickRigs();
    // How long the engine thread may sleep before a rig has work: at most
    // KMaxIdleSleepMs, the timer interval while a port is being reopened.
    std::int64_t MsUntilDue() const;
    static constexpr std::int64_t KMaxIdleSleepMs = 1000;
    void StartWorker();
    void StopWorker();
    bool HasOnlyNone() const;
    void DetachRigs();
    void OpenLog();
    void CloseLog();
    // Tells the rigs which of their lines anyone wants.
    void UpdateRigLogLevels();

    std::shared_ptr<IOmniRigLifeToken> FLifeToken;
    std::shared_ptr<TEventHub> FEvents;
    std::shared_ptr<TMainThreadQueue> FMainQueue;

    // Serialises the callers' operations (activation, definitions, settings).
    std::recursive_mutex FConfigLock;
    mutable std::mutex FDefsLock; // FRigDefs, FRigLoadErrors
    std::vector<TRigDef> FRigDefs;
    QStringList FRigLoadErrors;
    TOmniRigUnpackEvent FOnUnpack; // under FConfigLock

    std::unique_ptr<TRigSettings> FSett1;
    std::unique_ptr<TRigSettings> FSett2;

    mutable std::mutex FThreadLock; // FWorkerThread, FRetiredThread
    std::unique_ptr<TOmniRigWorkerThread> FWorkerThread;
    std::unique_ptr<TOmniRigWorkerThread> FRetiredThread;
    std::atomic<std::uint32_t> FPendingTx1{0};
    std::atomic<std::uint32_t> FPendingTx2{0};

    TOmniRigLogFile FLogFile;
    std::atomic<int> FLogMode{0};
    std::atomic<bool> FLogErrorsOnly{false};
    mutable std::mutex FTextLock; // the three names below
    QString FLogFileName;
    QString FRigsFolder;
    QString FSettingsFile;

    std::atomic<bool> FAutoLoadSettings{false};
    std::atomic<bool> FSetBothModes{false};
    std::atomic<bool> FActive{false};
    std::atomic<int> FTimerIntervalMs{KDefaultTimerIntervalMs};
    std::atomic<TOmniRigEventDispatch> FEventDispatch{edAuto};

    // Last: their threads deliver into everything above.
    std::unique_ptr<TRig> FRig1;
    std::unique_ptr<TRig> FRig2;
};

} // namespace OmniRig
