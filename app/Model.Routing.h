#pragma once
// The decisions and texts of the main window's routing between parts, as pure
// functions: how a contact from another part is labelled, what the remote log
// server and the VFO display are told about it, which draft the recorder takes
// for a recording, and the proportions a splitter drag stores. Qt Core only.
#include "Model.ContactLogSeams.h"
#include "Model.RigControl.Records.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace Model::Routing {

using Model::ContactLogSeams::TContactRecord;

// FreeDV contacts carry the submode "FREEDV" or the mode "DIGITALVOICE" (any case).
bool IsFreeDvContact(const TContactRecord& ARec);
// ARQ contacts carry an ARQ engine's ADIF mode ("DYNAMIC", "ARDOP"; any case).
bool IsArqContact(const TContactRecord& ARec);
// The source text of a contact the Modes console logs, named after its tab:
// "Modes FreeDV" for FreeDV contacts, "Modes ARQ" for ARQ contacts, "Modes CW"
// for every other. The text only labels the logbook's status line.
QString ModesSourceApp(const TContactRecord& ARec);

// The callsign a spot's lookup opens: trimmed, upper-cased, and cut before the
// first "/" after its first character ("Q9ZZZ/P" -> "Q9ZZZ"; "/P" stays).
QString SpotLookupCallsign(const QString& ACallsign);

// The remote log server monitor's line for a logged contact (Id > 0).
QString RemoteQsoReportLine(std::int64_t AId, bool AWasDuplicate, const TContactRecord& ARec);
// The VFO display's notice for a new (not duplicate) remote contact.
QString RemoteQsoVfoNotice(const TContactRecord& ARec);

// The rig's values for a log entry while it is connected.
struct TLogTelemetry
{
    double FreqKHz = 0;
    QString Band;
    QString Mode;
    QString PowerWatts;
};

// The contact the operator is about to log, for a recording: the quick-entry
// draft when it has a callsign, else the logbook's when it has one, else the
// draft of the selected tab; then its empty rig fields filled from the connected
// rig (ATelemetry), or else from the rig tab's snapshot (ASnapshot; power stays).
TContactRecord ChooseRecorderDraft(const TContactRecord& AQuickDraft, const TContactRecord& ALogbookDraft,
                                   bool AContactLogTabSelected, const std::optional<TLogTelemetry>& ATelemetry,
                                   const std::optional<Model::RigControl::TRigSnapshot>& ASnapshot);

// The top deck's proportions after a splitter drag: the VFO display's and the
// keypad's share of max(840, deck width - 16), clamped to 0.18..0.58 and 0.2..0.58.
struct TTopDeckRatios
{
    double TopLeft = 0;
    double TopRight = 0;
};
TTopDeckRatios TopDeckRatios(double ATopDeckWidth, double AVfoWidth, double AKeypadWidth);
// The panadapter card's share of max(460, client height - 124 - banner), clamped
// to 0.14..0.54.
double PanHeightRatio(double AClientHeight, double AWarnBannerHeight, double ACardHeight);

} // namespace Model::Routing
