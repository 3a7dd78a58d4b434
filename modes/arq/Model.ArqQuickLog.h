#pragma once
// The ARQ tab's quick-log card without its widgets: the card's fields, the
// contact record "Log QSO" builds from card, rig, engine and station, the notes
// extension, the lookup answer's fill, the texts of the card and of the session
// log, and when a WSJT-X copy of a logged contact goes out.
// Nothing here keeps state: plain values and pure functions, any thread.
#include "Model.ArqData.h"
#include "Model.Callsign.h"
#include "Model.Config.h"
#include "Model.ModesContact.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace Model::ArqQuickLog {

using Model::ArqData::TArqBandwidth;
using Model::ArqData::TArqEngineKind;
using Model::ModesContact::TContactRecord;

// The program name a WSJT-X listener sees on our copies.
inline constexpr char KArqWsjtxClientId[] = "Quillhaven-ARQ";
inline constexpr double KArqQuickLogDefaultKHz = 14109.0; // without rig data
inline constexpr char KArqDefaultReport[] = "599";

// The card's fields as the operator left them.
struct TArqQsoCard
{
    QString Call;
    QString RstS = QString::fromLatin1(KArqDefaultReport);
    QString RstR = QString::fromLatin1(KArqDefaultReport);
    QString Name;
    QString Qth;
    QString Grid;
    QString Notes;
    bool IncludeSnrAndBw = true; // "BW+SNR"

    bool operator==(const TArqQsoCard&) const = default;
};
// The card after "Clear": every field empty, both reports "599"; "BW+SNR" kept.
TArqQsoCard ClearedCard(const TArqQsoCard& ACard);

// What the rig says, as the tab keeps it.
struct TArqQsoRig
{
    double FreqKHz = 0; // 0 or less: not known
    QString Band;
    QString PowerWatts;
};

// The station's side as the configuration store gives it.
struct TArqQsoStation
{
    Model::Config::TOperatorProfile Profile;
    std::optional<Model::Config::TStationCallsign> ActiveCallsign;
    std::optional<Model::Config::TTransmitLocation> ActiveLocation;
};

// The engine's part of a logged contact.
struct TArqQsoEngine
{
    TArqEngineKind Engine = Model::ArqData::aekCodec2Ofdm;
    TArqBandwidth Bandwidth = Model::ArqData::abw500;
    bool HasSnr = false;
    float SnrDb = 0;
};

// One decimal, "." as separator, "+" in front of a value of 0 or more.
QString FormatSignedDecimal(double AValue);
// "<engine display name> <width> Hz", then " (SNR <signed> dB)" with an SNR.
QString NotesExtension(const TArqQsoEngine& AEngine);

// The contact "Log QSO" hands to the logbook. ACall is the trimmed, upper-cased
// call; AStation empty: no configuration store. The notes carry the extension
// when the card's "BW+SNR" is ticked.
TContactRecord BuildArqContact(const QString& ACall, const TArqQsoCard& ACard, const TArqQsoRig& ARig,
                               const TArqQsoEngine& AEngine, const QString& ACountry,
                               const std::optional<TArqQsoStation>& AStation, const QDateTime& ANowUtc);

// A lookup answer into the card's blank name, QTH and locator (the locator
// upper-cased); fields with text stay. The answer's trimmed country is returned.
QString FillFromLookup(TArqQsoCard& ACard, const Model::Callsign::TCallsignRecord& ARecord);

// A copy to WSJT-X listeners goes out only for a contact our logbook stored:
// a listener must not log what the logbook refused, nor twice on a retry.
bool SendsWsjtxCopy(bool ABroadcastEnabled, std::int64_t ALoggedId);

// "Logged ARQ QSO with %s (#%d, MODE=%s%s%s)." with " SUBMODE=..." for a
// submode and " + UDP 5&12" when the copy was sent (or skipped as our own).
QString LoggedLine(const QString& ACall, std::int64_t AId, TArqEngineKind AEngine, bool AUdpSent);
// "Logged %s (#%d)".
QString LoggedStatus(const QString& ACall, std::int64_t AId);
// The card's status for a text: the text itself, or with none "ADIF: %s / %s"
// (mode and submode of the engine) or "ADIF: %s" when the engine has no submode.
QString QsoStatusText(const QString& AText, TArqEngineKind AEngine);

QString NoCallStatus();      // "Enter Callsign before logging QSO"
QString FailedStatus();      // "Failed to log ARQ QSO"
QString ResolvedStatus(const QString& ACall); // "Resolved " + call
QString LookupErrorStatus(const QString& ACall); // "Lookup: " + call

} // namespace Model::ArqQuickLog
