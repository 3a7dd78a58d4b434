/*
 * Runs the engine for two rig slots: it loads definitions and settings, hands them to the rigs,
 * and drives both from one worker thread that sleeps until a queued command or a deadline needs
 * it. Activation loads, applies and then starts the worker; deactivation stops the worker before
 * disabling the rigs. Rig events mostly go through DispatchAsync, which calls the listener at once
 * or queues the event for one call on the main thread. FConfigLock spans configuration work,
 * narrower locks guard texts, definitions and the thread pointers, and a shared life token drops
 * events once destruction begins.
 */
#include "OmniRig.h"

#include "App.Paths.h"
#include "OmniRig.MemIniFile.h"
#include "OmniRig.RigCmds.h"
#include "OmniRig.StrList.h"
#include "Platform.GuardedEvent.h"
#include "Platform.ThreadCheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>

namespace OmniRig {

namespace {

// The rig type of a slot without a rig: FindRigCommands gives no definition for it, and RigTypes
// puts it first without an entry in FRigDefs.
const QString KNone = QStringLiteral("NONE");

QString Quoted(const QString& AText)
{
    return u'"' + AText + u'"';
}

// Replaces only the last suffix: "/data/my.rig.ini" becomes "/data/my.rig.log". A name such as
// ".ini" has an empty base, so the whole name is kept and the extension added.
QString WithExtension(const QString& AFileName, const QString& AExt)
{
    const QFileInfo fi(AFileName);
    const QString base = fi.completeBaseName().isEmpty() ? fi.fileName() : fi.completeBaseName();
    return fi.path() + u'/' + base + AExt;
}

// Qt knows the program's path only while an application object exists; without one the folder
// comes from the process link, with the last path part cut off: "/opt/rig/app" gives "/opt/rig".
QString ProgramFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2);
}

QString ProgramName()
{
    QString path;
    if (QCoreApplication::instance())
        path = QCoreApplication::applicationFilePath();
    else
        path = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return QFileInfo(path).completeBaseName();
}

// Keeps an exception inside AProc. One that left a thread function or a destructor would end the
// program, and the steps after the guarded one have to run regardless.
template <typename F> void Guarded(F&& AProc) noexcept
{
    try {
        AProc();
    } catch (...) {
    }
}

} // namespace

// Handlers live apart from the engine so a queued event can read the handler of the
// moment without touching an engine that may be going away.
struct TOmniRig::TEventHub
{
    Platform::TGuardedEvent<TOmniRigNotifyRigEvent> OnRigTypeChange;
    Platform::TGuardedEvent<TOmniRigNotifyRigEvent> OnStatusChange;
    Platform::TGuardedEvent<TOmniRigParamsChangeEvent> OnParamsChange;
    Platform::TGuardedEvent<TOmniRigCustomReplyEvent> OnCustomReply;
    Platform::TGuardedEvent<TOmniRigNotifyRigEvent> OnPollPass;
    Platform::TGuardedEvent<TOmniRigLogEvent> OnLog;
};

// Events waiting for the main thread, drained by the one queued call (CallQueued).
struct TOmniRig::TMainThreadQueue
{
    struct TItem
    {
        TEventKind Kind;
        int RigNumber;
        // Change bits, joined by OR when the same kind of event for the same rig comes again
        // before the drain.
        std::uint32_t Params;
        // On a join the first event's closure stays and receives the joined Params, so whatever
        // else it captured must hold for the later events too.
        std::function<void(std::uint32_t)> Proc;
    };
    std::mutex Lock;
    std::deque<TItem> Items;
    int Others = 0;            // items of kind Other
    std::uint64_t Dropped = 0; // Other events refused since the last drain
    bool CallQueued = false;

    // False when a call is queued already (the item joins what it will deliver).
    bool Add(TEventKind AKind, int ARigNumber, std::uint32_t AParams, std::function<void(std::uint32_t)>&& AProc)
    {
        std::lock_guard<std::mutex> g(Lock);
        if (AKind == TEventKind::Other) {
            // Only Other items need a ceiling. The remaining kinds are joined, so they take up at
            // most one item per kind and rig.
            if (Others >= KMaxQueuedEvents) {
                ++Dropped;
                return false;
            }
            ++Others;
            Items.push_back({AKind, ARigNumber, AParams, std::move(AProc)});
        } else {
            // A repeat is folded into the waiting item, which keeps its place in the queue:
            // changes 0x1 and then 0x4 reach the listener once, as 0x5.
            const auto same = std::find_if(Items.begin(), Items.end(), [&](const TItem& AItem) {
                return AItem.Kind == AKind && AItem.RigNumber == ARigNumber;
            });
            if (same != Items.end())
                same->Params |= AParams;
            else
                Items.push_back({AKind, ARigNumber, AParams, std::move(AProc)});
        }
        // True only for the Add that finds no call outstanding; that caller has to queue one, or
        // the items would wait for the next event.
        return !std::exchange(CallQueued, true);
    }

    // Everything pending; later events queue a new call.
    std::deque<TItem> Take(std::uint64_t& ADropped)
    {
        std::lock_guard<std::mutex> g(Lock);
        // Cleared under the same lock that empties the list. An Add that comes later therefore
        // asks for a new call, and no item is left without one.
        CallQueued = false;
        Others = 0;
        ADropped = std::exchange(Dropped, 0);
        return std::exchange(Items, {});
    }
};

// ---- engine thread ----

class TOmniRigWorkerThread
{
public:
    explicit TOmniRigWorkerThread(TOmniRig* AOwner) : FOwner(AOwner) {}
    // Join only waits, so RequestStop must have been called before, otherwise Execute would not
    // leave its loop.
    ~TOmniRigWorkerThread() { Join(); }

    void Start()
    {
        FThread = std::thread([this] { Guarded([&] { Execute(); }); });
    }
    void Wake()
    {
        // The flag is set under the lock, so a wake that arrives while the thread is busy is still
        // seen by the next wait.
        std::lock_guard<std::mutex> g(FLock);
        FWake = true;
        FCv.notify_all();
    }
    void RequestStop()
    {
        std::lock_guard<std::mutex> g(FLock);
        FStop = true;
        FCv.notify_all();
    }
    // A rig has work in AMs (TCustomRig::MsUntilDue after a command went out on another
    // thread): wakes the thread only when it would look later than that.
    void NoteDue(std::int64_t AMs)
    {
        if (AMs == TCustomRig::KNothingDue)
            return;
        // KTickRegularly carries no deadline, so it counts as due now and makes a sleeping thread
        // work out its wait again.
        const auto due =
            AMs == TCustomRig::KTickRegularly ? Clock::now() : Clock::now() + std::chrono::milliseconds(AMs);
        // With the next look planned in 500 ms, work due in 200 ms wakes the thread; work due in
        // 800 ms is only stored in FNoted for the next pass.
        std::lock_guard<std::mutex> g(FLock);
        // Both sides count whole milliseconds: a deadline a millisecond from the planned
        // look is that look's.
        if (due + std::chrono::milliseconds(1) < FScheduled) {
            FWake = true;
            FCv.notify_all();
        } else {
            // The thread may be between reading the rigs' deadlines and going to sleep.
            FNoted = std::min(FNoted, due);
        }
    }
    bool IsCurrentThread() const { return FThread.get_id() == std::this_thread::get_id(); }
    // Does nothing on the thread itself, since a thread cannot join itself; StopWorker parks such
    // a thread for another one to join.
    void Join()
    {
        if (FThread.joinable() && !IsCurrentThread())
            FThread.join();
    }

private:
    using Clock = std::chrono::steady_clock;

    // Each pass sleeps until the planned time, a wake or a stop, sends pending queues, ticks the
    // rigs if the time has come, and then asks when to look next.
    void Execute()
    {
        auto next = Clock::now();
        for (;;) {
            {
                std::unique_lock<std::mutex> l(FLock);
                // Takes in a deadline told while the thread was working. Reading and resetting it
                // under the lock NoteDue uses means each one counts once and none is lost.
                next = std::min(next, FNoted);
                FNoted = Clock::time_point::max();
                FScheduled = next;
                const auto now = Clock::now();
                if (next > now) {
                    // No single wait exceeds 1000 ms. When the cap ends it early, the rigs are not
                    // ticked, but their deadlines are read again.
                    const auto wait = std::min<Clock::duration>(next - now, std::chrono::milliseconds(1000));
                    FCv.wait_for(l, wait, [this] { return FWake || FStop; });
                }
                if (FStop)
                    break;
                // Cleared before the work starts, so a wake during the work stays set and cuts the
                // next wait short.
                FWake = false;
            }
            Guarded([&] { FOwner->ProcessPendingQueues(); });
            const auto now = Clock::now();
            // A wake for a queued command comes before the planned time and must not tick the rigs
            // early.
            if (now >= next)
                Guarded([&] { FOwner->TickRigs(); });
            // Asleep until a rig has work (a poll deadline, a reply deadline) rather
            // than ticking; a wake (a queued command, a setting) looks again.
            std::int64_t ms = std::max(FOwner->TimerIntervalMs(), 10);
            // If this throws, ms keeps the timer interval of at least 10 ms, so the loop cannot
            // spin.
            Guarded([&] { ms = FOwner->MsUntilDue(); });
            next = Clock::now() + std::chrono::milliseconds(ms);
        }
    }

    TOmniRig* const FOwner;
    std::thread FThread;
    std::mutex FLock;
    std::condition_variable FCv;
    bool FWake = false;
    bool FStop = false;
    // Under FLock: when the thread looks next, and the earliest work told meanwhile.
    Clock::time_point FScheduled = Clock::time_point::min();
    Clock::time_point FNoted = Clock::time_point::max();
};

// ---- construction ----

TOmniRig::TOmniRig()
    : FLifeToken(std::make_shared<TOmniRigLifeToken>()), FEvents(std::make_shared<TEventHub>()),
      FMainQueue(std::make_shared<TMainThreadQueue>()), FSett1(std::make_unique<TRigSettings>()),
      FSett2(std::make_unique<TRigSettings>()), FRig1(std::make_unique<TRig>(1)), FRig2(std::make_unique<TRig>(2))
{
    FRigsFolder = GetDefaultRigsFolder();
    FSettingsFile = GetDefaultSettingsFile();
    // The slots start with low control lines: a raised RTS or DTR keys many PTT
    // interfaces, so only a settings file that asks for it raises them.
    for (TRigSettings* s : {FSett1.get(), FSett2.get()}) {
        s->SetPort(0);
        s->SetRtsMode(fcLow);
        s->SetDtrMode(fcLow);
    }
    for (TRig* r : {FRig1.get(), FRig2.get()}) {
        // The callbacks capture this, so the rigs have to be gone before the members these
        // handlers use; the destructor resets them explicitly.
        r->SetOnWakeQueue([this](int n) { HandleRigWakeQueue(n); });
        r->SetOnRigTypeChanged([this](int n) { HandleRigTypeChanged(n); });
        r->SetOnStatusChanged([this](int n) { HandleRigStatusChanged(n); });
        r->SetOnParamsChanged([this](int n, std::uint32_t p) { HandleRigParamsChanged(n, p); });
        r->SetOnCustomReply(
            [this](int n, const TBytes& c, const TBytes& rp, std::int64_t t) { HandleRigCustomReply(n, c, rp, t); });
        r->SetOnLog([this](int n, const QString& m) { HandleRigLog(n, m); });
        // Raised directly on the thread that makes the callback, without DispatchAsync, so the
        // handler runs there whatever the dispatch mode is.
        r->SetOnPollPass([this](int n) { FEvents->OnPollPass.Raise(this, n); });
    }
    UpdateRigLogLevels();
}

TOmniRig::~TOmniRig()
{
    // Events already queued to the main thread are dropped from here on.
    FLifeToken->Cancel();
    // Stops the worker before the log and the rigs go. Each step is guarded on its own, so a
    // failure in one neither skips the next nor leaves the destructor.
    Guarded([&] { SetActive(false); });
    Guarded([&] { CloseLog(); });
    Guarded([&] { DetachRigs(); });
    {
        // Declared outside the locked block, so the join in its destructor runs after FThreadLock
        // is released; the thread may still need that lock to finish.
        std::unique_ptr<TOmniRigWorkerThread> retired;
        {
            std::lock_guard<std::mutex> g(FThreadLock);
            retired = std::move(FRetiredThread);
        }
    }
    // Rigs first: their port threads deliver into the engine until they are joined.
    FRig1.reset();
    FRig2.reset();
    std::lock_guard<std::mutex> g(FDefsLock);
    FRigDefs.clear();
}

// "Rigs" wins over "RigIni" when both exist. With neither, the "Rigs" path is returned although it
// does not exist, and loading then logs the missing folder.
QString TOmniRig::GetDefaultRigsFolder()
{
    const QString prog = ProgramFolder();
    for (const char* sub : {"/Rigs", "/RigIni"}) {
        const QString f = prog + QLatin1String(sub);
        if (QFileInfo(f).isDir())
            return f;
    }
    return prog + QStringLiteral("/Rigs");
}

// A program named "logger" gets "logger.ini" in the data folder. The home folder and the name
// "OmniRig" step in when the folder or the program name is empty.
QString TOmniRig::GetDefaultSettingsFile()
{
    QString name = ProgramName();
    if (name.isEmpty())
        name = QStringLiteral("OmniRig");
    QString dir = App::Paths::GetDefaultDataDir();
    if (dir.isEmpty())
        dir = QDir::homePath();
    return dir + u'/' + name + QStringLiteral(".ini");
}

// ---- names and simple properties ----

QString TOmniRig::RigsFolder() const
{
    std::lock_guard<std::mutex> g(FTextLock);
    return FRigsFolder;
}

void TOmniRig::SetRigsFolder(const QString& AValue)
{
    std::lock_guard<std::mutex> g(FTextLock);
    FRigsFolder = AValue;
}

QString TOmniRig::SettingsFile() const
{
    std::lock_guard<std::mutex> g(FTextLock);
    return FSettingsFile;
}

void TOmniRig::SetSettingsFile(const QString& AValue)
{
    std::lock_guard<std::mutex> g(FTextLock);
    FSettingsFile = AValue;
}

QString TOmniRig::LogFile() const
{
    std::lock_guard<std::mutex> g(FTextLock);
    return FLogFileName;
}

void TOmniRig::SetSetBothModes(bool AValue)
{
    FSetBothModes.store(AValue);
    FRig1->SetSetBothModes(AValue);
    FRig2->SetSetBothModes(AValue);
}

void TOmniRig::SetTimerIntervalMs(int AValue)
{
    // Less than 10 ms is raised to 10, so regular ticking cannot become a busy loop. The wake
    // below makes the thread plan its wait with the new interval.
    FTimerIntervalMs.store(std::max(AValue, 10));
    std::lock_guard<std::mutex> g(FThreadLock);
    if (FWorkerThread)
        FWorkerThread->Wake();
}

// The rig and its port get the same clock, so both measure on one time base. The worker's own
// waits stay on steady_clock.
void TOmniRig::SetClock(TTickClock AClock)
{
    for (TRig* r : {FRig1.get(), FRig2.get()}) {
        r->SetClock(AClock);
        r->ComPort().SetClock(AClock);
    }
}

bool TOmniRig::HasEngineThread() const
{
    std::lock_guard<std::mutex> g(FThreadLock);
    return FWorkerThread != nullptr;
}

// ---- events ----

void TOmniRig::SetOnRigTypeChange(TOmniRigNotifyRigEvent AHandler)
{
    FEvents->OnRigTypeChange.Set(std::move(AHandler));
}

void TOmniRig::SetOnStatusChange(TOmniRigNotifyRigEvent AHandler)
{
    FEvents->OnStatusChange.Set(std::move(AHandler));
}

void TOmniRig::SetOnParamsChange(TOmniRigParamsChangeEvent AHandler)
{
    FEvents->OnParamsChange.Set(std::move(AHandler));
}

void TOmniRig::SetOnPollPass(TOmniRigNotifyRigEvent AHandler)
{
    FEvents->OnPollPass.Set(std::move(AHandler));
}

void TOmniRig::SetOnCustomReply(TOmniRigCustomReplyEvent AHandler)
{
    FEvents->OnCustomReply.Set(std::move(AHandler));
}

void TOmniRig::SetOnLog(TOmniRigLogEvent AHandler, bool AErrorsOnly)
{
    // Stored before the handler is set, so a new handler meets its own filter from the first line.
    // The levels are derived last because they depend on both.
    FLogErrorsOnly.store(AErrorsOnly);
    FEvents->OnLog.Set(std::move(AHandler));
    UpdateRigLogLevels();
}

// The rigs log everything for a file or for a listener that wants all lines, errors for a listener
// that wants only those, and nothing otherwise. It has to run again whenever the log mode, the
// handler or the errors-only flag changes.
void TOmniRig::UpdateRigLogLevels()
{
    const bool listener = FEvents->OnLog.Assigned();
    const int level = (FLogMode.load() > 0 || (listener && !FLogErrorsOnly.load())) ? TCustomRig::rllAll
                      : listener                                                    ? TCustomRig::rllErrors
                                                                                    : TCustomRig::rllNone;
    FRig1->SetLogLevel(level);
    FRig2->SetLogLevel(level);
}

void TOmniRig::SetOnUnpackRigDefinitions(TOmniRigUnpackEvent AHandler)
{
    // LoadDefinitionFiles calls this handler with FConfigLock held, so the same lock keeps it from
    // being replaced during the call.
    std::lock_guard<std::recursive_mutex> g(FConfigLock);
    FOnUnpack = std::move(AHandler);
}

// Without an application object, or on the main thread itself, events are delivered directly.
// Otherwise the dispatch mode decides, and edAuto queues only in a windowed program.
bool TOmniRig::ShouldQueueEvents() const
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return false;
    switch (FEventDispatch.load()) {
    case edMainThread:
        return true;
    case edAsyncThread:
        return false;
    case edAuto:
        break;
    }
    // A windowed program runs an event loop on its main thread; a console one may not.
    return app->inherits("QGuiApplication");
}

int TOmniRig::QueuedEventCount() const
{
    std::lock_guard<std::mutex> g(FMainQueue->Lock);
    return int(FMainQueue->Items.size());
}

void TOmniRig::DispatchAsync(std::function<void()> AProc)
{
    if (!AProc)
        return;
    // The Other kind is not joined, because each closure carries its own data, such as a reply or
    // a log line.
    DispatchAsync(TEventKind::Other, 0, 0, [proc = std::move(AProc)](std::uint32_t) { proc(); });
}

void TOmniRig::DispatchAsync(TEventKind AKind, int ARigNumber, std::uint32_t AParams,
                             std::function<void(std::uint32_t)> AProc)
{
    const std::shared_ptr<IOmniRigLifeToken> token = FLifeToken;
    if (!AProc || !token || token->IsCancelled())
        return;
    // Direct delivery runs the handler on the calling thread, before this method returns, and
    // swallows what it throws.
    if (!ShouldQueueEvents()) {
        Guarded([&] { AProc(AParams); });
        return;
    }
    // False means that an outstanding call will deliver the item, or that it was refused and
    // counted as dropped; neither needs another call.
    if (!FMainQueue->Add(AKind, ARigNumber, AParams, std::move(AProc)))
        return;
    // The closure owns the token, the queue and the hub, so it can run after the engine is gone.
    // Until the token check passes it does not use self.
    Platform::QueueCall(QCoreApplication::instance(), [token, queue = FMainQueue, hub = FEvents, self = this] {
        std::uint64_t dropped = 0;
        auto items = queue->Take(dropped);
        if (token->IsCancelled())
            return;
        if (dropped > 0) {
            // Goes straight to the hub; Log could put the message back into the queue that was
            // just too full.
            hub->OnLog.Raise(self,
                             QStringLiteral("{!}%1 engine events dropped while the main thread was busy").arg(dropped));
        }
        for (auto& item : items) {
            // Checked again for each item, because a handler that has just run may have destroyed
            // the engine.
            if (token->IsCancelled())
                return;
            Guarded([&] { item.Proc(item.Params); });
        }
    });
}

void TOmniRig::HandleRigTypeChanged(int ARigNumber)
{
    // Without a listener nothing is queued. The hub reads the handler again at delivery, so one
    // changed in the meantime is respected.
    if (!FEvents->OnRigTypeChange.Assigned())
        return;
    DispatchAsync(TEventKind::RigType, ARigNumber, 0,
                  [hub = FEvents, token = FLifeToken, self = this, ARigNumber](std::uint32_t) {
                      if (token->IsCancelled())
                          return;
                      hub->OnRigTypeChange.Raise(self, ARigNumber);
                  });
}

void TOmniRig::HandleRigStatusChanged(int ARigNumber)
{
    if (!FEvents->OnStatusChange.Assigned())
        return;
    DispatchAsync(TEventKind::Status, ARigNumber, 0,
                  [hub = FEvents, token = FLifeToken, self = this, ARigNumber](std::uint32_t) {
                      if (token->IsCancelled())
                          return;
                      hub->OnStatusChange.Raise(self, ARigNumber);
                  });
}

void TOmniRig::HandleRigParamsChanged(int ARigNumber, std::uint32_t AParams)
{
    if (!FEvents->OnParamsChange.Assigned())
        return;
    DispatchAsync(TEventKind::Params, ARigNumber, AParams,
                  [hub = FEvents, token = FLifeToken, self = this, ARigNumber](std::uint32_t AJoined) {
                      if (token->IsCancelled())
                          return;
                      // AJoined holds the bits of all events folded together while this one
                      // waited, which may be more than the AParams it was queued with.
                      hub->OnParamsChange.Raise(self, ARigNumber, AJoined);
                  });
}

void TOmniRig::HandleRigCustomReply(int ARigNumber, const TBytes& ACommand, const TBytes& AReply, std::int64_t ATag)
{
    if (!FEvents->OnCustomReply.Assigned())
        return;
    // Deep copies: the closure may outlive the rig's buffers and run on another thread.
    TBytes cmd(ACommand.constData(), ACommand.size());
    TBytes reply(AReply.constData(), AReply.size());
    DispatchAsync([hub = FEvents, token = FLifeToken, self = this, ARigNumber, cmd, reply, ATag] {
        if (token->IsCancelled())
            return;
        hub->OnCustomReply.Raise(self, ARigNumber, cmd, reply, ATag);
    });
}

void TOmniRig::HandleRigLog(int, const QString& AMsg)
{
    Log(AMsg);
}

void TOmniRig::Log(const QString& AMsg)
{
    const QString line = TOmniRigLogFile::CapLines(AMsg);
    const int mode = FLogMode.load();
    if (mode > 0)
        FLogFile.WriteLine(line, mode == 2);
    if (!FEvents->OnLog.Assigned())
        return;
    // The filter applies to the listener only; the file has already received the line.
    if (FLogErrorsOnly.load() && !line.contains(QStringLiteral("{!}")))
        return;
    DispatchAsync([hub = FEvents, token = FLifeToken, self = this, line] {
        if (token->IsCancelled())
            return;
        hub->OnLog.Raise(self, line);
    });
}

// ---- queue pump ----

void TOmniRig::HandleRigWakeQueue(int ARigNumber)
{
    TRig* rig = Rig(ARigNumber);
    // A serial write never blocks (what the driver does not take, the port's I/O thread
    // finishes), so the command goes out on this thread instead of costing the engine
    // thread a wake-up; that thread hears of it only when the reply deadline is sooner
    // than it would look anyway. A TCP send may wait for the peer: the engine thread's.
    if (rig->ComPort().ActiveTransport() == ctkWinSerial) {
        // The queue runs before the deadline is read, so the time passed to NoteDue includes the
        // reply wait of a command just sent.
        rig->CheckQueue();
        const std::int64_t due = rig->MsUntilDue();
        std::lock_guard<std::mutex> g(FThreadLock);
        if (FWorkerThread)
            FWorkerThread->NoteDue(due);
        return;
    }
    (ARigNumber == 2 ? FPendingTx2 : FPendingTx1).exchange(1);
    {
        std::lock_guard<std::mutex> g(FThreadLock);
        if (FWorkerThread) {
            // The pending flag is already set at this point, so the woken thread finds it in
            // ProcessPendingQueues.
            FWorkerThread->Wake();
            return;
        }
    }
    // With no engine thread to hand the work to, the command goes out here, after FThreadLock is
    // released.
    Rig(ARigNumber)->CheckQueue();
}

void TOmniRig::ProcessPendingQueues()
{
    // The flag is cleared before the queue is checked, so a request that arrives during the check
    // sets it again and gets another pass.
    if (FPendingTx1.exchange(0))
        FRig1->CheckQueue();
    if (FPendingTx2.exchange(0))
        FRig2->CheckQueue();
}

// Takes the earliest need of both rigs, capped by KMaxIdleSleepMs. With one rig due in 120 ms and
// the other ticking regularly every 200 ms, the result is 120 unless the cap is lower. Negative
// values other than KTickRegularly do not shorten the sleep.
std::int64_t TOmniRig::MsUntilDue() const
{
    const std::int64_t interval = std::max(TimerIntervalMs(), 10);
    if (!FActive.load())
        return interval;
    std::int64_t ms = KMaxIdleSleepMs;
    for (const TRig* rig : {FRig1.get(), FRig2.get()}) {
        const std::int64_t due = rig->MsUntilDue();
        if (due == TCustomRig::KTickRegularly)
            ms = std::min(ms, interval);
        else if (due >= 0)
            ms = std::min(ms, due);
    }
    return ms;
}

void TOmniRig::TickRigs()
{
    if (!FActive.load())
        return;
    FRig1->TimerTick();
    // Asked again because a handler run by the first rig's tick may have deactivated the engine.
    if (!FActive.load())
        return;
    FRig2->TimerTick();
}

void TOmniRig::StartWorker()
{
    // Declared before the lock guard and so destroyed after it: the old thread is joined once
    // FThreadLock is free.
    std::unique_ptr<TOmniRigWorkerThread> retired;
    std::lock_guard<std::mutex> g(FThreadLock);
    if (FWorkerThread)
        return;
    // A thread stopped from its own handler is joined here, by another thread.
    if (FRetiredThread && !FRetiredThread->IsCurrentThread())
        retired = std::move(FRetiredThread);
    FWorkerThread = std::make_unique<TOmniRigWorkerThread>(this);
    FWorkerThread->Start();
}

void TOmniRig::StopWorker()
{
    std::unique_ptr<TOmniRigWorkerThread> t;
    std::unique_ptr<TOmniRigWorkerThread> retired;
    {
        std::lock_guard<std::mutex> g(FThreadLock);
        // Moved out under the lock, so from here on other callers see no engine thread and a
        // second stop returns early.
        t = std::move(FWorkerThread);
        if (FRetiredThread && !FRetiredThread->IsCurrentThread())
            retired = std::move(FRetiredThread);
    }
    if (!t)
        return;
    t->RequestStop();
    if (t->IsCurrentThread()) {
        // Stopped from an event on the engine thread: it ends after the handler returns
        // and is joined later by another thread.
        std::lock_guard<std::mutex> g(FThreadLock);
        FRetiredThread = std::move(t);
        return;
    }
    // Joined without FThreadLock, because the ending thread may take that lock in
    // HandleRigWakeQueue.
    t->Join();
}

// ---- activation ----

void TOmniRig::SetActive(bool AValue)
{
    // Recursive, since the loading and applying methods called below take the same lock again.
    std::lock_guard<std::recursive_mutex> g(FConfigLock);
    if (AValue == FActive.load())
        return;
    if (AValue) {
        // Set before anything is loaded: LoadSettings and ApplySettings read it to decide whether
        // the rigs are to be enabled.
        FActive.store(true);
        if (FLogMode.load() > 0)
            OpenLog();
        if (HasOnlyNone())
            LoadRigDefinitions();
        const QString settings = SettingsFile();
        // A missing file is no error; the slots then keep the settings they have.
        if (FAutoLoadSettings.load() && !settings.isEmpty() && QFileInfo::exists(settings))
            LoadSettings();
        ApplySettings();
        // Started last, so its first look finds rigs that already have their definitions and
        // settings.
        StartWorker();
    } else {
        // Cleared first, so TickRigs passes over the rigs while the worker is being stopped.
        FActive.store(false);
        StopWorker();
        FRig1->SetEnabled(false);
        FRig2->SetEnabled(false);
    }
}

// ---- definitions ----

bool TOmniRig::HasOnlyNone() const
{
    std::lock_guard<std::mutex> g(FDefsLock);
    // FRigDefs holds only what was loaded from files. It also stays empty when no file loaded
    // without errors, so the next activation tries again.
    return FRigDefs.empty();
}

void TOmniRig::DetachRigs()
{
    // Under each rig's lock, so no reply handling is using a definition about to go.
    for (TRig* r : {FRig1.get(), FRig2.get()}) {
        if (!r)
            continue;
        r->Lock();
        // The guard makes sure Unlock is reached even if the call throws.
        Guarded([&] { r->SetRigCommands(nullptr); });
        r->Unlock();
    }
}

void TOmniRig::LoadRigDefinitions(const QString& AFolder)
{
    std::lock_guard<std::recursive_mutex> g(FConfigLock);
    if (!AFolder.isEmpty())
        SetRigsFolder(AFolder);

    std::vector<TRigDef> defs;
    QStringList errors;
    // Files are parsed into local lists first; the rigs and the shared list change only when that
    // is finished.
    LoadDefinitionFiles(defs, errors);

    // A rig whose definition file is byte for byte what it was keeps its commands
    // (the same object), so a reload for another file leaves a live rig alone; the
    // others are detached under their lock before their definition goes.
    std::vector<TRigDef> old;
    {
        std::lock_guard<std::mutex> d(FDefsLock);
        old = FRigDefs;
    }
    for (TRig* r : {FRig1.get(), FRig2.get()}) {
        if (!r)
            continue;
        const std::shared_ptr<const TRigCommands> held = r->RigCommands();
        bool kept = false;
        if (held) {
            const auto was = std::find_if(old.begin(), old.end(), [&](const TRigDef& D) { return D.Commands == held; });
            if (was != old.end())
                for (TRigDef& n : defs)
                    if (n.Name.compare(was->Name, Qt::CaseInsensitive) == 0 && n.Source == was->Source) {
                        // The held object replaces the freshly parsed one, so the rig and the new
                        // list share it and the next reload can find it by pointer again.
                        n.Commands = held;
                        kept = true;
                        break;
                    }
        }
        // A detached rig stays without commands until ApplySettings gives it a definition from the
        // new list.
        if (!kept) {
            r->Lock();
            Guarded([&] { r->SetRigCommands(nullptr); });
            r->Unlock();
        }
    }
    {
        std::lock_guard<std::mutex> d(FDefsLock);
        old.swap(FRigDefs);
        FRigDefs = std::move(defs);
        FRigLoadErrors = errors;
    }
    // Released after FDefsLock, so freeing old definitions holds up no lookup. A rig or caller
    // that still holds a shared pointer keeps its definition alive.
    old.clear();
}

void TOmniRig::LoadDefinitionFiles(std::vector<TRigDef>& ADefs, QStringList& AErrors)
{
    QString folder = RigsFolder().trimmed();
    if (folder.isEmpty())
        return;
    if (!folder.endsWith(u'/'))
        folder += u'/';
    // Runs before the folder is tested, so the handler can create and fill it.
    if (FOnUnpack)
        Guarded([&] { FOnUnpack(folder); });
    if (!QFileInfo(folder).isDir()) {
        Log(QStringLiteral("Rigs folder does not exist: ") + Quoted(folder));
        return;
    }

    TAlStringList files;
    files.LoadFileList(folder + QStringLiteral("*.ini"));
    for (qsizetype i = 0; i < files.Count(); ++i) {
        const QString name = files[i];
        Log(QStringLiteral("Loading commands from ") + Quoted(name));
        try {
            auto cmds = std::make_unique<TRigCommands>();
            cmds->FromIni(folder + name);
            // One logged line rejects the whole file: its messages go to the error list and no
            // definition is added.
            if (cmds->FLog.isEmpty()) {
                // The raw bytes are kept because LoadRigDefinitions compares them at the next
                // reload. The rig type is the file name without its last suffix: "MyRig.ini" gives
                // "MyRig".
                QFile file(folder + name);
                QByteArray source;
                if (file.open(QIODevice::ReadOnly))
                    source = file.readAll();
                ADefs.push_back({QFileInfo(name).completeBaseName(), std::move(cmds), std::move(source)});
            } else {
                AErrors << QStringLiteral("=== %1 ===").arg(name);
                AErrors << cmds->FLog;
                QString text;
                for (const QString& l : cmds->FLog)
                    text += l + QStringLiteral("\r\n");
                Log(QStringLiteral("Errors in ") + Quoted(name) + QStringLiteral(":\r\n") + text);
            }
        } catch (const std::exception& e) {
            // A file that throws is recorded and the loop goes on, so it costs only its own
            // definition.
            const QString msg = QString::fromUtf8(e.what());
            AErrors << name + QStringLiteral(": ") + msg;
            Log(QStringLiteral("Exception loading ") + Quoted(name) + QStringLiteral(": ") + msg);
        } catch (...) {
            AErrors << name + QStringLiteral(": unknown error");
            Log(QStringLiteral("Exception loading ") + Quoted(name) + QStringLiteral(": unknown error"));
        }
    }
    // Ordinal, case-sensitive (UTF-16 code units).
    std::stable_sort(ADefs.begin(), ADefs.end(),
                     [](const TRigDef& A, const TRigDef& B) { return A.Name.compare(B.Name, Qt::CaseSensitive) < 0; });
}

// Names match without regard to case, and the first in the sorted list wins. The shared pointer
// stays valid if a reload replaces the list. An unknown type gives null, as NONE does.
std::shared_ptr<const TRigCommands> TOmniRig::FindRigCommands(const QString& ARigType) const
{
    const QString t = ARigType.trimmed();
    if (t.isEmpty() || t.compare(KNone, Qt::CaseInsensitive) == 0)
        return nullptr;
    std::lock_guard<std::mutex> g(FDefsLock);
    for (const TRigDef& d : FRigDefs)
        if (d.Name.compare(t, Qt::CaseInsensitive) == 0)
            return d.Commands;
    return nullptr;
}

QStringList TOmniRig::RigTypes() const
{
    std::lock_guard<std::mutex> g(FDefsLock);
    QStringList out{KNone};
    for (const TRigDef& d : FRigDefs)
        out << d.Name;
    return out;
}

QStringList TOmniRig::RigLoadErrors() const
{
    std::lock_guard<std::mutex> g(FDefsLock);
    return FRigLoadErrors;
}

// ---- settings ----

void TOmniRig::ApplySettings()
{
    std::lock_guard<std::recursive_mutex> g(FConfigLock);
    const bool both = FSetBothModes.load();
    FRig1->SetSetBothModes(both);
    FRig2->SetSetBothModes(both);
    if (HasOnlyNone())
        LoadRigDefinitions();
    // In an inactive engine the rigs receive their settings but stay disabled until SetActive
    // applies them again.
    const bool active = FActive.load();
    FSett1->ToRig(FRig1.get(), FindRigCommands(FSett1->RigType()), active);
    FSett2->ToRig(FRig2.get(), FindRigCommands(FSett2->RigType()), active);
}

void TOmniRig::LoadSettings(const QString& AFileName)
{
    std::lock_guard<std::recursive_mutex> g(FConfigLock);
    const QString name = AFileName.isEmpty() ? SettingsFile() : AFileName;
    if (name.isEmpty() || !QFileInfo::exists(name))
        return;
    TMemIniFile ini;
    if (!ini.LoadFromFile(name))
        return;
    FSett1->FromIni(&ini, QStringLiteral("RIG1"));
    Log(QStringLiteral("RIG 1 settings: ") + FSett1->Text());
    FSett2->FromIni(&ini, QStringLiteral("RIG2"));
    Log(QStringLiteral("RIG 2 settings: ") + FSett2->Text());
    // The rigs receive it with the next ApplySettings.
    FSetBothModes.store(ini.ReadBool(QStringLiteral("General"), QStringLiteral("SetBothModes"), FSetBothModes.load()));
    // The current mode is the default, so a missing key changes nothing.
    SetLogMode(ini.ReadInteger(QStringLiteral("Debug"), QStringLiteral("Log"), FLogMode.load()));
    // SetLogMode does nothing for an unchanged mode, so this opens a log that is wanted but not
    // open; OpenLog ignores one that is.
    if (FLogMode.load() > 0)
        OpenLog();
    if (FActive.load())
        ApplySettings();
}

void TOmniRig::SaveSettings(const QString& AFileName)
{
    std::lock_guard<std::recursive_mutex> g(FConfigLock);
    const QString name = AFileName.isEmpty() ? SettingsFile() : AFileName;
    if (name.isEmpty())
        return;
    const QString folder = QFileInfo(name).absolutePath();
    if (!QDir().mkpath(folder))
        throw EOmniRigError(QStringLiteral("Cannot create folder ") + Quoted(folder));
    TMemIniFile ini;
    // A file that exists but cannot be read is not replaced: its other sections would be lost.
    if (QFileInfo::exists(name) && !ini.LoadFromFile(name))
        throw EOmniRigError(QStringLiteral("Cannot read ") + Quoted(name));
    // Written into the contents just loaded, so other sections survive. The Debug section is not
    // written here, so a log mode set at run time is not stored.
    FSett1->ToIni(&ini, QStringLiteral("RIG1"));
    FSett2->ToIni(&ini, QStringLiteral("RIG2"));
    ini.WriteBool(QStringLiteral("General"), QStringLiteral("SetBothModes"), FSetBothModes.load());
    QString error;
    if (!ini.SaveToFile(name, &error))
        throw EOmniRigError(QStringLiteral("Cannot write ") + Quoted(name) + QStringLiteral(": ") + error);
}

// ---- log ----

QString TOmniRig::LogFileName() const
{
    // Both names are copied under one lock. An explicit log name wins; otherwise
    // "/data/logger.ini" leads to "/data/logger.log".
    QString log, settings;
    {
        std::lock_guard<std::mutex> g(FTextLock);
        log = FLogFileName;
        settings = FSettingsFile;
    }
    if (!log.isEmpty())
        return log;
    if (settings.isEmpty())
        settings = GetDefaultSettingsFile();
    return WithExtension(settings, QStringLiteral(".log"));
}

void TOmniRig::SetLogMode(int AValue)
{
    if (FLogMode.exchange(AValue) == AValue)
        return;
    UpdateRigLogLevels();
    // Changing between two positive modes leaves the open file alone, and the next line logged
    // uses the new mode.
    if (AValue <= 0)
        CloseLog();
    else
        OpenLog();
}

void TOmniRig::SetLogFile(const QString& AValue)
{
    {
        std::lock_guard<std::mutex> g(FTextLock);
        if (FLogFileName == AValue)
            return;
        FLogFileName = AValue;
    }
    if (FLogMode.load() > 0) {
        // The open file still has the old name, so it is closed and one with the new name is
        // opened.
        CloseLog();
        OpenLog();
    }
}

void TOmniRig::OpenLog()
{
    if (FLogMode.load() <= 0 || FLogFile.IsOpen())
        return;
    // A file that cannot be created leaves file logging off; OnLog still gets every line.
    FLogFile.Open(LogFileName());
    // The high 16 bits are the first number and the low 16 bits the second: 0x00010005 would print
    // as 1.5.
    Log(QStringLiteral("Omni-Rig started: Version %1.%2").arg(KSoftwareVersion >> 16).arg(KSoftwareVersion & 0xFFFF));
}

void TOmniRig::CloseLog()
{
    // Written straight to the file, so listeners get no event for it.
    if (FLogFile.IsOpen())
        FLogFile.WriteLine(QStringLiteral("Omni-Rig stopped"), false);
    FLogFile.Close();
}

} // namespace OmniRig
