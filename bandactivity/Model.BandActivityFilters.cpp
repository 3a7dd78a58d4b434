/*
 * Decides which spots a band activity view shows, words its status lines, and turns its saved
 * choices into text settings and back. ReadUiState loads the choices through a callback, with
 * defaults and ranges applied, and UiStateBatch lists them for writing under the same keys. The
 * band, activity and source choices stay plain strings in that state; SelectionFromSetting parses
 * such a string into the TMultiSelection that SpotPassesFilter tests. FindRecentSpotIn works apart
 * from the filters and picks the newest recent spot of one callsign. Nothing is kept between
 * calls.
 */
#include "Model.BandActivityFilters.h"

#include "Model.Callsign.h"
#include "Model.Numbers.h"
#include "Model.RigControlTab.h"
#include "Model.Text.h"

#include <cmath>

namespace Model::BandActivityFilters {

namespace {

struct TRefreshRate
{
    const char* Item;
    std::int32_t Seconds;
};
// A row's position is the index that SelectedRefreshSeconds takes and that is saved as
// ba_refresh_rate, so moving or inserting a row changes what stored settings mean.
constexpr TRefreshRate KRefreshRates[] = {
    {"30 sec", 30}, {"1 min", 60}, {"2 min", 120}, {"5 min", 300}, {"10 min", 600}, {"15 min", 900},
};

// With All off, an empty Values list matches nothing.
bool InSelection(const QString& AValue, const TMultiSelection& ASelection)
{
    if (ASelection.All)
        return true;
    for (const QString& v : ASelection.Values)
        if (AValue.compare(v, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

// ALL has to stay first, because SelectionFromSetting skips item 0 of the list it is given. The
// other texts are both saved and compared with a spot's fields, so renaming one drops it from
// stored selections.
QStringList BandFilterItems()
{
    return {QStringLiteral("ALL"), QStringLiteral("160m"), QStringLiteral("80m"),   QStringLiteral("60m"),
            QStringLiteral("40m"), QStringLiteral("30m"),  QStringLiteral("20m"),   QStringLiteral("17m"),
            QStringLiteral("15m"), QStringLiteral("12m"),  QStringLiteral("10m"),   QStringLiteral("6m"),
            QStringLiteral("4m"),  QStringLiteral("2m"),   QStringLiteral("1.25m"), QStringLiteral("70cm"),
            QStringLiteral("23cm")};
}

QStringList ActivityFilterItems()
{
    return {QStringLiteral("ALL"), QStringLiteral("CW"),     QStringLiteral("SSB"),  QStringLiteral("Digital"),
            QStringLiteral("FM"),  QStringLiteral("Beacon"), QStringLiteral("Other")};
}

QStringList SourceFilterItems()
{
    return {QStringLiteral("ALL"), QStringLiteral("POTA"), QStringLiteral("SOTA"), QStringLiteral("DX Cluster"),
            QStringLiteral("FreeDV Reporter")};
}

QStringList RefreshRateItems()
{
    QStringList out;
    for (const TRefreshRate& r : KRefreshRates)
        out.append(QString::fromLatin1(r.Item));
    return out;
}

std::int32_t SelectedRefreshSeconds(int AIndex)
{
    // Covers a list with nothing selected (-1) as well as an index past the table. Index 3 gives
    // 300 seconds.
    if (AIndex < 0 || AIndex >= int(std::size(KRefreshRates)))
        return 120;
    return KRefreshRates[AIndex].Seconds;
}

// Parses names joined by "|", ignoring case and surrounding blanks. Unknown names are dropped, and
// if none is left the result is unrestricted rather than a filter that hides everything.
TMultiSelection SelectionFromSetting(const QString& AValue, const QStringList& AItems)
{
    TMultiSelection out;
    const QString value = Model::Text::TrimLow(AValue);
    if (value.isEmpty() || value.compare(QLatin1String("ALL"), Qt::CaseInsensitive) == 0)
        return out;
    const QStringList parts = value.split(QLatin1Char('|'));
    QStringList chosen;
    // Walking the items, not the parts, puts the result in list order and removes duplicates: with
    // the band items, "20M|junk|40m|20m" gives 40m, 20m.
    for (qsizetype i = 1; i < AItems.size(); ++i)
        for (const QString& p : parts)
            if (Model::Text::TrimLow(p).compare(AItems[i].trimmed(), Qt::CaseInsensitive) == 0) {
                chosen.append(AItems[i]);
                break;
            }
    // Every item checked is no restriction either.
    if (chosen.isEmpty() || chosen.size() == AItems.size() - 1)
        return out;
    out.All = false;
    out.Values = chosen;
    return out;
}

// An empty list is written as ALL too, in line with SelectionFromSetting, which reads an empty
// string as no restriction.
QString SelectionToSetting(const TMultiSelection& ASelection)
{
    if (ASelection.All || ASelection.Values.isEmpty())
        return QStringLiteral("ALL");
    return ASelection.Values.join(QLatin1Char('|'));
}

// The group switch, the three selections and the search text must all agree. The search is a
// substring test that needs a hit in just one of the listed fields.
bool SpotPassesFilter(const TBandSpot& ASpot, const TSpotFilter& AFilter)
{
    const QString group = ASpot.BandGroup;
    if (group.compare(QLatin1String("HF"), Qt::CaseInsensitive) == 0) {
        if (!AFilter.Hf)
            return false;
    } else if (group.compare(QLatin1String("VHF"), Qt::CaseInsensitive) == 0) {
        if (!AFilter.Vhf)
            return false;
    } else if (group.compare(QLatin1String("UHF"), Qt::CaseInsensitive) == 0) {
        if (!AFilter.Uhf)
            return false;
    } else if (!(AFilter.Hf && AFilter.Vhf && AFilter.Uhf)) {
        return false;
    }
    if (!InSelection(ASpot.Band, AFilter.Bands) || !InSelection(ASpot.ActivityType, AFilter.Activities) ||
        !InSelection(ASpot.Source, AFilter.Sources))
        return false;
    const QString search = Model::Text::UpperAscii(Model::Text::TrimLow(AFilter.Search));
    if (search.isEmpty())
        return true;
    for (const QString* field : {&ASpot.Callsign, &ASpot.Spotter, &ASpot.GridSquare, &ASpot.Reference,
                                 &ASpot.LocationName, &ASpot.Comments, &ASpot.Mode})
        if (Model::Text::UpperAscii(*field).contains(search))
            return true;
    return false;
}

QList<TBandSpot> FilterSpots(const QList<TBandSpot>& ASpots, const TSpotFilter& AFilter)
{
    QList<TBandSpot> out;
    out.reserve(ASpots.size());
    for (const TBandSpot& s : ASpots)
        if (SpotPassesFilter(s, AFilter))
            out.append(s);
    return out;
}

QString GridTitleText(std::int32_t AShown, std::int32_t AIn15Min)
{
    return QStringLiteral("Last 15 Minutes Band Activity (%1 shown / %2 in 15m)").arg(AShown).arg(AIn15Min);
}

QString NoMatchStatusText(std::int32_t ATotalStored)
{
    return QStringLiteral("No matching spots in last 15 min (Saved in DB: %1 total). Click \"Refresh Now\" or "
                          "adjust filters.")
        .arg(ATotalStored);
}

QString ActiveStatusText(std::int32_t AShown, std::int32_t APlotted, std::int32_t ATotalStored,
                         const QString& ALastSummary)
{
    // The summary is filled in last: a "%1" inside it would otherwise be taken as a place marker
    // by a later arg call.
    return QStringLiteral("Showing %1 spots (%2 plotted on map) | Saved in DB: %3 total | %4")
        .arg(AShown)
        .arg(APlotted)
        .arg(ATotalStored)
        .arg(ALastSummary);
}

QString CountdownText(bool AAutoRefresh, bool ABusy, std::int32_t ASecondsUntilRefresh)
{
    if (!AAutoRefresh)
        return QStringLiteral("Auto-refresh: OFF");
    if (ABusy)
        return QStringLiteral("Refreshing...");
    // An overdue refresh shows 00:00 instead of a negative time. Minutes are not split into hours:
    // 125 seconds gives 02:05, 3725 gives 62:05.
    const std::int32_t s = ASecondsUntilRefresh < 0 ? 0 : ASecondsUntilRefresh;
    return QStringLiteral("Next refresh: %1:%2")
        .arg(s / 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

TBandActivityUiState ReadUiState(const TLoadSetting& ALoad, int ARateItems, int AMapItems)
{
    TBandActivityUiState s;
    if (!ALoad)
        return s;
    const auto load = [&](const char* AKey, const char* ADefault) {
        return ALoad(QString::fromLatin1(AKey), QString::fromLatin1(ADefault));
    };
    double ratio = Model::Numbers::ParseDouble(Model::Text::TrimLow(load("ba_split_ratio", "0.48"))).value_or(0.48);
    // Text that parses to infinity or NaN gets the default here, since clamping would push
    // infinity to a limit and cannot order NaN.
    if (!std::isfinite(ratio))
        ratio = 0.48;
    s.SplitRatio = Model::Numbers::ClampLo(ratio, 0.18, 0.82);
    // Only the exact text "0" switches a flag off; any other stored value counts as on.
    s.ChkHf = load("ba_chk_hf", "1") != QLatin1String("0");
    s.ChkVhf = load("ba_chk_vhf", "1") != QLatin1String("0");
    s.ChkUhf = load("ba_chk_uhf", "1") != QLatin1String("0");
    // With all three groups off SpotPassesFilter would reject every spot, so that state is read as
    // all on.
    if (!s.ChkHf && !s.ChkVhf && !s.ChkUhf)
        s.ChkHf = s.ChkVhf = s.ChkUhf = true;
    s.FilterBands = load("ba_filter_bands", "ALL");
    s.FilterActs = load("ba_filter_acts", "ALL");
    s.FilterSources = load("ba_filter_sources", "ALL");
    s.AutoRefresh = load("ba_auto_refresh", "1") != QLatin1String("0");
    const auto index = [&](const char* AKey, const char* ADefault, int ANumeric, int AItems) {
        // The 64-bit value is clamped before it is narrowed to int, so a huge number ends at the
        // last item instead of wrapping. With six rates, "9" becomes 5 and "-1" becomes 0.
        const std::int64_t v = Model::Numbers::ParseInt64(Model::Text::TrimLow(load(AKey, ADefault))).value_or(ANumeric);
        // Without items the upper limit would be -1, so the default index is returned unclamped.
        if (AItems < 1)
            return ANumeric;
        return int(Model::Numbers::ClampLo<std::int64_t>(v, 0, AItems - 1));
    };
    s.RefreshRate = index("ba_refresh_rate", "2", 2, ARateItems);
    s.MapProvider = index("ba_map_provider", "0", 0, AMapItems);
    s.SideBySide = load("band_activity_layout", "stacked").compare(QLatin1String("side_by_side"),
                                                                    Qt::CaseInsensitive) == 0;
    return s;
}

// Keys and value forms must match what ReadUiState expects, above all "0" for off.
QList<std::pair<QString, QString>> UiStateBatch(const TBandActivityUiState& AState)
{
    const auto flag = [](bool AOn) { return AOn ? QStringLiteral("1") : QStringLiteral("0"); };
    return {
        {QStringLiteral("band_activity_layout"),
         AState.SideBySide ? QStringLiteral("side_by_side") : QStringLiteral("stacked")},
        {QStringLiteral("ba_split_ratio"), Model::Numbers::FormatFixed(AState.SplitRatio, 4)},
        {QStringLiteral("ba_chk_hf"), flag(AState.ChkHf)},
        {QStringLiteral("ba_chk_vhf"), flag(AState.ChkVhf)},
        {QStringLiteral("ba_chk_uhf"), flag(AState.ChkUhf)},
        {QStringLiteral("ba_filter_bands"), AState.FilterBands},
        {QStringLiteral("ba_filter_acts"), AState.FilterActs},
        {QStringLiteral("ba_filter_sources"), AState.FilterSources},
        {QStringLiteral("ba_auto_refresh"), flag(AState.AutoRefresh)},
        {QStringLiteral("ba_refresh_rate"), Model::Numbers::FormatInt(AState.RefreshRate)},
        {QStringLiteral("ba_map_provider"), Model::Numbers::FormatInt(AState.MapProvider)},
    };
}

// A non-blank testclass switch wins over the configured class; a blank one leaves it in force.
QString ResolveOperatorClass(const QString& AConfiguredClass, const QStringList& AArguments)
{
    QString cls = AConfiguredClass.trimmed();
    if (const QString test = Model::RigControlTab::SwitchValue(AArguments, QStringLiteral("testclass")).trimmed();
        !test.isEmpty())
        cls = test;
    return cls.isEmpty() ? QStringLiteral("Extra") : cls;
}

TRecentSpotLookup FindRecentSpotIn(const QList<TBandSpot>& ASpots, const QString& ACallsign,
                                   std::int32_t AMaxAgeMinutes, const QDateTime& ANowUtc, TBandSpot& ASpot)
{
    // Cleared first, so the caller gets an empty spot, not an old one, whenever the result is not
    // rslFound.
    ASpot = TBandSpot();
    const QString key = Model::Text::UpperAscii(Model::Text::TrimLow(ACallsign));
    const QString base = Model::Callsign::ExtractBaseCallsign(key);
    if (base.isEmpty())
        return TRecentSpotLookup::rslEmptyBase;
    const TBandSpot* best = nullptr;
    // Widened before multiplying, so a large minute count cannot overflow.
    const std::int64_t maxAgeSeconds = std::int64_t(AMaxAgeMinutes) * 60;
    for (const TBandSpot& s : ASpots) {
        const bool candidate =
            s.Callsign.compare(key, Qt::CaseInsensitive) == 0 ||
            Model::Callsign::ExtractBaseCallsign(s.Callsign).compare(base, Qt::CaseInsensitive) == 0;
        // A spot without a time has no age to test and is skipped.
        if (!candidate || Model::BandActivity::IsDateTimeZero(s.SpotTimeUTC))
            continue;
        // Spots stamped later than now are kept whatever the limit. For others the limit itself is
        // too old: with 15 minutes, 899 seconds passes and 900 does not.
        if (!(ANowUtc < s.SpotTimeUTC) && s.SpotTimeUTC.secsTo(ANowUtc) >= maxAgeSeconds)
            continue;
        // The strict comparison keeps the earlier list entry when two times are equal.
        if (!best || best->SpotTimeUTC < s.SpotTimeUTC)
            best = &s;
    }
    if (!best)
        return TRecentSpotLookup::rslAskStore;
    ASpot = *best;
    return TRecentSpotLookup::rslFound;
}

} // namespace Model::BandActivityFilters
