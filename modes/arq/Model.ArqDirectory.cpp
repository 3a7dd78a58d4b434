/*
 * Maintains the list of heard stations, filters it together with the seed rows for display, and
 * works out what acting on a row should do. MergeStationHeard puts each accepted report at the
 * front of the heard list; FilterDirectory then copies matching rows into the list that the cell
 * texts and the selection work on. The Plan functions only describe tuning, connecting and
 * logging, and the caller carries them out. The lists belong to the caller, and nothing is kept
 * here between calls.
 */
#include "Model.ArqDirectory.h"

#include "Model.BandActivity.h"
#include "Model.Numbers.h"
#include "Model.Text.h"

#include <algorithm>

namespace Model::ArqDirectory {

using namespace Model::ArqData;
using Model::Numbers::FormatFixed;
using Model::Numbers::RoundHalfEvenInt;
using Model::Text::TrimLow;
using Model::Text::UpperAscii;

namespace {

// From "80m" on, the texts double as the band names compared with an entry's Band, so rewording
// one breaks its filter.
constexpr const char* KBandItems[] = {"All Bands", "Active Band", "80m", "40m", "30m", "20m", "15m", "10m"};
// The positions are the case numbers in PassesRole; reorder both together.
constexpr const char* KFilterItems[] = {"All Stations", "Winlink RMS", "P2P Calling", "Heard Live"};

QStringList ItemsOf(const char* const* AItems, std::size_t ACount)
{
    QStringList items;
    for (std::size_t i = 0; i < ACount; ++i)
        items << QString::fromLatin1(AItems[i]);
    return items;
}

// An empty result means no band restriction. That covers "All Bands", an index outside the table,
// and the active band while the rig's band is blank.
QString BandFilterText(const TArqDirectoryFilter& AFilter)
{
    if (AFilter.BandIndex == KDirBandActive)
        return TrimLow(AFilter.RigBand);
    if (AFilter.BandIndex > KDirBandActive && AFilter.BandIndex < int(std::size(KBandItems)))
        return QString::fromLatin1(KBandItems[AFilter.BandIndex]);
    return {};
}

bool PassesRole(TArqStationRole ARole, int ARoleIndex)
{
    switch (ARoleIndex) {
    case 1:
        return ARole == asrWinlinkRms;
    case 2:
        return ARole == asrCallingFreq;
    case 3:
        return ARole == asrHeardPeer;
    default:
        return true;
    }
}

// AUpperSearch must already be upper-cased, since only the fields are converted here. A search for
// "GATE" finds "New England gateway" through its notes.
bool PassesSearch(const TArqStationEntry& AEntry, const QString& AUpperSearch)
{
    if (AUpperSearch.isEmpty())
        return true;
    for (const QString* field : {&AEntry.Callsign, &AEntry.GridSquare, &AEntry.Notes, &AEntry.Band})
        if (UpperAscii(*field).contains(AUpperSearch))
            return true;
    return false;
}

} // namespace

QStringList ArqDirBandItems()
{
    return ItemsOf(KBandItems, std::size(KBandItems));
}

QStringList ArqDirFilterItems()
{
    return ItemsOf(KFilterItems, std::size(KFilterItems));
}

QList<TArqStationEntry> FilterDirectory(const QList<TArqStationEntry>& AHeard, const QList<TArqStationEntry>& ASeed,
                                        const TArqDirectoryFilter& AFilter)
{
    const QString band = BandFilterText(AFilter);
    const QString search = UpperAscii(TrimLow(AFilter.Search));
    QList<TArqStationEntry> kept;
    kept.reserve(AHeard.size() + ASeed.size());
    // Heard stations come before the seed rows, each list in its own order. A callsign present in
    // both yields two rows.
    for (const QList<TArqStationEntry>* list : {&AHeard, &ASeed})
        for (const TArqStationEntry& e : *list)
            if ((band.isEmpty() || e.Band.compare(band, Qt::CaseInsensitive) == 0) && PassesRole(e.Role, AFilter.RoleIndex) &&
                PassesSearch(e, search))
                kept.append(e);
    return kept;
}

bool RigBandChangeRefreshes(int ABandIndex, const QString& AOldRigBand, const QString& ANewRigBand)
{
    // The other band choices do not depend on the rig, so a band change leaves their rows as they
    // are.
    return ABandIndex == KDirBandActive && TrimLow(AOldRigBand) != TrimLow(ANewRigBand);
}

QString DirectoryStatusText(int AShown, int AHeard)
{
    return QStringLiteral("%1 entries (%2 live heard)").arg(AShown).arg(AHeard);
}

bool MergeStationHeard(QList<TArqStationEntry>& AHeard, const TArqHeardReport& AReport,
                       const TArqHeardContext& AContext)
{
    const QString call = NormalizeArqCallsign(AReport.Callsign);
    if (call.isEmpty())
        return false;
    const auto old = std::find_if(AHeard.cbegin(), AHeard.cend(), [&](const TArqStationEntry& AEntry) {
        return AEntry.Callsign.compare(call, Qt::CaseInsensitive) == 0;
    });
    // Starting from the old entry keeps what a report may lack, such as the locator. It has to be
    // a copy, because the old row is removed below.
    TArqStationEntry e = old != AHeard.cend() ? *old : TArqStationEntry{};
    e.Callsign = call;
    e.Role = asrHeardPeer;
    e.DialFreqKHz = AContext.RigFreqKHz > 0 ? AContext.RigFreqKHz : KArqDefaultDialKHz;
    e.Band = TrimLow(AContext.RigBand);
    // Needs the dial frequency set above, which may itself be the default.
    if (e.Band.isEmpty())
        e.Band = Model::BandActivity::BandFromFrequencyKHz(e.DialFreqKHz);
    e.CenterAudioHz = KArqHeardCenterAudioHz;
    e.BandwidthHz = std::max(AReport.BandwidthHz, KArqMinHeardBandwidthHz);
    e.EngineHint = ArqEngineShortName(AContext.Engine);
    const QString grid = UpperAscii(TrimLow(AReport.Grid));
    if (!grid.isEmpty())
        e.GridSquare = grid;
    double km = 0;
    double deg = 0;
    // The results go through local variables because a failed call zeroes its outputs; the
    // distance kept from an earlier report would be lost otherwise.
    if (ArqGridDistanceBearing(AContext.StationGrid, e.GridSquare, km, deg)) {
        e.HasGeo = true;
        e.DistanceKm = km;
        e.BearingDeg = deg;
    }
    e.LastSnrDb = AReport.SnrDb;
    e.HasSnr = true;
    e.LastSeenUTC = AContext.NowUtc;
    e.Notes = AReport.Notes;

    // Removing the old row before the prepend moves the station to the front without a duplicate.
    // It also keeps an update of a known station from pushing another one out at the limit.
    if (old != AHeard.cend())
        AHeard.removeAt(std::distance(AHeard.cbegin(), old));
    AHeard.prepend(std::move(e));
    // New reports enter at the front, so the rows dropped here are those updated longest ago.
    while (AHeard.size() > KArqHeardLimit)
        AHeard.removeLast();
    return true;
}

void UpdateHeardGeo(QList<TArqStationEntry>& AHeard, const QString& AStationGrid)
{
    for (TArqStationEntry& e : AHeard) {
        double km = 0;
        double deg = 0;
        if (!e.GridSquare.isEmpty() && ArqGridDistanceBearing(AStationGrid, e.GridSquare, km, deg)) {
            e.HasGeo = true;
            e.DistanceKm = km;
            e.BearingDeg = deg;
        }
    }
}

QString DisplayNotes(const QString& ANotes)
{
    // Shortens only the displayed text; the entry keeps its full notes.
    return ANotes.size() > KArqNotesDisplayLimit ? ANotes.left(KArqNotesDisplayLimit) : ANotes;
}

QString DirectoryCellText(const TArqStationEntry& AEntry, int AColumn)
{
    switch (AColumn) {
    case adcCallsign:
        return AEntry.Callsign;
    case adcFreq:
        return AEntry.Band + QLatin1Char(' ') + AEntry.GetDialMHzText();
    case adcBandwidth:
        return QString::number(AEntry.BandwidthHz);
    case adcRole:
        return AEntry.GetRoleBadgeText();
    case adcGridDist: {
        // Gives a text like "FN42 (321km)", the bare locator without a distance, or "-" without
        // either. Passing both values in one arg call keeps a "%" in the locator from being read
        // as a placeholder.
        const QString t = AEntry.HasGeo
                              ? QStringLiteral("%1 (%2km)").arg(AEntry.GridSquare, QString::number(RoundHalfEvenInt(AEntry.DistanceKm)))
                              : AEntry.GridSquare;
        return t.isEmpty() ? QStringLiteral("-") : t;
    }
    case adcModeNotes:
        return AEntry.HasSnr ? FormatArqSnrText(AEntry.LastSnrDb) + QStringLiteral(" | ") + DisplayNotes(AEntry.Notes)
                             : DisplayNotes(AEntry.Notes);
    default:
        return {};
    }
}

bool TryGetSelectedEntry(const QList<TArqStationEntry>& AFiltered, int AViewRow, TArqStationEntry& AEntry)
{
    int i = AViewRow;
    // A negative row means no selection and falls back to the first row. AEntry is left untouched
    // when the result is false.
    if (i < 0) {
        if (AFiltered.isEmpty())
            return false;
        i = 0;
    }
    if (i >= AFiltered.size())
        return false;
    AEntry = AFiltered[i];
    return true;
}

int IndexOfSameEntry(const QList<TArqStationEntry>& AList, const TArqStationEntry& AEntry)
{
    // Role and callsign together identify a row, so a heard station is not mistaken for a seed row
    // with the same callsign, and a changed frequency does not matter.
    for (int i = 0; i < AList.size(); ++i)
        if (AList[i].Role == AEntry.Role && AList[i].Callsign.compare(AEntry.Callsign, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

TArqQsyPlan PlanQsyStage(const TArqStationEntry& AEntry, TFreeDvRigLockPolicy APolicy)
{
    TArqQsyPlan p;
    p.Callsign = AEntry.Callsign;
    if (AEntry.DialFreqKHz > 0) {
        p.Tune = true;
        p.FreqKHz = AEntry.DialFreqKHz;
        p.RigMode = Model::FreeDvRigLock::RigModeForLockPolicy(AEntry.DialFreqKHz, APolicy);
        // A policy that names no mode for this frequency falls back to the SSB rule.
        if (p.RigMode.isEmpty())
            p.RigMode = Model::FreeDvRigLock::RigModeForLockPolicy(AEntry.DialFreqKHz, fdvRigLockSsb);
    }
    if (AEntry.BandwidthHz > 0) {
        p.SetBandwidth = true;
        p.Bandwidth = ArqBandwidthFromHz(AEntry.BandwidthHz);
    }
    // A calling channel's callsign is only a label, so it must not become the station to call.
    p.StageTarget = AEntry.Role != asrCallingFreq;
    p.LogLine = QStringLiteral("Selected %1 (%2 MHz, %3 Hz BW).")
                    .arg(AEntry.Callsign, FormatFixed(AEntry.DialFreqKHz / 1000.0, 4), QString::number(AEntry.BandwidthHz));
    return p;
}

TArqConnectPlan PlanQsyConnect(const TArqStationEntry& AEntry, TFreeDvRigLockPolicy APolicy, bool AModemRunning)
{
    TArqConnectPlan p;
    p.Qsy = PlanQsyStage(AEntry, APolicy);
    p.Callsign = AEntry.Callsign;
    if (AEntry.Role == asrCallingFreq) {
        p.Step = acsTunedOnly;
        p.Status = QStringLiteral("Tuned calling frequency; enter peer callsign or send Beacon");
    } else {
        // The tuning plan is the same either way; a stopped modem only adds the start before the
        // connect.
        p.Step = AModemRunning ? acsConnect : acsStartThenConnect;
    }
    return p;
}

TArqStageLogPlan PlanStageLog(const TArqStationEntry& AEntry)
{
    TArqStageLogPlan p;
    if (AEntry.Role == asrCallingFreq)
        return p;
    p.Stage = true;
    p.Callsign = AEntry.Callsign;
    // Tells the caller whether Grid holds a locator to use or is merely empty.
    p.SetGrid = !AEntry.GridSquare.isEmpty();
    p.Grid = AEntry.GridSquare;
    p.Status = QStringLiteral("Staged ") + AEntry.Callsign + QStringLiteral(" in Quick-Log");
    return p;
}

bool DoubleClickStages(int AViewRow, int AColumn)
{
    // Unlike TryGetSelectedEntry, which reads row -1 as the first row, this refuses a negative row
    // or column.
    return AViewRow >= 0 && AColumn >= 0;
}

} // namespace Model::ArqDirectory
