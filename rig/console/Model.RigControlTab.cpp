/*
 * Translates between what the rig tab shows or stores as text and the values behind it. Most
 * functions are independent and stateless, but several combo lists are tied by position to a table
 * or a switch, so reordering items changes what a selection means. Port entries pass through
 * EnsurePortListed while the list is built, and typed ones through ClassifyTypedPort, which relies
 * on NormalizeTcpEndpoint. Setting readers fall back to a default instead of failing. Snapshots
 * are turned into a status pill or log values without being changed.
 */
#include "Model.RigControlTab.h"

#include "Model.BandActivity.h"
#include "Model.Numbers.h"
#include "Model.RigControl.Bands.h"
// The endpoint rule is the engine's own: what its port would open.
#include "OmniRig.ComPort.h"

#include <cmath>

namespace Model::RigControlTab {

using Model::Numbers::ClampLo;
using namespace Model::RigControl;

// The order must match KTuneStepTableHz entry by entry: item 6 reads "2.5 kHz" and the table holds
// 2500 there. Change both together.
QStringList TuneStepItems()
{
    return {QStringLiteral("Step: Auto"), QStringLiteral("10 Hz"), QStringLiteral("50 Hz"),   QStringLiteral("100 Hz"),
            QStringLiteral("500 Hz"),     QStringLiteral("1 kHz"), QStringLiteral("2.5 kHz"), QStringLiteral("5 kHz"),
            QStringLiteral("10 kHz"),     QStringLiteral("25 kHz")};
}

// A step that is not in the table, such as 200 Hz, selects item 0 and so becomes automatic; 2500
// gives item 6.
int TuneStepItemForHz(std::int64_t AStepHz)
{
    for (std::size_t i = 0; i < KTuneStepTableHz.size(); ++i)
        if (KTuneStepTableHz[i] == AStepHz)
            return int(i);
    return 0;
}

// The index is clamped before the lookup, so a damaged setting cannot read outside the table: -3
// gives 0, 4 gives 2500 and 9 gives 5000.
std::int64_t LegacyTuneSnapHz(std::int64_t AIndex)
{
    static constexpr std::int64_t kLegacy[] = {0, 100, 500, 1000, 2500, 5000};
    return kLegacy[ClampLo<std::int64_t>(AIndex, 0, 5)];
}

QStringList EngineItems()
{
    return {QStringLiteral("Rig 1"), QStringLiteral("Rig 2")};
}

// KDefaultBaudItem points at position 3, so a rate inserted before "38400" needs that constant
// moved too.
QStringList BaudItems()
{
    return {QStringLiteral("4800"),  QStringLiteral("9600"),   QStringLiteral("19200"), QStringLiteral("38400"),
            QStringLiteral("57600"), QStringLiteral("115200"), QStringLiteral("256000")};
}

QStringList LineItems()
{
    QStringList out;
    // The loop counts through the enum values, so the presets between these two must stay
    // consecutive. One added after rlpRtsHandshake would not be listed.
    for (int p = rlpRtsLowDtrLow; p <= rlpRtsHandshake; ++p)
        out << LinePresetToText(TCorrixLinePreset(p));
    return out;
}

QStringList PollRateItems()
{
    return {QStringLiteral("100 ms"), QStringLiteral("250 ms"), QStringLiteral("500 ms"), QStringLiteral("1000 ms")};
}

QStringList ModeItems()
{
    return {QStringLiteral("USB"),  QStringLiteral("LSB"),    QStringLiteral("CW"),
            QStringLiteral("CWR"),  QStringLiteral("PKTUSB"), QStringLiteral("PKTLSB"),
            QStringLiteral("RTTY"), QStringLiteral("FM"),     QStringLiteral("AM")};
}

QStringList FilterItems()
{
    return {QStringLiteral("Wide Filter"), QStringLiteral("Normal Filter"), QStringLiteral("Narrow Filter")};
}

QStringList ModeWarnItems()
{
    return {QStringLiteral("Warn: Band & Mode"), QStringLiteral("Warn: Band Only"), QStringLiteral("Warn: Disabled")};
}

QString PassbandFilterItem(std::int32_t APassbandHz)
{
    return QStringLiteral("BW %1 Hz").arg(Model::Numbers::FormatInt(APassbandHz));
}

// The cases follow the order of PollRateItems. Item 1 and anything out of range, including -1 for
// no selection, share the 250 ms default.
int PollMsForItem(int AItem)
{
    switch (AItem) {
    case 0:
        return 100;
    case 2:
        return 500;
    case 3:
        return 1000;
    default:
        return 250;
    }
}

// Stored intervals need not match an item, so ranges are used: up to 120 gives item 0, 121 to 449
// item 1, 450 to 899 item 2, and 900 or more item 3. The four offered intervals map back to their
// own items.
int PollItemForMs(int APollMs)
{
    if (APollMs <= 120)
        return 0;
    if (APollMs >= 900)
        return 3;
    if (APollMs < 450)
        return 1;
    return 2;
}

bool IsCwModeText(const QString& AMode)
{
    // The whole text must match, not just its start, so another mode that merely begins with CW is
    // not taken for one of these.
    static const QStringList kCw = {QStringLiteral("CW"),  QStringLiteral("CWR"),  QStringLiteral("CW-R"),
                                    QStringLiteral("CWU"), QStringLiteral("CW-U"), QStringLiteral("CWL"),
                                    QStringLiteral("CW-L")};
    return kCw.contains(AMode.trimmed().toUpper());
}

int IndexOfText(const QStringList& AItems, const QString& AText)
{
    for (int i = 0; i < AItems.size(); ++i)
        if (AItems[i].compare(AText, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool EnsurePortListed(QStringList& AItems, const QString& APort)
{
    const QString p = APort.trimmed();
    if (p.isEmpty())
        return false;
    // Placeholders are refused because they name no port; listing one as a port would let it be
    // chosen as if it could be opened.
    for (const QString& placeholder : {KNoPortItem, QStringLiteral("NONE"), KCustomTcpItem})
        if (p.compare(placeholder, Qt::CaseInsensitive) == 0)
            return false;
    if (IndexOfText(AItems, p) >= 0)
        return false;
    // Keeps the custom TCP entry last when it is already there. BuildPortItems adds that entry
    // only after its own calls, so there the port is simply appended.
    if (!AItems.isEmpty() && AItems.last() == KCustomTcpItem)
        AItems.insert(AItems.size() - 1, p);
    else
        AItems.append(p);
    return true;
}

QStringList BuildPortItems(const QStringList& APorts, const QString& AStoredEndpoint, const QString& ASlotPort)
{
    QStringList items = APorts;
    if (items.isEmpty())
        items << KNoPortItem;
    EnsurePortListed(items, AStoredEndpoint);
    EnsurePortListed(items, ASlotPort);
    items << KCustomTcpItem;
    return items;
}

QString NormalizeTcpEndpoint(const QString& AText)
{
    const QString t = AText.trimmed();
    if (t.isEmpty())
        return QString();
    if (t.startsWith(u"tcp://", Qt::CaseInsensitive) || t.startsWith(u"net://", Qt::CaseInsensitive))
        return t;
    return QStringLiteral("tcp://") + t;
}

TTypedPort ClassifyTypedPort(const QString& AText)
{
    const QString t = AText.trimmed();
    if (t.isEmpty())
        return {tpkBlank, QString()};
    if (t.startsWith(u'/'))
        return {tpkDevicePath, t};
    const QString endpoint = NormalizeTcpEndpoint(t);
    if (OmniRig::TAlCommPort::IsNetworkEndpoint(endpoint))
        return {tpkEndpoint, endpoint};
    // A refused entry returns the trimmed text as typed, without the added scheme, so a message
    // can quote what the user entered.
    return {tpkRefused, t};
}

// The comparison is exact and untrimmed: only the single character 0 means off, while "00" or " 0"
// reads as on.
bool ReadOnFlag(const QString& AText)
{
    return AText != QLatin1String("0");
}

std::int64_t ReadInt(const QString& AText, std::int64_t ADefault)
{
    return Model::Numbers::ParseInt64(AText.trimmed()).value_or(ADefault);
}

// The default is clamped too: a default of 5 with bounds 10 and 20 gives 10.
std::int64_t ReadClampedInt(const QString& AText, std::int64_t ADefault, std::int64_t ALo, std::int64_t AHi)
{
    return ClampLo(ReadInt(AText, ADefault), ALo, AHi);
}

double ReadClampedDouble(const QString& AText, double ADefault, double ALo, double AHi)
{
    double v = Model::Numbers::ParseDouble(AText.trimmed()).value_or(ADefault);
    // Infinity and NaN are replaced before clamping. NaN has no place in an ordering, and infinity
    // would otherwise end up at a bound instead of the default. ADefault itself is expected to be
    // finite.
    if (!std::isfinite(v))
        v = ADefault;
    return ClampLo(v, ALo, AHi);
}

// Names are written without escaping, so they must contain neither ';' nor '=' for
// ParseColumnWidths to read them back. Halves round to even: 120.5 is stored as 120.
QString FormatColumnWidths(const QList<QPair<QString, double>>& AColumns)
{
    QStringList parts;
    for (const auto& [name, width] : AColumns)
        parts << name + u'=' + Model::Numbers::FormatInt(Model::Numbers::RoundHalfEven(width));
    return parts.join(u';');
}

QList<TColumnWidth> ParseColumnWidths(const QString& AText)
{
    QList<TColumnWidth> out;
    for (const QString& raw : AText.split(u';')) {
        const QString part = raw.trimmed();
        // Searching from position 1 demands at least one character of name, so "=50" is skipped,
        // as is an empty part between two semicolons.
        const qsizetype eq = part.indexOf(u'=', 1);
        if (eq < 1)
            continue;
        const QString name = part.left(eq);
        // The default of 0 lies below the accepted range, so an unreadable width drops the entry
        // just like one that is too small. "Call=120;Band=20" yields only Call. Repeated names are
        // all kept.
        const std::int64_t w = ReadInt(part.mid(eq + 1, 32), 0);
        if (w >= 32 && w <= 600)
            out.append({name, int(w)});
    }
    return out;
}

TStatusPill StatusPillFor(const TRigSnapshot& ASnap, bool ARetrying)
{
    using namespace Model::Theme;
    switch (ASnap.State) {
    case rcsConnecting:
        return {QStringLiteral("CONNECTING..."), skInfo};
    case rcsConnected:
        // Transmitting is tested first because it occurs within the connected state; it turns the
        // pill to the error colour although nothing has failed.
        if (ASnap.IsTransmitting)
            return {QStringLiteral("ON AIR \u2022 %1 ms").arg(Model::Numbers::FormatInt(ASnap.PollLatencyMs)), skError};
        return {QStringLiteral("ONLINE \u2022 %1 ms").arg(Model::Numbers::FormatInt(ASnap.PollLatencyMs)), skSuccess};
    case rcsError:
        return {ARetrying ? QStringLiteral("CAT ERROR \u2022 RETRYING") : QStringLiteral("CAT ERROR"), skError};
    default:
        return {QStringLiteral("CORRIX READY"), skReady};
    }
}

// While connected with no state change, counts 1, 4 and 7 pass and 2, 3, 5 and 6 do not, so the
// first snapshot goes out at once and then every third.
bool ShouldNotifyOutward(bool AStateChanged, bool AConnected, int AAppliedCount)
{
    return AStateChanged || !AConnected || AAppliedCount % 3 == 1;
}

QString LogPowerText(const TRigSnapshot& ASnap, double AFallbackWatts)
{
    double w = AFallbackWatts;
    // Each source must reach 0.5 W to count; a smaller reading passes the choice on. With a set
    // point of 0.3 and 47.6 measured while transmitting, the result is 48.
    if (ASnap.HasPowerSetpoint && ASnap.RfPowerSetWatts >= 0.5)
        w = ASnap.RfPowerSetWatts;
    else if (ASnap.IsTransmitting && ASnap.RfPowerWatts >= 0.5)
        w = ASnap.RfPowerWatts;
    else if (ASnap.RfPowerAvg5sWatts >= 0.5)
        w = ASnap.RfPowerAvg5sWatts;
    std::int64_t whole = Model::Numbers::RoundHalfEven(w);
    // Needed even after the thresholds, since exactly 0.5 rounds to the even 0, and the fallback
    // is not checked at all.
    if (whole < 1)
        whole = 1;
    return Model::Numbers::FormatInt(whole);
}

bool LogTelemetryFor(const TRigSnapshot& ASnap, double AFallbackWatts, TLogTelemetry& AOut)
{
    // Cleared before the state test, so a reused AOut cannot carry values from an earlier contact
    // when this returns false.
    AOut = TLogTelemetry{};
    if (ASnap.State != rcsConnected)
        return false;
    AOut.FreqKHz = double(ASnap.GetEffectiveTxFreqHz()) / 1000.0;
    // The band comes from the transmit frequency when there is one; the snapshot's band name is
    // used only without it. GEN is then blanked whichever source supplied it.
    AOut.Band = AOut.FreqKHz > 0 ? Model::BandActivity::BandFromFrequencyKHz(AOut.FreqKHz) : ASnap.GetBandName();
    if (AOut.Band.compare(u"GEN", Qt::CaseInsensitive) == 0)
        AOut.Band.clear();
    AOut.Mode = RigModeToLogMode(ASnap.GetEffectiveTxMode());
    AOut.PowerWatts = LogPowerText(ASnap, AFallbackWatts);
    return true;
}

// An AT of 0 gives AF and 1 gives AS; outside that range the clamp keeps a channel from spilling
// into its neighbour. Channels 0 and 255 at 0.5 give 127.5, which rounds to 128. Both input alphas
// are ignored.
Model::Theme::TAlphaColor MixColor(Model::Theme::TAlphaColor AF, Model::Theme::TAlphaColor AS, float AT)
{
    const auto channel = [&](int AShift) {
        const float f = float((AF >> AShift) & 0xFF);
        const float s = float((AS >> AShift) & 0xFF);
        const double v = double(f * (1.0f - AT) + s * AT);
        return std::uint32_t(ClampLo<std::int64_t>(Model::Numbers::RoundHalfEven(v), 0, 255)) << AShift;
    };
    return 0xFF000000u | channel(16) | channel(8) | channel(0);
}

QStringList BandButtonBands()
{
    return {QStringLiteral("160m"), QStringLiteral("80m"), QStringLiteral("60m"), QStringLiteral("40m"),
            QStringLiteral("30m"),  QStringLiteral("20m"), QStringLiteral("17m"), QStringLiteral("15m"),
            QStringLiteral("12m"),  QStringLiteral("10m"), QStringLiteral("6m"),  QStringLiteral("2m"),
            QStringLiteral("70cm")};
}

} // namespace Model::RigControlTab

namespace Model::RigControlTab {

QString SwitchValue(const QStringList& AArguments, const QString& AName)
{
    for (qsizetype i = 0; i < AArguments.size(); ++i) {
        const QString& a = AArguments[i];
        if (a.size() < 2 || (a[0] != u'-' && a[0] != u'/'))
            continue;
        const QString body = a.mid(1);
        if (body.compare(AName, Qt::CaseInsensitive) == 0) {
            // A following argument that starts with '-' or '/' is taken as another switch, not as
            // the value. A path therefore needs the joined form: "-port:/dev/ttyUSB0" gives the
            // path, "-port /dev/ttyUSB0" gives nothing. The first match ends the search even
            // without a value.
            if (i + 1 < AArguments.size() && !AArguments[i + 1].startsWith(u'-') && !AArguments[i + 1].startsWith(u'/'))
                return AArguments[i + 1];
            return QString();
        }
        // The separator right after the name keeps longer switches apart: looking for "port" does
        // not match "-portname:x". Only that first separator is removed, so later colons stay in
        // the value.
        if (body.size() > AName.size() && body.startsWith(AName, Qt::CaseInsensitive) &&
            (body[AName.size()] == u':' || body[AName.size()] == u'='))
            return body.mid(AName.size() + 1);
    }
    return QString();
}

} // namespace Model::RigControlTab
