/*
 * Looks up the callsign on the entry card and fills the card in two stages: at once from a recent
 * band spot, then from the owner answer. The card is read and written through the host, so no
 * texts are held here between the stages. FSequence ties each answer to the request that asked for
 * it; Trigger and Restart both raise it, which makes earlier answers stale.
 */
#include "Service.ContactLogLookup.h"

#include "Model.ContactLog.h"
#include "Model.Text.h"
#include "Service.ConfigSeams.h"
#include "Storage.Config.h"

namespace Service::ContactLogLookup {

using Model::Text::TrimLow;
using Model::Text::UpperAscii;
using namespace Model::ContactLogFill;

TCardLookup::TCardLookup(TCardLookupDeps ADeps, ICardLookupHost& AHost)
    : FDeps(std::move(ADeps)), FHost(AHost), FAnswerContext(std::make_unique<QObject>())
{
}

TCardLookup::~TCardLookup() = default;

QDateTime TCardLookup::Now() const
{
    return FDeps.Clock ? FDeps.Clock() : Model::BandActivity::NowUtc();
}

bool TCardLookup::LooksUpOnExit() const
{
    // Without a configuration the lookup on exit is on.
    return !FDeps.Config || FDeps.Config->LoadProfile().AutoLookupOnLog;
}

void TCardLookup::Restart(const QString& ALastCallsign, const QString& ASpotSource)
{
    // Answers still on their way carry the old number and are dropped, so they cannot fill the
    // card that is shown now.
    ++FSequence;
    // Cleaned the same way as in Trigger, so leaving the box with this callsign unchanged starts
    // no lookup. An empty text lets the next callsign through.
    FLastCallsign = UpperAscii(TrimLow(ALastCallsign));
    FActiveSpotSource = ASpotSource;
}

void TCardLookup::Trigger(bool AForce)
{
    TCardTexts card = FHost.ReadCard();
    const QString call = UpperAscii(TrimLow(card.Callsign));
    if (call.isEmpty())
        return;
    // AForce only allows the same callsign again; the service's cache answers either way.
    if (!AForce && call.compare(FLastCallsign, Qt::CaseInsensitive) == 0)
        return;
    FLastCallsign = call;
    const int sequence = ++FSequence;

    // One reading serves both the time box and the spot's age, so the two agree.
    const QDateTime now = Now();
    // A record being edited keeps its time box as it is, even when empty.
    if (!FHost.IsEditing() && TrimLow(card.UtcTime).isEmpty())
        card.UtcTime = Model::ContactLog::FormatUtcDateTimeText(now);
    bool hasSpot = false;
    QString summary;
    int spotAge = 10;
    if (FDeps.Config)
        spotAge = FDeps.Config->LoadProfile().SpotMaxAgeMinutes;
    if (FDeps.BandActivity) {
        Model::BandActivity::TBandSpot spot;
        if (FDeps.BandActivity->FindRecentSpot(call, spotAge, spot)) {
            hasSpot = true;
            FActiveSpotSource = spot.Source;
            summary = SpotSummary(spot, now);
            PrefillFromSpot(card, spot);
        }
    }
    // Has to precede the lookup: OnAnswer reads the card back from the host and would otherwise
    // miss the pre-fill.
    FHost.WriteCard(card);

    if (!FDeps.Lookup) {
        FHost.ShowStatus(NoServiceStatus(hasSpot, summary));
        return;
    }
    // Busy and status are set before the call because an answer may come inside it; set
    // afterwards, they would cover the result and leave the card busy.
    FHost.SetBusy(true);
    FHost.ShowStatus(LookingUpStatus(hasSpot, summary, call));
    // A malformed callsign is answered inside this call, the rest later.
    FDeps.Lookup->LookupAsync(
        call, false, FAnswerContext.get(),
        [this, sequence, hasSpot, summary](const Model::Callsign::TCallsignRecord& ARecord) {
            OnAnswer(sequence, hasSpot, summary, ARecord);
        },
        [this, sequence, hasSpot, summary](const QString& AError) { OnError(sequence, hasSpot, summary, AError); },
        nullptr);
}

void TCardLookup::OnAnswer(int ASequence, bool AHasSpot, const QString& ASummary,
                           const Model::Callsign::TCallsignRecord& ARecord)
{
    // If request 5 starts while 4 is running, answer 4 stops here. It must not clear the busy
    // state either, which now belongs to 5.
    if (ASequence != FSequence)
        return;
    FHost.SetBusy(false);
    // Read afresh, so that what the operator typed while waiting is what the answer is applied to.
    TCardTexts card = FHost.ReadCard();
    ApplyOwnerAnswer(card, ARecord);
    FHost.WriteCard(card);
    FHost.ShowStatus(OwnerFoundStatus(ARecord, AHasSpot, ASummary));
}

void TCardLookup::OnError(int ASequence, bool AHasSpot, const QString& ASummary, const QString& AError)
{
    if (ASequence != FSequence)
        return;
    FHost.SetBusy(false);
    // The card is left alone, so a spot's pre-fill survives a failed lookup.
    FHost.ShowStatus(LookupErrorStatus(AError, AHasSpot, ASummary));
}

} // namespace Service::ContactLogLookup
