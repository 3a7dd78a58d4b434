/*
 * Stands in for the logbook and quick-log controllers, so a test can see what the main window asks
 * of them and in which order. Calls from the window become lines in a list the test owns, while
 * answers such as the draft, the new id and the duplicate flag are fields the test sets
 * beforehand. In the other direction the window's handlers are kept as they are registered, and
 * the test invokes them to play a user's action. The list must outlive the fakes, which hold it by
 * reference.
 */
#pragma once
// A contact-log controller for the main window's tests: it records every call
// as one line ("<name> <operation> <arguments>") into a log shared by all fakes
// of a test, so the order across controllers shows, and keeps a real store of
// its own for the restore.
#include "Model.ContactLogSeams.h"
#include "Storage.Database.h"
#include "Storage.Store.h"

#include <QStringList>

namespace Support {

// A store with one table, for the logbook's contact store in tests.
class TContactTestStore : public Storage::TStore
{
public:
    // InitStore runs in this constructor's body, where virtual calls already reach the
    // CreateSchema below; from the base constructor they would not.
    TContactTestStore() : TStore(QString()) { InitStore(); }
    int Count()
    {
        // The session is declared before the statement, so the statement is destroyed first, while
        // the database it was prepared on is still held.
        auto s = Session();
        Storage::TStatement q(s.Db(), "SELECT COUNT(*) FROM TestContacts");
        // COUNT(*) gives a row even for an empty table, so 0 means no contacts and -1 means the
        // query gave no row at all.
        return q.Step() ? int(q.Int64(0)) : -1;
    }

protected:
    void CreateSchema(Storage::TDatabase& ADb) override
    {
        // IF NOT EXISTS lets the schema step run again on a file that already has the table,
        // without an error and without losing its rows.
        ADb.Exec("CREATE TABLE IF NOT EXISTS TestContacts (Id INTEGER PRIMARY KEY AUTOINCREMENT, Callsign TEXT);");
    }
};

class TFakeContactLog : public Model::ContactLogSeams::IContactLogController
{
public:
    using TContactRecord = Model::ContactLogSeams::TContactRecord;

    TFakeContactLog(QString AName, QStringList& ALog) : FName(std::move(AName)), FLog(ALog) {}

    // What the fake answers.
    bool Editing = false;
    // Returned unchanged by each ingest: two contacts in a row both get 41 unless the test sets a
    // new value between them.
    std::int64_t NextId = 41;
    bool NextIsDuplicate = false;
    TContactRecord Draft;
    // The key the callsign box's key handler leaves (0 swallows it).
    bool SwallowKeys = false;
    // The last values handed in.
    TContactRecord LastIngested;
    QString LastRigModel;
    // These handlers are empty until the window registers its own, so a test should check one
    // before calling it.
    std::function<void()> ContactsChanged;
    std::function<void(const TContactRecord&)> ContactSaved;
    std::function<void(IContactLogController*)> PullFromRig;
    TContactTestStore Store;

    void SetRigConnected(bool AConnected) override { Note(QStringLiteral("SetRigConnected %1").arg(AConnected)); }
    // The new id goes back only as the return value; ARec.Id is left as it came. The flags are
    // logged as 1 or 0, for example "logbook Ingest Q9LIV Audio Recorder 1 1".
    std::int64_t IngestExternalContact(TContactRecord& ARec, const QString& ASourceApp, bool AStampStationAndRig,
                                       bool AAutoEnrichLookup, const Model::RigControl::TRigSnapshot& ARigSnap,
                                       bool& AWasDuplicate) override
    {
        // The logbook normalises the contact in place.
        ARec.Callsign = ARec.Callsign.trimmed().toUpper();
        Note(QStringLiteral("Ingest %1 %2 %3 %4")
                 .arg(ARec.Callsign, ASourceApp)
                 .arg(AStampStationAndRig)
                 .arg(AAutoEnrichLookup));
        // Copied after the clean-up above, so a test sees "Q9XYZ" here even if " q9xyz " was
        // handed in.
        LastIngested = ARec;
        LastRigModel = ARigSnap.RigModel;
        AWasDuplicate = NextIsDuplicate;
        return NextId;
    }
    void ReloadFromDatabase() override { Note(QStringLiteral("ReloadFromDatabase")); }
    void RefreshFromConfig() override { Note(QStringLiteral("RefreshFromConfig")); }
    TContactRecord BuildCurrentDraftContact() const override { return Draft; }
    bool IsEditingRecord() const override { return Editing; }
    void ApplyRigTelemetry(double AFreqKHz, const QString& ABand, const QString& AMode,
                           const QString& APowerWatts) override
    {
        // The fixed three decimals make the line predictable: 14074 kHz is logged as 14074.000.
        Note(QStringLiteral("ApplyRigTelemetry %1 %2 %3 %4").arg(AFreqKHz, 0, 'f', 3).arg(ABand, AMode, APowerWatts));
    }
    void SyncLiveFromRigIfIdle(double AFreqKHz, const QString& ABand, const QString& AMode,
                               const QString& APowerWatts) override
    {
        Note(QStringLiteral("SyncLiveFromRigIfIdle %1 %2 %3 %4").arg(AFreqKHz, 0, 'f', 3).arg(ABand, AMode, APowerWatts));
    }
    void TriggerCallsignLookup(bool AForce) override { Note(QStringLiteral("TriggerCallsignLookup %1").arg(AForce)); }
    // Leaves no line, so a theme change does not disturb a test's expected order of calls.
    void ApplyTheme(bool) override {}
    // The store stays owned by the fake, so the pointer is good only as long as the fake lives.
    Storage::TStore* ContactStorage() override { return &Store; }
    void SetOnContactsChanged(std::function<void()> AHandler) override { ContactsChanged = std::move(AHandler); }
    void SetOnContactSaved(std::function<void(const TContactRecord&)> AHandler) override { ContactSaved = std::move(AHandler); }
    void SetOnPullFromRig(std::function<void(IContactLogController*)> AHandler) override
    {
        PullFromRig = std::move(AHandler);
    }
    void HandleCallsignKeyDown(int& AKey) override
    {
        // Logged before the key is cleared, so the line shows the key that came in even when it is
        // swallowed.
        Note(QStringLiteral("HandleCallsignKeyDown %1").arg(AKey));
        if (SwallowKeys)
            AKey = 0;
    }
    void HandleCallsignExit() override { Note(QStringLiteral("HandleCallsignExit")); }
    void HandleLookupClick() override { Note(QStringLiteral("HandleLookupClick")); }
    void HandleNowUtcClick() override { Note(QStringLiteral("HandleNowUtcClick")); }
    void HandleFreqChanged() override { Note(QStringLiteral("HandleFreqChanged")); }
    void HandleModeChanged() override { Note(QStringLiteral("HandleModeChanged")); }
    void HandlePullFromRigClick() override { Note(QStringLiteral("HandlePullFromRigClick")); }
    void HandleSaveClick() override { Note(QStringLiteral("HandleSaveClick")); }
    void HandleNewClick() override { Note(QStringLiteral("HandleNewClick")); }
    void HandleDeleteClick() override { Note(QStringLiteral("HandleDeleteClick")); }
    void HandleSearchChanged() override { Note(QStringLiteral("HandleSearchChanged")); }
    void HandleExportAdifClick() override { Note(QStringLiteral("HandleExportAdifClick")); }
    void HandleGridCellClick(int AColumn, int ARow) override
    {
        Note(QStringLiteral("HandleGridCellClick %1 %2").arg(AColumn).arg(ARow));
    }

private:
    // The name in front tells the fakes apart in the shared list, as in "quick
    // ReloadFromDatabase".
    void Note(const QString& ALine) { FLog << FName + QLatin1Char(' ') + ALine; }
    QString FName;
    QStringList& FLog;
};

} // namespace Support
