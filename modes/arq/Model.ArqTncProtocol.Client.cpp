// The client side of the TNC host protocols: the commands we send to a VARA or ARDOP
// TNC, the lines it sends us as events, and the ARDOP data-port framing.
#include "Model.ArqTncProtocol.h"

#include "Model.ArqData.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace Model::ArqTncProtocol {

using Model::ArqData::NormalizeArqCallsign;

namespace {

using K = TArqTncClientEventKind;
using TEvents = std::vector<TArqTncClientEvent>;

// Keeps the callsign argument of MYCALL, CONNECT and CQFRAME from vanishing. Those lines are read
// by token position, so an empty call would shift whatever follows it.
QString OwnCall(const QString& ACall)
{
    const QString call = NormalizeArqCallsign(ACall);
    return call.isEmpty() ? QStringLiteral("NOCALL") : call;
}

TArqTncClientEvent Ev(K AKind)
{
    TArqTncClientEvent e;
    e.Kind = AKind;
    return e;
}

TArqTncClientEvent Flag(K AKind, bool AOn)
{
    TArqTncClientEvent e = Ev(AKind);
    e.Flag = AOn;
    return e;
}

TArqTncClientEvent Log(const char* APrefix, const QString& ALine)
{
    TArqTncClientEvent e = Ev(K::cekLog);
    e.Text = QLatin1String(APrefix) + ALine;
    return e;
}

// Filters the callsign itself, so handlers pass the token as it came.
TArqTncClientEvent Heard(const QString& ACall, const QString& AGrid, float ASnrDb)
{
    TArqTncClientEvent e = Ev(K::cekStationHeard);
    e.Call = NormalizeArqCallsign(ACall);
    e.Grid = AGrid;
    e.SnrDb = ASnrDb;
    return e;
}

// QString's number readers use the C locale whatever the default locale is.
std::int32_t IntOr(const QStringList& T, int AIndex, std::int32_t AFallback)
{
    // The size test has to come before the indexing. A token that is missing and one that is no
    // number both give the fallback, so "BUFFER" and "BUFFER x" both read as 0.
    if (AIndex >= T.size())
        return AFallback;
    bool ok = false;
    const int v = T[AIndex].toInt(&ok);
    return ok ? v : AFallback;
}

// AOk lets a caller tell a real 0.0 from the fallback; VaraSn depends on that.
float FloatOr(const QStringList& T, int AIndex, float AFallback, bool* AOk = nullptr)
{
    bool ok = false;
    const float v = AIndex < T.size() ? T[AIndex].toFloat(&ok) : 0.0f;
    if (AOk)
        *AOk = ok;
    return ok ? v : AFallback;
}

// Lives only as long as one RunLine call, because Text refers to the caller's line. Handlers
// compare keywords against Cmd and Arg1 and take callsigns and numbers from T.
struct TLine
{
    const QString& Text;
    QStringList T;      // the tokens as they came
    QString Cmd, Arg1;  // the first two, upper-cased
};

using TLineHandler = void (*)(const TLine&, TEvents&);

// Word is compared with an upper-cased token, so it must be written in upper case or the row can't
// match.
struct TLineRow
{
    std::string_view Word;
    TLineHandler Handle;
};

// Anything but TRUE, a missing argument included, reads as key up.
void ArdopPtt(const TLine& L, TEvents& E)
{
    E.push_back(Flag(K::cekPtt, L.Arg1 == QLatin1String("TRUE")));
}

void ArdopBusy(const TLine& L, TEvents& E)
{
    E.push_back(Flag(K::cekBusy, L.Arg1 == QLatin1String("TRUE")));
}

// The call is the second token and the width the third, so "CONNECTED AAA 1000" gives Value 1000;
// without a readable width it is 500.
void ArdopConnected(const TLine& L, TEvents& E)
{
    TArqTncClientEvent e = Ev(K::cekLinkConnected);
    e.Call = L.T.size() > 1 ? NormalizeArqCallsign(L.T[1]) : QString();
    e.Value = IntOr(L.T, 2, 500);
    E.push_back(e);
}

void Disconnected(const TLine&, TEvents& E)
{
    E.push_back(Ev(K::cekLinkDisconnected));
}

// Only DISC becomes an event of its own kind, the same one DISCONNECTED raises. A TNC that sends
// both lines therefore gives two disconnect events, and the receiver must cope with the second.
void ArdopNewState(const TLine& L, TEvents& E)
{
    if (L.Arg1 == QLatin1String("DISC"))
        E.push_back(Ev(K::cekLinkDisconnected));
    else
        E.push_back(Log("[ARDOP] ", L.Text));
}

// Serves both tables. A missing or unreadable count is reported as 0.
void Buffer(const TLine& L, TEvents& E)
{
    TArqTncClientEvent e = Ev(K::cekBuffer);
    e.Value = IntOr(L.T, 1, 0);
    E.push_back(e);
}

// One line gives two events, the SNR reading first and then the reply with the same figure.
void ArdopPingAck(const TLine& L, TEvents& E)
{
    TArqTncClientEvent snr = Ev(K::cekSnr);
    snr.SnrDb = FloatOr(L.T, 1, 0.0f);
    E.push_back(snr);
    TArqTncClientEvent reply = Ev(K::cekPingReply);
    reply.SnrDb = snr.SnrDb;
    E.push_back(reply);
}

void ArdopPing(const TLine& L, TEvents& E)
{
    // "caller>target": only the caller was heard. Filtering the pair whole would
    // make a caller with nothing of a callsign the target, which is our own call.
    const QString pair = L.T.size() > 1 ? L.T[1] : QString();
    // section() returns the text before the first '>', so "AAA>BBB" gives "AAA"; a token without
    // '>' comes back whole.
    E.push_back(Heard(pair.section(QLatin1Char('>'), 0, 0), QString(), FloatOr(L.T, 2, 0.0f)));
}

// The grid is optional and upper-cased. No signal figure is read from this line, so the SNR is
// passed as 0.
void ArdopIdf(const TLine& L, TEvents& E)
{
    const QString call = L.T.size() > 1 ? L.T[1] : QString();
    E.push_back(Heard(call, L.T.size() < 3 ? QString() : L.T[2].toUpper(), 0.0f));
}

// A row with this handler keeps a routine line quiet; without the row RunLine would log it.
void Ignore(const TLine&, TEvents&) {}

// Tried in this order; "PTT" and "KEYED" are one row each. Anything else is logged.
constexpr std::array<TLineRow, 11> kArdopLines{{
    {"PTT", &ArdopPtt},
    {"KEYED", &ArdopPtt},
    {"BUSY", &ArdopBusy},
    {"CONNECTED", &ArdopConnected},
    {"DISCONNECTED", &Disconnected},
    {"NEWSTATE", &ArdopNewState},
    {"BUFFER", &Buffer},
    {"PINGACK", &ArdopPingAck},
    {"PING", &ArdopPing},
    {"IDF", &ArdopIdf},
    {"INPUTPEAKS", &Ignore},
}};

void VaraPtt(const TLine& L, TEvents& E)
{
    E.push_back(Flag(K::cekPtt, L.Arg1 == QLatin1String("ON")));
}

void VaraBusy(const TLine& L, TEvents& E)
{
    E.push_back(Flag(K::cekBusy, L.Arg1 == QLatin1String("ON")));
}

// The line holds both callsigns, source first, and the event takes the second: "CONNECTED AAA BBB
// 500" takes its call from BBB and the width 500. A line too short to hold that second call raises
// nothing.
void VaraConnected(const TLine& L, TEvents& E)
{
    if (L.T.size() < 3)
        return;
    TArqTncClientEvent e = Ev(K::cekLinkConnected);
    e.Call = NormalizeArqCallsign(L.T[2]);
    e.Value = IntOr(L.T, 3, 2300);
    E.push_back(e);
}

// An unreadable figure raises no event, since a fallback of 0 would pass for a real reading of 0
// dB.
void VaraSn(const TLine& L, TEvents& E)
{
    bool ok = false;
    const float snr = FloatOr(L.T, 1, 0.0f, &ok);
    if (!ok)
        return;
    TArqTncClientEvent e = Ev(K::cekSnr);
    e.SnrDb = snr;
    E.push_back(e);
}

// For "BITRATE (4) 270 BPS" the level 4 comes from between the brackets in the raw text, and the
// rate 270 from the third token.
void VaraBitrate(const TLine& L, TEvents& E)
{
    TArqTncClientEvent e = Ev(K::cekBitrate);
    e.Value = 1;
    const qsizetype open = L.Text.indexOf(QLatin1Char('('));
    const qsizetype close = L.Text.indexOf(QLatin1Char(')'));
    // Needs at least one character between the brackets; "()" or a ')' before the '(' leaves the
    // level at 1.
    if (open >= 0 && close > open + 1) {
        bool ok = false;
        const int level = L.Text.mid(open + 1, close - open - 1).toInt(&ok);
        if (ok)
            e.Value = level;
    }
    e.Value2 = IntOr(L.T, 2, 100);
    E.push_back(e);
}

void VaraCqFrame(const TLine& L, TEvents& E)
{
    if (L.T.size() >= 2)
        E.push_back(Heard(L.T[1], QString(), 0.0f));
}

constexpr std::array<TLineRow, 10> kVaraLines{{
    {"PTT", &VaraPtt},
    {"BUSY", &VaraBusy},
    {"CONNECTED", &VaraConnected},
    {"DISCONNECTED", &Disconnected},
    {"SN", &VaraSn},
    {"BITRATE", &VaraBitrate},
    {"BUFFER", &Buffer},
    {"CQFRAME", &VaraCqFrame},
    {"IAMALIVE", &Ignore},
    {"OK", &Ignore},
}};

// Compares the whole first token, so PING can't catch a PINGACK line whatever the row order. A
// blank line gives no events, and a word with no row gives one log event with the line unchanged.
template <std::size_t N>
TEvents RunLine(const std::array<TLineRow, N>& ATable, const char* ALogPrefix, const QString& ALine)
{
    TLine l{ALine, SplitTokens(ALine), {}, {}};
    TEvents out;
    if (l.T.isEmpty())
        return out;
    l.Cmd = l.T[0].toUpper();
    l.Arg1 = l.T.size() > 1 ? l.T[1].toUpper() : QString();
    for (const TLineRow& row : ATable)
        if (l.Cmd == QLatin1String(row.Word.data(), qsizetype(row.Word.size()))) {
            row.Handle(l, out);
            return out;
        }
    out.push_back(Log(ALogPrefix, ALine));
    return out;
}

QByteArray Line(const QString& AText)
{
    return ControlLine(AText);
}

} // namespace

// Picks a fixed ARDOP width with the limits set between the steps: 500 gives 500MAX, 601 gives
// 1000MAX and 2300 gives 2000MAX. Zero or a negative width falls to 200MAX.
QString ArdopBandwidthCommand(std::int32_t ABandwidthHz)
{
    if (ABandwidthHz <= 250)
        return QStringLiteral("ARQBW 200MAX");
    if (ABandwidthHz <= 600)
        return QStringLiteral("ARQBW 500MAX");
    if (ABandwidthHz <= 1200)
        return QStringLiteral("ARQBW 1000MAX");
    return QStringLiteral("ARQBW 2000MAX");
}

// 500 gives BW500, 2300 gives BW2300, and 2500 or more gives BW2750. BeaconLine cuts the number
// out of this text, so it must stay "BW" followed by digits alone.
QString VaraBandwidthCommand(std::int32_t ABandwidthHz)
{
    if (ABandwidthHz <= 600)
        return QStringLiteral("BW500");
    if (ABandwidthHz < 2500)
        return QStringLiteral("BW2300");
    return QStringLiteral("BW2750");
}

// The lines are to be sent in the order returned, with the callsign and width ahead of LISTEN. Any
// protocol value other than ARDOP gets the VARA set.
std::vector<QByteArray> ConfigureLinkLines(TArqExternalProtocol AProtocol, const QString& AMyCall,
                                           const QString& AMyGrid, std::int32_t ABandwidthHz, bool AListenOn)
{
    const QString call = OwnCall(AMyCall);
    std::vector<QByteArray> out;
    if (AProtocol == aepArdopTcp) {
        out.push_back(Line(QStringLiteral("INITIALIZE")));
        out.push_back(Line(QStringLiteral("PROTOCOLMODE ARQ")));
        out.push_back(Line(QStringLiteral("MYCALL ") + call));
        const QString grid = AMyGrid.trimmed().toUpper();
        // A locator under four characters is left out, and a longer one is cut to six: "jn48abcd"
        // goes out as "JN48AB".
        if (grid.size() > 3)
            out.push_back(Line(QStringLiteral("GRIDSQUARE ") + grid.left(6)));
        out.push_back(Line(ArdopBandwidthCommand(ABandwidthHz)));
        out.push_back(Line(QStringLiteral("ENABLEPINGACK TRUE")));
        out.push_back(Line(AListenOn ? QStringLiteral("LISTEN TRUE") : QStringLiteral("LISTEN FALSE")));
    } else {
        out.push_back(Line(QStringLiteral("MYCALL ") + call));
        out.push_back(Line(QStringLiteral("PUBLIC ON")));
        out.push_back(Line(VaraBandwidthCommand(ABandwidthHz)));
        out.push_back(Line(QStringLiteral("CHAT ON")));
        // Must follow CHAT ON. A host that answers as HandleCommandLine does turns listening on
        // for CHAT ON, so LISTEN OFF sent earlier would be undone.
        out.push_back(Line(AListenOn ? QStringLiteral("LISTEN ON") : QStringLiteral("LISTEN OFF")));
        out.push_back(Line(QStringLiteral("VERSION")));
    }
    return out;
}

QByteArray ConnectCallLine(TArqExternalProtocol AProtocol, const QString& AMyCall, const QString& ATargetCall,
                           std::int32_t ARetries)
{
    const QString target = NormalizeArqCallsign(ATargetCall);
    if (target.isEmpty())
        return {};
    // Only ARDOP gets the retry count, held to 2..15: 0 becomes 2 and 40 becomes 15. Its line has
    // no own call, so it relies on the MYCALL sent by ConfigureLinkLines.
    if (AProtocol == aepArdopTcp)
        return Line(QStringLiteral("ARQCALL %1 %2").arg(target).arg(ARetries < 2 ? 2 : ARetries > 15 ? 15 : ARetries));
    return Line(QStringLiteral("CONNECT %1 %2").arg(OwnCall(AMyCall), target));
}

// The VARA form uses CQFRAME, the same word as BeaconLine, but with the target's call in place of
// ours.
QByteArray PingLine(TArqExternalProtocol AProtocol, const QString& ATargetCall)
{
    const QString target = NormalizeArqCallsign(ATargetCall);
    if (target.isEmpty())
        return {};
    return Line(AProtocol == aepArdopTcp ? QStringLiteral("PING ") + target + QStringLiteral(" 3")
                                         : QStringLiteral("CQFRAME ") + target + QStringLiteral(" 500"));
}

QByteArray BeaconLine(TArqExternalProtocol AProtocol, const QString& AMyCall, std::int32_t ABandwidthHz)
{
    if (AProtocol == aepArdopTcp)
        return Line(QStringLiteral("SENDID"));
    const QString bw = VaraBandwidthCommand(ABandwidthHz);
    // mid(2) drops the "BW", so "BW2300" leaves "2300" for the last argument.
    return Line(QStringLiteral("CQFRAME %1 %2").arg(OwnCall(AMyCall), bw.mid(2)));
}

QByteArray DisconnectLinkLine(TArqExternalProtocol)
{
    return Line(QStringLiteral("DISCONNECT"));
}

QByteArray AbortLinkLine(TArqExternalProtocol)
{
    return Line(QStringLiteral("ABORT"));
}

std::vector<TArqTncClientEvent> HandleArdopControlLine(const QString& ALine)
{
    return RunLine(kArdopLines, "[ARDOP] ", ALine);
}

// OK replies are swallowed by the table, while WRONG and the answer to our VERSION query have no
// row and surface as log events.
std::vector<TArqTncClientEvent> HandleVaraControlLine(const QString& ALine)
{
    return RunLine(kVaraLines, "[TNC] ", ALine);
}

// Each frame is a two-byte length, high byte first, then the payload with no tag. 1500 bytes give
// frames of 1024 and 476 bytes, with length bytes 04 00 and 01 DC. Empty input gives no frames.
std::vector<QByteArray> ArdopDataFrames(const char* AData, std::size_t ASize)
{
    std::vector<QByteArray> out;
    for (std::size_t at = 0; at < ASize; at += std::size_t(kArdopChunkBytes)) {
        const std::size_t n = std::min(ASize - at, std::size_t(kArdopChunkBytes));
        QByteArray frame;
        frame.reserve(qsizetype(n + 2));
        frame.append(char((n >> 8) & 0xFF));
        frame.append(char(n & 0xFF));
        frame.append(AData + at, qsizetype(n));
        out.push_back(std::move(frame));
    }
    return out;
}

QByteArray ArdopDataStream(const char* AData, std::size_t ASize)
{
    QByteArray out;
    // Two length bytes for each chunk, the chunk count rounded up: 1500 bytes make two chunks, so
    // 1504 are reserved.
    out.reserve(qsizetype(ASize + 2 * ((ASize + kArdopChunkBytes - 1) / kArdopChunkBytes)));
    for (std::size_t at = 0; at < ASize; at += std::size_t(kArdopChunkBytes)) {
        const std::size_t n = std::min(ASize - at, std::size_t(kArdopChunkBytes));
        out.append(char((n >> 8) & 0xFF));
        out.append(char(n & 0xFF));
        out.append(AData + at, qsizetype(n));
    }
    return out;
}

// Frames may arrive split over several calls; the unfinished rest waits in FBuf. After a call that
// is at most one byte short of the largest frame with its length bytes.
void TArdopDataAccumulator::Append(const char* AData, std::size_t ASize, std::vector<QByteArray>& APayloads)
{
    FBuf.append(AData, qsizetype(ASize));
    qsizetype at = 0;
    // Two length bytes and a three-byte tag are the least a frame can have.
    while (FBuf.size() - at >= 5) {
        const auto* p = reinterpret_cast<const unsigned char*>(FBuf.constData() + at);
        const int len = (int(p[0]) << 8) | int(p[1]);
        // The stream has no marker to find the next frame by, so after a bad length no later
        // boundary can be found either. Payloads already pushed in this call stay delivered.
        if (len < 3 || len > kArdopMaxFrameBytes) {
            FBuf.clear();
            return;
        }
        if (FBuf.size() - at < len + 2)
            break;
        // The length counts the tag but not itself. For 00 05 "ARQhi" it is 5, the payload is the
        // two bytes "hi", and the next frame starts 7 bytes on.
        const QByteArray tag = FBuf.mid(at + 2, 3);
        if ((tag == "ARQ" || tag == "FEC") && len > 3)
            APayloads.push_back(FBuf.mid(at + 5, len - 3));
        // Done for dropped tags as well, or the loop would read the same frame for ever.
        at += len + 2;
    }
    // Used bytes are removed once at the end, which spares shifting the buffer for each frame.
    if (at > 0)
        FBuf.remove(0, at);
}

} // namespace Model::ArqTncProtocol
