#include "Model.BandActivityMap.h"

#include "Model.Numbers.h"
#include "Model.Theme.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Model::BandActivityMap {

namespace {

constexpr double KGoldenAngle = 2.399963229728653;
constexpr double KSamePlace = 0.0008;

QString Hex(Model::Theme::TAlphaColor AColor)
{
    return Model::Theme::ColorToHtmlHex(AColor).toLower();
}

QString Pill(const Model::Theme::TChipColors& AColors, const QString& AText)
{
    return QStringLiteral("<span class=\"qm-cap-pill\" style=\"background:%1;color:%2;border:1px solid %3\">%4</span>")
        .arg(Hex(AColors.Fill), Hex(AColors.Text), Hex(AColors.Border), Model::BandActivity::EscapeHtml(AText));
}

} // namespace

std::vector<TPlotted> SpreadPositions(const QList<TBandSpot>& ASpots)
{
    std::vector<TPlotted> out;
    out.reserve(std::size_t(ASpots.size()));
    for (qsizetype i = 0; i < ASpots.size(); ++i) {
        const TBandSpot& s = ASpots[i];
        TPlotted p{s.Latitude, s.Longitude};
        if (s.HasCoords) {
            int j = 0;
            for (qsizetype k = 0; k < i; ++k)
                if (ASpots[k].HasCoords && std::fabs(ASpots[k].Latitude - s.Latitude) < KSamePlace &&
                    std::fabs(ASpots[k].Longitude - s.Longitude) < KSamePlace)
                    ++j;
            if (j >= 1) {
                const double angle = j * KGoldenAngle;
                const double radius = 0.016 * std::sqrt(double(j));
                const double widen = std::max(0.2, std::cos(s.Latitude * std::numbers::pi / 180.0));
                p.Latitude = Model::Numbers::ClampLo(s.Latitude + std::sin(angle) * radius, -85.0, 85.0);
                p.Longitude =
                    Model::Numbers::ClampLo(s.Longitude + std::cos(angle) * radius / widen, -179.99, 179.99);
            }
        }
        out.push_back(p);
    }
    return out;
}

TFitView FitView(const QList<TBandSpot>& ASpots)
{
    TFitView v;
    for (const TBandSpot& s : ASpots)
        if (s.HasCoords)
            v.Points.push_back({s.Latitude, s.Longitude});
    if (v.Points.size() == 1) {
        v.CenterLat = v.Points.front().Latitude;
        v.CenterLon = v.Points.front().Longitude;
        v.Zoom = 6;
    } else if (v.Points.size() > 1) {
        v.ZoomToBounds = true;
    }
    return v;
}

int MapPanelSize(bool ASideBySide, int AWorkspaceMeasure, double ASplitRatio)
{
    const double ratio = Model::Numbers::ClampLo(ASplitRatio, 0.18, 0.82);
    const int w = AWorkspaceMeasure;
    const int share = int(Model::Numbers::RoundHalfEven(w * ratio));
    if (ASideBySide)
        return w > 500 ? std::max(240, std::min(w - 260, share)) : 540;
    return w > 320 ? std::max(140, std::min(w - 140, share)) : 320;
}

double SplitRatioAfterDrag(bool ASideBySide, int AMapPanelSize, int AWorkspaceMeasure, double ACurrent)
{
    if (AWorkspaceMeasure <= (ASideBySide ? 320 : 240))
        return ACurrent;
    return Model::Numbers::ClampLo(double(AMapPanelSize) / double(AWorkspaceMeasure), 0.18, 0.82);
}

QString LayoutButtonCaption(bool ASideBySide)
{
    return ASideBySide ? QStringLiteral("Rotate: Top / Bottom") : QStringLiteral("Rotate: Left / Right");
}

QString BuildCaptionHtml(const TBandSpot& ASpot, bool AIsDark)
{
    const Model::Theme::TChipColors band = Model::Theme::GetBandChipColors(AIsDark, ASpot.Band);
    QString html = QStringLiteral("<div class=\"qm-cap\" style=\"background:%1;border:1.5px solid %2\">")
                       .arg(AIsDark ? QStringLiteral("rgba(15,23,42,0.92)") : QStringLiteral("rgba(255,255,255,0.94)"),
                            Hex(band.Border));
    html += QStringLiteral("<span class=\"qm-cap-call\" style=\"background:%1;color:%2;border:1px solid %3\">%4</span>")
                .arg(Hex(band.Fill), Hex(band.Text), Hex(band.Border),
                     Model::BandActivity::EscapeHtml(ASpot.Callsign));
    const QString mode = ASpot.Mode.trimmed();
    if (!mode.isEmpty())
        html += Pill(Model::Theme::GetModeChipColors(AIsDark, ASpot.Mode), mode);
    QString source = ASpot.Source.trimmed();
    if (!source.isEmpty()) {
        const Model::Theme::TChipColors colors = Model::Theme::GetSourceChipColors(AIsDark, ASpot.Source);
        if (source.compare(QLatin1String("DX Cluster"), Qt::CaseInsensitive) == 0)
            source = QStringLiteral("DX");
        html += Pill(colors, source);
    }
    return html + QStringLiteral("</div>");
}

QString EscapeScriptString(const QString& AText)
{
    QString out;
    out.reserve(AText.size() + 8);
    for (const QChar c : AText) {
        switch (c.unicode()) {
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            break;
        case '"':
        case '\'':
        case '\\':
            out += QLatin1Char('\\');
            out += c;
            break;
        case '<':
            out += QLatin1String("\\x3c");
            break;
        case '>':
            out += QLatin1String("\\x3e");
            break;
        default:
            out += c;
        }
    }
    return out;
}

int ClampMapProvider(int)
{
    return 0;
}

namespace {

constexpr double KTileSize = 256;
constexpr double KMaxMercatorLat = 85.0511287798066;

double WorldSize(int AZoom)
{
    return KTileSize * std::ldexp(1.0, AZoom);
}

} // namespace

QPointF ProjectToWorld(double ALatitude, double ALongitude, int AZoom)
{
    const double size = WorldSize(AZoom);
    const double lat = Model::Numbers::ClampLo(ALatitude, -KMaxMercatorLat, KMaxMercatorLat) * std::numbers::pi / 180.0;
    const double x = (ALongitude + 180.0) / 360.0 * size;
    const double y = (1.0 - std::log(std::tan(lat) + 1.0 / std::cos(lat)) / std::numbers::pi) / 2.0 * size;
    return {x, y};
}

TPlotted UnprojectFromWorld(const QPointF& AWorld, int AZoom)
{
    const double size = WorldSize(AZoom);
    const double lon = AWorld.x() / size * 360.0 - 180.0;
    const double n = std::numbers::pi * (1.0 - 2.0 * AWorld.y() / size);
    const double lat = std::atan(std::sinh(n)) * 180.0 / std::numbers::pi;
    return {lat, lon};
}

int ZoomToFit(const std::vector<TPlotted>& APoints, const QSizeF& AViewSize)
{
    if (APoints.empty())
        return KMinZoom;
    constexpr double KPad = 40;
    const double w = AViewSize.width() - 2 * KPad;
    const double h = AViewSize.height() - 2 * KPad;
    for (int z = KMaxZoom; z > KMinZoom; --z) {
        double minX = 0, maxX = 0, minY = 0, maxY = 0;
        bool first = true;
        for (const TPlotted& p : APoints) {
            const QPointF q = ProjectToWorld(p.Latitude, p.Longitude, z);
            minX = first ? q.x() : std::min(minX, q.x());
            maxX = first ? q.x() : std::max(maxX, q.x());
            minY = first ? q.y() : std::min(minY, q.y());
            maxY = first ? q.y() : std::max(maxY, q.y());
            first = false;
        }
        if (maxX - minX <= w && maxY - minY <= h)
            return z;
    }
    return KMinZoom;
}

QList<int> PlaceCaptions(const QList<TCaptionCandidate>& ACandidates, int AZoom, const QSizeF& AViewSize)
{
    QList<int> placed;
    if (AZoom < 5 || ACandidates.isEmpty())
        return placed;
    QList<TCaptionCandidate> ordered;
    ordered.reserve(ACandidates.size());
    for (const TCaptionCandidate& c : ACandidates)
        if (c.Selected)
            ordered.append(c);
    for (const TCaptionCandidate& c : ACandidates)
        if (!c.Selected)
            ordered.append(c);
    QList<QPointF> taken;
    for (const TCaptionCandidate& c : ordered) {
        const QPointF p = c.Pos;
        if (p.x() < -90 || p.x() > AViewSize.width() + 90 || p.y() < -50 || p.y() > AViewSize.height() + 50)
            continue;
        if (AZoom < 9 && !c.Selected) {
            bool crowded = false;
            for (const QPointF& q : taken)
                if (std::fabs(q.x() - p.x()) < 116 && std::fabs(q.y() - p.y()) < 24) {
                    crowded = true;
                    break;
                }
            if (crowded)
                continue;
        }
        taken.append(p);
        placed.append(c.Index);
    }
    return placed;
}

} // namespace Model::BandActivityMap
