/*
 * Turns settings, telemetry and device lists into what the ARQ tab shows, and reads its edits back
 * into settings. The functions are free and share only constant tables, so results leave through
 * return values or reference arguments and no call order is needed. Lists are tied to their
 * lookups by position: an item's index is what the matching function takes or returns, so
 * reordering a list changes what a selection means. The layout functions walk a row from left to
 * right, or place from the right edge, and hold the width to a minimum first so narrow windows
 * don't collapse the formulas.
 */
#include "Model.ArqTab.h"

#include "Model.BandActivity.h"
#include "Model.Numbers.h"

#include <algorithm>

namespace Model::ArqTab {

using namespace Model::ArqData;
using Model::FreeDV::TFreeDvPttMethod;
using Model::FreeDvRigLock::fdvRigLockOff;
using Model::FreeDvRigLock::fdvRigLockSsb;

namespace {

// Same order and count as TxDriveItems; TxDriveDbOfIndex holds its index to 0..5, so a new step
// needs that bound, the item text and the limits in TxDriveIndexOfDb changed together.
constexpr float KDriveSteps[] = {0.0f, -3.0f, -6.0f, -9.0f, -12.0f, -18.0f};

// The integer a text reads as; false for none.
bool ReadInteger(const QString& AText, qint64& AValue)
{
    bool ok = false;
    const qint64 v = AText.trimmed().toLongLong(&ok);
    // AValue is written only on success, so callers load it with their fallback first and can
    // ignore the result.
    if (ok)
        AValue = v;
    return ok;
}

// Port numbers are clamped in 64 bits before they are narrowed: 70000 becomes the upper bound,
// where a direct cast to 16 bits would wrap it to 4464.
qint64 Clamp64(qint64 AValue, qint64 ALo, qint64 AHi)
{
    if (AValue < ALo)
        return ALo;
    return AValue > AHi ? AHi : AValue;
}

} // namespace

// Rows follow the enumerators' order, and the loop's last value is fixed, so an engine added after
// aekExternalArdopTnc stays out of the list until the bound moves.
QStringList EngineItems()
{
    QStringList out;
    for (int i = aekCodec2Ofdm; i <= aekExternalArdopTnc; ++i)
        out << ArqEngineDisplayName(TArqEngineKind(i));
    return out;
}

QStringList BandwidthItems()
{
    QStringList out;
    for (int i = abw200; i <= abw2750; ++i)
        out << ArqBandwidthDisplayName(TArqBandwidth(i));
    return out;
}

QStringList RigLockItems()
{
    return {QStringLiteral("SSB (USB/LSB)"), QStringLiteral("DATA (PKT)"), QStringLiteral("Manual / Off")};
}

QStringList PttMethodItems()
{
    return {QStringLiteral("CAT PTT"), QStringLiteral("Serial DTR"), QStringLiteral("Serial RTS"),
            QStringLiteral("Audio VOX")};
}

QStringList TncServerItems()
{
    return {QStringLiteral("Bridge: Off"), QStringLiteral("VARA TCP Srv"), QStringLiteral("KISS TCP Srv")};
}

QStringList TxDriveItems()
{
    return {QStringLiteral("0 dB"),   QStringLiteral("-3 dB"),  QStringLiteral("-6 dB"),
            QStringLiteral("-9 dB"),  QStringLiteral("-12 dB"), QStringLiteral("-18 dB")};
}

int ClampIndex(int AIndex, int ALo, int AHi)
{
    if (AIndex < ALo)
        return ALo;
    return AIndex > AHi ? AHi : AIndex;
}

QStringList ComPortItems(const QStringList& ADevices)
{
    QStringList out{KSharedCat};
    for (const QString& d : ADevices) {
        const QString t = d.trimmed();
        // The check runs against the output so far, so the first spelling wins: " COM3 ", "com3"
        // and "" add just "COM3" after the shared line.
        if (!t.isEmpty() && !out.contains(t, Qt::CaseInsensitive))
            out << t;
    }
    return out;
}

int ComPortIndex(const QStringList& AItems, const QString& AStored)
{
    const QString s = AStored.trimmed();
    if (s.isEmpty())
        return 0;
    // Starting at 1 keeps the shared line out of the match. A stored port that is no longer listed
    // falls back to 0, which ComPortOfIndex turns into an empty port if that selection is saved.
    for (int i = 1; i < AItems.size(); ++i)
        if (AItems[i].compare(s, Qt::CaseInsensitive) == 0)
            return i;
    return 0;
}

QString ComPortOfIndex(const QStringList& AItems, int AIndex)
{
    if (AIndex <= 0 || AIndex >= AItems.size())
        return {};
    return AItems[AIndex];
}

float TxDriveDbOfIndex(int AIndex)
{
    return KDriveSteps[ClampIndex(AIndex, 0, 5)];
}

// The limits lie midway between neighbouring steps, and a value exactly on one goes to the higher
// drive: -10.5 gives index 3 (-9 dB), -13 gives index 4 (-12 dB). Positive values land on 0 dB and
// anything below -15 on -18 dB.
int TxDriveIndexOfDb(double ADb)
{
    if (ADb >= -1.5)
        return 0;
    if (ADb >= -4.5)
        return 1;
    if (ADb >= -7.5)
        return 2;
    if (ADb >= -10.5)
        return 3;
    if (ADb >= -15)
        return 4;
    return 5;
}

int InputDeviceIndex(const QStringList& ANames, const std::vector<int>& AIds, const QString& AStored)
{
    if (ANames.isEmpty())
        return -1;
    for (int i = 0; i < ANames.size(); ++i)
        if (ANames[i].compare(AStored, Qt::CaseInsensitive) == 0)
            return i;
    // A name match has priority; the token is tried after it and finds the simulator by its id
    // -99, whatever its display name. The loop stops at the shorter list because names and ids
    // arrive separately.
    if (AStored.compare(KSimDeviceToken, Qt::CaseInsensitive) == 0)
        for (int i = 0; i < int(AIds.size()) && i < ANames.size(); ++i)
            if (AIds[std::size_t(i)] == -99)
                return i;
    return 0;
}

int OutputDeviceIndex(const QStringList& ANames, const QString& AStored)
{
    if (ANames.isEmpty())
        return -1;
    for (int i = 0; i < ANames.size(); ++i)
        if (ANames[i].compare(AStored, Qt::CaseInsensitive) == 0)
            return i;
    return 0;
}

QString StoredInputDevice(const QString& AName, int AId)
{
    // Storing the token instead of the display name lets InputDeviceIndex find the simulator again
    // by id.
    return AId == -99 ? KSimDeviceToken : AName;
}

const std::array<TCallFrequency, 7> KCallFrequencies = {{
    {"80m  3.596 MHz  P2P ARQ", 3596},
    {"40m  7.104 MHz  P2P ARQ", 7104},
    {"30m 10.147 MHz  500 Hz", 10147},
    {"20m 14.109 MHz  P2P 500", 14109},
    {"20m 14.105 MHz  Wide ARQ", 14105},
    {"15m 21.107 MHz  DX ARQ", 21107},
    {"10m 28.127 MHz  Fast OFDM", 28127},
}};

QStringList CallFrequencyItems()
{
    QStringList out;
    for (const TCallFrequency& f : KCallFrequencies)
        out << QString::fromLatin1(f.Label);
    return out;
}

TCallQsy CallFrequencyQsy(int AIndex, TFreeDvRigLockPolicy APolicy)
{
    TCallQsy q;
    // An index of -1 for no selection gives the first entry, and one past the end gives the last.
    q.KHz = KCallFrequencies[std::size_t(ClampIndex(AIndex, 0, int(KCallFrequencies.size()) - 1))].KHz;
    q.Mode = Model::FreeDvRigLock::RigModeForLockPolicy(q.KHz, APolicy);
    if (q.Mode.isEmpty())
        q.Mode = Model::FreeDvRigLock::RigModeForLockPolicy(q.KHz, fdvRigLockSsb);
    q.LogText = QStringLiteral("Tuned VFO to %1 MHz (%2).").arg(Model::Numbers::FormatFixed(q.KHz / 1000.0, 4), q.Mode);
    return q;
}

std::uint16_t ParseTncPort(const QString& AText, std::uint16_t ACurrent)
{
    // The current port is only the fallback and is clamped too: with unreadable text, a current
    // port of 80 comes back as 1024.
    qint64 v = ACurrent;
    ReadInteger(AText, v);
    return std::uint16_t(Clamp64(v, 1024, 65530));
}

void ApplyEndpointText(const QString& AText, TArqSettings& ASettings)
{
    const QString t = AText.trimmed();
    // Splitting at the last colon leaves earlier colons in the host. "tnc:8515" gives host "tnc",
    // control port 8515 and data port 8516.
    const int colon = t.lastIndexOf(QLatin1Char(':'));
    if (colon >= 1) {
        ASettings.ExtTncHost = t.left(colon).trimmed();
        // If the part after the colon is no integer the control port stays, but the data port is
        // still set to one above it.
        qint64 port = ASettings.ExtTncControlPort;
        ReadInteger(t.mid(colon + 1, 10), port);
        // The upper bound leaves room for the data port, which at most becomes 65531 and still
        // fits 16 bits.
        port = Clamp64(port, 1, 65530);
        ASettings.ExtTncControlPort = std::uint16_t(port);
        ASettings.ExtTncDataPort = std::uint16_t(port + 1);
        return;
    }
    // Without a port part only the host changes; both ports keep their values.
    if (!t.isEmpty())
        ASettings.ExtTncHost = t;
}

QString EndpointText(const TArqSettings& ASettings)
{
    return ASettings.ExtTncHost + QLatin1Char(':') + QString::number(ASettings.ExtTncControlPort);
}

bool EndpointForEngine(int AEngineIndex, const QString& AHost, QString& AEndpoint)
{
    if (AEngineIndex == aekExternalArdopTnc)
        AEndpoint = AHost + QStringLiteral(":8515");
    else if (AEngineIndex == aekExternalVaraTnc)
        AEndpoint = AHost + QStringLiteral(":8300");
    else
        return false;
    return true;
}

bool TncPortForServerMode(int AServerIndex, QString& APort)
{
    if (AServerIndex == atsmKissTcp)
        APort = QStringLiteral("8100");
    else if (AServerIndex == atsmVaraTcp)
        APort = QStringLiteral("8300");
    else
        return false;
    return true;
}

TControlStates ComputeControlStates(const TArqTelemetry& ATelemetry, const TArqSettings& ASettings)
{
    TControlStates s;
    const bool r = ATelemetry.ModemRunning;
    const TArqLinkState l = ATelemetry.LinkState;
    s.Running = r;
    s.StartStopText = r ? QStringLiteral("Stop Modem") : QStringLiteral("Start Modem");
    s.StartStopSecondary = r;
    // Depends on the PTT method alone, so unlike the TNC port and endpoint edits this one is not
    // locked while the modem runs.
    s.ComPortEnabled = ASettings.PttMethod == Model::FreeDV::fdvPttSerialDtr ||
                       ASettings.PttMethod == Model::FreeDV::fdvPttSerialRts;
    s.TncPortEnabled = !r && ASettings.TncServerMode != atsmOff;
    s.EndpointEnabled = !r && (ASettings.Engine == aekExternalVaraTnc || ASettings.Engine == aekExternalArdopTnc);
    // Only a connected link blocks these, so while calling or pinging they are enabled together
    // with Disconnect.
    s.PingEnabled = s.BeaconEnabled = s.ConnectEnabled = r && l != alsConnected;
    s.ConnectPrimary = s.ConnectEnabled;
    s.DisconnectEnabled = r && (l == alsCalling || l == alsConnected || l == alsPinging);
    s.AbortEnabled = r;
    s.SendChatEnabled = s.SendChatPrimary = s.SendFileEnabled = r && l == alsConnected;
    return s;
}

bool RigLockActive(bool AModemRunning, TFreeDvRigLockPolicy APolicy)
{
    return AModemRunning && APolicy != fdvRigLockOff;
}

bool EscapeAborts(const TArqTelemetry& ATelemetry)
{
    // Narrower than AbortEnabled, which needs only a running modem: on a connected link that is
    // not transmitting, Esc does nothing.
    return ATelemetry.ModemRunning && (ATelemetry.Transmitting || ATelemetry.LinkState == alsCalling ||
                                       ATelemetry.LinkState == alsPinging);
}

TArqSessionRecord BuildSessionRecord(const TArqTelemetry& ATelemetry, const TArqSettings& ASettings,
                                     const TSessionInputs& AIn)
{
    TArqSessionRecord r;
    r.Id = 0;
    r.SavedAtUTC = AIn.NowUtc;
    // The station reported by the link comes first, then the target edit; "SESSION" is used only
    // when there is no such edit.
    if (!ATelemetry.RemoteCallsign.isEmpty())
        r.RemoteCallsign = ATelemetry.RemoteCallsign;
    else if (AIn.HasTargetEdit)
        r.RemoteCallsign = NormalizeArqCallsign(AIn.TargetText);
    else
        r.RemoteCallsign = QStringLiteral("SESSION");
    r.RemoteGrid = ATelemetry.RemoteGrid;
    r.FrequencyKHz = AIn.RigFreqKHz > 0 ? AIn.RigFreqKHz : 14109.0;
    // Needs FrequencyKHz set above, fallback included: with no rig frequency and a blank rig band,
    // the band is worked out from 14109 kHz.
    r.Band = !AIn.RigBand.trimmed().isEmpty() ? AIn.RigBand : Model::BandActivity::BandFromFrequencyKHz(r.FrequencyKHz);
    r.EngineName = ArqEngineDisplayName(ASettings.Engine);
    r.BandwidthHz = ArqBandwidthHz(ASettings.Bandwidth);
    r.LastSnrDb = ATelemetry.SnrDb;
    r.BytesTransferred = ATelemetry.RxBytesTotal + ATelemetry.TxBytesTotal;
    r.Transcript = AIn.Transcript;
    return r;
}

QString SessionLogLine(const QTime& ALocal, const QString& AText)
{
    return QLatin1Char('[') + ALocal.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("] ") + AText;
}

QString ChatLine(bool AIncoming, const QString& AOwnCall, const QString& ARemoteCall, const QString& AText)
{
    const QString own = AOwnCall.isEmpty() ? QStringLiteral("ME") : AOwnCall;
    const QString remote = ARemoteCall.isEmpty() ? QStringLiteral("PEER") : ARemoteCall;
    if (AIncoming)
        return QStringLiteral("%1 > %2").arg(remote, AText);
    // Passing all values in one arg call replaces the markers in a single pass, so a "%1" typed in
    // a chat text stays as it is; chained calls would substitute into it.
    return QStringLiteral("%1 -> %2: %3").arg(own, remote, AText);
}

QString FileReceivedLine(const QString& ARemoteCall, const QString& AFileName, const QString& ASavedPath,
                         std::int64_t AOrigBytes)
{
    // The CRC result is fixed wording, not a check made here, so call this only for a file that
    // has been verified.
    return QStringLiteral("[FILE RX] Received \"%1\" (%2 bytes, CRC32 OK) from %3 -> %4")
        .arg(AFileName, QString::number(AOrigBytes), ARemoteCall, ASavedPath);
}

QString DefaultQsoStatus(TArqEngineKind AEngine)
{
    QString mode, submode;
    ArqEngineAdifModeSubmode(AEngine, mode, submode);
    if (submode.isEmpty())
        return QStringLiteral("ADIF: ") + mode;
    return QStringLiteral("ADIF: %1 / %2").arg(mode, submode);
}

TButtonLook ButtonLook(const TThemePalette& P, bool ASecondary)
{
    TButtonLook b;
    if (ASecondary) {
        b.Text = P.SecondaryButtonText;
        b.Fill = P.SecondaryButtonFill;
        b.Stroke = P.SecondaryButtonBorder;
        b.HoverFill = P.SecondaryButtonHover;
        b.HoverStroke = P.SecondaryButtonHoverBorder;
        b.DownFill = b.DownStroke = P.SecondaryButtonDown;
    } else {
        b.Text = P.PrimaryButtonText;
        // A primary button has no border colour of its own; the stroke repeats the fill in each
        // enabled state.
        b.Fill = b.Stroke = P.PrimaryButtonFill;
        b.HoverFill = b.HoverStroke = P.PrimaryButtonHover;
        b.DownFill = b.DownStroke = P.PrimaryButtonDown;
    }
    b.DisabledFill = P.DisabledFill;
    b.DisabledStroke = P.DisabledBorder;
    b.DisabledText = P.DisabledText;
    return b;
}

std::array<TSpan, r1Count> ToolbarRow1(int AToolbarWidth, const std::array<bool, r1Count>& APresent)
{
    const int W = std::max(860, AToolbarWidth);
    std::array<TSpan, r1Count> out{};
    int x = 10;
    const auto put = [&](int AItem, int AWidth, int AAdvance) {
        // A missing control keeps the default span and does not move x, so the controls after it
        // close up to the left.
        if (!APresent[std::size_t(AItem)])
            return;
        out[std::size_t(AItem)] = {x, AWidth};
        x += AAdvance;
    };
    if (APresent[r1StartStop]) {
        out[r1StartStop] = {10, -1};
        x = 130;
    }
    put(r1LblEngine, -1, 44);
    put(r1Engine, 184, 190);
    put(r1LblBandwidth, -1, 26);
    put(r1Bandwidth, 136, 142);
    put(r1LblRxIn, -1, 24);
    // Uses x as it stands after the earlier items, so it can't move up. 246 covers what follows
    // both device lists plus the second label. With all controls present and a width of 1200, x is
    // 556 and rx is 199.
    const int rx = std::max(130, int((W - x - 246) * 0.5));
    put(r1RxIn, rx, rx + 6);
    put(r1LblTxOut, -1, 24);
    // Takes what is left, including the pixel lost when rx was halved: at 1200 x is 785 and tx is
    // 199, leaving the rig lock list 108; at 1201 rx stays 199 and tx is 200.
    const int tx = std::max(120, W - x - 216);
    put(r1TxOut, tx, tx + 6);
    put(r1ScanAudio, -1, 58);
    put(r1LblRigLock, -1, 34);
    put(r1RigLock, std::max(104, W - x - 10), 0);
    return out;
}

std::array<TSpan, r2Count> ToolbarRow2(int AToolbarWidth, const std::array<bool, r2Count>& APresent)
{
    const int W = std::max(860, AToolbarWidth);
    std::array<TSpan, r2Count> out{};
    int x = 10;
    const auto put = [&](int AItem, int AWidth, int AAdvance) {
        if (!APresent[std::size_t(AItem)])
            return;
        out[std::size_t(AItem)] = {x, AWidth};
        x += AAdvance;
    };
    if (APresent[r2LblPtt]) {
        out[r2LblPtt] = {10, -1};
        x = 40;
    }
    put(r2PttMethod, 98, 104);
    put(r2ComPort, 98, 106);
    put(r2LblTxDrive, -1, 38);
    put(r2TxDrive, 74, 82);
    put(r2Listen, -1, 68);
    put(r2BusyDetect, -1, 64);
    put(r2LblTncSrv, -1, 32);
    put(r2TncServer, 118, 122);
    put(r2TncPort, 56, 64);
    put(r2LblExtHost, -1, 54);
    // The endpoint edit takes the slack and leaves 88 for the UDP log box after its gap of 8: at
    // 1200 with everything present, x is 774, the edit 330 wide and the box at 1112.
    const int ep = std::max(110, W - x - 96);
    put(r2ExtEndpoint, ep, ep + 8);
    put(r2UdpLog, -1, 0);
    return out;
}

TQsyPair SpectrumQsyPair(int ASpectrumWidth, int AQsyWidth, int ACallFreqWidth)
{
    const int W = std::max(240, ASpectrumWidth);
    TQsyPair p;
    p.QsyX = W - AQsyWidth - 6;
    // Placed leftwards from the button but never left of 180: a width of 600, button 60 and combo
    // 150 give 534 and 380.
    p.CallFreqX = std::max(180, p.QsyX - ACallFreqWidth - 4);
    return p;
}

TConsoleRow ConsoleCardRow(int AConsoleWidth, int AComposeX, int ASendW, int ASendFileW, int ARxFolderW)
{
    const int W = std::max(420, AConsoleWidth);
    TConsoleRow r;
    r.ClearX = W - 64;
    r.SaveX = W - 158;
    // The compose edit absorbs the width changes and the buttons chain off its right edge: a width
    // of 1000 with the edit at 10 gives 662, so Send sits at 678.
    r.ComposeW = std::max(180, W - 338);
    r.SendX = AComposeX + r.ComposeW + 6;
    r.SendFileX = r.SendX + ASendW + 6;
    r.RxFolderX = r.SendFileX + ASendFileW + 6;
    r.CompressX = r.RxFolderX + ARxFolderW + 8;
    return r;
}

int DirectoryFieldWidth(int ADirectoryWidth, int AOwnX)
{
    // Own X is taken off after the 320 minimum: a card of 400 with the field at 60 gives 332.
    return std::max(90, std::max(320, ADirectoryWidth) - AOwnX - 8);
}

TQuickLogRow QuickLogRow(int AQuickLogWidth, int ANotesX, int AIncSnrW, int ALogW, int AClearW)
{
    const int W = std::max(860, AQuickLogWidth);
    TQuickLogRow r;
    // 418 is kept for the controls after the notes. At 1200 with notes at 400 they get 382; with
    // controls 70, 80 and 60 wide the status starts at 1020 and is 172 wide.
    r.NotesW = std::max(110, W - ANotesX - 418);
    r.IncSnrX = ANotesX + r.NotesW + 8;
    r.LogX = r.IncSnrX + AIncSnrW + 6;
    r.ClearX = r.LogX + ALogW + 6;
    r.StatusX = r.ClearX + AClearW + 8;
    r.StatusW = std::max(80, W - r.StatusX - 8);
    return r;
}

} // namespace Model::ArqTab
