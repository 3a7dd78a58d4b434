/*
 * Converts the remote log window's stored string settings to a configuration and window bounds,
 * converts them back to key and value pairs for a save, and formats the window's texts from the
 * server's statistics. ReadConfig and ReadBounds pull their values through a reader function the
 * caller supplies, then parse, limit and default them here, so unusable text still ends as a
 * usable value. SettingsBatch writes what those two read back, apart from the allowed origins.
 * Nothing is kept between calls; AppendLine alone changes an object passed to it.
 */
#include "Model.RemoteLogWindow.h"

#include "Model.Numbers.h"
#include "Model.Text.h"

namespace Model::RemoteLogWindow {

using Model::Numbers::ClampLo;
using Model::Numbers::FormatInt;

namespace {

// Text that is not a number, or lies outside plus or minus 2147483647, gives ADefault:
// "3000000000" parses as 64 bits but fails the range test, so the cast below cannot lose digits.
int ParseWhole(const QString& AText, int ADefault)
{
    const auto v = Model::Numbers::ParseInt64(AText.trimmed());
    if (!v || *v < -2147483647LL || *v > 2147483647LL)
        return ADefault;
    return int(*v);
}

QString Flag(bool AOn)
{
    return AOn ? QStringLiteral("1") : QStringLiteral("0");
}

// Any stored text other than exactly "0" counts as on, even "false" or an empty one.
bool On(const TSettingReader& ARead, const char* AKey, const char* ADefault)
{
    return ARead(QString::fromLatin1(AKey), QString::fromLatin1(ADefault)) != QLatin1String("0");
}

} // namespace

QString NormalizeBindAddress(const QString& AText)
{
    return AText.trimmed() == QLatin1String("0.0.0.0") ? QStringLiteral("0.0.0.0") : QStringLiteral("127.0.0.1");
}

int ParsePortText(const QString& AText, int ADefault)
{
    // The default passes through the clamp as well. "80" gives 1024, "70000" gives 65535 and "abc"
    // gives ADefault if that is in range.
    return ClampLo(ParseWhole(AText, ADefault), 1024, 65535);
}

bool IsAllInterfaces(const QString& AAddress)
{
    return AAddress.trimmed().compare(QLatin1String("0.0.0.0"), Qt::CaseInsensitive) == 0;
}

TRemoteLogConfig ReadConfig(const TSettingReader& ARead)
{
    TRemoteLogConfig c = TRemoteLogConfig::CreateDefault();
    c.BindAddress = NormalizeBindAddress(ARead(QStringLiteral("rem_log_bind"), QStringLiteral("127.0.0.1")));
    c.EnableWsjtxUdp = On(ARead, "rem_log_wsjtx_en", "1");
    // The cast keeps the whole number because ParsePortText returns at most 65535.
    c.WsjtxUdpPort = std::uint16_t(
        ParsePortText(ARead(QStringLiteral("rem_log_wsjtx_port"), QStringLiteral("2237")), KDefaultWsjtxPort));
    c.EnableAdifPort = On(ARead, "rem_log_adif_en", "1");
    c.AdifPort = std::uint16_t(
        ParsePortText(ARead(QStringLiteral("rem_log_adif_port"), QStringLiteral("2333")), KDefaultAdifPort));
    c.AutoEnrichCallbook = On(ARead, "rem_log_enrich", "1");
    c.StampStationMetadata = On(ARead, "rem_log_stamp_stn", "1");
    // The test is the reverse of On: only an exact "1" starts the server at launch, so damaged
    // text leaves it off.
    c.AutoStartOnLaunch = ARead(QStringLiteral("rem_log_autostart"), QStringLiteral("0")) == QLatin1String("1");
    c.AllowedOrigins = Model::Text::TrimLow(ARead(QStringLiteral("rem_log_allowed_origins"), QString()));
    return c;
}

TWindowBounds ReadBounds(const TSettingReader& ARead, int ALeft, int ATop)
{
    TWindowBounds b;
    b.Width = ParseWhole(ARead(QStringLiteral("rem_log_win_w"), QStringLiteral("0")), 0);
    b.Height = ParseWhole(ARead(QStringLiteral("rem_log_win_h"), QStringLiteral("0")), 0);
    // A missing or unreadable size was read as 0 and fails here. 720 by 520 is restored, 720 by
    // 519 is not, and then Left and Top stay 0 and are not meant to be used.
    b.Restore = b.Width >= KMinWidth && b.Height >= KMinHeight;
    if (b.Restore) {
        // Negative positions are kept, as a window on a screen left of or above the main one has
        // them.
        b.Left = ParseWhole(ARead(QStringLiteral("rem_log_win_l"), FormatInt(ALeft)), ALeft);
        b.Top = ParseWhole(ARead(QStringLiteral("rem_log_win_t"), FormatInt(ATop)), ATop);
    }
    return b;
}

QList<std::pair<QString, QString>> SettingsBatch(const TRemoteLogConfig& AConfig, int ALeft, int ATop, int AWidth,
                                                 int AHeight)
{
    // Sizes are raised to the minimum so that the next ReadBounds accepts them: a width of 500 is
    // stored as 720.
    return {
        {QStringLiteral("rem_log_bind"), NormalizeBindAddress(AConfig.BindAddress)},
        {QStringLiteral("rem_log_wsjtx_en"), Flag(AConfig.EnableWsjtxUdp)},
        {QStringLiteral("rem_log_wsjtx_port"), FormatInt(AConfig.WsjtxUdpPort)},
        {QStringLiteral("rem_log_adif_en"), Flag(AConfig.EnableAdifPort)},
        {QStringLiteral("rem_log_adif_port"), FormatInt(AConfig.AdifPort)},
        {QStringLiteral("rem_log_enrich"), Flag(AConfig.AutoEnrichCallbook)},
        {QStringLiteral("rem_log_stamp_stn"), Flag(AConfig.StampStationMetadata)},
        {QStringLiteral("rem_log_autostart"), Flag(AConfig.AutoStartOnLaunch)},
        {QStringLiteral("rem_log_win_l"), FormatInt(ALeft)},
        {QStringLiteral("rem_log_win_t"), FormatInt(ATop)},
        {QStringLiteral("rem_log_win_w"), FormatInt(AWidth > KMinWidth ? AWidth : KMinWidth)},
        {QStringLiteral("rem_log_win_h"), FormatInt(AHeight > KMinHeight ? AHeight : KMinHeight)},
    };
}

// An active server counts as active even while an error text is present; the text decides only
// between the two inactive kinds.
TPillKind PillKind(const TRemoteLogServerStats& AStats)
{
    if (AStats.IsActive)
        return pkActive;
    return AStats.LastErrorText.isEmpty() ? pkStopped : pkBindError;
}

QString StatusPillText(const TRemoteLogServerStats& AStats)
{
    switch (PillKind(AStats)) {
    case pkActive:
        if (AStats.BoundWsjtxUdpPort > 0 && AStats.BoundAdifTcpPort > 0)
            return QStringLiteral("ACTIVE \u2022 :%1 / :%2").arg(AStats.BoundWsjtxUdpPort).arg(AStats.BoundAdifTcpPort);
        if (AStats.BoundWsjtxUdpPort > 0)
            return QStringLiteral("ACTIVE \u2022 UDP :%1").arg(AStats.BoundWsjtxUdpPort);
        return QStringLiteral("ACTIVE \u2022 :%1").arg(AStats.BoundAdifTcpPort);
    case pkBindError:
        return QStringLiteral("BIND ERROR");
    case pkStopped:
        break;
    }
    return QStringLiteral("INACTIVE \u2022 STOPPED");
}

QString ToggleCaption(bool AActive)
{
    return AActive ? QStringLiteral("Set Inactive (Stop)") : QStringLiteral("Set Active (Start)");
}

QString MonitorHeaderText(const TRemoteLogServerStats& AStats)
{
    QString peer = AStats.LastWsjtxPeer.trimmed();
    // A peer of 20 characters stays whole, one of 21 is cut to its first 19 and the dots.
    if (peer.size() > 20)
        peer = peer.left(19) + QStringLiteral("...");
    // Losses show only once there are any.
    const QString lost = AStats.KernelDrops > 0 ? QStringLiteral("  |  Lost: ") + FormatInt(AStats.KernelDrops)
                                                : QString();
    // One call with five arguments fills the markers in a single pass, so a percent sign inside
    // the peer text is not taken for a marker.
    return QStringLiteral("2. QSO MONITOR  |  Logged: %1  |  Deduped: %2  |  Pkts: %3%4%5")
        .arg(FormatInt(AStats.QsosAccepted), FormatInt(AStats.DuplicatesSkipped), FormatInt(AStats.PacketsReceived),
             lost, peer.isEmpty() ? QString() : QStringLiteral("  |  ") + peer);
}

QString SetupGuideText(const TRemoteLogServerStats& AStats, const QString& AWsjtxPortText,
                       const QString& AAdifPortText)
{
    const QString host = IsAllInterfaces(AStats.BindAddress) ? QStringLiteral("127.0.0.1 / LAN")
                                                             : QStringLiteral("127.0.0.1");
    // A bound port wins over the typed one because it is the port in use.
    const int wsjtx =
        AStats.BoundWsjtxUdpPort > 0 ? AStats.BoundWsjtxUdpPort : ParseWhole(AWsjtxPortText, KDefaultWsjtxPort);
    const int adif = AStats.BoundAdifTcpPort > 0 ? AStats.BoundAdifTcpPort : ParseWhole(AAdifPortText, KDefaultAdifPort);
    return QStringLiteral("WSJT-X / JTDX UDP Server: %1:%2   |   ADIF UDP/TCP (GridTracker / FLDigi / JS8Call): %1:%3")
        .arg(host)
        .arg(wsjtx)
        .arg(adif);
}

QString FooterHintText(int AAdifPort)
{
    return QStringLiteral("HTTP API:  POST http://127.0.0.1:%1/api/qso  (ADIF or JSON)   |   N1MM XML UDP supported")
        .arg(AAdifPort);
}

void AppendLine(QStringList& ALines, const QString& ALine)
{
    // Trimming comes before the append: at 300 lines the oldest 60 go, 240 stay and the new one
    // makes 241. The next trim is therefore 59 lines away instead of coming with each append.
    if (ALines.size() >= KLogKeepAbove)
        ALines.erase(ALines.begin(), ALines.begin() + (ALines.size() - KLogKeep));
    ALines.append(ALine);
}

} // namespace Model::RemoteLogWindow
