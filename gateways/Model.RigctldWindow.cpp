/*
 * Turns stored settings text into a usable rigctld configuration and back again, and words the
 * status texts from the server's statistics. ReadConfig and ReadBounds pull each value through the
 * caller's reader and force it into range, so bad stored text ends as a default or a limit, not as
 * an error. SettingsBatch writes the same keys back. Nothing here keeps state between calls.
 */
#include "Model.RigctldWindow.h"

#include "Model.Numbers.h"

namespace Model::RigctldWindow {

using Model::Numbers::ClampLo;
using Model::Numbers::FormatInt;

namespace {

bool IsAllInterfaces(const QString& AAddress)
{
    return AAddress.trimmed().compare(QLatin1String("0.0.0.0"), Qt::CaseInsensitive) == 0;
}

// The range is tested before the cast, so the int cannot wrap. Text that is no whole number, or
// lies beyond 2147483647 either way, gives ADefault.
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

} // namespace

QString NormalizeBindAddress(const QString& AText)
{
    return AText.trimmed() == QLatin1String("0.0.0.0") ? QStringLiteral("0.0.0.0") : QStringLiteral("127.0.0.1");
}

int ParsePortText(const QString& AText)
{
    // "80" becomes 1024, "70000" becomes 65535 and "abc" becomes 4532.
    return ClampLo(ParseWhole(AText, 4532), 1024, 65535);
}

int MaxClientsIndex(int AMaxClients)
{
    for (std::size_t i = 0; i < KMaxClientsItems.size(); ++i)
        if (KMaxClientsItems[i] == AMaxClients)
            return int(i);
    // ReadConfig accepts counts the list does not hold: a stored 10 lands here and shows as entry
    // 1, the 8.
    return 1;
}

int MaxClientsAt(int AIndex)
{
    // Clamped while still signed: -1 cast straight to size_t would index far past the array.
    return KMaxClientsItems[std::size_t(ClampLo(AIndex, 0, int(KMaxClientsItems.size()) - 1))];
}

TRigctldConfig ReadConfig(const TSettingReader& ARead)
{
    TRigctldConfig c = TRigctldConfig::CreateDefault();
    c.BindAddress = NormalizeBindAddress(ARead(QStringLiteral("rigctld_bind"), QStringLiteral("127.0.0.1")));
    c.Port = std::uint16_t(ParsePortText(ARead(QStringLiteral("rigctld_port"), QStringLiteral("4532"))));
    c.MaxClients = ClampLo(ParseWhole(ARead(QStringLiteral("rigctld_max_clients"), QStringLiteral("8")), 8), 1, 32);
    // Switches that default to on go off for exactly "0", and autostart goes on for exactly "1",
    // so unexpected text leaves each at its default.
    c.AllowTuning = ARead(QStringLiteral("rigctld_allow_tuning"), QStringLiteral("1")) != QLatin1String("0");
    c.AllowPttControl = ARead(QStringLiteral("rigctld_allow_ptt"), QStringLiteral("1")) != QLatin1String("0");
    c.AllowOfflineVfo = ARead(QStringLiteral("rigctld_allow_offline"), QStringLiteral("1")) != QLatin1String("0");
    c.AutoStartOnLaunch = ARead(QStringLiteral("rigctld_autostart"), QStringLiteral("0")) == QLatin1String("1");
    return c;
}

TWindowBounds ReadBounds(const TSettingReader& ARead)
{
    TWindowBounds b;
    b.Width = ParseWhole(ARead(QStringLiteral("rigctld_win_w"), QStringLiteral("0")), 0);
    b.Height = ParseWhole(ARead(QStringLiteral("rigctld_win_h"), QStringLiteral("0")), 0);
    // A missing size reads as 0, which fails this test and leaves Restore false.
    b.Restore = b.Width >= KMinWidth && b.Height >= KMinHeight;
    return b;
}

QList<std::pair<QString, QString>> SettingsBatch(const TRigctldConfig& AConfig, int ALeft, int ATop, int AWidth,
                                                 int AHeight)
{
    return {
        {QStringLiteral("rigctld_bind"), AConfig.BindAddress},
        {QStringLiteral("rigctld_port"), FormatInt(AConfig.Port)},
        {QStringLiteral("rigctld_max_clients"), FormatInt(AConfig.MaxClients)},
        {QStringLiteral("rigctld_allow_tuning"), Flag(AConfig.AllowTuning)},
        {QStringLiteral("rigctld_allow_ptt"), Flag(AConfig.AllowPttControl)},
        {QStringLiteral("rigctld_allow_offline"), Flag(AConfig.AllowOfflineVfo)},
        {QStringLiteral("rigctld_autostart"), Flag(AConfig.AutoStartOnLaunch)},
        {QStringLiteral("rigctld_win_l"), FormatInt(ALeft)},
        {QStringLiteral("rigctld_win_t"), FormatInt(ATop)},
        {QStringLiteral("rigctld_win_w"), FormatInt(AWidth > KMinWidth ? AWidth : KMinWidth)},
        {QStringLiteral("rigctld_win_h"), FormatInt(AHeight > KMinHeight ? AHeight : KMinHeight)},
    };
}

QString StatusPillText(const TRigctldServerStats& AStats)
{
    if (AStats.IsActive)
        return QStringLiteral("ACTIVE \u2022 %1:%2 (%3)")
            .arg(IsAllInterfaces(AStats.BindAddress) ? QStringLiteral("0.0.0.0") : QStringLiteral("127.0.0.1"))
            .arg(AStats.BoundPort)
            .arg(AStats.ConnectedClients);
    // Reached when inactive, so an old error text cannot hide a running server.
    if (!AStats.LastErrorText.isEmpty())
        return QStringLiteral("BIND ERROR");
    return QStringLiteral("INACTIVE \u2022 STOPPED");
}

QString MonitorHeaderText(const TRigctldServerStats& AStats, const TRigSnapshot& ASnap)
{
    QString rig = ASnap.State == Model::RigControl::rcsConnected ? ASnap.RigModel.trimmed()
                                                                 : QStringLiteral("Virtual VFO");
    // 18 characters stay whole; a longer name keeps its first 17 and gains three dots.
    if (rig.size() > 18)
        rig = rig.left(17) + QStringLiteral("...");
    // The count and the rig name go into one arg call, so a "%2" inside a rig name is not taken
    // for a place marker.
    return QStringLiteral("2. ASCII MONITOR  |  Clients: %1  |  Cmds: %2  |  %3")
        .arg(AStats.ConnectedClients)
        .arg(FormatInt(AStats.TotalCommandsProcessed), rig);
}

QString FooterText(const TRigctldServerStats& AStats, const QString& APortText)
{
    const int port = AStats.BoundPort > 0 ? AStats.BoundPort : ParseWhole(APortText, 4532);
    return QStringLiteral("WSJT-X / JTDX / FLDigi / GridTracker:  Rig = \"Hamlib NET rigctl\"  |  Server = %1:%2")
        .arg(IsAllInterfaces(AStats.BindAddress) ? QStringLiteral("127.0.0.1 / LAN") : QStringLiteral("127.0.0.1"))
        .arg(port);
}

} // namespace Model::RigctldWindow
