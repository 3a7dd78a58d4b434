/*
 * Runs a contact card from call lookup to stored log entry, without widgets. Card() takes the card
 * from ReadCard, or from the copy in FOwnCard, and changes go back to both FOwnCard and WriteCard.
 * Lookup fills the card later through a callback and leaves the country in FQsoCountry, which
 * LogQso then puts into the contact. A stored contact ends in Clear, which empties the country so
 * that it can't reach the next one.
 */
#include "Service.ArqQuickLog.h"

#include "Service.ConfigSeams.h"
#include "Storage.Config.h"

namespace Service::ArqQuickLog {

namespace QL = Model::ArqQuickLog;

// A missing store gives no station at all; a callsign or location that can't be read leaves just
// that field at its default.
std::optional<TArqQsoStation> ReadQsoStation(Storage::TConfigStorage* AConfig)
{
    if (!AConfig)
        return std::nullopt;
    TArqQsoStation s;
    s.Profile = AConfig->LoadProfile();
    Model::Config::TStationCallsign call;
    if (AConfig->GetActiveCallsign(call))
        s.ActiveCallsign = call;
    Model::Config::TTransmitLocation loc;
    if (AConfig->GetActiveLocation(loc))
        s.ActiveLocation = loc;
    return s;
}

TArqQuickLog::TArqQuickLog(TArqQuickLogDeps ADeps, TArqQuickLogEvents AEvents)
    : FDeps(std::move(ADeps)), FEvents(std::move(AEvents)), FAnswerContext(std::make_unique<QObject>())
{
}

// FAnswerContext is declared last and so is destroyed first, before the fields the callbacks use.
TArqQuickLog::~TArqQuickLog() = default;

TArqQsoCard TArqQuickLog::Card() const
{
    return FEvents.ReadCard ? FEvents.ReadCard() : FOwnCard;
}

void TArqQuickLog::Status(const QString& AText) const
{
    if (FEvents.OnStatus)
        FEvents.OnStatus(AText);
}

void TArqQuickLog::Lookup()
{
    if (!FDeps.Lookup)
        return;
    TArqQsoCard card = Card();
    const QString call = card.Call.trimmed().toUpper();
    card.Call = call;
    FOwnCard = card;
    if (FEvents.WriteCard)
        FEvents.WriteCard(card);
    if (call.isEmpty())
        return;
    // Each request takes a new number: after a second lookup the counter is 2, and a late answer
    // carrying 1 is ignored.
    const std::int32_t n = ++FQsoLookupSeq;
    FDeps.Lookup->LookupAsync(
        call, false, FAnswerContext.get(),
        [this, n, call](const Model::Callsign::TCallsignRecord& ARecord) {
            if (n != FQsoLookupSeq)
                return;
            // The card is read again because it may have been edited since the request left.
            TArqQsoCard now = Card();
            FQsoCountry = QL::FillFromLookup(now, ARecord);
            FOwnCard = now;
            if (FEvents.WriteCard)
                FEvents.WriteCard(now);
            Status(QL::ResolvedStatus(call));
        },
        [this, n, call](const QString& AError) {
            if (n == FQsoLookupSeq && !AError.isEmpty())
                Status(QL::LookupErrorStatus(call));
        },
        nullptr);
}

std::int64_t TArqQuickLog::LogQso(const TArqQsoContext& AContext)
{
    const TArqQsoCard card = Card();
    const QString call = card.Call.trimmed().toUpper();
    if (call.isEmpty()) {
        Status(QL::NoCallStatus());
        return 0;
    }
    const QDateTime now = FDeps.Clock ? FDeps.Clock() : QDateTime::currentDateTimeUtc();
    TContactRecord contact =
        QL::BuildArqContact(call, card, AContext.Rig, AContext.Engine, FQsoCountry, ReadQsoStation(FDeps.Config), now);
    const std::int64_t id = FDeps.OnLogQso ? FDeps.OnLogQso(contact) : 0;

    // The copy goes out as the logbook left the contact, and only once it is
    // stored; the log event has just told us our own listener's port.
    bool sent = false;
    if (QL::SendsWsjtxCopy(AContext.BroadcastWsjtxUdp, id) && FDeps.Broadcast) {
        QString error;
        sent = FDeps.Broadcast(QString::fromLatin1(QL::KArqWsjtxClientId), contact, AContext.WsjtxUdpHost,
                               AContext.WsjtxUdpPort, LocalBoundUdpPort, error);
    }
    // This return comes before Clear, so a contact that wasn't stored keeps its card for another
    // try.
    if (id <= 0) {
        Status(QL::FailedStatus());
        return id;
    }
    if (FEvents.OnLogLine)
        FEvents.OnLogLine(QL::LoggedLine(call, id, AContext.Engine.Engine, sent));
    Clear(AContext.Engine.Engine);
    // Clear sets a status of its own, so the logged status has to come after it or be overwritten.
    Status(QL::LoggedStatus(call, id));
    return id;
}

void TArqQuickLog::Clear(Model::ArqData::TArqEngineKind AEngine)
{
    FQsoCountry.clear();
    FOwnCard = QL::ClearedCard(Card());
    if (FEvents.WriteCard)
        FEvents.WriteCard(FOwnCard);
    SetQsoStatus(QString(), AEngine);
}

void TArqQuickLog::SetQsoStatus(const QString& AText, Model::ArqData::TArqEngineKind AEngine)
{
    Status(QL::QsoStatusText(AText, AEngine));
}

} // namespace Service::ArqQuickLog
