#pragma once
// TCardLookup: the owner lookup of one contact entry card. A callsign entered on
// the card is looked up in the band activity (a recent spot pre-fills the card)
// and by the lookup service, whose answer fills name, location, country and grid
// and sets the card's status. Every start, card reset and contact loaded into the
// card moves the sequence on; an answer whose sequence is no longer the latest
// is ignored whole, so an answer for an earlier callsign never reaches the card.
//
// The contact-log controller owns one per card and is its host (the card's
// texts, its busy state and status bar); the rules need no window, so tests run
// them with a recording host.
//
// Main thread only. Answers are bound to a context object this class owns: an
// answer that arrives after it (with its controller) is freed is dropped unrun.
#include "Model.ContactLogCard.h"
#include "Model.ContactLogFill.h"
#include "Model.ContactLogSeams.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace Storage {
class TConfigStorage;
}
namespace Service::ConfigSeams {
class IFCCLookupService;
}

namespace Service::ContactLogLookup {

using Model::ContactLogCard::TCardTexts;
using Model::ContactLogFill::TCardStatus;

class ICardLookupHost
{
public:
    virtual ~ICardLookupHost() = default;
    virtual TCardTexts ReadCard() const = 0;
    // Writes the boxes whose text differs, without raising the card's handlers.
    virtual void WriteCard(const TCardTexts& ACard) = 0;
    virtual bool IsEditing() const = 0;
    virtual void SetBusy(bool ABusy) = 0;
    virtual void ShowStatus(const TCardStatus& AStatus) = 0;
};

struct TCardLookupDeps
{
    Storage::TConfigStorage* Config = nullptr;                               // may be null
    Model::ContactLogSeams::IBandActivityController* BandActivity = nullptr; // may be null
    Service::ConfigSeams::IFCCLookupService* Lookup = nullptr;               // may be null
    // The current UTC time (the clock when empty).
    std::function<QDateTime()> Clock;
};

class TCardLookup
{
public:
    TCardLookup(TCardLookupDeps ADeps, ICardLookupHost& AHost);
    ~TCardLookup();
    TCardLookup(const TCardLookup&) = delete;
    TCardLookup& operator=(const TCardLookup&) = delete;

    // Looks up the card's callsign; without AForce not the callsign looked up
    // last. Store errors of the configuration are raised.
    void Trigger(bool AForce);
    // Leaving the callsign box looks up only when the profile asks for it.
    bool LooksUpOnExit() const;

    // The card was reset (no callsign) or a stored contact was loaded into it
    // (its callsign and spot source): answers still out are stale.
    void Restart(const QString& ALastCallsign, const QString& ASpotSource);

    int Sequence() const { return FSequence; }
    const QString& LastLookedUpCallsign() const { return FLastCallsign; }
    // The source of the spot that last pre-filled the card (a save stores it).
    const QString& ActiveSpotSource() const { return FActiveSpotSource; }

private:
    QDateTime Now() const;
    void OnAnswer(int ASequence, bool AHasSpot, const QString& ASummary, const Model::Callsign::TCallsignRecord& ARecord);
    void OnError(int ASequence, bool AHasSpot, const QString& ASummary, const QString& AError);

    TCardLookupDeps FDeps;
    ICardLookupHost& FHost;
    int FSequence = 0;
    QString FLastCallsign;
    QString FActiveSpotSource;
    std::unique_ptr<QObject> FAnswerContext;
};

} // namespace Service::ContactLogLookup
