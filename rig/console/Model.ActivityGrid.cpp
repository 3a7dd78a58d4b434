/*
 * Holds the rules of the activity grid as functions that keep no state: how cell texts compare,
 * which sort applies after a refill, and how columns are ordered, sized and hidden. Comparison
 * picks a rule by column key, reads a rank or number out of the displayed text, and falls back to
 * case-insensitive text where the rule allows it. Layouts start from the defaults, take stored
 * preferences on top, and convert back into preferences for saving.
 */
#include "Model.ActivityGrid.h"

#include "Model.RigControl.BandPlan.h"
#include "Model.Text.h"

#include <QLocale>

#include <algorithm>

#include <limits>

namespace Model::ActivityGrid {

using Model::Text::LowerAscii;
using Model::Text::TrimLow;
using Model::Text::UpperAscii;

namespace {

int Sign(double AValue)
{
    return AValue < 0 ? -1 : AValue > 0 ? 1 : 0;
}

int CompareText(const QString& A1, const QString& A2)
{
    return Sign(QString::compare(A1, A2, Qt::CaseInsensitive));
}

bool IntOf(const QString& AText, std::int64_t& AValue)
{
    bool ok = false;
    AValue = QLocale::c().toLongLong(AText, &ok);
    return ok;
}

} // namespace

int FindActivityColumn(const QString& AKey)
{
    for (int i = 0; i < KActivityColumnCount; ++i)
        if (AKey.compare(QLatin1String(KActivityColumns[i].Key), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool IsChipColumn(const QString& AKey)
{
    // This match is case-sensitive, unlike the column lookup above.
    for (const char* key : {"band", "band_group", "mode", "activity_type", "source"})
        if (AKey == QLatin1String(key))
            return true;
    return false;
}

int BandSortRank(const QString& AText)
{
    static constexpr const char* KBands[] = {"2200m", "630m", "160m", "80m",  "60m",  "40m",  "30m",
                                             "20m",   "17m",  "15m",  "12m",  "10m",  "6m",   "4m",
                                             "2m",    "1.25m", "70cm", "33cm", "23cm", "13cm+"};
    const QString t = LowerAscii(TrimLow(AText));
    for (int i = 0; i < int(std::size(KBands)); ++i)
        if (t == QLatin1String(KBands[i]))
            return i + 1;
    // Known bands rank 1 to 20 in the table's order, so an unknown one sorts after them all.
    return 99;
}

int BandGroupSortRank(const QString& AText)
{
    const QString t = UpperAscii(TrimLow(AText));
    return t == QLatin1String("HF") ? 1 : t == QLatin1String("VHF") ? 2 : t == QLatin1String("UHF") ? 3 : 99;
}

std::int32_t AgeTextToSeconds(const QString& AText)
{
    const QString t = LowerAscii(TrimLow(AText));
    // A missing age counts as the oldest possible.
    if (t.isEmpty())
        return std::numeric_limits<std::int32_t>::max();
    std::int64_t total = 0;
    // Tokens add up, so "1h 5m" gives 3600 + 300 = 3900. A token without a unit or with an
    // unreadable number is skipped, so text with no usable token gives 0.
    for (const QString& raw : t.split(QLatin1Char(' '))) {
        const QString token = TrimLow(raw);
        if (token.isEmpty())
            continue;
        std::int64_t n = 0;
        const QString rest = token.left(token.size() - 1);
        if (token.endsWith(u'h') && IntOf(rest, n))
            total += n * 3600;
        else if (token.endsWith(u'm') && IntOf(rest, n))
            total += n * 60;
        else if (token.endsWith(u's') && IntOf(rest, n))
            total += n;
    }
    // The sum is kept in 64 bits and limited here, so a huge age saturates instead of wrapping.
    return std::int32_t(std::clamp<std::int64_t>(total, std::numeric_limits<std::int32_t>::min(),
                                                 std::numeric_limits<std::int32_t>::max()));
}

bool TryParseLeadingNumber(const QString& AText, double& AValue)
{
    const QString t = TrimLow(AText);
    QString run;
    for (QChar c : t) {
        // Collects the first unbroken run of number characters: "SNR -12 dB" gives -12. A run such
        // as "5-9" is collected whole and then fails to convert, which returns false and leaves
        // AValue as it was.
        const bool part = c == u'+' || c == u'-' || c == u'.' || (c >= u'0' && c <= u'9');
        if (part)
            run += c;
        else if (!run.isEmpty())
            break;
    }
    if (run.isEmpty() || run == QLatin1String("+") || run == QLatin1String("-") || run == QLatin1String("."))
        return false;
    bool ok = false;
    const double v = QLocale::c().toDouble(run, &ok);
    if (ok)
        AValue = v;
    return ok;
}

int CompareActivityValues(const QString& AKey, const QString& A1, const QString& A2)
{
    if (AKey == QLatin1String("band")) {
        const int r = Sign(BandSortRank(A1) - BandSortRank(A2));
        // Two unknown bands share rank 99, so the text decides between them.
        return r != 0 ? r : CompareText(A1, A2);
    }
    if (AKey == QLatin1String("band_group")) {
        const int r = Sign(BandGroupSortRank(A1) - BandGroupSortRank(A2));
        return r != 0 ? r : CompareText(A1, A2);
    }
    if (AKey == QLatin1String("age")) {
        const std::int64_t a = AgeTextToSeconds(A1), b = AgeTextToSeconds(A2);
        return a < b ? -1 : a > b ? 1 : 0;
    }
    if (AKey == QLatin1String("snr")) {
        double a = 0, b = 0;
        const bool hasA = TryParseLeadingNumber(A1, a);
        const bool hasB = TryParseLeadingNumber(A2, b);
        if (hasA && hasB)
            return Sign(a - b);
        // A spot with a readable value goes before one without.
        if (hasA)
            return -1;
        if (hasB)
            return 1;
        return CompareText(A1, A2);
    }
    const int column = FindActivityColumn(AKey);
    // Unlike the snr rule, the whole trimmed cell must be a number here. A number goes before a
    // text, and two texts fall through to the text comparison.
    if (column >= 0 && KActivityColumns[column].Sort == TSortFormat::Numeric) {
        bool okA = false, okB = false;
        const double a = QLocale::c().toDouble(TrimLow(A1), &okA);
        const double b = QLocale::c().toDouble(TrimLow(A2), &okB);
        if (okA && okB)
            return Sign(a - b);
        if (okA != okB)
            return okA ? -1 : 1;
    }
    return CompareText(A1, A2);
}

// The first case that applies wins: no spots means no sort, then the sort in use, then the stored
// one if its column still exists, and last time_utc.
QList<TSortKey> ResolveRefillSort(const QList<TSortKey>& ACurrent, int ASpotCount, const QString& AStoredColumn,
                                  const QString& AStoredDirection, bool AHasStore)
{
    if (ASpotCount <= 0)
        return {};
    if (!ACurrent.isEmpty())
        return ACurrent;
    if (AHasStore) {
        const QString column = TrimLow(AStoredColumn);
        const int index = column.isEmpty() ? -1 : FindActivityColumn(column);
        // Any direction other than "asc", an empty one included, sets the flag to true, the same
        // value the fallback uses.
        if (index >= 0)
            return {TSortKey{index, TrimLow(AStoredDirection).compare(QLatin1String("asc"), Qt::CaseInsensitive) != 0}};
    }
    return {TSortKey{FindActivityColumn(QStringLiteral("time_utc")), true}};
}

bool IsSpotOutOfPrivileges(const TBandSpot& ASpot, const QString& AOperatorClass)
{
    // Without a frequency there is nothing to check, so the spot is not flagged.
    if (ASpot.FrequencyKHz <= 0)
        return false;
    return !Model::RigControl::CheckSpotPrivileges(ASpot.FrequencyKHz, ASpot.Mode, ASpot.ActivityType,
                                                   AOperatorClass, Model::Config::TModeWarningPolicy::mwpAllWarnings)
                .IsAllowed;
}

QString ActivityCountText(int ACount)
{
    return QStringLiteral("%1 spots \u2022 Dbl-click QSY").arg(ACount);
}

QList<TColumnLayout> DefaultColumnLayout()
{
    QList<TColumnLayout> layout;
    for (const Model::BandActivity::TGridColumnDef& c : Model::BandActivity::DefaultGridColumns)
        layout.append({QString::fromLatin1(c.Key), int(c.DefaultWidth), c.DefaultVisible});
    return layout;
}

// Each preference moves its column within the list as the earlier ones left it, so they should
// come in ascending DisplayOrder. From A, B, C, applying C to 0 and then A to 1 gives C, A, B; the
// other way round gives C, B, A, with A at 2.
QList<TColumnLayout> ApplyColumnPrefs(QList<TColumnLayout> ALayout,
                                      const QList<Model::BandActivity::TGridColumnPref>& APrefs)
{
    for (const Model::BandActivity::TGridColumnPref& p : APrefs) {
        qsizetype from = -1;
        for (qsizetype i = 0; i < ALayout.size(); ++i)
            if (ALayout[i].Key.compare(p.ColKey, Qt::CaseInsensitive) == 0) {
                from = i;
                break;
            }
        // A preference for a column that is not in the layout is ignored.
        if (from < 0)
            continue;
        // A stored position can lie outside the list, and the move needs a valid index. The list
        // is not empty here, since a column was found.
        const auto to = qsizetype(std::clamp<std::int64_t>(p.DisplayOrder, 0, std::int64_t(ALayout.size()) - 1));
        ALayout.move(from, to);
        // A width under 30 is ignored and the column keeps the one it had.
        if (p.ColWidth >= 30)
            ALayout[to].Width = int(p.ColWidth);
        ALayout[to].Visible = p.IsVisible;
    }
    return ALayout;
}

QList<Model::BandActivity::TGridColumnPref> ColumnPrefsOf(const QList<TColumnLayout>& ALayout)
{
    QList<Model::BandActivity::TGridColumnPref> prefs;
    // Positions are written in ascending order, as ApplyColumnPrefs needs to rebuild the same
    // order.
    for (qsizetype i = 0; i < ALayout.size(); ++i)
        prefs.append({ALayout[i].Key, std::int32_t(i), ALayout[i].Visible, float(ALayout[i].Width)});
    return prefs;
}

bool CanHideColumn(const QList<TColumnLayout>& ALayout, int AIndex)
{
    if (AIndex < 0 || AIndex >= ALayout.size())
        return false;
    int visible = 0;
    for (const TColumnLayout& c : ALayout)
        visible += c.Visible ? 1 : 0;
    // At least one column must stay visible. For a column already hidden the answer is true, as
    // hiding it changes nothing.
    return !ALayout[AIndex].Visible || visible > 1;
}

int ChooserMoveTarget(int AIndex, int ADelta, int ACount)
{
    const int to = AIndex + ADelta;
    // Moves past either end are refused, not clamped: with 5 columns, index 4 and delta 1 give -1.
    if (AIndex < 0 || AIndex >= ACount || to < 0 || to >= ACount)
        return -1;
    return to;
}

// The reverse of FindActivityColumn; its -1 for an unknown key gives an empty string here.
QString ColumnKey(int AColumn)
{
    return AColumn >= 0 && AColumn < KActivityColumnCount ? QString::fromLatin1(KActivityColumns[AColumn].Key)
                                                          : QString();
}

} // namespace Model::ActivityGrid
