/*
 * Supplies the text side of the digital-voice mode: mode names, callsigns picked out of free text,
 * settings repair and the display of reporter stations. Mode names go out through the
 * FreeDvModeInfo table and come back through TryParseFreeDvMode, so the table and the word list
 * have to agree. The callsign search splits upper-cased text into pieces and tests them from the
 * end with the helpers in the unnamed namespace. A station's texts are worked out from its fields
 * on each call, and ToBandSpot reuses the SNR text, so both show the same reading.
 */
#include "Model.FreeDV.h"

#include "Model.Numbers.h"
#include "Model.SpotFeeds.h"
#include "Model.Text.h"

#include <QStringList>

namespace Model::FreeDV {

using Model::Numbers::ClampLo;
using Model::Text::TrimLow;
using Model::Text::UpperAscii;

// An ordinal the table does not know gets the RADE row, so a value of 9 reads "RADE V1" and does
// not index past the table.
QString FreeDvModeDisplayName(TFreeDvMode AMode)
{
    return QString::fromLatin1(FreeDvModeInfo(AMode).DisplayName);
}

// The codes parse back through TryParseFreeDvMode: "RADEV1" contains "RADE", and the other three
// are search words themselves. A new code needs a matching word there to be readable again.
QString FreeDvModeCode(TFreeDvMode AMode)
{
    return QString::fromLatin1(FreeDvModeInfo(AMode).ModeCode);
}

bool IsAfterDateTimeZero(const QDateTime& AValue)
{
    using namespace Model::BandActivity;
    return !IsDateTimeZero(AValue) && AValue > DateTimeZero();
}

// AMode is written on failure too, so a caller that wants to keep its old mode must pass a
// temporary.
bool TryParseFreeDvMode(const QString& AText, TFreeDvMode& AMode)
{
    const QString t = UpperAscii(TrimLow(AText));
    // "RADE" first: a text naming RADE and a codec2 mode is RADE.
    static constexpr struct
    {
        const char* Word;
        TFreeDvMode Mode;
    } kWords[] = {{"RADE", fdvModeRadeV1}, {"700D", fdvMode700D}, {"700E", fdvMode700E}, {"1600", fdvMode1600}};
    // The first table row found decides, not the first word in the text: "700E or 700D" gives
    // fdvMode700D.
    for (const auto& w : kWords) {
        if (t.contains(QLatin1String(w.Word))) {
            AMode = w.Mode;
            return true;
        }
    }
    AMode = fdvModeRadeV1;
    return false;
}

namespace {

// Accepts upper case only, so callers convert first; a lower-case letter would count as a foreign
// character.
bool IsAsciiLetter(QChar c)
{
    return c >= u'A' && c <= u'Z';
}

bool IsAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// With six characters the last two go unchecked, so "FN31AB" is a locator because of its first
// four.
bool IsLocatorShaped(const QString& APiece)
{
    if (APiece.size() != 4 && APiece.size() != 6)
        return false;
    const auto field = [](QChar c) { return c >= u'A' && c <= u'R'; };
    return field(APiece[0]) && field(APiece[1]) && IsAsciiDigit(APiece[2]) && IsAsciiDigit(APiece[3]);
}

// Expects upper-case input. "Q9ZZZ" has five characters, a letter and a digit and ends in Z, so it
// passes; "599" has no letter and "FN31" is a locator, so both fail.
bool IsCallsignCandidate(const QString& APiece)
{
    if (APiece.size() <= 2 || APiece.size() > 12)
        return false;
    static constexpr const char* kWords[] = {"CQ", "DE", "PSE", "73", "QTH", "RIG"};
    for (const char* w : kWords)
        if (APiece == QLatin1String(w))
            return false;
    if (IsLocatorShaped(APiece))
        return false;
    bool letter = false;
    bool digit = false;
    for (QChar c : APiece) {
        if (IsAsciiLetter(c))
            letter = true;
        else if (IsAsciiDigit(c))
            digit = true;
        else if (c != u'/')
            return false;
    }
    // The length test at the top guarantees that back() has a character to return.
    return letter && digit && !IsAsciiDigit(APiece.back());
}

} // namespace

QString NormalizeTxCallsign(const QString& AText)
{
    constexpr qsizetype kMaxLength = 8;
    QString out;
    for (QChar c : AText) {
        // Counts the characters kept, not those read, so skipped ones use up no room: "q9
        // zzz/portable" gives "Q9ZZZ/PO".
        if (out.size() >= kMaxLength)
            break;
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
        if (IsAsciiLetter(c) || IsAsciiDigit(c) || c == u'-' || c == u'/')
            out += c;
    }
    return out;
}

QString ExtractCallsignFromText(const QString& AText)
{
    const QString text = UpperAscii(AText);
    QStringList pieces;
    QString piece;
    static const QString kSeparators = QStringLiteral(" \t\r\n,;:()[]");
    for (QChar c : text) {
        if (kSeparators.contains(c)) {
            // Neighbouring separators, such as a comma and a space, would otherwise add empty
            // pieces.
            if (!piece.isEmpty())
                pieces << piece;
            piece.clear();
        } else {
            piece += c;
        }
    }
    // Text that does not end in a separator leaves its last word here, and that word is the first
    // one tried below.
    if (!piece.isEmpty())
        pieces << piece;
    // The last candidate wins: a call sign usually closes a line ("... DE Q9ZZZ").
    for (qsizetype i = pieces.size() - 1; i >= 0; --i) {
        const QString p = TrimLow(pieces[i]);
        if (IsCallsignCandidate(p))
            return p;
    }
    return {};
}

// ---- settings

TFreeDvSettings TFreeDvSettings::CreateDefault()
{
    TFreeDvSettings s;
    s.ReporterHostname = QString::fromLatin1(Model::SpotFeeds::KDefaultFreeDvHost);
    return s;
}

// Blank means empty after trimming; a host with other content is kept exactly as entered, outer
// spaces included. As an example of the clamps, a VoxHangMs of 100 becomes 150 and one of 9000
// becomes 2500.
void TFreeDvSettings::ClampAndValidate()
{
    SquelchThresholdDb = ClampLo(SquelchThresholdDb, -10.0f, 20.0f);
    MicGainDb = ClampLo(MicGainDb, -18.0f, 24.0f);
    TxDriveDb = ClampLo(TxDriveDb, -30.0f, 0.0f);
    RxMonitorGainDb = ClampLo(RxMonitorGainDb, -24.0f, 18.0f);
    VoxThresholdDb = ClampLo(VoxThresholdDb, -55.0f, -6.0f);
    VoxHangMs = ClampLo<std::int32_t>(VoxHangMs, 150, 2500);
    VoiceKeyerRepeatSec = ClampLo<std::int32_t>(VoiceKeyerRepeatSec, 2, 30);
    ReporterPanelWidth = ClampLo(ReporterPanelWidth, 300.0f, 720.0f);
    // The refills come from CreateDefault because a plain record has no reporter host.
    const TFreeDvSettings d = CreateDefault();
    if (TrimLow(WsjtxUdpHost).isEmpty())
        WsjtxUdpHost = d.WsjtxUdpHost;
    if (WsjtxUdpPort == 0)
        WsjtxUdpPort = d.WsjtxUdpPort;
    if (TrimLow(ReporterHostname).isEmpty())
        ReporterHostname = d.ReporterHostname;
    if (TrimLow(ReporterBandFilter).isEmpty())
        ReporterBandFilter = d.ReporterBandFilter;
}

// ---- reporter station

QString TFreeDvReporterStation::GetFrequencyMHzText() const
{
    if (FreqHz == 0)
        return QStringLiteral("--");
    return Model::Numbers::FormatFixed(double(FreqHz) / 1000000.0, 4);
}

// The order of the tests is the priority: a station flagged both Transmitting and RxOnly shows as
// TX, and the last received call appears only when neither flag is set.
QString TFreeDvReporterStation::GetStateDisplayText() const
{
    if (Transmitting)
        return QStringLiteral("TX ") + (Mode.isEmpty() ? QStringLiteral("FDV") : Mode);
    if (RxOnly)
        return QStringLiteral("RX Only");
    if (!LastRxCallsign.isEmpty())
        return QStringLiteral("RX ") + LastRxCallsign;
    return QStringLiteral("Idle / RX");
}

QString TFreeDvReporterStation::GetSnrDisplayText() const
{
    // The flags, not the values, tell whether a reading exists, since 0 dB is a real reading.
    if (!HasLastHeardSnr && !HasLastRxSnr)
        return QStringLiteral("--");
    const float snr = HasLastHeardSnr ? LastHeardSnrDb : LastRxSnrDb;
    return Model::Numbers::FormatFixed(double(snr), 0) + QStringLiteral(" dB");
}

TBandSpot TFreeDvReporterStation::ToBandSpot(const QDateTime& ANowUTC) const
{
    TBandSpot s;
    s.Source = QStringLiteral("FreeDV Reporter");
    s.SpotId = Sid;
    s.Callsign = UpperAscii(TrimLow(Callsign));
    const QString heardBy = UpperAscii(TrimLow(LastHeardByCall));
    s.Spotter = heardBy.isEmpty() ? QStringLiteral("FDV-RPT") : heardBy;
    if (FreqHz != 0)
        s.FrequencyKHz = double(FreqHz) / 1000.0;
    const QString mode = UpperAscii(TrimLow(Mode));
    s.Mode = mode.isEmpty() ? QStringLiteral("FREEDV") : QStringLiteral("FREEDV ") + mode;
    s.GridSquare = UpperAscii(TrimLow(GridSquare));
    double lat = 0, lon = 0;
    // Coordinates are copied on success alone, so a grid that cannot be converted does not set
    // HasCoords.
    if (Model::BandActivity::GridSquareToLatLon(s.GridSquare, lat, lon)) {
        s.Latitude = lat;
        s.Longitude = lon;
        s.HasCoords = true;
    }
    if (HasLastHeardSnr || HasLastRxSnr)
        s.SNR = GetSnrDisplayText();

    // Blank items are dropped before joining, so no empty place appears between separators: a
    // transmitting station with mode 700D and no other text gives "[TX NOW] | 700D".
    QStringList parts;
    if (Transmitting)
        parts << QStringLiteral("[TX NOW]");
    if (!mode.isEmpty())
        parts << mode;
    if (const QString status = TrimLow(StatusMessage); !status.isEmpty())
        parts << status;
    if (const QString rx = UpperAscii(TrimLow(LastRxCallsign)); !rx.isEmpty())
        parts << QStringLiteral("RX ") + rx;
    if (const QString version = TrimLow(Version); !version.isEmpty())
        parts << version;
    s.Comments = parts.join(QStringLiteral(" | "));

    s.SpotTimeUTC = IsAfterDateTimeZero(LastUpdateUTC) ? LastUpdateUTC : ANowUTC;
    s.FetchedAtUTC = ANowUTC;
    // Needs the fields above filled in first, and must stay ahead of the ActivityType assignment
    // so that the latter has the last word.
    s.FinalizeDerivedFields();
    // Every reporter station is digital voice, whatever the mode words suggest.
    s.ActivityType = QStringLiteral("Digital");
    return s;
}

} // namespace Model::FreeDV
