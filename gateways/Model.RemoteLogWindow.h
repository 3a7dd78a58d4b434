#pragma once
// The rules of the remote log server window as pure functions: the stored
// settings and how they are read, the configuration its controls give, and the
// texts of its status pill, monitor header, setup guide and footer.
#include "Model.RemoteLog.h"

#include <QList>
#include <QString>

#include <functional>
#include <utility>

namespace Model::RemoteLogWindow {

using Model::RemoteLog::TRemoteLogConfig;
using Model::RemoteLog::TRemoteLogServerStats;

inline constexpr int KMinWidth = 720;
inline constexpr int KMinHeight = 520;
inline constexpr int KDesignWidth = 800;
inline constexpr int KDesignHeight = 580;
inline constexpr int KLogKeepAbove = 300; // at this many monitor lines ...
inline constexpr int KLogKeep = 240;      // ... the oldest go down to this many
inline constexpr int KDefaultWsjtxPort = 2237;
inline constexpr int KDefaultAdifPort = 2333;

// "0.0.0.0" or "127.0.0.1" (anything else).
QString NormalizeBindAddress(const QString& AText);
// A whole number (ADefault when not one) clamped to 1024..65535.
int ParsePortText(const QString& AText, int ADefault);
// Whether an address means every interface ("0.0.0.0" in any case, trimmed).
bool IsAllInterfaces(const QString& AAddress);

using TSettingReader = std::function<QString(const QString& AKey, const QString& ADefault)>;

struct TWindowBounds
{
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    // Only when Restore: the stored size is at least the window's smallest.
    bool Restore = false;
};

// The configuration the stored settings give (defaults for what is missing).
TRemoteLogConfig ReadConfig(const TSettingReader& ARead);
// ALeft and ATop stand in for a stored position that is missing.
TWindowBounds ReadBounds(const TSettingReader& ARead, int ALeft, int ATop);
// The twelve keys of a save, in the stored order.
QList<std::pair<QString, QString>> SettingsBatch(const TRemoteLogConfig& AConfig, int ALeft, int ATop, int AWidth,
                                                 int AHeight);

enum TPillKind
{
    pkActive,
    pkBindError,
    pkStopped
};
TPillKind PillKind(const TRemoteLogServerStats& AStats);
// "ACTIVE • :%d / :%d", "ACTIVE • UDP :%d", "ACTIVE • :%d", "BIND ERROR" or "INACTIVE • STOPPED".
QString StatusPillText(const TRemoteLogServerStats& AStats);
QString ToggleCaption(bool AActive);
// "2. QSO MONITOR  |  Logged: …" with the counters and the last WSJT-X peer.
QString MonitorHeaderText(const TRemoteLogServerStats& AStats);
// The edits' texts stand in for ports that are not bound.
QString SetupGuideText(const TRemoteLogServerStats& AStats, const QString& AWsjtxPortText,
                       const QString& AAdifPortText);
QString FooterHintText(int AAdifPort);

// The monitor after one more line: at KLogKeepAbove lines the oldest go first.
void AppendLine(QStringList& ALines, const QString& ALine);

} // namespace Model::RemoteLogWindow
