#pragma once
// The band-conditions and solar-weather card as pure functions: size classes,
// the countdown, the six index tiles with their value colours, the band rows
// with their condition pills, and the footer.
#include "Model.ThemeKinds.h"
#include "Model.SolarReport.h"

#include <QRectF>
#include <QString>

#include <array>

namespace Model::SolarCard {

using Model::Theme::TAlphaColor;
using Model::SolarReport::TSolarWeatherReport;

struct TSolarColors
{
    TAlphaColor CardFill, CardBorder, TileFill, TileBorder, Title, Muted, Strong, Green, Blue, Amber, Red;
};
const TSolarColors& SolarColors(bool AIsDark);

struct TPillColors
{
    TAlphaColor Fill, Border, Text;
};
// GOOD, FAIR, POOR (in that order) or neutral, from the trimmed upper-cased text.
TPillColors SolarConditionColors(const QString& ACondition, bool AIsDark);

enum class TValueColor
{
    Strong,
    Green,
    Blue,
    Amber,
    Red,
};
TAlphaColor ValueColor(TValueColor AColor, bool AIsDark);

// What the card shows of the service.
struct TSolarServiceView
{
    bool HasService = false;
    bool IsBusy = false;
    int SecondsUntilRefresh = 600;
    QString LastError;
};

struct TSolarTile
{
    QString Label, Value;
    TValueColor Color = TValueColor::Strong;
};

struct TSolarBandRow
{
    QString Band, DayText, NightText;
    QRectF BandRect, DayPill, NightPill;
    double BandFont = 0, PillFont = 0;
};

struct TSolarCardLayout
{
    bool Narrow = false, Small = false, Short = false;
    QString Title;
    QRectF TitleRect;
    double TitleFont = 0;
    QString Countdown;
    QRectF CountdownRect;
    double CountdownFont = 0;
    bool HasBody = false; // false below 95 high: title and countdown only
    std::array<QRectF, 6> TileRects;
    std::array<TSolarTile, 6> Tiles;
    double TileLabelFont = 0, TileValueFont = 0;
    bool HasBandRows = false;
    std::array<TSolarBandRow, 4> Bands;
    QString Footer;
    QRectF FooterRect;
    double FooterFont = 0;
};

// "mm:ss" of the seconds (negative counts as 0); "Updating..." or "..." while busy.
QString CountdownText(const TSolarServiceView& AService, bool ANarrow);
std::array<TSolarTile, 6> BuildSolarTiles(const TSolarWeatherReport& AReport, bool ANarrow);
QString SolarFooterText(const TSolarWeatherReport& AReport, const TSolarServiceView& AService, bool ANarrow,
                        bool ASmall);
TSolarCardLayout SolarCardLayout(const QRectF& ACard, const TSolarWeatherReport& AReport,
                                 const TSolarServiceView& AService);

} // namespace Model::SolarCard
