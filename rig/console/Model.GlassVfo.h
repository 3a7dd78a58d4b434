#pragma once
// What the glass VFO display shows, as pure functions of one record: the
// display's texts (state, step badge, info pills, badges, wheel hint), the
// fixed colours of the face, the pills and the two VFO rows, and the pointer
// rules that need no widget (RF power entry). The face is dark in both themes,
// so no colour here comes from the theme palette. Qt Core only.
#include "Model.RigControl.BandPlan.h"
#include "Model.RigControl.Records.h"
#include "Model.Theme.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace Model::GlassVfo {

using Model::RigControl::TPrivilegeCheckResult;
using Model::RigControl::TRigSnapshot;
using Model::Theme::TAlphaColor;
using Model::Theme::TChipColors;

// What the pointer is over.
enum TVfoHoverTarget : std::int32_t
{
    vhtNone,
    vhtVfoA,
    vhtVfoB,
    vhtStepBadge,
    vhtAutoModeBadge
};

// Everything one paint of the display reads; the rig tab fills it.
struct TGlassVfoView
{
    TRigSnapshot Snap = TRigSnapshot::CreateDefault();
    TPrivilegeCheckResult Verdict;
    TVfoHoverTarget Hover = vhtNone;
    // The short banner shown in place of the band plan; empty when none shows.
    QString Banner;
    bool FollowBandConventions = true;
    bool AutoModeOverride = false;
    QString AutoModeText;        // the automatic-mode badge, full form
    QString AutoModeTextCompact; // and compact form
    std::int64_t TuneSnapHz = 0; // the fixed tuning step, 0 = automatic
    // Wheel steps (no Shift) of VFO A's mode, VFO B's mode (A's when B has
    // none) and the active mode.
    std::int64_t WheelStepA = 0;
    std::int64_t WheelStepB = 0;
    std::int64_t WheelStepActive = 0;
};

// ---- texts

// "1k", "25k", "2.5k", "50Hz".
QString StepText(std::int64_t AStepHz);
// "STP 1k" (compact), "STEP 500Hz", or "STEP AUTO (1k)" in automatic mode; the
// automatic step follows the hovered VFO's mode.
QString StepBadgeText(const TGlassVfoView& AView, bool ACompact);
// "WHEEL 1k", with "CLICK TO SELECT • " in front on an unselected row with room.
QString WheelHintText(std::int64_t AStepHz, bool ASelected, double ARoom);
// "FIL 2.4k", "FIL 12k", "FIL 50" (at least 50 below 1 kHz).
QString FormatPassbandText(std::int32_t AHz);
// "14.074" and ".000" of 14074000 Hz; negative frequencies read as zero.
QString MhzDigitsText(std::int64_t AFreqHz);
QString HzDigitsText(std::int64_t AFreqHz);
// The short text in a VFO row's info pill: RIT, repeater, filter, split offset or band.
QString VfoInfoText(const TRigSnapshot& ASnap, bool AIsA);

struct THeaderTexts
{
    QString State;
    TChipColors StateColors;
    QString Status;
    bool StatusError = false;
    QString Antenna;
    QString Middle; // temperature or definition count (wide header)
    TChipColors MiddleColors;
    QString Link;
    bool LinkIsBlue = false; // latency / events pill, else the grey engine pill
};
THeaderTexts HeaderTexts(const TRigSnapshot& ASnap, bool ACompact);

struct TFunctionBadge
{
    QString Text;
    bool On = false;
};
std::array<TFunctionBadge, 12> FunctionBadges(const TRigSnapshot& ASnap, bool ACompact);

// ---- colours

struct TFaceColors
{
    TAlphaColor Top = 0;
    TAlphaColor Bottom = 0;
    TAlphaColor Border = 0;
    double BorderWidth = 1.2;
};
TFaceColors FaceColors(bool AAllowed, bool ATransmitting);

TChipColors BandChipColors(const TPrivilegeCheckResult& AVerdict, const QString& ABand);
TChipColors StepBadgeColors(bool AHovered, bool AFixedStep);
TChipColors ClassChipColors(bool AAllowed);
TChipColors AutoModeBadgeColors(bool AFollowConventions, bool AOverride, bool AHovered);
TChipColors BannerColors(const QString& AText);
TChipColors FunctionBadgeColors(bool AOn);

// ---- VFO rows

struct TVfoRowInput
{
    bool IsA = true;
    bool Active = false; // the selected VFO
    std::int64_t FreqHz = 0;
    QString Mode;
    QString InfoText;
    bool RxHere = false;
    bool TxHere = false;
    bool Hovered = false;
    bool TxBlocked = false; // transmits here outside the operator's privileges
    bool SplitTxRow = false;
    bool Keyed = false;
    bool RitOn = false;
    std::int64_t WheelStepHz = 0;
};
TVfoRowInput VfoRowInput(const TGlassVfoView& AView, bool AIsA);

struct TVfoRowColors
{
    TAlphaColor FaceTop = 0;
    TAlphaColor FaceBottom = 0;
    TAlphaColor Border = 0;
    double BorderWidth = 1;
    TAlphaColor Accent = 0;
    TChipColors Label;
    TAlphaColor Mhz = 0;
    TAlphaColor Hz = 0;
    TAlphaColor Unit = 0;
    TAlphaColor StepMark = 0;
    TChipColors ModePill;
    TChipColors InfoPill;
};
TVfoRowColors VfoRowColors(const TVfoRowInput& ARow);

// The role pills at a row's bottom left: one over the whole area, or "RX" and
// "TX" halves when the receiver and the transmitter are both on the row.
struct TRolePill
{
    QString Text;
    TChipColors Colors;
    double FontSize = 7.5;
};
struct TRolePills
{
    bool Halves = false;
    TRolePill Whole; // or the "RX" half
    TRolePill Right; // the "TX" half
};
TRolePills VfoRolePills(const TVfoRowInput& ARow, bool ASmallRow);
QString VfoLabelText(const TVfoRowInput& ARow, bool ASmallRow);

// ---- meters card: RF power prompt

struct TPowerPromptRange
{
    double Minimum = 1;
    double Maximum = 100;
    double Proposed = 0; // whole watts within the range
};
TPowerPromptRange PowerPromptRange(const TRigSnapshot& ASnap, double AStationPowerWatts);
// "Enter RF Power setpoint in Watts (5 .. 100 W):".
QString PowerPromptText(const TPowerPromptRange& ARange);
// The watts of an entry ("50", "50 W", "12.5w"); nothing for an empty or
// unreadable text and for zero or less.
std::optional<double> ParsePowerEntry(const QString& AText);

} // namespace Model::GlassVfo
