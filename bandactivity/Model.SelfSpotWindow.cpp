/*
 * Holds the self-spot window's logic apart from its widgets: stored fields, prefilled values,
 * status pills, control states and the request to send. ReadPersistedFields and ApplyStoredCluster
 * restore the last entries, and PrefillFromStation lays station data over the typed values. On
 * sending, BuildRequest gathers the fields, the rig snapshot and the station into a request, which
 * CheckBeforeSend can refuse with a message and a field to focus. Blank counts as missing
 * throughout, and callsigns and references are trimmed and upper-cased.
 */
#include "Model.SelfSpotWindow.h"

#include "Model.RigControl.Bands.h"
#include "Model.RigControl.Format.h"
#include "Model.Text.h"

#include <QLocale>

namespace Model::SelfSpotWindow {

namespace {

using Model::Text::TrimLow;
using Model::Text::UpperAscii;

QString Up(const QString& AText)
{
    return UpperAscii(TrimLow(AText));
}

// Ignores ASCII case but not surrounding blanks, so callers trim first where that matters.
bool SameText(const QString& A, const QString& B)
{
    return UpperAscii(A) == UpperAscii(B);
}

const char* Flag(bool AOn)
{
    return AOn ? "1" : "0";
}

} // namespace

const QStringList& ModeItems()
{
    static const QStringList KItems = {QStringLiteral("SSB"), QStringLiteral("CW"),   QStringLiteral("FT8"),
                                       QStringLiteral("FT4"), QStringLiteral("FM"),   QStringLiteral("RTTY"),
                                       QStringLiteral("AM"),  QStringLiteral("PKT")};
    return KItems;
}

// The order matters: the first item is the default that ReadPersistedFields uses when no cluster
// is stored, so the list must not become empty.
const QStringList& BuiltInClusterItems()
{
    // Public nodes that take a telnet login from any station; a node of the
    // station's own is typed in the same form.
    static const QStringList KItems = {
        QStringLiteral("dxfun.com:8000 (DXFun public node)"),
        QStringLiteral("dxc.nc7j.com:7373 (NC7J public node, USA)"),
        QStringLiteral("w3lpl.net:7373 (W3LPL public node, USA)"),
        QStringLiteral("dxc.ve7cc.net:23 (VE7CC public node, Canada)"),
    };
    return KItems;
}

TPersistedFields ReadPersistedFields(const TSettingReader& ARead)
{
    TPersistedFields f;
    // Without a reader the defaults of TPersistedFields stand, not the fallbacks given below.
    if (!ARead)
        return f;
    const auto read = [&](const char* AKey, const QString& ADefault) {
        return TrimLow(ARead(QString::fromLatin1(AKey), ADefault));
    };
    // The tests differ on purpose of their defaults: the cluster is on unless the value is "0",
    // the other two are off unless it is "1". An odd value such as "yes" therefore leaves the
    // cluster on and POTA and SOTA off.
    f.UseDxCluster = read("selfspot_use_dxc", QStringLiteral("1")) != QLatin1String("0");
    f.UsePota = read("selfspot_use_pota", QStringLiteral("0")) == QLatin1String("1");
    f.UseSota = read("selfspot_use_sota", QStringLiteral("0")) == QLatin1String("1");
    f.Cluster = read("selfspot_cluster", BuiltInClusterItems().first());
    f.PotaRef = read("selfspot_pota_ref", QString());
    f.SotaRef = read("selfspot_sota_ref", QString());
    f.Comment = read("selfspot_comment", QStringLiteral("CQ"));
    return f;
}

QList<std::pair<QString, QString>> PersistedBatch(bool AUseDxCluster, bool AUsePota, bool AUseSota,
                                                  const QString& AClusterText, const QString& ASelectedCluster,
                                                  const QString& APotaRef, const QString& ASotaRef,
                                                  const QString& AComment)
{
    // A typed node wins over the list's selection. The keys here must stay the same as those in
    // ReadPersistedFields, or a saved field would not come back.
    QString cluster = TrimLow(AClusterText);
    if (cluster.isEmpty())
        cluster = ASelectedCluster;
    return {
        {QStringLiteral("selfspot_use_dxc"), QString::fromLatin1(Flag(AUseDxCluster))},
        {QStringLiteral("selfspot_use_pota"), QString::fromLatin1(Flag(AUsePota))},
        {QStringLiteral("selfspot_use_sota"), QString::fromLatin1(Flag(AUseSota))},
        {QStringLiteral("selfspot_cluster"), cluster},
        {QStringLiteral("selfspot_pota_ref"), Up(APotaRef)},
        {QStringLiteral("selfspot_sota_ref"), Up(ASotaRef)},
        {QStringLiteral("selfspot_comment"), TrimLow(AComment)},
    };
}

// Selects the stored node in the list, or adds it at the top when the list lacks it, so a node the
// user typed earlier is offered again. A match keeps the item's own spelling, and a blank value
// leaves list and selection untouched.
void ApplyStoredCluster(QStringList& AItems, int& ASelected, const QString& AStored)
{
    const QString stored = TrimLow(AStored);
    if (stored.isEmpty())
        return;
    for (int i = 0; i < AItems.size(); ++i)
        if (SameText(AItems[i], stored)) {
            ASelected = i;
            return;
        }
    AItems.prepend(stored);
    ASelected = 0;
}

TPrefill PrefillFromStation(const QString& ATypedCallsign, const QString& AClassText, const QString& APotaRef,
                            const QString& ASotaRef, const TStationInfo& AStation, const QString& AHint)
{
    // Later steps override earlier ones: typed values, then the profile and active callsign, then
    // the active location, with the hint last. Without a profile the location and services are not
    // consulted, but the hint still applies.
    TPrefill p{Up(ATypedCallsign), AClassText, APotaRef, ASotaRef};
    if (AStation.Profile) {
        p.ClassText = AStation.Profile->LicenseClass;
        // The active callsign beats the profile's primary one, and its licence class replaces the
        // profile's only when it is not blank.
        if (AStation.ActiveCallsign && !TrimLow(AStation.ActiveCallsign->Callsign).isEmpty()) {
            p.Callsign = Up(AStation.ActiveCallsign->Callsign);
            if (!TrimLow(AStation.ActiveCallsign->LicenseClass).isEmpty())
                p.ClassText = AStation.ActiveCallsign->LicenseClass;
        } else if (!TrimLow(AStation.Profile->PrimaryCallsign).isEmpty()) {
            p.Callsign = Up(AStation.Profile->PrimaryCallsign);
        }
        // A location counts as POTA or SOTA if either its activity or its type says so. Its
        // reference replaces the one passed in, but a blank reference does not erase it.
        if (const auto& loc = AStation.ActiveLocation) {
            const auto is = [&](const char* AKind) {
                return SameText(TrimLow(loc->ActivitySig), QLatin1String(AKind)) ||
                       SameText(TrimLow(loc->LocationType), QLatin1String(AKind));
            };
            const QString ref = Up(loc->ActivityRef);
            if (is("POTA")) {
                if (!ref.isEmpty())
                    p.PotaRef = ref;
            } else if (is("SOTA")) {
                if (!ref.isEmpty())
                    p.SotaRef = ref;
            }
        }
        // The services' references only fill a gap: they are used when neither the caller nor the
        // location gave one.
        if (TrimLow(p.PotaRef).isEmpty() && AStation.PotaService && !Up(AStation.PotaService->ExtraParam1).isEmpty())
            p.PotaRef = Up(AStation.PotaService->ExtraParam1);
        if (TrimLow(p.SotaRef).isEmpty() && AStation.SotaService && !Up(AStation.SotaService->ExtraParam2).isEmpty())
            p.SotaRef = Up(AStation.SotaService->ExtraParam2);
    }
    if (const QString hint = TrimLow(AHint); !hint.isEmpty()) {
        // No text passes both checks: a summit needs a slash before its first dash, while a park's
        // prefix admits only letters and digits. A hint that passes neither is ignored.
        if (Model::SelfSpot::ValidateSummitRef(hint))
            p.SotaRef = Up(hint);
        else if (Model::SelfSpot::ValidateParkRef(hint))
            p.PotaRef = Up(hint);
    }
    return p;
}

QString FreqMHzText(std::int64_t AFreqHz)
{
    // 14200000 Hz gives "14.2000"; four decimals show steps of 100 Hz, and the C locale keeps the
    // decimal point.
    return QLocale::c().toString(double(AFreqHz) / 1e6, 'f', 4);
}

QString SpotModeOfSnapshot(const TRigSnapshot& ASnap)
{
    const QString mode = Model::RigControl::RigModeToLogMode(ASnap.GetEffectiveTxMode());
    // The sidebands are folded into "SSB" because ModeItems offers no separate USB or LSB.
    if (mode == QLatin1String("USB") || mode == QLatin1String("LSB"))
        return QStringLiteral("SSB");
    return mode;
}

std::int64_t SpotFrequencyHz(const QString& AFreqText, const TRigSnapshot& ASnap)
{
    const std::int64_t hz = Model::RigControl::ParseFrequencyTextHz(AFreqText);
    // Text that yields no positive frequency, such as an empty field, falls back to the rig's
    // effective transmit frequency.
    return hz < 1 ? ASnap.GetEffectiveTxFreqHz() : hz;
}

TPill RigPill(const TRigSnapshot& ASnap)
{
    if (ASnap.State != Model::RigControl::rcsConnected)
        return {QStringLiteral("RIG DISCONNECTED"), Model::Theme::skError};
    return {QStringLiteral("RIG ONLINE (%1) \u2022 %2 MHz")
                .arg(ASnap.IsTxOnVfoB() ? QStringLiteral("VFO B") : QStringLiteral("VFO A"),
                     FreqMHzText(ASnap.GetEffectiveTxFreqHz())),
            Model::Theme::skSuccess};
}

TPill PrivilegePill(const Model::RigControl::TPrivilegeCheckResult& AResult)
{
    if (AResult.IsAllowed)
        return {QStringLiteral("%1 %2 \u2022 Privileges OK").arg(AResult.ClassLabel, AResult.BandName),
                Model::Theme::skSuccess};
    return {QStringLiteral("! ") + AResult.WarningShort + QStringLiteral(" \u2022 ") + AResult.WarningDetail,
            Model::Theme::skError};
}

// Sending disables every control here, so a second send cannot start from them meanwhile.
// Reference and cluster fields follow their own check boxes and work without a rig, while pulling
// from the rig and sending need a connection.
TControlStates ControlStates(bool AConnected, bool ASending, TSelfSpotTargets AChecked)
{
    using namespace Model::SelfSpot;
    TControlStates s;
    s.Cluster = AChecked.Has(sstDxCluster) && !ASending;
    s.PotaRef = AChecked.Has(sstPota) && !ASending;
    s.SotaRef = AChecked.Has(sstSota) && !ASending;
    s.PullRig = AConnected && !ASending;
    s.Send = AConnected && !ASending && !AChecked.IsEmpty();
    return s;
}

// The first failed test decides the message and the focus, so the order is the order in which the
// user is led through the problems. References are tested only for checked destinations. An empty
// result means the request may go out.
std::optional<TRefusal> CheckBeforeSend(bool AConnected, const TSelfSpotRequest& AReq, std::int32_t APassbandHz,
                                        const QString& AClassText)
{
    using namespace Model::SelfSpot;
    if (!AConnected)
        return TRefusal{QStringLiteral("Connect the rig first before sending a manual self-spot."), TFocus::Unchanged};
    if (TrimLow(AReq.ActivatorCallsign).isEmpty())
        return TRefusal{QStringLiteral("Enter your station callsign (e.g. Q9ZZZ) before spotting."), TFocus::Callsign};
    if (AReq.Targets.IsEmpty())
        return TRefusal{QStringLiteral("Check at least one spotting destination (DX Cluster, POTA, or SOTA)."),
                        TFocus::Unchanged};
    if (AReq.Targets.Has(sstPota) && !Model::SelfSpot::ValidateParkRef(AReq.PotaParkRef))
        return TRefusal{QStringLiteral("Enter a valid POTA park reference (e.g. US-0123, or US-0123, US-0456)."),
                        TFocus::PotaRef};
    if (AReq.Targets.Has(sstSota) && !Model::SelfSpot::ValidateSummitRef(AReq.SotaSummitRef))
        return TRefusal{QStringLiteral("Enter a valid SOTA summit reference (e.g. W7W/LC-001)."), TFocus::SotaRef};
    const auto check = Model::RigControl::CheckOperatingPrivileges(
        AReq.FreqHz, Model::RigControl::LogModeToRigMode(AReq.Mode, AReq.FreqHz), APassbandHz, AClassText,
        Model::Config::TModeWarningPolicy::mwpAllWarnings);
    // Only a frequency outside the amateur bands refuses the spot; a privilege warning inside a
    // band does not stop it here.
    if (!check.InAmateurBand)
        return TRefusal{QStringLiteral("Cannot self-spot outside amateur radio band allocations (") +
                            check.WarningDetail + QStringLiteral(")."),
                        TFocus::Unchanged};
    return std::nullopt;
}

TSelfSpotRequest BuildRequest(const TSendFields& AFields, const TRigSnapshot& ASnap, const TStationInfo& AStation)
{
    TSelfSpotRequest r;
    r.ActivatorCallsign = Up(AFields.Callsign);
    // The spotter starts as the activator and becomes the profile's primary callsign when there is
    // one, so an activation under "Q9ZZZ/P" can be spotted by "Q9ZZZ".
    r.SpotterCallsign = r.ActivatorCallsign;
    if (AStation.Profile && !TrimLow(AStation.Profile->PrimaryCallsign).isEmpty())
        r.SpotterCallsign = Up(AStation.Profile->PrimaryCallsign);
    if (AStation.ActiveLocation)
        r.GridSquare = TrimLow(AStation.ActiveLocation->GridSquare);
    if (AStation.SotaService) {
        const QString key = TrimLow(AStation.SotaService->ApiKey);
        // The API key is preferred; the service's password field serves as the token only when the
        // key is blank.
        r.SotaBearerToken = key.isEmpty() ? TrimLow(AStation.SotaService->PasswordOrSecret) : key;
    }
    r.FreqHz = SpotFrequencyHz(AFields.FreqText, ASnap);
    // Together with FreqHz and SplitEnabled this decides whether EffectiveCommentWithSplit adds
    // the "QSX" note.
    r.TxFreqHz = ASnap.TxFreqHz;
    r.SplitEnabled = ASnap.SplitEnabled;
    r.Mode = TrimLow(AFields.Mode).isEmpty() ? QStringLiteral("SSB") : AFields.Mode;
    r.Comments = TrimLow(AFields.Comment);
    r.Targets = AFields.Targets;
    r.ClusterEndpoint = TrimLow(AFields.ClusterText);
    if (r.ClusterEndpoint.isEmpty())
        r.ClusterEndpoint = AFields.SelectedCluster;
    // Several parks stay one text here; ParkList splits them when they are checked.
    r.PotaParkRef = Up(AFields.PotaRef);
    r.SotaSummitRef = Up(AFields.SotaRef);
    return r;
}

QString SendingText(TSelfSpotTargets ATargets)
{
    return QStringLiteral("Transmitting self-spot to ") + Model::SelfSpot::TargetsToText(ATargets) +
           QStringLiteral("...");
}

} // namespace Model::SelfSpotWindow
