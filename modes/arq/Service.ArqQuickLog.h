#pragma once
// The ARQ quick-log card's work: the owner lookup with its request number, "Log
// QSO" into the logbook through the tab's log event, the WSJT-X copy of a
// stored contact, and "Clear". The tab keeps the card in its edits and hands
// them over through ReadCard and WriteCard; statuses and session-log lines come
// back through the events. No widgets.
//
// Main thread only. Lookup answers are bound to a context object this class
// owns: an answer that arrives after it was freed is dropped unrun.
#include "Model.ArqQuickLog.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace Storage {
class TConfigStorage;
}
namespace Service::ConfigSeams {
class IFCCLookupService;
}

namespace Service::ArqQuickLog {

using Model::ArqQuickLog::TArqQsoCard;
using Model::ArqQuickLog::TArqQsoRig;
using Model::ArqQuickLog::TArqQsoStation;
using Model::ArqQuickLog::TContactRecord;

// Sends a contact as a WSJT-X QSO Logged and Logged ADIF pair from AClientId
// to AHost:APort, skipping this station's own listener on ASkipLocalPort: true
// when sent or skipped as that loopback, else false with AError. The remote log
// server's BroadcastQsoLoggedPackets is one.
using TBroadcastFunc = std::function<bool(const QString& AClientId, const TContactRecord& AContact,
                                          const QString& AHost, std::uint16_t APort, std::int32_t ASkipLocalPort,
                                          QString& AError)>;

struct TArqQuickLogDeps
{
    Service::ConfigSeams::IFCCLookupService* Lookup = nullptr; // not owned; null: no lookups
    Storage::TConfigStorage* Config = nullptr;                 // not owned; null: no station fields
    Model::ModesContact::TCwLogQsoFunc OnLogQso;                // empty: nothing is logged
    TBroadcastFunc Broadcast;                                   // empty: no copies
    std::function<QDateTime()> Clock;                           // UTC now; empty: the clock
};

struct TArqQuickLogEvents
{
    std::function<TArqQsoCard()> ReadCard;                  // the card's edits now
    std::function<void(const TArqQsoCard&)> WriteCard;      // into the edits
    std::function<void(const QString&)> OnStatus;           // LblQsoStatus
    std::function<void(const QString&)> OnLogLine;          // the session log
};

// What "Log QSO" reads of the tab besides the card.
struct TArqQsoContext
{
    Model::ArqQuickLog::TArqQsoEngine Engine; // settings' engine and width, telemetry's SNR
    TArqQsoRig Rig;
    bool BroadcastWsjtxUdp = false;
    QString WsjtxUdpHost;
    std::uint16_t WsjtxUdpPort = 0;
};

// The station side from the store: profile, active callsign and location.
std::optional<TArqQsoStation> ReadQsoStation(Storage::TConfigStorage* AConfig);

class TArqQuickLog
{
public:
    TArqQuickLog(TArqQuickLogDeps ADeps, TArqQuickLogEvents AEvents);
    ~TArqQuickLog();
    TArqQuickLog(const TArqQuickLog&) = delete;
    TArqQuickLog& operator=(const TArqQuickLog&) = delete;

    // The UDP port of this station's own WSJT-X listener, 0 when none listens.
    // The main window writes it while it handles the log event.
    std::int32_t LocalBoundUdpPort = 0;

    // HandleQsoLookupClick: the card's call trimmed and upper-cased (written
    // back), then a lookup numbered above every earlier one; only the newest
    // answer fills blank fields and sets the country.
    void Lookup();
    // HandleLogQsoClick. The stored contact's id, 0 or less when nothing was logged.
    std::int64_t LogQso(const TArqQsoContext& AContext);
    // HandleQsoClearClick: empties the card and the country; the engine's ADIF status.
    void Clear(Model::ArqData::TArqEngineKind AEngine);
    // SetQsoStatus.
    void SetQsoStatus(const QString& AText, Model::ArqData::TArqEngineKind AEngine);

    // The card kept here when the tab gives no ReadCard and WriteCard.
    void SetCard(const TArqQsoCard& ACard) { FOwnCard = ACard; }
    const TArqQsoCard& OwnCard() const { return FOwnCard; }
    std::int32_t LookupSeq() const { return FQsoLookupSeq; }
    const QString& Country() const { return FQsoCountry; }

private:
    TArqQsoCard Card() const;
    void Status(const QString& AText) const;

    TArqQuickLogDeps FDeps;
    TArqQuickLogEvents FEvents;
    TArqQsoCard FOwnCard; // the card when the tab gives no ReadCard/WriteCard
    std::int32_t FQsoLookupSeq = 0;
    QString FQsoCountry;
    std::unique_ptr<QObject> FAnswerContext;
};

} // namespace Service::ArqQuickLog
