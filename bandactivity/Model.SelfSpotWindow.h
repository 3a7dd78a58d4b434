#pragma once
// The rules of the manual self-spot window as pure functions: its choice lists,
// the stored fields and how they are read back, the pre-fill from the station
// configuration and a reference hint, the spot frequency, the texts and kinds of
// its rig and privilege pills, which controls are enabled, the checks before a
// send in their order, and the request a send builds. No widgets, no stores.
#include "Model.Config.h"
#include "Model.RigControl.BandPlan.h"
#include "Model.RigControl.Records.h"
#include "Model.SelfSpot.h"
#include "Model.ThemeKinds.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace Model::SelfSpotWindow {

using Model::RigControl::TRigSnapshot;
using Model::SelfSpot::TSelfSpotRequest;
using Model::SelfSpot::TSelfSpotTargets;

inline constexpr int KDesignWidth = 652;
inline constexpr int KDesignHeight = 456;
inline constexpr int KMinWidth = 560;
inline constexpr int KMinHeight = 436;

inline constexpr char KReadyText[] = "Select where you want to be spotted and click Spot Me Now.";

// "SSB", "CW", "FT8", "FT4", "FM", "RTTY", "AM", "PKT".
const QStringList& ModeItems();
// The four built-in nodes, "host:port (description)"; the first is the default.
const QStringList& BuiltInClusterItems();

// The stored fields of the window ("selfspot_*").
struct TPersistedFields
{
    bool UseDxCluster = true;
    bool UsePota = false;
    bool UseSota = false;
    QString Cluster; // trimmed; blank leaves the list's selection alone
    QString PotaRef;
    QString SotaRef;
    QString Comment = QStringLiteral("CQ");

    friend bool operator==(const TPersistedFields&, const TPersistedFields&) = default;
};

using TSettingReader = std::function<QString(const QString& AKey, const QString& ADefault)>;
TPersistedFields ReadPersistedFields(const TSettingReader& ARead);
// The seven pairs of one batch. The cluster is the trimmed combo text, or the
// selected entry when that is blank; references trimmed and upper-cased.
QList<std::pair<QString, QString>> PersistedBatch(bool AUseDxCluster, bool AUsePota, bool AUseSota,
                                                  const QString& AClusterText, const QString& ASelectedCluster,
                                                  const QString& APotaRef, const QString& ASotaRef,
                                                  const QString& AComment);

// The cluster list after a stored value: the entry equal to it (ASCII case
// ignored) is selected, otherwise it goes first and is selected; a blank value
// changes nothing.
void ApplyStoredCluster(QStringList& AItems, int& ASelected, const QString& AStored);

// What the configuration store holds for the pre-fill (absent: not attached or
// nothing active).
struct TStationInfo
{
    std::optional<Model::Config::TOperatorProfile> Profile;
    std::optional<Model::Config::TStationCallsign> ActiveCallsign;
    std::optional<Model::Config::TTransmitLocation> ActiveLocation;
    std::optional<Model::Config::TExternalServiceConfig> PotaService;
    std::optional<Model::Config::TExternalServiceConfig> SotaService;
};

struct TPrefill
{
    QString Callsign;
    QString ClassText;
    QString PotaRef;
    QString SotaRef;
};

// The pre-fill of the callsign, the licence class and both references from the
// typed texts, the station and the reference hint (a valid hint wins).
TPrefill PrefillFromStation(const QString& ATypedCallsign, const QString& AClassText, const QString& APotaRef,
                            const QString& ASotaRef, const TStationInfo& AStation, const QString& AHint);

// "%.4f" MHz, invariant (14074000 gives "14.0740").
QString FreqMHzText(std::int64_t AFreqHz);
// The log mode of the rig's transmit mode, "USB" and "LSB" as "SSB".
QString SpotModeOfSnapshot(const TRigSnapshot& ASnap);
// The typed frequency, or the rig's transmit frequency when it does not parse.
std::int64_t SpotFrequencyHz(const QString& AFreqText, const TRigSnapshot& ASnap);

struct TPill
{
    QString Text;
    Model::Theme::TStatusKind Kind = Model::Theme::skReady;
};
// "RIG ONLINE (VFO A) • 14.0740 MHz" or "RIG DISCONNECTED".
TPill RigPill(const TRigSnapshot& ASnap);
// "EXTRA 20m • Privileges OK" or "! <short> • <detail>".
TPill PrivilegePill(const Model::RigControl::TPrivilegeCheckResult& AResult);

struct TControlStates
{
    bool Cluster = false;
    bool PotaRef = false;
    bool SotaRef = false;
    bool PullRig = false;
    bool Send = false;

    friend bool operator==(const TControlStates&, const TControlStates&) = default;
};
TControlStates ControlStates(bool AConnected, bool ASending, TSelfSpotTargets AChecked);

// Where a refused send puts the focus.
enum class TFocus
{
    Unchanged,
    Callsign,
    PotaRef,
    SotaRef,
};
struct TRefusal
{
    QString Message;
    TFocus Focus = TFocus::Unchanged;
};

// The checks of a send in their order; none when the spot may go. AClassText
// goes to the allocation check, which refuses only outside every band.
std::optional<TRefusal> CheckBeforeSend(bool AConnected, const TSelfSpotRequest& AReq, std::int32_t APassbandHz,
                                        const QString& AClassText);

// The request of a send, from the window's fields and the station.
struct TSendFields
{
    QString Callsign;
    QString FreqText;
    QString Mode; // the selected mode; blank: "SSB"
    QString Comment;
    TSelfSpotTargets Targets;
    QString ClusterText;
    QString SelectedCluster;
    QString PotaRef;
    QString SotaRef;
};
TSelfSpotRequest BuildRequest(const TSendFields& AFields, const TRigSnapshot& ASnap, const TStationInfo& AStation);

// "Transmitting self-spot to DXC + POTA...".
QString SendingText(TSelfSpotTargets ATargets);

} // namespace Model::SelfSpotWindow
