#pragma once
// The Modes console's decisions as pure functions: the status pill from the
// three tabs' telemetry, the banner layout, and the rig state the console keeps
// from the rig tab's telemetry and snapshots. Qt Core only, any thread.
#include "Model.ModesCW.h"
#include "Model.RigControl.Fwd.h"
#include "Model.ThemeKinds.h"

#include <QString>

namespace Model::ModesConsole {

// What the pill reads of the FreeDV tab's telemetry.
struct TFreeDvPillTelemetry
{
    bool ModemRunning = false;
    bool Transmitting = false;
    bool SyncLocked = false;
    double SnrDb = 0;
    QString ModeName; // the FreeDV mode's display name
};

// What the pill reads of the ARQ tab's telemetry.
struct TArqPillTelemetry
{
    bool ModemRunning = false;
    bool Transmitting = false;
    bool LinkConnected = false; // the link state is connected
    QString RemoteCallsign;
    QString EngineShortName;
    int BandwidthHz = 0;
};

struct TStatusPill
{
    bool Idle = true; // the palette's idle pill colours, not a status kind
    Model::Theme::TStatusKind Kind = Model::Theme::skInfo;
    QString Text;
};

// The first rule that applies: ARQ before FreeDV before CW, then idle.
TStatusPill ComputeStatusPill(const Model::ModesCW::TCwSignalTelemetry& ACw, const TFreeDvPillTelemetry& AFreeDv,
                              const TArqPillTelemetry& AArq);

// Widths of the banner's and footer's texts for a client width; a missing help
// button or pill is given as 0.
struct TBannerLayout
{
    int Width = 0;
    int Reserved = 0;
    int TitleWidth = 0;
    int SubtitleWidth = 0;
    int FooterHintWidth = 0;
};
TBannerLayout ComputeBannerLayout(int AClientWidth, int AHelpButtonWidth, int APillWidth);

// The rig state the console keeps and passes to its tabs.
struct TRigTelemetryState
{
    bool Connected = false;
    double FreqKHz = 14236;
    QString Band = QStringLiteral("20m");
    QString Mode = QStringLiteral("USB");
    QString PowerWatts;

    // Frequency only above 0, band and mode only when not blank; the power text
    // always (trimmed, also when empty).
    void Apply(bool AConnected, double AFreqKHz, const QString& ABand, const QString& AMode,
               const QString& APowerWatts);
    bool operator==(const TRigTelemetryState&) const = default;
};

// The power text of a snapshot: the set-point in whole watts when there is one of
// at least 0.5 W, else the measured power when at least 0.5 W, else empty.
QString PowerTextFromSnapshot(const Model::RigControl::TRigSnapshot& ASnap);

} // namespace Model::ModesConsole
