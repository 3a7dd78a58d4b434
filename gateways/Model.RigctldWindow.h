#pragma once
// The rules of the rigctld server window as pure functions: the stored settings
// and how they are read, the configuration its controls give, and the texts of
// its status pill, monitor header and footer.
#include "Model.Rigctld.h"

#include <QList>
#include <QString>

#include <array>
#include <functional>
#include <utility>

namespace Model::RigctldWindow {

using Model::RigControl::TRigSnapshot;
using Model::Rigctld::TRigctldConfig;
using Model::Rigctld::TRigctldServerStats;

inline constexpr int KMinWidth = 700;
inline constexpr int KMinHeight = 500;
inline constexpr int KLogKeepAbove = 300; // at this many monitor lines ...
inline constexpr int KLogKeep = 240;      // ... the oldest go down to this many
// Values of the client list's entries.
inline constexpr std::array<int, 4> KMaxClientsItems = {4, 8, 16, 32};

// "0.0.0.0" or "127.0.0.1" (anything else).
QString NormalizeBindAddress(const QString& AText);
// A whole number (4532 when not one) clamped to 1024..65535.
int ParsePortText(const QString& AText);
// The client list entry holding AMaxClients; the "8 Clients" entry when none does.
int MaxClientsIndex(int AMaxClients);
// The value of an entry; an index outside the list is clamped into it.
int MaxClientsAt(int AIndex);

// A setting read with its default.
using TSettingReader = std::function<QString(const QString& AKey, const QString& ADefault)>;

struct TWindowBounds
{
    int Width = 0;
    int Height = 0;
    // Only when Restore: the stored size is at least the window's smallest.
    bool Restore = false;
};

// The configuration the stored settings give (defaults for what is missing).
TRigctldConfig ReadConfig(const TSettingReader& ARead);
TWindowBounds ReadBounds(const TSettingReader& ARead);

// The settings batch of a save, in the stored order.
QList<std::pair<QString, QString>> SettingsBatch(const TRigctldConfig& AConfig, int ALeft, int ATop, int AWidth,
                                                 int AHeight);

// "ACTIVE • address:port (clients)", "BIND ERROR" or "INACTIVE • STOPPED".
QString StatusPillText(const TRigctldServerStats& AStats);
// The monitor bar's header with the counters and the rig's name.
QString MonitorHeaderText(const TRigctldServerStats& AStats, const TRigSnapshot& ASnap);
// The footer hint; APortText stands in while no port is bound.
QString FooterText(const TRigctldServerStats& AStats, const QString& APortText);

} // namespace Model::RigctldWindow
