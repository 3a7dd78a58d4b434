/*
 * Works out, from plain values alone, where a remembered window goes and what is stored about it.
 * On the way in, ReadSavedBounds pulls text through the caller's reader, parses it and yields a
 * rectangle for PlaceWindowRect to fit onto a display. On the way out, BuildUiStateBatch gathers
 * the pairs and takes each window's bounds from BoundsPairs. Both directions use the same spec
 * table for key prefixes and thresholds, so a size refused on saving is refused on reading too.
 * Nothing is kept between calls.
 */
#include "Model.WindowState.h"

#include "Model.Numbers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Model::WindowState {

namespace {

using Model::Numbers::ClampLo;

// Rows are indexed by the enum value, so their order must follow TRememberedWindow. Where the two
// sizes differ, a small saved window is accepted and then enlarged: "ui_mem_" bounds of 630 x 430
// pass the 620 x 420 threshold and, placed with PlacementMin, come out as 680 x 460.
const TRememberedWindowSpec KSpecs[] = {
    {"ui_win_", {KMainMinWidth, KMainMinHeight}, {KMainMinWidth, KMainMinHeight}},
    {"ui_lookup_win_", {920, 580}, {920, 580}},
    {"ui_bamap_win_", {1024, 620}, {1024, 620}},
    {"ui_mem_", {620, 420}, {680, 460}},
    {"ui_tel_", {540, 360}, {580, 400}},
    {"ui_modes_", {980, 660}, {980, 660}},
};

QString Key(TRememberedWindow AWindow, const char* ASuffix)
{
    return QString::fromLatin1(Spec(AWindow).Prefix) + QString::fromLatin1(ASuffix);
}

bool MeetsThreshold(TRememberedWindow AWindow, int AWidth, int AHeight)
{
    const QSize t = Spec(AWindow).Threshold;
    return AWidth >= t.width() && AHeight >= t.height();
}

// Squared distance from a point to a rectangle (0 inside).
std::int64_t DistanceSq(const QRect& ARect, const QPoint& APoint)
{
    // The gaps are held in 64 bits because squaring overflows int early: a gap of 50000 already
    // gives 2500000000.
    const std::int64_t dx = APoint.x() < ARect.left()    ? ARect.left() - APoint.x()
                            : APoint.x() > ARect.right() ? APoint.x() - ARect.right()
                                                         : 0;
    const std::int64_t dy = APoint.y() < ARect.top()      ? ARect.top() - APoint.y()
                            : APoint.y() > ARect.bottom() ? APoint.y() - ARect.bottom()
                                                          : 0;
    return dx * dx + dy * dy;
}

// No display reaches this far; stored values are kept inside it, so every edge
// a QRect works out (left + width - 1) stays inside int.
constexpr int KFarthest = 1 << 20;

int Coordinate(int AValue)
{
    return std::clamp(AValue, -KFarthest, KFarthest);
}

// A negative size becomes 0, which then fails every threshold in KSpecs.
int Extent(int AValue)
{
    return std::clamp(AValue, 0, KFarthest);
}

bool UsableWorkArea(const QRect& AArea)
{
    return AArea.width() >= 320 && AArea.height() >= 240;
}

} // namespace

const TRememberedWindowSpec& Spec(TRememberedWindow AWindow)
{
    // There is no range check, so AWindow must be one of the enum's named values.
    return KSpecs[int(AWindow)];
}

QRect PlaceWindowRect(int ALeft, int ATop, int AWidth, int AHeight, int AMinWidth, int AMinHeight,
                      const QList<TScreenArea>& AScreens, int APrimary)
{
    ALeft = Coordinate(ALeft);
    ATop = Coordinate(ATop);
    AWidth = Extent(AWidth);
    AHeight = Extent(AHeight);
    AMinWidth = Extent(AMinWidth);
    AMinHeight = Extent(AMinHeight);
    // The size is raised first, so the centre below is that of the window as it would appear, not
    // of a stored rectangle that is too small.
    int w = std::max(AWidth, AMinWidth);
    int h = std::max(AHeight, AMinHeight);
    int left = ALeft;
    int top = ATop;
    if (AScreens.isEmpty())
        return {left, top, w, h};

    // The centre as the right/bottom-exclusive rectangle gives it.
    const QPoint centre(int((std::int64_t(ALeft) * 2 + w) / 2), int((std::int64_t(ATop) * 2 + h) / 2));
    int chosen = -1;
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    for (int i = 0; i < AScreens.size(); ++i) {
        const std::int64_t d = DistanceSq(AScreens[i].Geometry, centre);
        // The strict comparison lets the earlier display win a tie, such as a centre inside two
        // mirrored displays. The first display always beats the starting maximum, so chosen is a
        // valid index after the loop.
        if (d < best) {
            best = d;
            chosen = i;
        }
    }
    QRect work = AScreens[chosen].WorkArea;
    if (!UsableWorkArea(work) && APrimary >= 0 && APrimary < AScreens.size())
        work = AScreens[APrimary].WorkArea;
    if (!UsableWorkArea(work))
        return {left, top, w, h};

    // These edges are exclusive, one more than QRect::right() and bottom(), so subtracting the
    // window's size gives the last position that still fits.
    const int workRight = work.x() + work.width();
    const int workBottom = work.y() + work.height();
    // The upper limit is never below the minimum, so the minimum wins over a small display: with a
    // work area 800 wide and a minimum of 1024, the window stays 1024 wide and runs past the right
    // edge.
    w = ClampLo(AWidth, AMinWidth, std::max(AMinWidth, work.width()));
    h = ClampLo(AHeight, AMinHeight, std::max(AMinHeight, work.height()));
    // A window wider than the work area is pinned to its left edge. Otherwise it is pulled back
    // inside: 1024 wide, wanted at 1500 on a work area from 0 to 1920, it lands at 896.
    left = ClampLo(ALeft, work.x(), std::max(work.x(), workRight - w));
    top = ClampLo(ATop, work.y(), std::max(work.y(), workBottom - h));
    return {left, top, w, h};
}

bool IsNormalBoundsWorthKeeping(bool ANormalState, const QSize& ASize, const QSize& AMinimum)
{
    return ANormalState && ASize.width() >= std::max(640, AMinimum.width()) &&
           ASize.height() >= std::max(480, AMinimum.height());
}

int ParseIntSetting(const QString& AText, int ADefault)
{
    const std::optional<std::int64_t> v = Model::Numbers::ParseInt64(AText);
    // Parsing in 64 bits lets a number such as 3000000000 be recognised as out of range and
    // replaced by the default, not wrapped by the cast.
    if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max())
        return ADefault;
    return int(*v);
}

std::optional<QRect> ReadSavedBounds(const TSettingReader& ARead, TRememberedWindow AWindow, const QPoint& ACurrentPos)
{
    const int width = Extent(ParseIntSetting(ARead(Key(AWindow, "width"), QStringLiteral("0")), 0));
    const int height = Extent(ParseIntSetting(ARead(Key(AWindow, "height"), QStringLiteral("0")), 0));
    if (!MeetsThreshold(AWindow, width, height))
        return std::nullopt;
    // The current position serves twice: as text for a key that is absent and as a number for text
    // that does not parse. A missing position therefore doesn't discard a good size.
    const int left =
        Coordinate(ParseIntSetting(ARead(Key(AWindow, "left"), QString::number(ACurrentPos.x())), ACurrentPos.x()));
    const int top =
        Coordinate(ParseIntSetting(ARead(Key(AWindow, "top"), QString::number(ACurrentPos.y())), ACurrentPos.y()));
    return QRect(left, top, width, height);
}

QList<TSettingPair> BoundsPairs(TRememberedWindow AWindow, const QRect& ABounds)
{
    // It is all four pairs or none, so a size below the threshold never reaches the batch next to
    // a position.
    if (!MeetsThreshold(AWindow, ABounds.width(), ABounds.height()))
        return {};
    using Model::Numbers::FormatInt;
    return {
        {Key(AWindow, "left"), FormatInt(ABounds.x())},
        {Key(AWindow, "top"), FormatInt(ABounds.y())},
        {Key(AWindow, "width"), FormatInt(ABounds.width())},
        {Key(AWindow, "height"), FormatInt(ABounds.height())},
    };
}

int RestoredMainTab(const QString& AText, int ATabCount)
{
    // With six tabs, "9" gives 5, "-2" gives 0 and unreadable text gives 0.
    return ClampLo(ParseIntSetting(AText, 0), 0, ATabCount - 1);
}

QString FormatRatio(double AValue)
{
    return Model::Numbers::FormatFixed(AValue, 4);
}

QList<TSettingPair> BuildUiStateBatch(const TUiStateToSave& AState)
{
    QList<TSettingPair> batch;
    batch.append({QStringLiteral("theme_mode"), AState.ThemeModeText});
    if (AState.MainTab)
        batch.append({QStringLiteral("ui_main_tab_v2"), Model::Numbers::FormatInt(std::max(0, *AState.MainTab))});
    batch.append(AState.LookupPairs);
    batch.append({QStringLiteral("rig_split_tl"), FormatRatio(AState.TopLeftRatio)});
    batch.append({QStringLiteral("rig_split_tr"), FormatRatio(AState.TopRightRatio)});
    // The default of -1 fails this test, so a ratio that was not set is left out of the batch.
    if (AState.PanHeightRatio >= 0.14)
        batch.append({QStringLiteral("rig_pan_h_ratio"), FormatRatio(AState.PanHeightRatio)});
    batch.append(BoundsPairs(rwMain, AState.NormalBounds));
    // Written even when the bounds above were too small to contribute pairs.
    batch.append({QStringLiteral("ui_win_maximized"), AState.Maximized ? QStringLiteral("1") : QStringLiteral("0")});
    for (const auto& [window, bounds] : AState.ToolWindows)
        batch.append(BoundsPairs(window, bounds));
    return batch;
}

} // namespace Model::WindowState
