#pragma once
// TCwConversationStorage: what the CW tab remembers, on the store's own
// connection to the shared database file: its settings as key/value rows of
// cw_settings, and the saved conversations with their transcripts in
// cw_conversations.
//
// Settings are read over the defaults and clamped on load and on save; a save is
// one transaction that rolls back whole when a write fails. A re-save of a
// conversation never writes linked_contact_id (only LinkConversationToContact
// does), so a logged conversation keeps its link; saving an Id whose row is gone
// inserts the conversation anew and hands back the new Id, so nothing the
// operator typed is lost and the caller sees that no update took place.
//
// Failures: database errors raise Storage::TDatabaseError out of the operation
// (while suspended for a restore too); the export reports false with a reason.
// Every public operation holds the store lock for its database work.
#include "Model.ModesCW.h"
#include "Storage.Store.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>

namespace Storage {

using Model::ModesCW::TCwConversationRecord;
using Model::ModesCW::TCwSettings;

class TCwConversationStorage : public TStore
{
public:
    explicit TCwConversationStorage(const QString& ACustomPath = QString());
    ~TCwConversationStorage() override;

    TCwSettings LoadSettings();
    void SaveSettings(const TCwSettings& ASettings);

    // Inserts (Id 0 or less, or a row that is gone) or updates the row Id and
    // returns the Id; the completed fields (times, callsign, title, the stored
    // link) are written back into ARecord.
    std::int64_t SaveConversation(TCwConversationRecord& ARecord);
    // Newest saved first, then the higher Id; a non-blank filter matches callsign,
    // title, band, transcript or notes (LIKE, any case).
    QList<TCwConversationRecord> GetConversations(const QString& AFilter = QString());
    bool GetConversationById(std::int64_t AId, TCwConversationRecord& ARecord);
    bool LinkConversationToContact(std::int64_t AConversationId, std::int64_t AContactId);
    bool DeleteConversation(std::int64_t AId);
    int GetConversationCount();

    // One conversation as a UTF-8 text file with a byte-order mark and CR LF line
    // ends; false with the reason in AError for a blank path or a failed write.
    static bool ExportConversationToTextFile(const TCwConversationRecord& ARecord, const QString& AFilePath,
                                             QString* AError = nullptr);
    // The lines of that file, without line ends.
    static QStringList ExportLines(const TCwConversationRecord& ARecord);

    // The stored time form: "2024-03-09T17:05:42.318Z".
    static QString FormatTimeText(const QDateTime& AUtc);
    // Invalid for a blank or unreadable text.
    static QDateTime ParseTimeText(const QString& AText);

    // "Now" (UTC) for the time stamps; tests fix it.
    void SetClock(std::function<QDateTime()> AClock);

protected:
    void CreateSchema(TDatabase& ADb) override;

private:
    QDateTime NowUtc() const;
    TCwConversationRecord ReadRow(const TStatement& AQuery) const;

    mutable std::mutex FClockLock;
    std::function<QDateTime()> FClock;
};

} // namespace Storage
