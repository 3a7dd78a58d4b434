/*
 * Turns band-activity spots into what a Leaflet page can show and divides the workspace between
 * map and grid. SpreadPositions gives one plotted position per spot in list order, so an index
 * names the same spot in both lists, while FitView works from the true coordinates. Caption markup
 * comes from BuildCaptionHtml, and BuildCaptionScript packs it with a position into one script for
 * the page. Spot text is escaped twice on that way: for HTML when the markup is built, for a
 * script string when the markup is quoted. The state of placed captions lives in the page's window
 * and map objects, not here.
 */
#include "Model.BandActivityMap.h"

#include "Model.Numbers.h"
#include "Model.Theme.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Model::BandActivityMap {

namespace {

// About 137.5 degrees, the golden angle: successive multiples never fall on the same bearing, so a
// growing cluster fills out evenly instead of forming spokes.
constexpr double KGoldenAngle = 2.399963229728653;
// In degrees, about 90 m of latitude. The smallest spiral radius, 0.016, is twenty times this.
constexpr double KSamePlace = 0.0008;

QString Hex(Model::Theme::TAlphaColor AColor)
{
    return Model::Theme::ColorToHtmlHex(AColor).toLower();
}

QString Pill(const Model::Theme::TChipColors& AColors, const QString& AText)
{
    // All four values go in through one arg call, which substitutes in a single pass. Chained
    // calls would also replace a "%1" that happened to stand in the spot's text.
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
            // Compares true coordinates, not the moved ones, so a spot's place depends only on the
            // spots before it in the list. Reordering the list moves the markers. The scan makes
            // the whole function quadratic in the number of spots.
            for (qsizetype k = 0; k < i; ++k)
                if (ASpots[k].HasCoords && std::fabs(ASpots[k].Latitude - s.Latitude) < KSamePlace &&
                    std::fabs(ASpots[k].Longitude - s.Longitude) < KSamePlace)
                    ++j;
            if (j >= 1) {
                // The first spot at a place has j = 0 and stays put. The third has j = 2: angle
                // 4.80 rad, radius 0.016 x 1.414 = 0.0226 degrees.
                const double angle = j * KGoldenAngle;
                const double radius = 0.016 * std::sqrt(double(j));
                // A degree of longitude shrinks with the cosine of the latitude, so the offset is
                // divided by it to keep the spiral round on the ground: at 60 degrees it doubles.
                // The floor of 0.2, reached near 78.5 degrees, limits the stretch to five times
                // and avoids dividing by almost zero at the poles.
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
    // A single point has no extent to zoom to, so it gets a fixed zoom of 6 around itself. With no
    // coordinates at all the defaults of TFitView stand, and with two or more the centre and zoom
    // keep those defaults because the bounds decide.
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
    // With 1000 px side by side and a ratio of 0.48 the share is 480, within 240..740, so the map
    // gets 480. Above the threshold the grid keeps at least 260 px side by side or 140 px stacked;
    // at or below it the ratio is ignored and a fixed size is returned.
    const int share = int(Model::Numbers::RoundHalfEven(w * ratio));
    if (ASideBySide)
        return w > 500 ? std::max(240, std::min(w - 260, share)) : 540;
    return w > 320 ? std::max(140, std::min(w - 140, share)) : 320;
}

double SplitRatioAfterDrag(bool ASideBySide, int AMapPanelSize, int AWorkspaceMeasure, double ACurrent)
{
    // Also keeps a zero or negative measure, as before the first layout, away from the division
    // below.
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
        // Colours are looked up by the full source name, before the label is shortened to "DX" for
        // display.
        const Model::Theme::TChipColors colors = Model::Theme::GetSourceChipColors(AIsDark, ASpot.Source);
        if (source.compare(QLatin1String("DX Cluster"), Qt::CaseInsensitive) == 0)
            source = QStringLiteral("DX");
        html += Pill(colors, source);
    }
    return html + QStringLiteral("</div>");
}

// Works on one character at a time, so a backslash added here is never escaped again. A CR LF pair
// becomes a single "\n" escape, since the carriage return is dropped. When the page's script
// engine reads the literal, "\x3c" turns back into "<", so markup passed through here arrives
// intact.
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

// Every stored index maps to 0, the one engine there is, so a value outside the list cannot select
// anything else.
int ClampMapProvider(int)
{
    return 0;
}

QString DefaultTileAddress()
{
    return QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png");
}

bool IsAllowedMapRequest(const QUrl& AUrl, const QString& ATileTemplate)
{
    // Our own resources pass before the template is looked at, so the page still loads when no
    // tile address is set.
    if (AUrl.scheme() == QLatin1String("qrc"))
        return true;
    if (ATileTemplate.isEmpty() || !(AUrl.scheme() == QLatin1String("https") || AUrl.scheme() == QLatin1String("http")))
        return false;
    // The template as a pattern: its text literal, its placeholders what the map
    // puts there; any other brace text stays literal, so it can widen nothing.
    static const QRegularExpression placeholder(QStringLiteral("\\{(s|z|x|y|r)\\}"));
    // The scheme and host of the template become literal parts of the pattern, so an http address
    // passes only if the template itself says http.
    QString pattern;
    qsizetype at = 0;
    for (QRegularExpressionMatchIterator it = placeholder.globalMatch(ATileTemplate); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        pattern += QRegularExpression::escape(ATileTemplate.mid(at, m.capturedStart() - at));
        const QChar name = m.captured(1).at(0);
        // None of these classes admits a slash, dot or question mark, so a placeholder cannot
        // stretch into another host or path segment.
        pattern += name == QLatin1Char('s')   ? QStringLiteral("[a-z0-9]+")
                   : name == QLatin1Char('r') ? QStringLiteral("(@2x)?")
                                              : QStringLiteral("-?[0-9]+");
        at = m.capturedEnd();
    }
    pattern += QRegularExpression::escape(ATileTemplate.mid(at));
    // The whole address must match: a template ending in "/{z}/{x}/{y}.png" accepts "/5/9/12.png"
    // but refuses "/5/9/12.png?a=1".
    const QRegularExpression tile(QRegularExpression::anchoredPattern(pattern));
    return tile.match(AUrl.toString(QUrl::FullyEncoded)).hasMatch();
}

namespace {

QString Number6(double AValue)
{
    // QString::number writes a point as the decimal separator whatever the locale; a comma would
    // break the script's number literals. Six decimals are about 0.1 m.
    return QString::number(AValue, 'f', 6);
}

} // namespace

QString BuildCaptionScript(const QList<TCaptionItem>& AItems, bool AIsDark)
{
    const char* popupBg = AIsDark ? "#1E293B" : "#FFFFFF";
    const char* popupBorder = AIsDark ? "#475569" : "#CBD5E1";
    const char* popupText = AIsDark ? "#F8FAFC" : "#0F172A";
    QString s;
    s.reserve(4096);
    // The style element is found by its id and reused, so running the script again after a theme
    // change replaces the rules instead of stacking them. The rules sit in a single-quoted script
    // string, so they may hold double quotes but no unescaped single ones.
    s += QLatin1String("(function(){try{"
                       "var st=document.getElementById('qm-spot-cap-style');"
                       "if(!st){st=document.createElement('style');st.id='qm-spot-cap-style';"
                       "document.head.appendChild(st);}"
                       "st.textContent='"
                       ".qm-cap-wrap{background:transparent;border:none;overflow:visible;pointer-events:none;}"
                       ".qm-cap{position:absolute;left:0;top:0;transform:translate(-50%,3px);display:flex;"
                       "flex-direction:row;align-items:center;gap:3px;padding:2px 3px;border-radius:5px;"
                       "font-family:\"Segoe UI\",Roboto,Arial,sans-serif;line-height:1.15;white-space:nowrap;"
                       "box-shadow:0 1px 4px rgba(0,0,0,0.34);cursor:pointer;user-select:none;pointer-events:auto;}"
                       ".qm-cap-call{font-size:10.5px;font-weight:bold;padding:1px 4px;border-radius:3px;}"
                       ".qm-cap-pill{font-size:9.5px;font-weight:bold;padding:1px 4px;border-radius:3px;}");
    s += QStringLiteral(".leaflet-popup-content-wrapper{background:%1 !important;color:%3 !important;"
                        "border:1px solid %2 !important;border-radius:8px !important;padding:4px !important;}"
                        ".leaflet-popup-content{margin:4px 6px !important;}"
                        ".leaflet-popup-tip{background:%1 !important;}';")
             .arg(QLatin1String(popupBg), QLatin1String(popupBorder), QLatin1String(popupText));
    s += QLatin1String("window.__qmCapItems=[");
    for (qsizetype i = 0; i < AItems.size(); ++i) {
        const TCaptionItem& c = AItems[i];
        if (i > 0)
            s += QLatin1Char(',');
        // One arg call again, so a percent sign in an id or in the markup is not taken for a
        // placeholder.
        s += QStringLiteral("{id:\"%1\",lat:%2,lng:%3,sel:%4,html:\"%5\"}")
                 .arg(EscapeScriptString(c.Id), Number6(c.Latitude), Number6(c.Longitude),
                      c.Selected ? QStringLiteral("true") : QStringLiteral("false"), EscapeScriptString(c.Html));
    }
    // Captions are cleared before the zoom test, so zooming out below 5 removes them. The map is
    // hooked once, marked by __qmCapHooked, and the hook calls __qmSyncCaptions through window, so
    // it uses the newest definition and items. At zoom 7, with a caption placed at (100,100), an
    // unselected one at (200,110) is dropped (100 < 116 and 10 < 24) while one at (220,110) stays.
    // Each item has its own try, so one failure does not stop the rest.
    s += QLatin1String(
        "];"
        "window.__qmClearCaptions=function(){"
        "try{if(window.__qmCapLayer)window.__qmCapLayer.clearLayers();}catch(e){}};"
        "window.__qmSyncCaptions=function(){try{"
        "if(typeof map==='undefined'||!map)return;"
        "window.__qmClearCaptions();"
        "var items=window.__qmCapItems||[];if(!items.length)return;"
        "var leaflet=typeof L!=='undefined'&&typeof map.getZoom==='function';"
        "if(!leaflet)return;"
        "var z=map.getZoom();if(z<5)return;"
        "var w=2000,h=1200;try{var sz=map.getSize();w=sz.x;h=sz.y;}catch(e){}"
        "var order=items.filter(function(i){return i.sel;}).concat(items.filter(function(i){return !i.sel;}));"
        "var placed=[];"
        "order.forEach(function(it){try{"
        "var p=map.latLngToContainerPoint([it.lat,it.lng]);"
        "if(p.x<-90||p.x>w+90||p.y<-50||p.y>h+50)return;"
        "if(z<9&&!it.sel){for(var k=0;k<placed.length;k++){"
        "if(Math.abs(placed[k].x-p.x)<116&&Math.abs(placed[k].y-p.y)<24)return;}}"
        "placed.push(p);"
        "if(!window.__qmCapLayer)window.__qmCapLayer=L.layerGroup().addTo(map);"
        "var cap=L.marker([it.lat,it.lng],{icon:L.divIcon({className:'qm-cap-wrap',html:it.html,"
        "iconSize:[0,0],iconAnchor:[0,0]}),interactive:true,keyboard:false,bubblingMouseEvents:false,"
        "zIndexOffset:it.sel?900:200});"
        "cap.on('click',function(ev){try{if(ev&&ev.originalEvent)L.DomEvent.stop(ev.originalEvent);}catch(e){}"
        "sendEvent(parseEvent('MarkerClick',{id:it.id}));});"
        "window.__qmCapLayer.addLayer(cap);"
        "}catch(e){}});"
        "}catch(e){}};"
        "if(typeof map!=='undefined'&&map&&!map.__qmCapHooked&&typeof map.on==='function'){"
        "map.__qmCapHooked=true;map.on('zoomend moveend',function(){window.__qmSyncCaptions();});}"
        "window.__qmSyncCaptions();"
        "}catch(e){}})();");
    return s;
}

QString ClosePopupsScript()
{
    // Two separate tries: popups opened on the map and those listed in the page's popuparray are
    // closed independently, so an error in the first does not skip the second. Object.keys takes
    // its list beforehand, so entries may vanish during the loop.
    return QStringLiteral("(function(){try{"
                          "if(typeof map!=='undefined'&&map&&typeof map.closePopup==='function')map.closePopup();"
                          "}catch(e){}"
                          "try{if(typeof popuparray!=='undefined'&&popuparray){"
                          "Object.keys(popuparray).forEach(function(k){try{closePopup(k);}catch(e){}});}"
                          "}catch(e){}})();");
}

} // namespace Model::BandActivityMap
