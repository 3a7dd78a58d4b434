/*
 * Drives one of two radio slots through a shared engine and keeps a snapshot of what the radio is
 * believed to do. A public call changes that snapshot at once under FLock, publishes it and queues
 * the radio write, so callers see their new value before the port does. One worker thread runs
 * jobs (connect, disconnect, reload, import) ahead of queued writes and polls what the definition
 * does not cover; engine events come back on other threads and are folded into the same snapshot.
 * FExtPollLock is taken before FLock where both are needed, and FLock is not recursive, so queued
 * work and engine reads run without it. A release of transmit goes past the queue, and whatever
 * may have keyed the radio is remembered until the link is stopped.
 */
#include "Service.RigControl.h"

#include "App.Paths.h"
#include "Model.Numbers.h"
#include "Model.RigControl.Bands.h"
#include "Model.RigControl.ExtCat.h"
#include "Model.RigControl.ExtCatPoll.h"
#include "Model.RigControl.Families.h"
#include "OmniRig.CmdQueue.h"
#include "OmniRig.h"
#include "Platform.ThreadCheck.h"
#include "Service.RigArchive.h"
#include "Service.RigControl.Keyer.h"
#include "Service.RigControl.Operations.h"
#include "Service.RigControl.Preset.h"
#include "Service.RigControl.RawCat.h"
#include "Service.RigControl.Switches.h"
#include "Service.RigControl.Writers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <chrono>
#include <tuple>

namespace Service::RigControl {

using namespace Model::RigControl;
using Model::Numbers::ClampLo;
using OmniRig::TFlowControl;
using OmniRig::TRigParam;

namespace {

// Merge keys of the actions that set one value (EnqueueRigAction).
enum TMergeKey : std::uint8_t
{
    // Besides meaning "never merged", an action with this key is a barrier: EnqueueRigAction stops
    // its backward search there, so a later value cannot move ahead of it.
    mkNone,
    mkFreqA,
    mkFreqB,
    mkActiveVfo,
    mkModeFilter,
    mkRit,
    mkRfPower,
    mkSplit,
    mkPttOn,
    mkBandTuneA,
    mkBandTuneB
};

// How soon the worker looks again at actions waiting for the engine's backlog.
constexpr std::uint64_t KBacklogRetryMs = 5;

const QString& SettingsFileName()
{
    static const QString kName = QStringLiteral("OmniRig.ini");
    return kName;
}

TCorrixSlot OtherSlot(TCorrixSlot ASlot)
{
    return ASlot == crxRig1 ? crxRig2 : crxRig1;
}

// A folder that does not exist counts as one without definitions, which lets ResolveRigsFolder
// fall back in both cases.
bool HasIniFiles(const QString& AFolder)
{
    const QDir dir(AFolder);
    return dir.exists() && !dir.entryList({QStringLiteral("*.ini")}, QDir::Files).isEmpty();
}

// One entry of the engine's list is not counted as a radio: a list of 41 gives 40 and a list of 1
// gives 0. The lower bound keeps an empty list from giving -1, and a missing engine also gives 0.
std::int32_t LoadedCount(const OmniRig::TOmniRig* AEngine)
{
    return AEngine ? std::max<std::int32_t>(0, std::int32_t(AEngine->RigTypes().size()) - 1) : 0;
}

// The receive command of a family, for rigs whose definition has none.
QByteArray FamilyReceiveCommand(TCustomCatFamily AFamily, std::uint8_t ACivAddr)
{
    // ccfNone ends in an empty array, so for such a rig the urgent release has nothing but the
    // definition's own receive write to send.
    switch (AFamily) {
    case ccfKenwoodAscii:
    case ccfElecraftAscii:
        return QByteArray("RX;");
    case ccfYaesuNewCat:
        return QByteArray("TX0;");
    case ccfIcomCiV:
        // The address byte is known only at run time, so the frame is joined from three parts: for
        // address 94 it reads FE FE 94 E0 1C 00 00 FD.
        return QByteArray::fromHex("FEFE") + QByteArray(1, char(ACivAddr)) + QByteArray::fromHex("E01C0000FD");
    case ccfYaesuLegacy5Byte:
        // Five bytes like every frame of this family, with the command code in the last one.
        return QByteArray::fromHex("0000000088");
    case ccfNone:
        break;
    }
    return QByteArray();
}

// The definition's receive write, else the family's receive command, as the
// engine's urgent send.
bool SendUrgentReceiveOf(OmniRig::TRig* ARig, TCustomCatFamily AFamily, std::uint8_t ACivAddr)
{
    const QByteArray fallback = FamilyReceiveCommand(AFamily, ACivAddr);
    // Only the CI-V fallback names a reply end, FD. The text and five-byte commands pass an empty
    // one together with the reply length 0.
    const QByteArray fallbackEnd = AFamily == ccfIcomCiV ? QByteArray(1, char(0xFD)) : QByteArray();
    return ARig->SendUrgentReceive(fallback, 0, fallbackEnd, kRigServiceCustomTag);
}

} // namespace

// ---- construction ----

TRigControlService::TRigControlService(const QString& ACustomRigsFolder, TRigTickClock AClock,
                                       std::function<void(int)> ASleeper)
    : FClock(AClock ? std::move(AClock) : TRigTickClock(&SteadyTickMs)), FSleeper(std::move(ASleeper))
{
    FUiMailbox = std::make_shared<TRigUiSnapshotMailbox>();
    // Callbacks are posted to this object, so they run in the thread it lives in. It is moved to
    // the application's thread because the service may be constructed elsewhere; without an
    // application it stays where it was made and DeliverDone calls directly.
    auto* context = new QObject();
    if (QCoreApplication* app = QCoreApplication::instance(); app && context->thread() != app->thread())
        context->moveToThread(app->thread());
    FDeliveryContext = context;

    // The snapshot must exist before the two resets below, since the meter reset also writes to
    // it.
    FSnapshot = TRigSnapshot::CreateDefault();
    ResetPendingHoldsLocked();
    ResetMeterWindowsLocked();
    FBuild.LastPollTick = Now();

    FOmniRig = std::make_unique<OmniRig::TOmniRig>();
    FOmniRig->SetEventDispatch(OmniRig::edAsyncThread);
    // A write is confirmed by the reply right behind it, not by the next poll pass.
    FOmniRig->Rig1()->SetConfirmWrites(true);
    FOmniRig->Rig2()->SetConfirmWrites(true);
    // Engine and service share one clock, so a clock handed in by the caller governs both.
    FOmniRig->SetClock(FClock);
    // Both control lines start low in both slots, until the settings file or a slot configuration
    // says otherwise. A high line can key an interface that is wired to it.
    for (OmniRig::TRigSettings* s : {FOmniRig->Sett1(), FOmniRig->Sett2()}) {
        s->SetRtsMode(OmniRig::fcLow);
        s->SetDtrMode(OmniRig::fcLow);
    }
    FOmniRig->SetSettingsFile(QDir(App::Paths::GetDataDir()).filePath(SettingsFileName()));

    // The handlers capture this object. They are set before the worker exists, so the first load
    // already reports through them, and the destructor takes them off before the engine goes.
    FOmniRig->SetOnRigTypeChange([this](OmniRig::TOmniRig*, int n) { HandleEngineRigTypeChanged(n); });
    FOmniRig->SetOnStatusChange([this](OmniRig::TOmniRig*, int n) { HandleEngineStatusChanged(n); });
    FOmniRig->SetOnParamsChange(
        [this](OmniRig::TOmniRig*, int n, std::uint32_t p) { HandleEngineParamsChanged(n, p); });
    FOmniRig->SetOnCustomReply([this](OmniRig::TOmniRig*, int n, const OmniRig::TBytes& c, const OmniRig::TBytes& r,
                                      std::int64_t) { HandleEngineCustomReply(n, c, r); });
    FOmniRig->SetOnPollPass([this](OmniRig::TOmniRig*, int n) { HandleEnginePollPass(n); });
    // Only the error lines are kept: no other log text is built for the service.
    FOmniRig->SetOnLog([this](OmniRig::TOmniRig*, const QString& line) { HandleEngineLog(line); }, true);

    // The high 16 bits are the major and the low 16 bits the minor number: 0x00010013 is shown as
    // v1.19.
    const int version = FOmniRig->SoftwareVersion();
    FSnapshot.CorrixVersionStr = QStringLiteral("Corrix v%1.%2 Native Linux").arg(version >> 16).arg(version & 0xFFFF);

    // The unpacking and loading are file I/O: the worker's first call.
    FJobs.push_back([this, ACustomRigsFolder] { LoadAtStart(ACustomRigsFolder); });
    // The thread starts last, when every member it reads is set up. The job above could be pushed
    // without the lock for the same reason: nobody else was running yet.
    FMeterWorker = std::thread([this] {
        // Stored by the thread itself before its first job, so any job can already compare its own
        // thread with it.
        FWorkerId.store(std::this_thread::get_id());
        RunServiceWorker();
    });
}

// Runs as the worker's first job, so a Connect called right after construction waits behind it and
// finds the definitions loaded.
void TRigControlService::LoadAtStart(const QString& ACustomRigsFolder)
{
    const QString custom = ACustomRigsFolder.trimmed();
    // A custom folder that is blank or not a directory is passed over without an error, and the
    // embedded definitions are used instead.
    const QString folder = (!custom.isEmpty() && QFileInfo(custom).isDir()) ? custom : ResolveRigsFolder();
    FOmniRig->SetRigsFolder(folder);
    FOmniRig->LoadRigDefinitions(folder);
    // On a first run there is no settings file yet; the slots then keep the values they were
    // constructed with.
    if (QFileInfo::exists(FOmniRig->SettingsFile()))
        FOmniRig->LoadSettings();

    // Ports and count are gathered before the lock is taken, so a slow port scan does not hold up
    // callers reading the snapshot.
    QStringList ports;
    OmniRig::TOmniRig::EnumComPorts(&ports);
    const std::int32_t loaded = LoadedCount(FOmniRig.get());
    TRigSnapshot copy;
    {
        std::lock_guard<std::mutex> l(FLock);
        FRigsFolder = folder;
        FSnapshot.RigsFolder = folder;
        FSnapshot.LoadedRigCount = loaded;
        FSnapshot.DetectedComPorts = ports.join(QStringLiteral(", "));
        // The ready texts replace only a disconnected state with at least one definition loaded.
        // With none, the default texts stay and the operator is not invited to choose a model.
        if (loaded > 0 && FSnapshot.State == rcsDisconnected) {
            FSnapshot.RigModel = QStringLiteral("Corrix Ready (%1 Radio Models Loaded)").arg(loaded);
            FSnapshot.StatusText = QStringLiteral("Select Radio Model & COM/TCP Port above, then click Connect.");
        }
        copy = FSnapshot;
    }
    // The load completes after construction, so its texts are published.
    PublishSnapshot(copy, false);
}

// The order matters: the worker has to finish the disconnect while the engine and its handlers
// still exist, then the handlers go, then the engine, and the delivery object last.
TRigControlService::~TRigControlService()
{
    try {
        if (FUiMailbox)
            FUiMailbox->CancelPending(true);
        {
            std::lock_guard<std::mutex> l(FLock);
            // Ends a running SequencePause early, so the join below does not wait for a whole
            // preset or band sequence.
            FLinkWanted = false;
            DropActionsLocked();
            // The disconnect is put behind the jobs already waiting. The worker obeys FStopWorker
            // only when no job is left, so the unkeying in DoDisconnect still takes place although
            // the stop flag is set in the same breath.
            FJobs.push_back([this] { DoDisconnect(); });
            FStopWorker = true;
            FWakeSignalled = true;
        }
        FWakeCv.notify_all();
        if (FMeterWorker.joinable())
            FMeterWorker.join();
    } catch (...) {
    }
    if (FOmniRig) {
        // Without the worker, engine threads may still deliver events until the engine is gone;
        // clearing the handlers keeps them from entering an object that is being destroyed.
        FOmniRig->SetOnRigTypeChange(nullptr);
        FOmniRig->SetOnStatusChange(nullptr);
        FOmniRig->SetOnParamsChange(nullptr);
        FOmniRig->SetOnCustomReply(nullptr);
        FOmniRig->SetOnPollPass(nullptr);
        FOmniRig->SetOnLog(nullptr);
        FOmniRig.reset();
    }
    if (QObject* context = FDeliveryContext.data()) {
        // A QObject may be deleted directly only in its own thread. From elsewhere the deletion is
        // posted to that thread's event loop.
        if (context->thread() == QThread::currentThread())
            delete context;
        else
            context->deleteLater();
    }
}

TRigSnapshotCallback TRigControlService::OnSnapshot() const
{
    // Returns a copy, so the caller can invoke it without the lock while another thread replaces
    // the handler.
    std::lock_guard<std::mutex> l(FLock);
    return FOnSnapshot;
}

void TRigControlService::SetOnSnapshot(TRigSnapshotCallback AHandler)
{
    bool drain = false;
    {
        // The worker may have published before there was a receiver (the folder
        // load's ready texts right after construction): a new receiver starts from
        // the newest snapshot, delivered on the main thread like every other.
        std::lock_guard<std::mutex> l(FLock);
        // Passing an empty handler stops deliveries: PublishSnapshot returns early when it finds
        // none.
        FOnSnapshot = AHandler;
        if (AHandler && FUiMailbox)
            drain = FUiMailbox->Enqueue(FSnapshot, AHandler);
    }
    // Queued after the lock is released. The mailbox tells whether a drain has to be posted at
    // all, so several snapshots can share one delivery.
    if (drain)
        QueueMailboxDrain(FDeliveryContext.data(), FUiMailbox);
}

std::uint64_t TRigControlService::Now() const
{
    return FClock();
}

// Takes no lock itself, so it may be called with or without FLock held. The answer can be outdated
// a moment later, which is why queued writes ask again when they run.
bool TRigControlService::EngineActive() const
{
    return FOmniRig && FOmniRig->Active();
}

// ---- folders and definitions ----

QString TRigControlService::ResolveRigsFolder() const
{
    // The embedded definitions are unpacked before the folder is judged. If it still holds no .ini
    // file, for instance because it cannot be written, the engine's default folder is used.
    const QString rigs = App::Paths::GetRigsDir();
    Service::RigArchive::ExtractEmbeddedRigDefinitions(rigs);
    if (!HasIniFiles(rigs))
        return OmniRig::TOmniRig::GetDefaultRigsFolder();
    return rigs;
}

QString TRigControlService::GetRigsFolder() const
{
    std::lock_guard<std::mutex> l(FLock);
    return FRigsFolder;
}

// Records a folder the engine has already loaded. Nothing is published here, so the new count
// reaches the receiver with the next snapshot that goes out.
void TRigControlService::UpdateRigsFolderInSnapshot(const QString& AFolder)
{
    const std::int32_t loaded = LoadedCount(FOmniRig.get());
    std::lock_guard<std::mutex> l(FLock);
    FRigsFolder = AFolder;
    FSnapshot.RigsFolder = AFolder;
    FSnapshot.LoadedRigCount = loaded;
}

void TRigControlService::SetRigsFolder(const QString& AFolder, TRigServiceDone ADone)
{
    // The folder is checked on the worker rather than here. A blank or missing one leaves the
    // present folder in use, and ADone is delivered all the same, so it tells that the job ran and
    // not that the folder was taken.
    const QString folder = AFolder.trimmed();
    QueueJob(
        [this, folder] {
            if (folder.isEmpty() || !QFileInfo(folder).isDir() || !FOmniRig)
                return;
            ReloadDefinitions(folder);
        },
        std::move(ADone));
}

void TRigControlService::ReloadDefinitions(const QString& AFolder)
{
    // The engine keeps a live rig on its definition when that file is unchanged, so
    // saving or adding another rig's file leaves the link alone. A reload that drops
    // or changes the live rig's definition detaches it: the rig is then stopped
    // (unkeyed) and started again on what the folder holds now.
    bool live;
    TConnectRequest again;
    {
        std::lock_guard<std::mutex> l(FLock);
        // Both flags are needed: the link may still be up while a disconnect is already asked for,
        // and such a link must not be started again.
        live = FLinkUp && FLinkWanted;
        again = FLastConnect;
    }
    OmniRig::TRig* rig = live ? GetSlotRig(again.Slot) : nullptr;
    // The shared pointer keeps the old definition alive over the reload. It serves twice: to see
    // whether the engine changed the rig's definition, and to give it back for the unkeying.
    const std::shared_ptr<const OmniRig::TRigCommands> held = rig ? rig->RigCommands() : nullptr;
    FOmniRig->LoadRigDefinitions(AFolder);
    UpdateRigsFolderInSnapshot(AFolder);
    if (live && (!held || rig->RigCommands() != held)) {
        // Stopped on the definition it held, so the unkey still goes out.
        rig->Lock();
        rig->SetRigCommands(held);
        rig->Unlock();
        // DoDisconnect leaves FLinkWanted alone, so DoConnect goes ahead with the stored request.
        // If the operator disconnects between the two, the flag is false by then and DoConnect
        // gives up.
        DoDisconnect();
        DoConnect(again);
    }
}

void TRigControlService::ImportRigDefinitionFile(const QString& ASourceFile, const QString& ADisplayFileName,
                                                 TRigImportDone ADone)
{
    // The worker's job fills this tuple and the completion, run later and possibly on another
    // thread, reads it. Shared ownership keeps it alive until both are done; the completion is
    // posted only after the job ended, so no lock is needed.
    auto result = std::make_shared<std::tuple<bool, QString, QString>>();
    TRigServiceDone done;
    if (ADone)
        done = [result, ADone] { ADone(std::get<0>(*result), std::get<1>(*result), std::get<2>(*result)); };
    // Exceptions are turned into the error text here, since QueueJob would swallow them and the
    // caller would get a failure without a reason.
    QueueJob(
        [this, result, ASourceFile, ADisplayFileName] {
            QString name, error;
            bool ok = false;
            try {
                ok = DoImport(ASourceFile, ADisplayFileName, name, error);
            } catch (const std::exception& e) {
                error = QStringLiteral("Unable to save imported .ini file: ") + QString::fromUtf8(e.what());
            } catch (...) {
                error = QStringLiteral("Unable to save imported .ini file: unknown error");
            }
            *result = {ok, name, error};
        },
        std::move(done));
}

// Checks the file, makes a usable name, copies it and only then touches the link, so a bad file or
// a failed copy leaves a connected radio alone. ARigName is set only on success and AError only on
// failure.
bool TRigControlService::DoImport(const QString& ASourceFile, const QString& ADisplayFileName, QString& ARigName,
                                  QString& AError)
{
    ARigName.clear();
    AError.clear();
    const QString source = ASourceFile.trimmed();
    if (source.isEmpty() || !QFileInfo(source).isFile()) {
        AError = QStringLiteral("Selected .ini file does not exist or could not be read.");
        return false;
    }
    // A trial parse by a separate parser object, so nothing reaches the engine's list. A parser
    // that throws and one that only logs complaints both refuse the file; the log lines are then
    // shown to the operator.
    try {
        OmniRig::TRigCommands parser;
        parser.FromIni(source);
        if (!parser.FLog.isEmpty()) {
            AError = QStringLiteral("Corrix .ini validation failed: ") + parser.FLog.join(u'\n').trimmed();
            return false;
        }
    } catch (const std::exception& e) {
        AError = QStringLiteral("Invalid Corrix .ini file: ") + QString::fromUtf8(e.what());
        return false;
    }

    // The display name counts first, because the source may be a temporary file. Only the last
    // suffix is cut: "FT-991.new.ini" gives "FT-991.new".
    QString name = QFileInfo(ADisplayFileName.trimmed()).completeBaseName();
    if (name.isEmpty())
        name = QFileInfo(source).completeBaseName();
    // Characters that cannot stand in file names on all platforms are left out and not replaced:
    // "IC:7300?.ini" becomes "IC7300".
    static const QString kBad = QStringLiteral("\"*/:<>?\\|");
    QString clean;
    for (QChar c : name)
        if (!kBad.contains(c))
            clean += c;
    clean = clean.trimmed();
    // "NONE" is the rig type of an empty slot, so a definition of that name could not be told from
    // no radio at all. It gets the fallback name, as does a name with nothing left after cleaning.
    if (clean.isEmpty() || clean.compare(QStringLiteral("NONE"), Qt::CaseInsensitive) == 0)
        clean = QStringLiteral("CustomRig");

    // Throws on failure so that the two attempts below share one way of reporting. An existing
    // definition of the same name is replaced.
    auto copyInto = [&](const QString& AFolder, bool ASkipSame) {
        if (!QDir().mkpath(AFolder))
            throw std::runtime_error(QStringLiteral("Cannot create folder %1").arg(AFolder).toStdString());
        const QString target = QDir(AFolder).filePath(clean + QStringLiteral(".ini"));
        // When the chosen file is already the target, the removal below would delete the only
        // copy. Canonical paths also match when one of the two goes through a symbolic link.
        if (ASkipSame && QFileInfo(source).canonicalFilePath() == QFileInfo(target).canonicalFilePath())
            return;
        // QFile::copy refuses to overwrite, so the old file has to go first.
        if (QFileInfo::exists(target) && !QFile::remove(target))
            throw std::runtime_error(QStringLiteral("Cannot replace %1").arg(target).toStdString());
        if (!QFile::copy(source, target))
            throw std::runtime_error(QStringLiteral("Cannot write %1").arg(target).toStdString());
    };

    // The folder in use is tried first. If it cannot be written, for example a system-wide one,
    // the application's own folder is filled with the embedded definitions and takes the copy; it
    // is then also the folder that gets loaded below.
    QString folder = GetRigsFolder();
    try {
        if (folder.trimmed().isEmpty())
            folder = ResolveRigsFolder();
        copyInto(folder, true);
    } catch (const std::exception&) {
        try {
            folder = App::Paths::GetRigsDir();
            Service::RigArchive::ExtractEmbeddedRigDefinitions(folder);
            copyInto(folder, false);
        } catch (const std::exception& e) {
            AError = QStringLiteral("Unable to save imported .ini file: ") + QString::fromUtf8(e.what());
            return false;
        }
    }

    // Disconnected first; the operator connects again.
    bool connected;
    {
        std::lock_guard<std::mutex> l(FLock);
        // A connection still being set up counts as well as an established one.
        connected = FLinkUp || FSnapshot.State == rcsConnecting || FSnapshot.State == rcsConnected;
        // Cleared so that the link stays down after the import: a connect request that was waiting
        // behind this job will find the flag false unless it is set again.
        if (connected)
            FLinkWanted = false;
    }
    if (connected)
        DoDisconnect();
    if (FOmniRig)
        FOmniRig->LoadRigDefinitions(folder);
    UpdateRigsFolderInSnapshot(folder);
    ARigName = clean;
    return true;
}

// Answers at once with what the engine holds and never with an empty list. When there is no radio
// in it, a reload is started in the background and ADone tells when asking again is worthwhile.
QStringList TRigControlService::GetAvailableRigModels(TRigServiceDone ADone)
{
    QStringList types = FOmniRig ? FOmniRig->RigTypes() : QStringList();
    if (types.isEmpty())
        types << QStringLiteral("NONE");
    bool queue = false;
    {
        std::lock_guard<std::mutex> l(FLock);
        // FReloadQueued keeps repeated calls, such as a dialog asking again, from queueing one
        // reload each.
        if (types.size() <= 1 && FOmniRig && !FReloadQueued) {
            FReloadQueued = true;
            queue = true;
        }
    }
    if (queue) {
        QueueJob(
            [this] {
                {
                    // Cleared before the work, so a call that still finds nothing afterwards can
                    // queue another try.
                    std::lock_guard<std::mutex> l(FLock);
                    FReloadQueued = false;
                }
                // Asked again because the load at start may have filled the list while this job
                // waited behind it.
                if (FOmniRig->RigTypes().size() <= 1)
                    ReloadDefinitions(GetRigsFolder());
            },
            std::move(ADone));
    } else if (ADone) {
        // No reload is due, yet ADone is still sent through the job queue: it comes after earlier
        // jobs and by the same route as in the other case.
        WhenIdle(std::move(ADone));
    }
    return types;
}

bool TRigControlService::IsNetworkEndpoint(const QString& AEndpoint)
{
    return OmniRig::TAlCommPort::IsNetworkEndpoint(AEndpoint);
}

QStringList TRigControlService::GetAvailableComPorts()
{
    QStringList ports;
    OmniRig::TOmniRig::EnumComPorts(&ports);
    std::lock_guard<std::mutex> l(FLock);
    // The text is only stored. It travels with the next published snapshot, while the caller has
    // the list in hand already.
    FSnapshot.DetectedComPorts = ports.join(QStringLiteral(", "));
    return ports;
}

// ---- slots ----

OmniRig::TRig* TRigControlService::GetSlotRig(TCorrixSlot ASlot) const
{
    // Slots other than crxRig2 map to the first rig; GetSlotSettings follows the same rule, so a
    // slot's rig and settings belong together.
    if (!FOmniRig)
        return nullptr;
    return ASlot == crxRig2 ? FOmniRig->Rig2() : FOmniRig->Rig1();
}

OmniRig::TRigSettings* TRigControlService::GetSlotSettings(TCorrixSlot ASlot) const
{
    if (!FOmniRig)
        return nullptr;
    return ASlot == crxRig2 ? FOmniRig->Sett2() : FOmniRig->Sett1();
}

OmniRig::TRig* TRigControlService::GetActiveRig() const
{
    // The lock is held only to read the slot. This method takes FLock, so calling it with the lock
    // held would block the thread on itself.
    TCorrixSlot slot;
    {
        std::lock_guard<std::mutex> l(FLock);
        slot = FActiveSlot;
    }
    return GetSlotRig(slot);
}

// The one place where a configuration becomes engine settings, with every number forced into its
// range: a baud rate of 0 becomes 300, a poll of 10 ms becomes 50 and a timeout of 20000 ms
// becomes 15000.
void TRigControlService::ApplySlotConfigToSettings(const TCorrixSlotConfig& AConfig, OmniRig::TRigSettings* ASettings)
{
    if (!ASettings)
        return;
    const QString type = AConfig.RigType.trimmed();
    ASettings->SetRigType(type.isEmpty() ? QStringLiteral("NONE") : type);
    ASettings->SetPort(std::max(0, AConfig.PortNumber));
    ASettings->SetCustomPortName(AConfig.CustomPortName.trimmed());
    ASettings->SetBaudRate(std::max(300, AConfig.BaudRate));
    ASettings->SetDataBits(ClampLo(AConfig.DataBits, 5, 8));
    ASettings->SetParity(OmniRig::TParity(ClampLo(AConfig.ParityIndex, 0, 4)));
    ASettings->SetStopBits(OmniRig::TStopBits(ClampLo(AConfig.StopBitsIndex, 0, 2)));
    // Low on both lines is the starting point, so each preset names only what differs. A preset
    // not listed ends with both low, and the handshake preset leaves DTR low.
    TFlowControl rts = OmniRig::fcLow, dtr = OmniRig::fcLow;
    switch (AConfig.LinePreset) {
    case rlpRtsHighDtrHigh:
        rts = OmniRig::fcHigh;
        dtr = OmniRig::fcHigh;
        break;
    case rlpRtsHighDtrLow:
        rts = OmniRig::fcHigh;
        break;
    case rlpRtsLowDtrHigh:
        dtr = OmniRig::fcHigh;
        break;
    case rlpRtsHandshake:
        rts = OmniRig::fcHandShake;
        break;
    default:
        break;
    }
    ASettings->SetRtsMode(rts);
    ASettings->SetDtrMode(dtr);
    ASettings->SetPollMs(ClampLo(AConfig.PollMs, 50, 5000));
    ASettings->SetTimeoutMs(ClampLo(AConfig.TimeoutMs, 500, 15000));
}

// The way back from ApplySlotConfigToSettings. The line preset is worked out from the two modes:
// RTS handshake wins whatever DTR is, and a pair without a preset of its own is reported as both
// low.
TCorrixSlotConfig TRigControlService::SlotConfigFromSettings(const OmniRig::TRigSettings* ASettings)
{
    TCorrixSlotConfig c = TCorrixSlotConfig::CreateDefault();
    if (!ASettings)
        return c;
    // The values are taken in one call, so they are read together and not field by field.
    const OmniRig::TRigSettings::TData d = ASettings->Data();
    c.RigType = d.RigType;
    c.PortNumber = d.Port;
    c.CustomPortName = d.CustomPortName;
    c.BaudRate = d.BaudRate;
    c.DataBits = d.DataBits;
    c.ParityIndex = d.Parity;
    c.StopBitsIndex = d.StopBits;
    c.PollMs = d.PollMs;
    c.TimeoutMs = d.TimeoutMs;
    if (d.RtsMode == OmniRig::fcHandShake)
        c.LinePreset = rlpRtsHandshake;
    else if (d.RtsMode == OmniRig::fcHigh && d.DtrMode == OmniRig::fcHigh)
        c.LinePreset = rlpRtsHighDtrHigh;
    else if (d.RtsMode == OmniRig::fcHigh && d.DtrMode == OmniRig::fcLow)
        c.LinePreset = rlpRtsHighDtrLow;
    else if (d.RtsMode == OmniRig::fcLow && d.DtrMode == OmniRig::fcHigh)
        c.LinePreset = rlpRtsLowDtrHigh;
    else
        c.LinePreset = rlpRtsLowDtrLow;
    return c;
}

TCorrixSlotConfig TRigControlService::GetSlotConfig(TCorrixSlot ASlot) const
{
    return SlotConfigFromSettings(GetSlotSettings(ASlot));
}

void TRigControlService::SaveEngineSettings()
{
    try {
        FOmniRig->SaveSettings();
    } catch (const std::exception&) {
        // An unwritable settings file leaves the slots working from memory.
    }
}

void TRigControlService::SetSlotConfig(TCorrixSlot ASlot, const TCorrixSlotConfig& AConfig, TRigServiceDone ADone)
{
    // Done on the worker because DoConnect blanks the other slot's port for a moment; as jobs, the
    // two cannot overlap.
    QueueJob(
        [this, ASlot, AConfig] {
            if (!FOmniRig)
                return;
            ApplySlotConfigToSettings(AConfig, GetSlotSettings(ASlot));
            SaveEngineSettings();
        },
        std::move(ADone));
}

// ---- connection ----

void TRigControlService::Connect(TCorrixSlot ASlot, const TCorrixSlotConfig& AConfig, double AMaxPowerWatts,
                                 bool AExtendedCat, TRigServiceDone ADone)
{
    TConnectRequest request;
    request.Slot = ASlot;
    request.Config = AConfig;
    request.MaxPowerWatts = AMaxPowerWatts;
    request.ExtendedCat = AExtendedCat;
    {
        std::lock_guard<std::mutex> l(FLock);
        // Set in the caller's thread, before the job runs: from here on actions are queued for the
        // new link and not run at once.
        FLinkWanted = true;
        // Makes IsConnectedOrConnecting true while the request is still waiting. It is a count,
        // since several connects may be queued together.
        ++FConnectsPending;
        // What was meant for the previous link must not reach the newly selected radio. A dropped
        // release is noted and sent when that link is stopped.
        DropActionsLocked();
    }
    QueueJob(
        [this, request] {
            // The exception stops here so that the count below goes down on every path; otherwise
            // the service would report a pending connect for good.
            try {
                DoConnect(request);
            } catch (...) {
            }
            std::lock_guard<std::mutex> l(FLock);
            --FConnectsPending;
        },
        std::move(ADone));
}

// Stops what runs, resets what was learnt about the last radio, starts the engine on one slot only
// and marks the link as up at the very end. Runs on the worker.
void TRigControlService::DoConnect(const TConnectRequest& ARequest)
{
    DoDisconnect();
    {
        std::lock_guard<std::mutex> l(FLock);
        if (!FLinkWanted)
            return; // given up again before it ran
        FLastConnect = ARequest;
        FActiveSlot = ARequest.Slot;
        // At least 5 W, so zero or a negative setting cannot become the full scale of the power
        // values.
        FBuild.MaxPowerWatts = std::max(5.0, ARequest.MaxPowerWatts);
        FBuild.ExtendedCatEnabled = ARequest.ExtendedCat;
        // These marks describe the last radio: a silent one must not count against the next, and a
        // keyed one must not cause a needless unkeying later. DoDisconnect has used them before
        // they are cleared here.
        FCustomTick = 0;
        FCustomUnanswered = 0;
        FFirstParamsSeen = false;
        FBuild.LastPollTick = Now();
        FForceMeterPoll = false;
        FMayBeKeyed = false;
        FRawCatKeyed = false;
        FKeyerUsed = false;
        ResetPendingHoldsLocked();
        BeginConnection(FBuild);
        FSnapshot.ActiveVfo = QStringLiteral("VFOA");
        FSnapshot.RigSupportsVfoSelect = false;
        ResetMeterWindowsLocked();
    }
    if (!FOmniRig)
        return;

    const TCorrixSlotConfig& config = ARequest.Config;
    ApplySlotConfigToSettings(config, GetSlotSettings(ARequest.Slot));
    const TCorrixSlot other = OtherSlot(ARequest.Slot);
    // One slot works at a time. The other is switched off before the start and once more after it,
    // so that the activation cannot leave it enabled.
    GetSlotRig(other)->SetEnabled(false);
    // The engine's timer runs at half the poll period, within 40 to 250 ms: a poll of 200 gives
    // 100, a poll of 50 gives 40 instead of 25, and a poll of 1000 gives 250.
    FOmniRig->SetTimerIntervalMs(ClampLo(config.PollMs / 2, 40, 250));
    // Saved before the other slot's port is blanked below, or the blank would end up in the file.
    SaveEngineSettings();

    // The settings file keeps both slots' ports; the engine never opens the other one.
    OmniRig::TRigSettings* otherSett = GetSlotSettings(other);
    const int otherPort = otherSett->Port();
    const QString otherName = otherSett->CustomPortName();
    otherSett->SetPort(0);
    otherSett->SetCustomPortName(QString());
    QString failure;
    try {
        FOmniRig->SetActive(true);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    // Reached after success and failure alike, because both catches above only note the text.
    // Returning earlier would lose the other slot's port in memory.
    otherSett->SetPort(otherPort);
    otherSett->SetCustomPortName(otherName);
    GetSlotRig(other)->SetEnabled(false);

    if (!failure.isEmpty()) {
        // A start that failed is shown as an error, never raised into the caller.
        try {
            // A start that failed halfway may have left parts running, so they are stopped.
            // FLinkUp stays false, hence the worker does not poll and the error text remains on
            // show.
            FOmniRig->SetActive(false);
        } catch (...) {
        }
        TRigSnapshot copy;
        {
            std::lock_guard<std::mutex> l(FLock);
            FSnapshot.State = rcsError;
            FSnapshot.StatusText = QStringLiteral("Corrix Error: ") + failure;
            FSnapshot.IsTransmitting = false;
            copy = FSnapshot;
        }
        PublishSnapshot(copy, true);
        return;
    }

    // The engine is read once before the link counts as up, so the first snapshot shows its real
    // state rather than the one from before the connect.
    RebuildSnapshot(false);
    std::lock_guard<std::mutex> l(FLock);
    // Set last: until now both the worker's poll and the engine's poll passes find the link down
    // and do nothing.
    FLinkUp = true;
}

void TRigControlService::Disconnect(TRigServiceDone ADone)
{
    {
        // The wish is withdrawn at once, ahead of the job. Queued actions are dropped, a running
        // sequence ends at its next pause, and a connect still waiting gives up when its turn
        // comes.
        std::lock_guard<std::mutex> l(FLock);
        FLinkWanted = false;
        DropActionsLocked();
    }
    QueueJob([this] { DoDisconnect(); }, std::move(ADone));
}

// Stops polling, unkeys, closes the engine and resets the snapshot, in that order. It is also the
// first step of every connect, so it must do no harm when nothing is connected.
void TRigControlService::DoDisconnect()
{
    {
        // Taking the poll lock waits for a poll that is being sent. The next one sees FLinkUp
        // false, so no query can slip in between the unkeying and the closing of the port.
        std::lock_guard<std::mutex> p(FExtPollLock);
        std::lock_guard<std::mutex> l(FLock);
        FLinkUp = false;
        FEngineDrivesPoll = false;
    }
    // Has to come before the engine stops, while the port can still carry the receive command.
    UnkeyBeforeStop();
    if (FOmniRig) {
        try {
            FOmniRig->SetActive(false);
        } catch (...) {
        }
    }
    TRigSnapshot copy;
    {
        std::lock_guard<std::mutex> l(FLock);
        // The releases among these actions were counted by UnkeyBeforeStop just before, so they
        // can be thrown away here.
        FActionQueue.clear();
        FMayBeKeyed = false;
        FRawCatKeyed = false;
        FKeyerUsed = false;
        ResetPendingHoldsLocked();
        ResetMeterWindowsLocked();
        TRigSnapshot& s = FSnapshot;
        s.State = rcsDisconnected;
        s.StatusCode = 1;
        s.RigStatusStr = QStringLiteral("Disconnected");
        s.StatusText = QStringLiteral("Corrix Disconnected");
        s.IsTransmitting = false;
        s.HasPortBits = false;
        s.RigSupportsVfoSelect = false;
        s.HasPowerSetpoint = false;
        s.RxFreqHz = s.GetEffectiveRxFreqHz();
        s.TxFreqHz = s.GetEffectiveTxFreqHz();
        SetMetersIdle(s);
        s.RfPowerSetWatts = 0;
        copy = s;
    }
    // Older snapshots still waiting for delivery would show a connected radio; they are withdrawn
    // before the disconnected one is sent.
    if (FUiMailbox)
        FUiMailbox->CancelPending(false);
    PublishSnapshot(copy, true);
}

// Sends the receive command when there is any sign that the radio may be transmitting and waits a
// limited time for it to leave. A needless receive command costs little, while a radio left keyed
// keeps transmitting after the port is closed.
void TRigControlService::UnkeyBeforeStop()
{
    if (!EngineActive())
        return;
    bool keyed = false;
    TCustomCatFamily family = ccfNone;
    std::uint8_t addr = 0x94;
    {
        std::lock_guard<std::mutex> l(FLock);
        // The snapshot alone is not enough: keying may be on its way, or the radio may have been
        // keyed by raw CAT. FMayBeKeyed stays set until a connect or disconnect clears it.
        keyed = FMayBeKeyed || FSnapshot.IsTransmitting || (FBuild.CatTxKnown && FBuild.CatTxState);
        // A release or keyer stop still in the queue will not be run any more, so it is owed now.
        for (const TQueuedAction& a : FActionQueue)
            keyed = keyed || a.Kind == rakPttRelease || a.Kind == rakKeyerStop;
        family = FSnapshot.CustomCatFamily;
        addr = FSnapshot.IcomCivAddr;
    }
    bool keyer;
    {
        std::lock_guard<std::mutex> l(FLock);
        keyer = FKeyerUsed;
    }
    // Text handed to the keyer is enough by itself, as the radio may still be sending from its
    // buffer while the snapshot shows receive.
    keyed = keyed || keyer;
    OmniRig::TRig* rig = GetActiveRig();
    if (!keyed || !rig || !rig->Enabled())
        return;
    // The keyer is stopped first: a radio still sending buffered text would key
    // itself again after the receive command.
    if (keyer) {
        OmniRig::TQueueItem stop;
        stop.Code = Operations::KeyerStopBytes(family, addr);
        stop.Kind = OmniRig::ckCustom;
        stop.CustTag = kRigServiceCustomTag;
        // Families without a stop command give no bytes and go straight on to the receive command.
        // The wait keeps the order on the wire.
        if (!stop.Code.isEmpty() && rig->SendUrgent(std::move(stop)))
            rig->WaitUrgentSent(KUnkeyWaitMs);
    }
    // The engine is closed right after this, so without the wait the bytes could still be in its
    // queue when the port goes.
    if (SendUrgentReceiveOf(rig, family, addr))
        rig->WaitUrgentSent(KUnkeyWaitMs);
}

bool TRigControlService::IsConnectedOrConnecting() const
{
    std::lock_guard<std::mutex> l(FLock);
    // A link in error that the engine keeps reopening counts: it is wanted and up,
    // and only Disconnect stops it.
    return FLinkWanted &&
           (FConnectsPending > 0 || FLinkUp || FSnapshot.State == rcsConnecting || FSnapshot.State == rcsConnected);
}

TRigSnapshot TRigControlService::GetLatestSnapshot() const
{
    std::lock_guard<std::mutex> l(FLock);
    return FSnapshot;
}

void TRigControlService::SetPollIntervalMs(int AIntervalMs, TRigServiceDone ADone)
{
    QueueJob(
        [this, AIntervalMs] {
            if (!FOmniRig)
                return;
            // The setting is kept for later connects and the rig is told directly for the present
            // one. With 300 ms the engine's timer is set to 150, by the same rule as in DoConnect.
            const int poll = ClampLo(AIntervalMs, 50, 5000);
            TCorrixSlot slot;
            {
                std::lock_guard<std::mutex> l(FLock);
                slot = FActiveSlot;
            }
            GetSlotSettings(slot)->SetPollMs(poll);
            GetSlotRig(slot)->SetPollMs(poll);
            FOmniRig->SetTimerIntervalMs(ClampLo(AIntervalMs / 2, 40, 250));
            SaveEngineSettings();
        },
        std::move(ADone));
}

void TRigControlService::SetExtendedCatEnabled(bool AEnabled)
{
    {
        std::lock_guard<std::mutex> l(FLock);
        // Kept twice: the build state survives the next rebuild, and the snapshot shows the choice
        // at once. The worker is then woken to plan its next poll with it.
        FBuild.ExtendedCatEnabled = AEnabled;
        FSnapshot.ExtendedCatEnabled = AEnabled;
        FCustomUnanswered = 0;
    }
    WakeWorker();
}

// An empty job whose completion comes after the jobs queued before it. Queued radio writes are not
// covered, because the worker takes jobs ahead of them.
void TRigControlService::WhenIdle(TRigServiceDone ADone)
{
    QueueJob([] {}, std::move(ADone));
}

// ---- worker and action queue ----

bool TRigControlService::HasWorker() const
{
    // Tells whether the link is up, not whether the thread runs: the thread lives as long as the
    // service.
    std::lock_guard<std::mutex> l(FLock);
    return FLinkUp;
}

std::thread::id TRigControlService::WorkerThreadId() const
{
    return FWorkerId.load();
}

void TRigControlService::QueueJob(std::function<void()> AJob, TRigServiceDone ADone)
{
    // The completion is sent whether the job succeeded or threw, so a caller waiting for it is
    // never left hanging by a failure.
    auto job = [this, AJob = std::move(AJob), ADone = std::move(ADone)]() mutable {
        try {
            AJob();
        } catch (...) {
        }
        DeliverDone(std::move(ADone));
    };
    {
        std::lock_guard<std::mutex> l(FLock);
        FJobs.push_back(std::move(job));
        // The flag is set under the same lock as the push. A worker that is just about to sleep
        // then sees it, even if the notification comes too early.
        FWakeSignalled = true;
    }
    FWakeCv.notify_all();
}

// Posts the completion to the delivery thread. Without an application or delivery object there is
// no event loop to carry it, and it runs right here, which for jobs means on the worker.
void TRigControlService::DeliverDone(TRigServiceDone ADone)
{
    if (!ADone)
        return;
    QObject* context = FDeliveryContext.data();
    if (!QCoreApplication::instance() || !context) {
        try {
            ADone();
        } catch (...) {
        }
        return;
    }
    Platform::QueueCall(context, [done = std::move(ADone)] {
        try {
            done();
        } catch (...) {
        }
    });
}

// The caller holds FLock. Discarding a release or keyer stop leaves a debt, noted in these flags,
// which UnkeyBeforeStop pays when the link is stopped.
void TRigControlService::DropActionsLocked()
{
    for (const TQueuedAction& a : FActionQueue) {
        if (a.Kind == rakPttRelease || a.Kind == rakKeyerStop)
            FMayBeKeyed = true;
        if (a.Kind == rakKeyerStop)
            FKeyerUsed = true;
    }
    FActionQueue.clear();
}

void TRigControlService::WakeWorker()
{
    {
        // The flag and not the notification carries the message: a notification alone is lost when
        // the worker is busy and not waiting.
        std::lock_guard<std::mutex> l(FLock);
        FWakeSignalled = true;
    }
    FWakeCv.notify_all();
}

// Either runs the action here, when nothing is connected or about to be, or queues it for the
// worker. Ordinary actions may be merged or refused when the queue is full; releases and keyer
// stops are always taken.
void TRigControlService::EnqueueRigAction(TRigAction AAction, TRigActionKind AKind, std::uint8_t AMergeKey)
{
    if (!AAction)
        return;
    bool runNow = false;
    {
        std::lock_guard<std::mutex> l(FLock);
        // At once only when nothing is or will be connected: while a connect or a
        // disconnect is on its way the action waits its turn on the worker, so it
        // can never key a rig that is being stopped.
        if (!FLinkWanted && !FLinkUp && FJobs.empty() && !FJobBusy) {
            runNow = true;
        } else {
            bool merged = false;
            // Only ordinary actions merge. Releases, keyer text and keyer stops each have to reach
            // the radio by themselves.
            if (AMergeKey != mkNone && AKind == rakGeneral) {
                // The latest value wins over one not yet sent; an action without a
                // key between them keeps the order.
                for (auto it = FActionQueue.rbegin(); it != FActionQueue.rend(); ++it) {
                    // With the queue "FreqA 14010, swap", a new FreqA 14020 must follow the swap.
                    // Replacing the first entry would set the frequency before the two VFOs change
                    // places.
                    if (it->MergeKey == mkNone)
                        break;
                    if (it->MergeKey == AMergeKey) {
                        // The new value takes the old one's place in line: "FreqA 14010, RIT"
                        // followed by FreqA 14020 becomes "FreqA 14020, RIT", still two actions.
                        it->Fn = std::move(AAction);
                        merged = true;
                        break;
                    }
                }
            }
            if (!merged) {
                // Keying may go beyond the bound (by as much again): it is never dropped.
                const bool keying = AMergeKey == mkPttOn && FActionQueue.size() < 2 * KMaxQueuedActions;
                if (FActionQueue.size() >= KMaxQueuedActions && AKind != rakPttRelease && AKind != rakKeyerStop &&
                    !keying) {
                    // The refusal is counted and noted in the snapshot, since the caller gets no
                    // result. The snapshot already shows the value that will not be sent.
                    ++FDroppedActions;
                    FSnapshot.LastEngineLog =
                        QStringLiteral("{!}rig action dropped: %1 actions already wait for the radio")
                            .arg(FActionQueue.size());
                    return;
                }
                FActionQueue.push_back({std::move(AAction), AKind, AMergeKey});
            }
            // A merged action changes what already waits: no need to wake the worker.
            if (!merged)
                FWakeSignalled = true;
        }
    }
    // Run after the lock is released: actions may take FLock themselves and would otherwise block
    // on it.
    if (runNow) {
        try {
            AAction();
        } catch (...) {
        }
        return;
    }
    FWakeCv.notify_all();
}

std::size_t TRigControlService::QueuedActionCount() const
{
    std::lock_guard<std::mutex> l(FLock);
    return FActionQueue.size();
}

std::uint64_t TRigControlService::DroppedActionCount() const
{
    std::lock_guard<std::mutex> l(FLock);
    return FDroppedActions;
}

// Without a running engine there is room, so that waiting actions run and end quickly instead of
// piling up. It takes FLock through GetActiveRig and must be called without it.
bool TRigControlService::EngineHasRoom() const
{
    if (!EngineActive())
        return true;
    OmniRig::TRig* rig = GetActiveRig();
    return !rig || rig->PendingWriteCount() < KEngineBacklogLimit;
}

// Empties the queue on the worker, or stops early while the engine is behind. It is called both
// before and after the worker's sleep, so an action that ended the sleep goes out before the poll.
void TRigControlService::RunQueuedRigActions()
{
    // One at a time, so what waits keeps merging. A release or keyer stop goes
    // first, ahead of the writes queued before it (what it overtakes and could key
    // is skipped anyway); ordinary actions wait while the engine is behind the port.
    const auto urgent = [](const TQueuedAction& a) { return a.Kind == rakPttRelease || a.Kind == rakKeyerStop; };
    for (;;) {
        TQueuedAction action;
        {
            std::unique_lock<std::mutex> l(FLock);
            if (FActionQueue.empty())
                return;
            // A disconnect asked for meanwhile drops the queue: a dropped release
            // or keyer stop is owed at the stop.
            if (!FLinkWanted) {
                DropActionsLocked();
                return;
            }
            auto it = std::find_if(FActionQueue.begin(), FActionQueue.end(), urgent);
            if (it == FActionQueue.end()) {
                if (FLinkUp) {
                    // EngineHasRoom takes FLock itself, so it is released around the call. Other
                    // threads may change the queue meanwhile, which is why emptiness is tested and
                    // the urgent search repeated afterwards.
                    l.unlock();
                    const bool room = EngineHasRoom();
                    l.lock();
                    if (!room || FActionQueue.empty())
                        return; // the worker looks again shortly
                    it = std::find_if(FActionQueue.begin(), FActionQueue.end(), urgent);
                }
                // No urgent action is waiting, so the oldest one is next.
                if (it == FActionQueue.end())
                    it = FActionQueue.begin();
            }
            // Taken out before it runs, so a newer value arriving meanwhile becomes an entry of
            // its own instead of being merged into one already being sent.
            action = std::move(*it);
            FActionQueue.erase(it);
        }
        try {
            // Runs without the lock, so callers can queue more while a long sequence such as a
            // preset is pausing.
            action.Fn();
        } catch (...) {
            // One failing action does not stop the ones behind it.
        }
    }
}

// The worker's loop: one job at a time until none is left, then the queued actions, then a sleep
// until the next poll is due, and the poll itself. Each sleep ends early when work arrives.
void TRigControlService::RunServiceWorker()
{
    try {
        bool wasUp = false;
        for (;;) {
            std::function<void()> job;
            bool up;
            TCorrixSlot slot;
            bool transmitting;
            {
                std::lock_guard<std::mutex> l(FLock);
                if (!FJobs.empty()) {
                    job = std::move(FJobs.front());
                    FJobs.pop_front();
                    // While a job runs, it is no longer in FJobs; this flag tells EnqueueRigAction
                    // that something is still going on and that actions have to wait.
                    FJobBusy = true;
                } else if (FStopWorker) {
                    // Looked at only when the job list is empty, so the destructor's disconnect is
                    // carried out before the thread ends.
                    return;
                }
                up = FLinkUp;
                slot = FActiveSlot;
                transmitting = FSnapshot.IsTransmitting;
            }
            if (job) {
                try {
                    job();
                } catch (...) {
                }
                std::lock_guard<std::mutex> l(FLock);
                FJobBusy = false;
                // Back to the top rather than on to the actions: a connect or disconnect waiting
                // next has to come before them.
                continue;
            }

            RunQueuedRigActions();
            if (!up) {
                // Nothing to poll: wait for the next call or action.
                wasUp = false;
                std::unique_lock<std::mutex> l(FLock);
                FWakeCv.wait(l, [this] { return FWakeSignalled || !FJobs.empty() || FStopWorker; });
                // Cleared under the lock after waking, so a signal set later counts for the next
                // wait.
                FWakeSignalled = false;
                continue;
            }
            const TExtPollPlan plan = PlanExtPoll(slot, transmitting);
            // While the engine's passes carry the poll, the worker sleeps until they
            // stop coming (a closed port is not polled), not from poll to poll.
            const std::uint64_t watchdog = std::uint64_t(plan.PeriodMs + std::max(plan.PeriodMs, 1000));
            bool force;
            {
                std::unique_lock<std::mutex> l(FLock);
                if (!wasUp) {
                    // A new connection polls at once.
                    wasUp = true;
                    // Due immediately, and the worker drives: the engine's passes take over with
                    // the first one that arrives.
                    FNextExtPoll = Now();
                    FEngineDrivesPoll = false;
                }
                if (!plan.EngineMayDrive)
                    FEngineDrivesPoll = false;
                const std::uint64_t now = Now();
                // With engine passes driving, this is the time by which they are considered gone:
                // the last pass plus the period plus at least one second. A period of 130 ms gives
                // 1130 ms and a period of 2000 gives 4000.
                const std::uint64_t until = FEngineDrivesPoll ? FEnginePollTick + watchdog : FNextExtPoll;
                if (now < until && FJobs.empty()) {
                    // Bounds the sleep even when a supplied clock does not run at the pace of real
                    // time.
                    std::uint64_t cap = FEngineDrivesPoll ? watchdog : std::uint64_t(plan.PeriodMs);
                    // Actions waiting for the engine to catch up are looked at again soon.
                    if (!FActionQueue.empty())
                        cap = std::min<std::uint64_t>(cap, KBacklogRetryMs);
                    const auto wait = std::chrono::milliseconds(std::min<std::uint64_t>(cap, until - now));
                    // The stop flag is not tested here; the destructor sets FWakeSignalled along
                    // with it, which ends this wait too.
                    FWakeCv.wait_for(l, wait, [this] { return FWakeSignalled || !FJobs.empty(); });
                }
                FWakeSignalled = false;
                // Things changed during the sleep: a waiting job goes first, and without a link
                // there is nothing to poll.
                if (!FJobs.empty() || !FLinkUp)
                    continue;
                // Taken and cleared in one step under the lock, so a request made during the poll
                // below is kept for the next round.
                force = FForceMeterPoll;
                FForceMeterPoll = false;
            }
            RunQueuedRigActions();
            bool due;
            {
                std::lock_guard<std::mutex> l(FLock);
                const std::uint64_t now = Now();
                if (FEngineDrivesPoll && now >= FEnginePollTick + watchdog)
                    FEngineDrivesPoll = false; // the passes stopped: the worker polls again
                // Waking up for an action alone makes no poll due. A forced poll happens even
                // while the engine's passes drive.
                due = force || (!FEngineDrivesPoll && now >= FNextExtPoll);
                // Moved on before the poll is sent, so an engine pass arriving meanwhile does not
                // send a second one for the same period.
                if (due)
                    FNextExtPoll = now + std::uint64_t(plan.PeriodMs);
            }
            if (due) {
                PollExtendedCat();
                RebuildSnapshot(false);
            }
        }
    } catch (...) {
        // Nothing leaves the thread; the destructor still joins it.
    }
}

// The period follows the engine's poll within 95 to 2000 ms, and is at most 130 ms in transmit so
// the meters keep up. The engine's passes may drive only if they come at least that often: at 500
// ms they do in receive, but not in transmit, where 130 is wanted; at 3000 ms they do not, since
// the period is 2000.
TRigControlService::TExtPollPlan TRigControlService::PlanExtPoll(TCorrixSlot ASlot, bool ATransmitting) const
{
    TExtPollPlan plan;
    if (OmniRig::TRigSettings* sett = GetSlotSettings(ASlot)) {
        const int engineMs = sett->PollMs();
        plan.PeriodMs = ClampLo(engineMs, 95, 2000);
        if (ATransmitting)
            plan.PeriodMs = std::min(plan.PeriodMs, 130);
        plan.EngineMayDrive = engineMs <= plan.PeriodMs;
    }
    return plan;
}

// Runs on an engine thread after each poll pass and sends the extra query right behind it, which
// spares the worker from waking for every poll.
void TRigControlService::HandleEnginePollPass(int ARigNumber)
{
    // A pass a few milliseconds early still takes the poll: the passes keep their own
    // phase, and waiting for the next one would stretch the period by a whole pass.
    constexpr std::uint64_t kEarlyMs = 5;
    TCorrixSlot slot;
    bool transmitting;
    {
        std::lock_guard<std::mutex> l(FLock);
        // Passes of the other slot and those that arrive while the link is not yet or no longer up
        // are ignored.
        if (!FLinkUp || ARigNumber != CorrixSlotToRigNumber(FActiveSlot))
            return;
        slot = FActiveSlot;
        transmitting = FSnapshot.IsTransmitting;
    }
    const TExtPollPlan plan = PlanExtPoll(slot, transmitting);
    if (!plan.EngineMayDrive)
        return;
    {
        std::lock_guard<std::mutex> l(FLock);
        // Asked again because the lock was released for the plan, and a disconnect may have begun
        // in between.
        if (!FLinkUp)
            return;
        const std::uint64_t now = Now();
        // Noted even when this pass is too early to poll: it shows the worker that passes still
        // come and holds off its takeover.
        FEngineDrivesPoll = true;
        FEnginePollTick = now;
        // With the next poll due at 1000, a pass at 996 takes it (1001 is not below 1000), while
        // one at 994 leaves it to a later pass.
        if (now + kEarlyMs < FNextExtPoll)
            return;
        FNextExtPoll = now + std::uint64_t(plan.PeriodMs);
    }
    PollExtendedCat();
    RebuildSnapshot(false);
}

void TRigControlService::PollExtendedCat()
{
    // Both the worker and an engine thread may arrive here. Held until the query is handed over,
    // this lock keeps the test for a pending query and the sending together, so two threads cannot
    // both find the line free.
    std::lock_guard<std::mutex> serial(FExtPollLock);
    if (!EngineActive())
        return;
    OmniRig::TRig* rig = GetActiveRig();
    // At most one query in flight: a slow rig cannot pile them up.
    if (!rig || rig->Status() != OmniRig::stOnLine || rig->HasPendingCustomCommands())
        return;
    TExtCatQuery query;
    std::uint8_t addr;
    {
        std::lock_guard<std::mutex> l(FLock);
        // This test under both locks is the other half of DoDisconnect: once the link is marked
        // down, no query is sent.
        if (!FLinkUp)
            return;
        TExtCatPollInput in;
        in.ExtendedCatEnabled = FBuild.ExtendedCatEnabled;
        in.Family = FSnapshot.CustomCatFamily;
        // Mode and model are trimmed and put in upper case, so the planner compares one spelling
        // only.
        in.Mode = FSnapshot.GetActiveMode().trimmed().toUpper();
        in.Model = FSnapshot.RigModel.trimmed().toUpper();
        in.Transmitting = FSnapshot.IsTransmitting;
        in.ReadableMask = std::uint32_t(FSnapshot.ReadableMask);
        in.Unsupported = FUnsupportedRpt;
        in.IcomDtcsFlag = FSnapshot.IcomDtcsFlag;
        // The planner works on this copy of the counters and changes it; the four values are
        // written back below. All of it happens under FLock, since engine events set the same
        // counters.
        TExtCatPollCounters c{FCustomTick, FCustomUnanswered, FRptPollStep, FNeedImmediateFmRptPoll};
        query = PlanExtendedCatPoll(in, c);
        FCustomTick = c.CustomTick;
        FCustomUnanswered = c.CustomUnanswered;
        FRptPollStep = c.RptPollStep;
        FNeedImmediateFmRptPoll = c.NeedImmediateFmRptPoll;
        addr = FSnapshot.IcomCivAddr;
    }
    // The planner may have nothing to ask in this round. The counters have moved on all the same,
    // so the next round looks at the following step.
    if (query.IsEmpty())
        return;
    TEngineRigSink sink(rig);
    // For CI-V the planner gives only the body, and the frame with the radio's address is put
    // around it here. A text query is complete already.
    if (query.Civ)
        Writers::SendCivCommand(&sink, addr, query.Bytes);
    else
        Writers::SendAsciiQuery(&sink, query.Bytes);
}

// ---- engine events ----

void TRigControlService::HandleEngineRigTypeChanged(int ARigNumber)
{
    {
        std::lock_guard<std::mutex> l(FLock);
        if (ARigNumber != CorrixSlotToRigNumber(FActiveSlot))
            return;
        ++FSnapshot.EventNotificationCount;
        // Another rig type may answer where the last one was silent, so the count of unanswered
        // queries starts again.
        FCustomUnanswered = 0;
    }
    RebuildSnapshot(false);
}

void TRigControlService::HandleEngineStatusChanged(int ARigNumber)
{
    {
        std::lock_guard<std::mutex> l(FLock);
        // The engine reports both rigs; only the active slot's events may change the snapshot.
        if (ARigNumber != CorrixSlotToRigNumber(FActiveSlot))
            return;
        ++FSnapshot.EventNotificationCount;
    }
    RebuildSnapshot(false);
}

// Rebuilds the snapshot first and then decides whether the change calls for an early poll.
// Transmit state and mode do, since they determine which meters and settings are worth asking for;
// a mere frequency change does not.
void TRigControlService::HandleEngineParamsChanged(int ARigNumber, std::uint32_t AParams)
{
    // Each parameter is one bit of AParams, at the position of its enum value.
    const std::uint32_t txBits = (1u << OmniRig::pmRx) | (1u << OmniRig::pmTx);
    {
        std::lock_guard<std::mutex> l(FLock);
        if (ARigNumber != CorrixSlotToRigNumber(FActiveSlot))
            return;
        ++FSnapshot.EventNotificationCount;
        // A fresh RX or TX report from the engine outranks the transmit state kept from other
        // sources, which is therefore no longer taken as known.
        if (AParams & txBits)
            FBuild.CatTxKnown = false;
    }
    RebuildSnapshot(true);
    constexpr std::uint32_t kTxOrModeParams =
        OmniRig::TRigParamSet{OmniRig::pmRx,    OmniRig::pmTx,    OmniRig::pmCW_U,  OmniRig::pmCW_L, OmniRig::pmSSB_U,
                              OmniRig::pmSSB_L, OmniRig::pmDIG_U, OmniRig::pmDIG_L, OmniRig::pmAM,   OmniRig::pmFM}
            .ToInt();
    if (!(AParams & kTxOrModeParams))
        return;
    {
        std::lock_guard<std::mutex> l(FLock);
        // The first report after a connect names the transmit state and the mode as
        // changed; the poll then starts as after the connect, with the set point and
        // the width, instead of skipping them.
        if (!FFirstParamsSeen) {
            FFirstParamsSeen = true;
        } else if (AParams & txBits) {
            // Minus one starts the transmit or receive rotation from its beginning, the same mark
            // that keying sets in ApplyPttLocked.
            FCustomTick = -1;
        } else {
            // A new mode usually brings another filter, so the poll goes on at the step that reads
            // the width, the one SetActiveVfo also picks.
            FCustomTick = 1;
            // Shift and tone matter in FM, so their reading starts at the first step and does not
            // wait for its regular turn.
            if (AParams & (1u << OmniRig::pmFM)) {
                FRptPollStep = 0;
                FNeedImmediateFmRptPoll = true;
            }
        }
        FForceMeterPoll = true;
        FWakeSignalled = true;
    }
    FWakeCv.notify_all();
}

// Replies to the service's own queries arrive here on an engine thread. They are merged straight
// into the snapshot without reading the engine again, as they carry values the definition may not
// have.
void TRigControlService::HandleEngineCustomReply(int ARigNumber, const QByteArray& ACommand, const QByteArray& AReply)
{
    const std::uint64_t now = Now();
    const QDateTime utc = QDateTime::currentDateTimeUtc();
    TRigSnapshot copy;
    bool wake = false;
    {
        std::lock_guard<std::mutex> l(FLock);
        if (ARigNumber != CorrixSlotToRigNumber(FActiveSlot))
            return;
        ++FSnapshot.EventNotificationCount;
        // Any reply shows that the radio answers such queries, even one that refuses the command.
        FCustomUnanswered = 0;
        // A refused repeater query drops only its own group from the poll.
        FUnsupportedRpt |= RefusedGroup(FSnapshot.CustomCatFamily, ACommand, AReply);
        const TCustomReplyMerge m = MergeCustomReply(FSnapshot, FBuild, AReply, now, utc);
        // Only ever raised here. That the radio is seen receiving later does not lower it, because
        // keying may still be on its way.
        FMayBeKeyed = FMayBeKeyed || m.Transmitting;
        if (m.TxChanged) {
            // The transmit state decides what is polled, so the rotation starts afresh and the
            // worker is woken for it now.
            FCustomTick = m.Transmitting ? -1 : 0;
            FForceMeterPoll = true;
            FWakeSignalled = true;
            wake = true;
        }
        copy = FSnapshot;
    }
    if (wake)
        FWakeCv.notify_all();
    PublishSnapshot(copy, false);
}

void TRigControlService::HandleEngineLog(const QString& ALine)
{
    // The engine marks error lines with this sign. Others are passed over so that the last error
    // stays visible.
    if (!ALine.contains(QStringLiteral("{!}")))
        return;
    std::lock_guard<std::mutex> l(FLock);
    FSnapshot.LastEngineLog = ALine.trimmed();
}

// ---- snapshot ----

void TRigControlService::ResetPendingHoldsLocked()
{
    // The caller holds FLock. Called for every new link: groups of repeater queries that one radio
    // refused are asked again of the next, and the first FM poll comes without waiting.
    ResetPendingHolds(FBuild);
    FRptPollStep = 0;
    FNeedImmediateFmRptPoll = true;
    FUnsupportedRpt = ugNone;
}

void TRigControlService::ResetMeterWindowsLocked()
{
    ResetMeterWindows(FBuild, FSnapshot);
}

// Copies all that a rebuild needs out of the engine. FLock is held only to read the slot, since
// the engine has locks of its own and its threads call back into this service.
TRigEngineReading TRigControlService::ReadEngine()
{
    TRigEngineReading r;
    {
        std::lock_guard<std::mutex> l(FLock);
        r.Slot = FActiveSlot;
    }
    OmniRig::TRig* rig = GetSlotRig(r.Slot);
    r.Config = SlotConfigFromSettings(GetSlotSettings(r.Slot));
    r.EngineActive = FOmniRig->Active();
    r.HasRig = rig != nullptr;
    r.LoadedRigCount = LoadedCount(FOmniRig.get());
    // The configured type stands in while the engine is inactive. With a running rig it is
    // replaced below by the type the rig itself reports.
    r.RigType = r.Config.RigType;
    // The remaining fields keep their defaults, and HasRig and EngineActive tell the builder not
    // to rely on them.
    if (!r.EngineActive || !rig)
        return r;
    r.Status = rig->Status();
    r.StatusStr = rig->StatusStr();
    r.RigType = rig->RigType();
    r.ReadableMask = rig->ReadableParams();
    r.UnansweredMask = rig->UnansweredStatusParams();
    r.WritableMask = rig->WriteableParams();
    r.CivSelectedVfo = UsesCivSelectedVfoFrequency(rig);
    r.Vfo = rig->Vfo();
    r.FreqA = rig->FreqA64();
    r.FreqB = rig->FreqB64();
    r.Freq = rig->Freq64();
    r.Mode = rig->Mode();
    r.Split = rig->Split();
    r.Tx = rig->Tx();
    r.Rit = rig->Rit();
    r.RitOffset = rig->RitOffset();
    r.Xit = rig->Xit();
    r.PitchReadable = rig->IsParamReadable(OmniRig::pmPitch);
    r.Pitch = rig->Pitch();
    r.PortOpen = rig->ComPort().IsOpen();
    // An open port is never reported as connecting at the same time, should the state change
    // between the two calls.
    r.PortConnecting = !r.PortOpen && rig->ComPort().IsConnecting();
    r.PortErrorText = rig->ComPort().LastErrorText();
    // The control lines have meaning only on an open port and are not read otherwise.
    if (r.PortOpen) {
        OmniRig::TPortBits& bits = rig->PortBits();
        r.Rts = bits.Rts();
        r.Dtr = bits.Dtr();
        r.Cts = bits.Cts();
        r.Dsr = bits.Dsr();
        r.Rlsd = bits.Rlsd();
    }
    return r;
}

void TRigControlService::RebuildSnapshot(bool AParamsChanged)
{
    if (!FOmniRig)
        return;
    // Rebuilds run on several threads (the worker, the engine's threads); the engine
    // is read without the lock. A reading begun before one already applied is older
    // than it: applied after it, it would undo what that one saw (a frequency the
    // radio has confirmed, its hold since dropped, would go back to the old value).
    std::uint64_t seq;
    {
        std::lock_guard<std::mutex> l(FLock);
        // Numbered when the reading begins, not when it ends. If reading 7 is slow and reading 8
        // is applied first, FReadingApplied is 8 and 7 is thrown away on arrival.
        seq = ++FReadingsBegun;
    }
    const TRigEngineReading reading = ReadEngine();
    const std::uint64_t now = Now();
    const QDateTime utc = QDateTime::currentDateTimeUtc();
    TRigSnapshot copy;
    {
        std::lock_guard<std::mutex> l(FLock);
        if (seq < FReadingApplied)
            return; // a newer reading has been applied and published
        FReadingApplied = seq;
        // Built on a copy and stored when complete, so an exception in the builder leaves the last
        // good snapshot in place.
        TRigSnapshot s = FSnapshot;
        BuildSnapshot(s, FBuild, reading, now, AParamsChanged, utc);
        FMayBeKeyed = FMayBeKeyed || s.IsTransmitting;
        FSnapshot = s;
        copy = s;
    }
    PublishSnapshot(copy, false);
}

// Three ways out: on the main thread the receiver is called at once; from another thread the
// mailbox passes on the newest snapshot; with ADirect a delivery of its own is queued, as used for
// a disconnect or a failed start.
void TRigControlService::PublishSnapshot(const TRigSnapshot& ASnapshot, bool ADirect)
{
    // Every caller has stored its snapshot already. What goes out is the newest
    // one: a rebuild that loses the race against a write on another thread must
    // neither put its older copy back (the write would be undone, and sent again
    // by the next operation) nor show it after the newer one.
    (void)ASnapshot;
    TRigSnapshotCallback cb;
    TRigSnapshot snap;
    const bool viaMailbox = !ADirect && !IsMainThread() && FUiMailbox;
    bool drain = false;
    {
        // Stored in the mailbox under FLock, so a change made meanwhile without a
        // publication (the offline VFO state) cannot fall between reading the
        // snapshot and storing it.
        std::lock_guard<std::mutex> l(FLock);
        snap = FSnapshot;
        cb = FOnSnapshot;
        if (cb && viaMailbox)
            drain = FUiMailbox->Enqueue(snap, cb);
    }
    // Nobody listens. The snapshot is stored all the same, and SetOnSnapshot hands it to a later
    // receiver.
    if (!cb)
        return;
    QObject* context = FDeliveryContext.data();
    if (viaMailbox) {
        if (drain)
            QueueMailboxDrain(context, FUiMailbox);
        return;
    }
    // Called without the lock, so the receiver may call the service from inside its handler. An
    // exception it throws does not reach the operation that published.
    if (IsMainThread()) {
        try {
            cb(snap);
        } catch (...) {
        }
    } else {
        QueueDirectDelivery(context, cb, snap);
    }
}

// ---- operations ----

template <class F> bool TRigControlService::ChangeAndPublish(F&& AApply)
{
    TRigSnapshot copy;
    {
        std::lock_guard<std::mutex> l(FLock);
        // AApply runs under FLock and must not call methods that take it. Returning false means
        // the change was refused, so nothing is published and the caller should queue no write.
        if (!AApply())
            return false;
        copy = FSnapshot;
    }
    PublishSnapshot(copy, false);
    return true;
}

// Wraps a write for the queue. The write gets its sink only when it runs, so it goes to the rig
// that is active then.
void TRigControlService::EnqueueRigWrite(std::function<void(IRigCommandSink*)> AWrite, TRigActionKind AKind,
                                         std::uint8_t AMergeKey)
{
    EnqueueRigAction(
        [this, write = std::move(AWrite)] {
            // Checked again here because the link may have gone between the call and this moment;
            // the write then has no effect.
            if (!EngineActive())
                return;
            // The sink lives only during this call, so a write must not keep the pointer.
            TEngineRigSink sink(GetActiveRig());
            write(&sink);
        },
        AKind, AMergeKey);
}

void TRigControlService::EnqueueKeyingWrite(std::function<void(IRigCommandSink*)> AWrite, std::uint8_t AMergeKey)
{
    // The release count at the time of the call. If it is 4 now and a release makes it 5 before
    // the worker gets here, the keying is skipped; otherwise the radio would be keyed again after
    // the operator let go.
    const std::uint32_t gen = FPttReleaseGen.load();
    EnqueueRigWrite(
        [this, gen, write = std::move(AWrite)](IRigCommandSink* ASink) {
            if (FPttReleaseGen.load() == gen)
                write(ASink);
        },
        rakGeneral, AMergeKey);
}

void TRigControlService::SetOfflineVfoState(std::int64_t AFreqAHz, std::int64_t AFreqBHz, const QString& AModeA,
                                            const QString& AModeB, std::int32_t APassbandHz, bool ASplitEnabled,
                                            const QString& AActiveVfo)
{
    // With a running engine the radio is the source of these values, so the caller's are ignored.
    if (EngineActive())
        return;
    std::lock_guard<std::mutex> l(FLock);
    Operations::ApplyOfflineVfoState(FSnapshot, AFreqAHz, AFreqBHz, AModeA, AModeB, APassbandHz, ASplitEnabled,
                                     AActiveVfo);
    // Nothing is published, but a delivery already on its way (the receiver's first
    // snapshot, the folder load's) would put the old VFO state back into a receiver
    // that has read this one: it carries this one instead.
    if (FUiMailbox)
        FUiMailbox->RefreshPending(FSnapshot);
}

// Works offline too: the selection then changes in the snapshot only. The write is prepared under
// the lock from the same state that is shown, so both agree.
void TRigControlService::SetActiveVfo(bool AVfoB)
{
    const bool active = EngineActive();
    Operations::TVfoSelectWrite w;
    ChangeAndPublish([&] {
        w = Operations::ApplyActiveVfo(FSnapshot, FBuild, AVfoB, active, Now());
        return true;
    });
    if (!active)
        return;
    EnqueueRigWrite(
        [this, w](IRigCommandSink* ASink) {
        // Only a selection that succeeded and belongs to a rig with the additional queries is
        // followed by an early poll.
        if (!Operations::RunActiveVfo(ASink, w) || !w.UseExt)
            return;
        // Read the new VFO's width next, now rather than at the next period.
        {
            std::lock_guard<std::mutex> l(FLock);
            FCustomTick = 1;
            FForceMeterPoll = true;
            FWakeSignalled = true;
        }
        FWakeCv.notify_all();
        },
        rakGeneral, mkActiveVfo);
}

// The snapshot changes at once and not when the radio answers, so two quick toggles end where they
// began.
void TRigControlService::ToggleActiveVfo()
{
    SetActiveVfo(!GetLatestSnapshot().IsVfoBActive());
}

// Shows the new frequency immediately and queues the write. Each VFO has its own merge key, so
// turning the dial quickly sends the latest value per VFO and not every step.
void TRigControlService::SetFreqOfVfo(bool AVfoB, std::int64_t AFreqHz)
{
    if (!EngineActive())
        return;
    Operations::TFreqWrite w;
    // A frequency the operation refuses changes nothing and sends nothing.
    if (!ChangeAndPublish([&] { return Operations::ApplyVfoFreq(FSnapshot, FBuild, AVfoB, AFreqHz, Now(), w); }))
        return;
    EnqueueRigWrite([w](IRigCommandSink* ASink) { Operations::RunVfoFreq(ASink, w); }, rakGeneral,
                    AVfoB ? mkFreqB : mkFreqA);
}

void TRigControlService::SetFreqA(std::int64_t AFreqHz)
{
    SetFreqOfVfo(false, AFreqHz);
}

void TRigControlService::SetFreqB(std::int64_t AFreqHz)
{
    SetFreqOfVfo(true, AFreqHz);
}

void TRigControlService::SetActiveFreq(std::int64_t AFreqHz)
{
    SetFreqOfVfo(GetLatestSnapshot().IsVfoBActive(), AFreqHz);
}

// Steps count from the snapshot, which already holds the last step even if the radio does not: two
// steps of 10 Hz from 14100000 give 14100020. The result is lifted to the lowest permitted value,
// so stepping down cannot end below it.
void TRigControlService::StepActiveFreq(std::int64_t ADeltaHz)
{
    // An empty VFO B steps from VFO A's frequency.
    const TRigSnapshot s = GetLatestSnapshot();
    if (s.IsVfoBActive())
        SetFreqB(Operations::RaiseToFloor(s.GetActiveFreqHz() + ADeltaHz));
    else
        SetFreqA(Operations::RaiseToFloor(s.FreqAHz + ADeltaHz));
}

// Queued without a merge key, which makes it a barrier: frequency writes before and after it stay
// on their own side, as they mean different VFOs.
void TRigControlService::SwapVfoAB()
{
    if (!EngineActive())
        return;
    Operations::TSwapWrite w;
    if (!ChangeAndPublish([&] { return Operations::ApplySwapVfoAB(FSnapshot, FBuild, Now(), w); }))
        return;
    EnqueueRigWrite([w](IRigCommandSink* ASink) { Operations::RunSwapVfoAB(ASink, w); });
}

void TRigControlService::CopyVfoAtoB()
{
    if (!EngineActive())
        return;
    Operations::TCopyWrite w;
    // Cannot be refused, unlike the swap, so the result is not tested. This write too is a barrier
    // in the queue.
    ChangeAndPublish([&] {
        w = Operations::ApplyCopyVfoAtoB(FSnapshot, FBuild, Now());
        return true;
    });
    EnqueueRigWrite([w](IRigCommandSink* ASink) { Operations::RunCopyVfoAtoB(ASink, w); });
}

void TRigControlService::SetSplit(bool AEnabled)
{
    if (!EngineActive())
        return;
    Operations::TSplitWrite w;
    ChangeAndPublish([&] {
        w = Operations::ApplySplit(FSnapshot, FBuild, AEnabled, Now());
        return true;
    });
    // Switching split quickly on and off sends only the last state still waiting.
    EnqueueRigWrite([w](IRigCommandSink* ASink) { Operations::RunSplit(ASink, w); }, rakGeneral, mkSplit);
}

void TRigControlService::TuneBandModeAndFreq(const QString& ABand, std::int64_t AFreqAHz, const QString& AMode,
                                             std::int32_t APassbandHz, bool AForceBandSelect, bool ATargetVfoB)
{
    Operations::TBandTuneWrite w;
    // The refusal case returns before anything is shown or sent. Otherwise the snapshot changes
    // even without a connection, so the choice of band shows offline.
    if (!ChangeAndPublish([&] {
            return Operations::ApplyBandTune(FSnapshot, FBuild, ABand, AFreqAHz, AMode, APassbandHz, AForceBandSelect,
                                             ATargetVfoB, Now(), w);
        }))
        return;
    if (!EngineActive())
        return;
    EnqueueRigWrite(
        [this, w](IRigCommandSink* ASink) {
            // The write is a sequence with pauses between its steps. The pause answers false once
            // the link is no longer wanted, which tells the sequence to go no further.
            Operations::RunBandTune(ASink, w, [this](int AMs) { return SequencePause(AMs); });
        },
        rakGeneral, ATargetVfoB ? mkBandTuneB : mkBandTuneA);
}

void TRigControlService::SetModeAndFilter(const QString& AMode, std::int32_t APassbandHz)
{
    Operations::TModeFilterWrite w;
    ChangeAndPublish([&] {
        w = Operations::ApplyModeAndFilter(FSnapshot, FBuild, AMode, APassbandHz, Now());
        return true;
    });
    // Offline the mode and width are only shown, as nothing can be sent.
    if (!EngineActive())
        return;
    EnqueueRigWrite(
        [this, w](IRigCommandSink* ASink) {
            Operations::RunModeAndFilter(ASink, w, [this](int AMs) { return SequencePause(AMs); });
        },
        rakGeneral, mkModeFilter);
}

// Offset and on/off state travel as one write with one key, so a merge cannot pair a new offset
// with an old state.
void TRigControlService::SetRitOffset(std::int32_t AOffsetHz, bool AEnabled)
{
    if (!EngineActive())
        return;
    Operations::TRitWrite w;
    ChangeAndPublish([&] {
        w = Operations::ApplyRit(FSnapshot, FBuild, AOffsetHz, AEnabled);
        return true;
    });
    EnqueueRigWrite([w](IRigCommandSink* ASink) { Operations::RunRit(ASink, w); }, rakGeneral, mkRit);
}

void TRigControlService::SetRfPowerWatts(double AWatts)
{
    Operations::TPowerWrite w;
    if (!ChangeAndPublish([&] { return Operations::ApplyRfPower(FSnapshot, FBuild, AWatts, Now(), w); }))
        return;
    // A rig without a known command family has no power command to send; the set point is still
    // shown.
    if (!EngineActive() || w.Family == ccfNone)
        return;
    EnqueueRigWrite([w](IRigCommandSink* ASink) { Operations::RunRfPower(ASink, w); }, rakGeneral, mkRfPower);
}

// The caller holds FLock and publishes ACopy's state after releasing it. Used by both ways of
// keying, so they treat snapshot and polling alike.
void TRigControlService::ApplyPttLocked(bool ATransmit, TRigSnapshot& ACopy)
{
    Operations::ApplyPtt(FSnapshot, FBuild, ATransmit);
    // Noted before the keying is even queued, so a disconnect at any later moment sends a receive
    // command.
    FMayBeKeyed = FMayBeKeyed || ATransmit;
    // The next poll starts the transmit or receive rotation and reads the meters at once.
    FCustomTick = ATransmit ? -1 : 0;
    FForceMeterPoll = true;
    FWakeSignalled = true;
    ACopy = FSnapshot;
}

// Keying is queued and dies if a release follows. A release goes out twice: urgently at once, if
// the radio may be transmitting, and then through the queue, where it also brings the engine's own
// state up to date.
void TRigControlService::SetPtt(bool ATransmit)
{
    if (!EngineActive())
        return;
    TRigSnapshot copy;
    bool keyed;
    {
        std::lock_guard<std::mutex> l(FLock);
        // Asked before ApplyPttLocked, which on a release sets the snapshot to receive and would
        // hide that the radio was keyed.
        keyed = RigMayBeTransmittingLocked();
        if (!ATransmit)
            FRawCatKeyed = false;
        ApplyPttLocked(ATransmit, copy);
    }
    FWakeCv.notify_all();
    // Sent before publishing, because on the main thread the receiver's handler runs inside
    // PublishSnapshot and would delay it.
    if (!ATransmit)
        SendUrgentRelease(keyed);
    PublishSnapshot(copy, false);
    if (ATransmit)
        EnqueueKeyingWrite([](IRigCommandSink* ASink) { Operations::RunPtt(ASink, true); }, mkPttOn);
    else
        EnqueueRigWrite([](IRigCommandSink* ASink) { Operations::RunPtt(ASink, false); }, rakPttRelease);
}

// Sends the receive command without touching the shown transmit state, which follows from the
// radio's own reports. True means that the engine took an urgent send.
bool TRigControlService::ReleasePttUrgently()
{
    bool keyed;
    {
        std::lock_guard<std::mutex> l(FLock);
        keyed = RigMayBeTransmittingLocked();
        FRawCatKeyed = false;
    }
    return SendUrgentRelease(keyed);
}

// The caller holds FLock. Raw CAT needs a mark of its own, since it can key the radio without the
// snapshot having been told.
bool TRigControlService::RigMayBeTransmittingLocked() const
{
    return FSnapshot.IsTransmitting || (FBuild.CatTxKnown && FBuild.CatTxState) || FRawCatKeyed;
}

bool TRigControlService::SendUrgentRelease(bool AKeyed)
{
    // Keying queued before this release must not follow it.
    ++FPttReleaseGen;
    // A rig known to receive needs no urgent send, which would drop every write
    // and poll the engine holds (a client repeating "T 0" must not starve them).
    if (!AKeyed || !EngineActive())
        return false;
    TCustomCatFamily family;
    std::uint8_t addr;
    {
        std::lock_guard<std::mutex> l(FLock);
        // While a link is being built or taken down there is nothing to release here; DoDisconnect
        // does its own unkeying.
        if (!FLinkUp)
            return false;
        family = FSnapshot.CustomCatFamily;
        addr = FSnapshot.IcomCivAddr;
    }
    OmniRig::TRig* rig = GetActiveRig();
    // A disabled rig gets nothing. The address and family were copied under the lock, so the
    // sending itself needs none.
    return rig && rig->Enabled() && SendUrgentReceiveOf(rig, family, addr);
}

void TRigControlService::SetDataAudioPtt(bool ATransmit)
{
    if (!EngineActive())
        return;
    TCustomCatFamily family;
    {
        std::lock_guard<std::mutex> l(FLock);
        family = FSnapshot.CustomCatFamily;
    }
    // Only the Kenwood text family has a separate command for keying with the data audio input.
    // All others are keyed the usual way.
    if (family != ccfKenwoodAscii) {
        SetPtt(ATransmit);
        return;
    }
    TRigSnapshot copy;
    bool keyed;
    {
        std::lock_guard<std::mutex> l(FLock);
        // The same order as in SetPtt: the old state is read first, then changed, and a release
        // goes out before the snapshot is published.
        keyed = RigMayBeTransmittingLocked();
        ApplyPttLocked(ATransmit, copy);
    }
    FWakeCv.notify_all();
    if (!ATransmit)
        SendUrgentRelease(keyed);
    PublishSnapshot(copy, false);
    if (ATransmit)
        EnqueueKeyingWrite([](IRigCommandSink* ASink) { Operations::RunKenwoodDataAudioPtt(ASink, true); }, mkPttOn);
    else
        EnqueueRigWrite([](IRigCommandSink* ASink) { Operations::RunKenwoodDataAudioPtt(ASink, false); },
                        rakPttRelease);
}

// ---- switches ----

void TRigControlService::ToggleSwitch(std::uint8_t ASwitch)
{
    // The new state is worked out from the snapshot under the lock and carried in w, so quick
    // toggles alternate properly. They have no merge key and are each sent in turn. Without an
    // engine only the snapshot changes.
    Operations::TSwitchWrite w;
    ChangeAndPublish([&] {
        w = Operations::ApplyToggle(FSnapshot, Operations::TRigSwitch(ASwitch));
        return true;
    });
    if (EngineActive())
        EnqueueRigWrite([w](IRigCommandSink* ASink) { Operations::RunToggle(ASink, w); });
}

void TRigControlService::ToggleNoiseBlanker()
{
    ToggleSwitch(Operations::rswNoiseBlanker);
}

void TRigControlService::ToggleNoiseReduction()
{
    ToggleSwitch(Operations::rswNoiseReduction);
}

void TRigControlService::ToggleAutoNotch()
{
    ToggleSwitch(Operations::rswAutoNotch);
}

void TRigControlService::ToggleCompressor()
{
    ToggleSwitch(Operations::rswCompressor);
}

void TRigControlService::ToggleVox()
{
    ToggleSwitch(Operations::rswVox);
}

void TRigControlService::ToggleBreakIn()
{
    ToggleSwitch(Operations::rswBreakIn);
}

void TRigControlService::ToggleTuner()
{
    ToggleSwitch(Operations::rswTuner);
}

void TRigControlService::ToggleDialLock()
{
    ToggleSwitch(Operations::rswDialLock);
}

// The next step is taken from the snapshot, which the previous call has already advanced; pressing
// twice quickly therefore moves on two steps. The attenuator and AGC work the same way.
void TRigControlService::CyclePreamp()
{
    Operations::TStepWrite w;
    ChangeAndPublish([&] {
        w = Operations::ApplyCyclePreamp(FSnapshot);
        return true;
    });
    if (EngineActive())
        EnqueueRigWrite([w](IRigCommandSink* ASink) { Operations::RunCyclePreamp(ASink, w); });
}

void TRigControlService::CycleAttenuator()
{
    Operations::TStepWrite w;
    ChangeAndPublish([&] {
        w = Operations::ApplyCycleAttenuator(FSnapshot);
        return true;
    });
    if (EngineActive())
        EnqueueRigWrite([w](IRigCommandSink* ASink) { Operations::RunCycleAttenuator(ASink, w); });
}

void TRigControlService::CycleAgc()
{
    Operations::TStepWrite w;
    ChangeAndPublish([&] {
        w = Operations::ApplyCycleAgc(FSnapshot);
        return true;
    });
    if (EngineActive())
        EnqueueRigWrite([w](IRigCommandSink* ASink) { Operations::RunCycleAgc(ASink, w); });
}

// ---- repeater ----

void TRigControlService::SetRepeaterShiftAndOffset(TRigDuplexMode ADuplex, std::int64_t AOffsetHz)
{
    Operations::TRepeaterWrite w;
    ChangeAndPublish([&] {
        w = Operations::ApplyRepeaterShift(FSnapshot, FBuild, ADuplex, AOffsetHz, Now());
        // Read under the same lock as the settings. After a refused DCS query the write leaves the
        // DCS commands out.
        w.DcsUnsupported = FUnsupportedRpt & ugAsciiRptDcs;
        return true;
    });
    if (EngineActive())
        EnqueueRigWrite([w](IRigCommandSink* ASink) { Operations::RunRepeater(ASink, w); });
}

void TRigControlService::SetRepeaterTone(TRigToneMode AToneMode, double ATxToneHz, double ARxToneHz,
                                         std::int32_t ADcsCode, const QString& ADcsPolarity)
{
    Operations::TRepeaterWrite w;
    ChangeAndPublish([&] {
        // The hold times start at Now(), so an older report from the radio does not immediately
        // put back the previous tone.
        w = Operations::ApplyRepeaterTone(FSnapshot, FBuild, AToneMode, ATxToneHz, ARxToneHz, ADcsCode, ADcsPolarity,
                                          Now());
        w.DcsUnsupported = FUnsupportedRpt & ugAsciiRptDcs;
        return true;
    });
    if (EngineActive())
        EnqueueRigWrite([w](IRigCommandSink* ASink) { Operations::RunRepeater(ASink, w); });
}

// ---- memory preset ----

bool TRigControlService::LinkWanted() const
{
    // False also during destruction, so a sequence that is running then ends.
    std::lock_guard<std::mutex> l(FLock);
    return FLinkWanted && !FStopWorker;
}

// Waits between two steps of a sequence and tells whether to go on. It is asked before and after
// the wait, so a disconnect during the pause prevents the next step.
bool TRigControlService::SequencePause(int AMs)
{
    if (!LinkWanted())
        return false;
    // A supplied sleeper replaces the real wait and is not woken early; the question after it
    // still catches a disconnect.
    if (FSleeper) {
        FSleeper(AMs);
    } else {
        // Woken early by a disconnect, which then need not wait out the sequence.
        std::unique_lock<std::mutex> l(FLock);
        // Other notifications on this shared signal, such as newly queued actions, do not end the
        // pause. Only the tested condition or the time does.
        FWakeCv.wait_for(l, std::chrono::milliseconds(AMs), [this] { return !FLinkWanted || FStopWorker; });
    }
    return LinkWanted();
}

// Frequency, mode and repeater settings of a preset are applied as one change and sent as one
// action, so no other queued write comes between them. A refused preset changes nothing.
void TRigControlService::ApplyMemoryPreset(const TRigMemoryPreset& APreset)
{
    Operations::TPresetWrite w;
    if (!ChangeAndPublish([&] {
            if (!Operations::ApplyMemoryPreset(FSnapshot, FBuild, APreset, Now(), w))
                return false;
            w.DcsUnsupported = FUnsupportedRpt & ugAsciiRptDcs;
            return true;
        }))
        return;
    if (!EngineActive())
        return;
    // No merge key: a second preset waits for the first, and single values queued later stay
    // behind both.
    EnqueueRigWrite([this, w](IRigCommandSink* ASink) {
        Operations::RunMemoryPreset(ASink, w, [this](int AMs) { return SequencePause(AMs); });
    });
}

// ---- raw CAT and the CAT CW keyer ----

Operations::TKeyingWrites TRigControlService::DefinitionKeyingWrites() const
{
    const OmniRig::TRig* rig = GetActiveRig();
    // The shared pointer is held while the two codes are copied, so a reload on the worker cannot
    // take the definition away in the middle.
    const auto defs = rig ? rig->RigCommands() : nullptr;
    if (!defs)
        return {};
    return {defs->WriteCmd[OmniRig::pmTx].Code, defs->WriteCmd[OmniRig::pmRx].Code};
}

// Classifies a command text without sending it. The definition's own transmit and receive writes
// are compared as well, since they may differ from the family's usual ones. FLock must not be
// held, as the definition lookup takes it.
Operations::TRawCatKeying TRigControlService::RawCatKeying(const QString& ACommandText) const
{
    TCustomCatFamily family;
    {
        std::lock_guard<std::mutex> l(FLock);
        family = FSnapshot.CustomCatFamily;
    }
    return Operations::RawCatTextKeying(ACommandText, family, DefinitionKeyingWrites());
}

// Returns the parser's error text, or an empty string when the text was accepted. The empty string
// also comes back without a connection, when nothing is sent, and does not mean that the radio
// obeyed.
QString TRigControlService::SendRawCustomCat(const QString& ACommandText)
{
    TCustomCatFamily family;
    {
        std::lock_guard<std::mutex> l(FLock);
        family = FSnapshot.CustomCatFamily;
    }
    const Operations::TRawCatCommand command = Operations::ParseRawCatCommand(ACommandText, family);
    if (!command.Error.isEmpty())
        return command.Error;
    if (command.Bytes.isEmpty() || !EngineActive())
        return QString();
    const Operations::TRawCatKeying keying = Operations::RawCatKeying(command.Bytes, family, DefinitionKeyingWrites());
    // A command that keys sets the mark, one that releases clears it, and one that does neither
    // leaves it. Otherwise reading a meter in the middle of a transmission would make the next
    // release look needless.
    if (keying != Operations::rckNone) {
        std::lock_guard<std::mutex> l(FLock);
        FRawCatKeyed = keying == Operations::rckKeys;
        FMayBeKeyed = FMayBeKeyed || FRawCatKeyed;
    }
    // Raw CAT may key the rig: a release after it is not undone by it.
    EnqueueKeyingWrite([command](IRigCommandSink* ASink) { Operations::RunRawCat(ASink, command); });
    return QString();
}

bool TRigControlService::SupportsCatCwKeyer() const
{
    std::lock_guard<std::mutex> l(FLock);
    // Needs an established connection and a family with a text keyer; KeyerTarget applies the same
    // rule and also demands a running engine.
    return FSnapshot.State == rcsConnected && Operations::IsCatKeyerFamily(FSnapshot.CustomCatFamily);
}

// The two outputs are to be used only when the result is true. They are read together under the
// lock, so the address belongs to the family.
bool TRigControlService::KeyerTarget(TCustomCatFamily& AFamily, std::uint8_t& ACivAddr) const
{
    {
        std::lock_guard<std::mutex> l(FLock);
        if (FSnapshot.State != rcsConnected)
            return false;
        AFamily = FSnapshot.CustomCatFamily;
        ACivAddr = FSnapshot.IcomCivAddr;
    }
    // Only the keyer families: a family without a CAT keyer (also the Yaesu
    // five-byte one) must not be told its text went out.
    return Operations::IsCatKeyerFamily(AFamily) && EngineActive();
}

void TRigControlService::SetCatCwSpeedWpm(int AWpm)
{
    TCustomCatFamily family;
    std::uint8_t addr;
    if (!KeyerTarget(family, addr))
        return;
    // The value is limited before it is queued, so the worker sends what the keyer accepts.
    const int wpm = Operations::ClampKeyerWpm(AWpm);
    EnqueueKeyerWrite(
        [family, addr, wpm](IRigCommandSink* ASink) { Operations::RunKeyerSpeed(ASink, family, addr, wpm); });
}

// Like EnqueueKeyingWrite, but tied to the count of keyer stops: text queued at count 2 is skipped
// once AbortCatCw has made it 3. The kind is not an ordinary action, so pieces of text are never
// merged into one another.
void TRigControlService::EnqueueKeyerWrite(std::function<void(IRigCommandSink*)> AWrite)
{
    const std::uint32_t gen = FKeyerStopGen.load();
    EnqueueRigWrite(
        [this, gen, write = std::move(AWrite)](IRigCommandSink* ASink) {
            if (gen == FKeyerStopGen.load())
                write(ASink);
        },
        rakKeyerText);
}

bool TRigControlService::SendCatCwChunk(const QString& AChunk, int AWpm)
{
    const QString clean = Operations::CleanKeyerText(AChunk);
    // Text with no sendable characters is refused, and the speed is not changed either.
    if (clean.isEmpty())
        return false;
    TCustomCatFamily family;
    std::uint8_t addr;
    if (!KeyerTarget(family, addr))
        return false;
    // The speed is queued first and so applies to this text. Zero or less leaves the radio's
    // present speed alone.
    if (AWpm > 0)
        SetCatCwSpeedWpm(AWpm);
    {
        std::lock_guard<std::mutex> l(FLock);
        // Set before the text is queued, so an abort or disconnect from another thread already
        // knows that a stop is owed.
        FKeyerUsed = true;
    }
    EnqueueKeyerWrite(
        [family, addr, clean](IRigCommandSink* ASink) { Operations::RunKeyerText(ASink, family, addr, clean); });
    // The text has been handed to the queue; it has not necessarily been sent yet.
    return true;
}

// Two parts: the raised count silences text not yet sent, and the stop command ends what the radio
// has buffered. The count comes first, before any condition, so waiting text is cancelled even
// when no stop can be sent.
void TRigControlService::AbortCatCw()
{
    // Text still waiting (queued, or in the batch the worker runs) would start the
    // keyer again after the stop.
    ++FKeyerStopGen;
    TCustomCatFamily family;
    std::uint8_t addr;
    bool connected, keyerUsed;
    {
        std::lock_guard<std::mutex> l(FLock);
        connected = FSnapshot.State == rcsConnected;
        keyerUsed = FKeyerUsed;
        family = FSnapshot.CustomCatFamily;
        addr = FSnapshot.IcomCivAddr;
    }
    // A stop is never dropped once text went out, also while the link is between
    // states (a port that dropped and is being reopened).
    if (!(connected || keyerUsed) || !Operations::IsCatKeyerFamily(family) || !EngineActive())
        return;
    // As a keyer stop, it passes the writes waiting before it and is accepted even when the queue
    // is full.
    EnqueueRigWrite([family, addr](IRigCommandSink* ASink) { Operations::RunKeyerStop(ASink, family, addr); },
                    rakKeyerStop);
}

// Sets RTS or DTR on the port the CAT link already has open, for keying by a control line. It acts
// directly in the caller's thread, since the queue's delays would spoil the timing, and returns
// false when no open port is there.
bool TRigControlService::SetSharedSerialLine(bool AUseDtr, bool ALevelHigh)
{
    if (!EngineActive())
        return false;
    OmniRig::TRig* rig = GetActiveRig();
    if (!rig || !rig->ComPort().IsOpen())
        return false;
    if (AUseDtr)
        rig->PortBits().SetDtr(ALevelHigh);
    else
        rig->PortBits().SetRts(ALevelHigh);
    return true;
}

} // namespace Service::RigControl
