/*
 * Turns contact records, drafts and panel sizes into labels, log lines, one merged draft and
 * clamped ratios. Results come straight from the arguments and nothing is kept between calls, so
 * the functions can be called in any order. The source label builds on the FreeDV and ARQ tests,
 * which compare a record's mode fields without regard to case. The recorder draft is picked first
 * and then has its gaps filled from one rig source.
 */
#include "Model.Routing.h"

#include "Model.ArqData.h"
#include "Model.MainLayout.h"
#include "Model.Numbers.h"
#include "Model.RigControl.Bands.h"
#include "Model.Text.h"

#include <algorithm>

namespace Model::Routing {

QString SpotLookupCallsign(const QString& ACallsign)
{
    QString call = Model::Text::UpperAscii(Model::Text::TrimLow(ACallsign));
    // The search starts at index 1, so a leading slash is never the cut: "/P" stays whole, while
    // "/P/M" becomes "/P". An empty call finds nothing and is returned empty.
    const qsizetype slash = call.indexOf(QLatin1Char('/'), 1);
    if (slash > 0)
        call.truncate(slash);
    return call;
}

using Model::Numbers::ClampLo;

bool IsFreeDvContact(const TContactRecord& ARec)
{
    return ARec.Submode.compare(QLatin1String("FREEDV"), Qt::CaseInsensitive) == 0 ||
           ARec.Mode.compare(QLatin1String("DIGITALVOICE"), Qt::CaseInsensitive) == 0;
}

bool IsArqContact(const TContactRecord& ARec)
{
    // The modes are asked of the engine mapping instead of being spelled out here, so both stay in
    // step. The submode is fetched because the call returns both, but only the mode decides.
    for (const Model::ArqData::TArqEngineKind engine :
         {Model::ArqData::aekCodec2Ofdm, Model::ArqData::aekArdopNative, Model::ArqData::aekExternalVaraTnc,
          Model::ArqData::aekExternalArdopTnc}) {
        QString mode, submode;
        Model::ArqData::ArqEngineAdifModeSubmode(engine, mode, submode);
        if (ARec.Mode.compare(mode, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString ModesSourceApp(const TContactRecord& ARec)
{
    // FreeDV is tested first, so a record with submode "FREEDV" gets that label even if its mode
    // would also match an ARQ engine.
    if (IsFreeDvContact(ARec))
        return QStringLiteral("Modes FreeDV");
    return IsArqContact(ARec) ? QStringLiteral("Modes ARQ") : QStringLiteral("Modes CW");
}

QString RemoteQsoReportLine(std::int64_t AId, bool AWasDuplicate, const TContactRecord& ARec)
{
    // All texts go into one arg() call, which substitutes in a single pass; a "%1" inside a
    // callsign is therefore not replaced again, as it could be with chained calls.
    if (AWasDuplicate)
        return QStringLiteral("[SQLITE] Duplicate matched existing Contact #%1 (%2 %3 %4)")
            .arg(QString::number(AId), ARec.Callsign, ARec.Band, ARec.Mode);
    return QStringLiteral("[SQLITE] Saved Contact #%1: %2 (%3 %4) to Quillhaven logbook")
        .arg(QString::number(AId), ARec.Callsign, ARec.Band, ARec.Mode);
}

QString RemoteQsoVfoNotice(const TContactRecord& ARec)
{
    return QStringLiteral("QSO LOGGED \u2022 %1 %2 %3").arg(ARec.Callsign, ARec.Band, ARec.Mode);
}

TContactRecord ChooseRecorderDraft(const TContactRecord& AQuickDraft, const TContactRecord& ALogbookDraft,
                                   bool AContactLogTabSelected, const std::optional<TLogTelemetry>& ATelemetry,
                                   const std::optional<Model::RigControl::TRigSnapshot>& ASnapshot)
{
    // A callsign of blanks alone counts as none. With no callsign in either draft the selected tab
    // decides, so the result may still lack one.
    const auto hasCall = [](const TContactRecord& R) { return !R.Callsign.trimmed().isEmpty(); };
    TContactRecord out = hasCall(AQuickDraft)       ? AQuickDraft
                         : hasCall(ALogbookDraft)   ? ALogbookDraft
                         : AContactLogTabSelected   ? ALogbookDraft
                                                    : AQuickDraft;
    // Telemetry, when present, shuts out the snapshot entirely, even for fields it leaves empty.
    // What the draft already holds is kept; a frequency of zero or less counts as unset.
    if (ATelemetry) {
        if (out.FrequencyKHz <= 0)
            out.FrequencyKHz = ATelemetry->FreqKHz;
        if (out.Band.isEmpty())
            out.Band = ATelemetry->Band;
        if (out.Mode.isEmpty())
            out.Mode = ATelemetry->Mode;
        if (out.PowerWatts.isEmpty())
            out.PowerWatts = ATelemetry->PowerWatts;
    } else if (ASnapshot) {
        // The snapshot's hertz become kilohertz, 14074000 giving 14074.0; a snapshot frequency of
        // zero leaves the draft's value alone.
        if (out.FrequencyKHz <= 0 && ASnapshot->FreqAHz > 0)
            out.FrequencyKHz = double(ASnapshot->FreqAHz) / 1000.0;
        if (out.Band.isEmpty())
            out.Band = ASnapshot->GetBandName();
        if (out.Mode.isEmpty())
            out.Mode = Model::RigControl::RigModeToLogMode(ASnapshot->ModeA);
    }
    return out;
}

TTopDeckRatios TopDeckRatios(double ATopDeckWidth, double AVfoWidth, double AKeypadWidth)
{
    // The floor of 840 keeps the divisor positive for a tiny or unsized deck. A deck of 1016 gives
    // base 1000, so a VFO width of 150 is 0.15 and is raised to 0.18. Each share is clamped by
    // itself, so the two may add up to more than 1.
    const double base = std::max(840.0, ATopDeckWidth - 16);
    return {ClampLo(AVfoWidth / base, 0.18, 0.58), ClampLo(AKeypadWidth / base, 0.2, 0.58)};
}

double PanHeightRatio(double AClientHeight, double AWarnBannerHeight, double ACardHeight)
{
    // A client height of 500 with no banner leaves 376, which is lifted to 460; a card of 46 is
    // then 0.1 and is stored as 0.14.
    const double available =
        std::max(460.0, AClientHeight - Model::MainLayout::KChromeHeight - AWarnBannerHeight);
    return ClampLo(ACardHeight / available, 0.14, 0.54);
}

} // namespace Model::Routing
