/*
 * Works out what the Modes console shows from plain values handed in by its tabs and the rig.
 * ComputeStatusPill and ComputeBannerLayout build their result from the arguments alone, and
 * TRigTelemetryState::Apply merges a new reading into the state kept so far. PowerTextFromSnapshot
 * yields a power text of the kind that Apply takes.
 */
#include "Model.ModesConsole.h"

#include "Model.Numbers.h"
#include "Model.RigControl.Records.h"

#include <algorithm>

namespace Model::ModesConsole {

using Model::Numbers::FormatFixed;
using Model::Numbers::FormatInt;
using Model::Numbers::RoundHalfEven;

TStatusPill ComputeStatusPill(const Model::ModesCW::TCwSignalTelemetry& ACw, const TFreeDvPillTelemetry& AFreeDv,
                              const TArqPillTelemetry& AArq)
{
    // Clears Idle, so the pill is coloured by its status kind.
    const auto pill = [](Model::Theme::TStatusKind AKind, const QString& AText) {
        return TStatusPill{false, AKind, AText};
    };
    // Within a mode the order is transmitting, then linked or synchronised, then merely running.
    // Each test also asks for ModemRunning, so a flag left over from a stopped modem has no
    // effect.
    if (AArq.ModemRunning && AArq.Transmitting)
        return pill(Model::Theme::skWarning, QStringLiteral("ARQ TX  |  ") + AArq.EngineShortName);
    if (AArq.ModemRunning && AArq.LinkConnected)
        return pill(Model::Theme::skSuccess, QStringLiteral("ARQ LINK  |  ") +
                                                 (AArq.RemoteCallsign.isEmpty() ? AArq.EngineShortName
                                                                                : AArq.RemoteCallsign));
    if (AArq.ModemRunning)
        return pill(Model::Theme::skInfo, QStringLiteral("ARQ %1  |  %2 Hz")
                                              .arg(AArq.EngineShortName, FormatInt(AArq.BandwidthHz)));
    if (AFreeDv.ModemRunning && AFreeDv.Transmitting)
        return pill(Model::Theme::skWarning, QStringLiteral("FDV TX  |  ") + AFreeDv.ModeName);
    // The plus is added for 0 and above, while a negative value carries its own sign. Passing all
    // arguments in one arg() call keeps a "%1" inside a mode name from being replaced.
    if (AFreeDv.ModemRunning && AFreeDv.SyncLocked)
        return pill(Model::Theme::skSuccess,
                    QStringLiteral("FDV SYNC | %1 %2%3dB")
                        .arg(AFreeDv.ModeName, AFreeDv.SnrDb >= 0 ? QStringLiteral("+") : QString(),
                             FormatFixed(AFreeDv.SnrDb, 1)));
    if (AFreeDv.ModemRunning)
        return pill(Model::Theme::skInfo, QStringLiteral("FDV RX  |  ") + AFreeDv.ModeName);
    // Shows at least 1 pending while keying, even when the count has already reached 0.
    if (ACw.Transmitting)
        return pill(Model::Theme::skWarning,
                    QStringLiteral("CW TX KEYING  |  %1 pending").arg(FormatInt(std::max(1, ACw.TxPendingChars))));
    // The floor of 400 keeps an undetected pitch of 0 from being shown; it then reads "400 Hz".
    if (ACw.DecoderActive)
        return pill(Model::Theme::skSuccess, QStringLiteral("CW RX DECODE  |  %1 Hz")
                                                 .arg(FormatInt(RoundHalfEven(std::max(400.0, ACw.DetectedPitchHz)))));
    return TStatusPill{true, Model::Theme::skReady, QStringLiteral("IDLE  |  MODES OFF")};
}

TBannerLayout ComputeBannerLayout(int AClientWidth, int AHelpButtonWidth, int APillWidth)
{
    TBannerLayout l;
    l.Width = std::max(680, AClientWidth);
    // If either width is missing, the fixed 298 stands for both. For a client width of 1000, a
    // button of 90 and a pill of 220, Reserved is 356, the title gets 620 and the footer hint 872.
    l.Reserved = (AHelpButtonWidth <= 0 || APillWidth <= 0) ? 298 : AHelpButtonWidth + APillWidth + 46;
    l.TitleWidth = std::max(200, l.Width - l.Reserved - 24);
    l.SubtitleWidth = l.TitleWidth;
    l.FooterHintWidth = std::max(180, l.Width - 128);
    return l;
}

void TRigTelemetryState::Apply(bool AConnected, double AFreqKHz, const QString& ABand, const QString& AMode,
                               const QString& APowerWatts)
{
    // Connection and power follow every call. Frequency, band and mode keep their last value when
    // the new one is 0 or blank, so a disconnected rig does not wipe them.
    Connected = AConnected;
    if (AFreqKHz > 0)
        FreqKHz = AFreqKHz;
    if (!ABand.trimmed().isEmpty())
        Band = ABand.trimmed();
    if (!AMode.trimmed().isEmpty())
        Mode = AMode.trimmed();
    PowerWatts = APowerWatts.trimmed();
}

QString PowerTextFromSnapshot(const Model::RigControl::TRigSnapshot& ASnap)
{
    // A set-point below 0.5 W falls through to the measured power.
    if (ASnap.HasPowerSetpoint && ASnap.RfPowerSetWatts >= 0.5)
        return FormatInt(RoundHalfEven(ASnap.RfPowerSetWatts));
    if (ASnap.RfPowerWatts >= 0.5)
        return FormatInt(RoundHalfEven(ASnap.RfPowerWatts));
    return QString();
}

} // namespace Model::ModesConsole
