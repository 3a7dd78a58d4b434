/*
 * Answers VARA-style control commands as the TNC, words the notices it sends unasked, and packs
 * and unpacks KISS data. A line cut out by the splitter can go to HandleCommandLine, which finds
 * its handler in a table and returns a reply together with an event for the caller to act on; the
 * handlers themselves only touch the host state. That state links the two directions: the SNR,
 * bitrate and buffer notices store what they report, and the query commands read it back. The KISS
 * functions use none of it.
 */
#include "Model.ArqTncProtocol.h"

#include "Model.ArqData.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <utility>

namespace Model::ArqTncProtocol {

using Model::ArqData::NormalizeArqCallsign;

namespace {

struct TTokens
{
    QStringList All;
    QString Cmd, Arg1, Arg2; // the first three, upper-cased; empty when missing
};

using THandler = TArqTncCommandResult (*)(const TTokens&, TArqTncHostState&);

// ControlLine adds the CR, so the text must not hold one. The default event has kind hekNone and
// asks nothing of the caller.
TArqTncCommandResult Reply(const char* AText, TArqTncHostEvent AEvent = {})
{
    return {ControlLine(QString::fromLatin1(AText)), std::move(AEvent)};
}

TArqTncCommandResult Ok(TArqTncHostEvent AEvent = {})
{
    return Reply("OK", std::move(AEvent));
}

TArqTncCommandResult Wrong()
{
    return Reply("WRONG");
}

TArqTncHostEvent Event(TArqTncHostEventKind AKind)
{
    TArqTncHostEvent e;
    e.Kind = AKind;
    return e;
}

// Shared by LISTEN and CHAT so that the stored flag and the event can't disagree.
TArqTncCommandResult Listen(TArqTncHostState& S, bool AOn)
{
    S.ListenEnabled = AOn;
    TArqTncHostEvent e = Event(TArqTncHostEventKind::hekListen);
    e.Flag = AOn;
    return Ok(e);
}

// The callsign goes out only in the event; the host state doesn't keep it.
TArqTncCommandResult DoMyCall(const TTokens& T, TArqTncHostState&)
{
    if (T.All.size() < 2)
        return Wrong();
    TArqTncHostEvent e = Event(TArqTncHostEventKind::hekMyCall);
    e.SourceCall = NormalizeArqCallsign(T.All[1]);
    return Ok(e);
}

TArqTncCommandResult DoVersion(const TTokens&, TArqTncHostState&)
{
    return Reply(kVersionReply);
}

TArqTncCommandResult DoListen(const TTokens& T, TArqTncHostState& S)
{
    if (T.Arg1 == QLatin1String("ON") || T.Arg1 == QLatin1String("CQ"))
        return Listen(S, true);
    if (T.Arg1 == QLatin1String("OFF"))
        return Listen(S, false);
    return Wrong();
}

// The width is part of the command token: "BW2300" gives 2300. "BW 500" leaves nothing after the
// BW and is WRONG, as are "BW0" and "BW500X". The state changes only once the number has passed.
TArqTncCommandResult DoBandwidth(const TTokens& T, TArqTncHostState& S)
{
    bool ok = false;
    const int hz = T.Cmd.mid(2, 10).toInt(&ok);
    if (!ok || hz < 1)
        return Wrong();
    S.BandwidthHz = hz;
    TArqTncHostEvent e = Event(TArqTncHostEventKind::hekBandwidth);
    e.BandwidthHz = hz;
    return Ok(e);
}

// For settings that are acknowledged but change no state and raise no event.
TArqTncCommandResult DoAccepted(const TTokens&, TArqTncHostState&)
{
    return Ok();
}

// ON also turns listening on, while OFF leaves the listen state as it was.
TArqTncCommandResult DoChat(const TTokens& T, TArqTncHostState& S)
{
    if (T.Arg1 == QLatin1String("ON"))
        return Listen(S, true);
    if (T.Arg1 == QLatin1String("OFF"))
        return Ok();
    return Wrong();
}

// Repeats the figure of the last SnrNotice, or "SN 0.0" before the first one.
TArqTncCommandResult DoSn(const TTokens&, TArqTncHostState& S)
{
    return {ControlLine(QStringLiteral("SN ") + SnrText(S.LastSnrDb)), {}};
}

QByteArray BitrateLine(std::int32_t ALevel, std::int32_t ABps)
{
    return ControlLine(QStringLiteral("BITRATE (%1) %2 BPS").arg(ALevel).arg(ABps));
}

// The floors apply to the reply and leave the stored values alone. With the initial state it reads
// "BITRATE (1) 87 BPS".
TArqTncCommandResult DoBitrate(const TTokens&, TArqTncHostState& S)
{
    return {BitrateLine(std::max(S.LastSpeedLevel, 1), std::max(S.LastBitrateBps, 50)), {}};
}

// The floor of 0 also hides the -1 that stands for nothing sent yet.
QByteArray BufferLine(std::int32_t ABytes)
{
    return ControlLine(QStringLiteral("BUFFER %1").arg(std::max(ABytes, 0)));
}

TArqTncCommandResult DoBuffer(const TTokens&, TArqTncHostState& S)
{
    return {BufferLine(S.LastBufferBytes), {}};
}

// Takes exactly two callsigns; a further token makes the line WRONG.
TArqTncCommandResult DoConnect(const TTokens& T, TArqTncHostState&)
{
    if (T.All.size() != 3)
        return Wrong();
    TArqTncHostEvent e = Event(TArqTncHostEventKind::hekConnect);
    e.SourceCall = NormalizeArqCallsign(T.All[1]);
    e.TargetCall = NormalizeArqCallsign(T.All[2]);
    return Ok(e);
}

TArqTncCommandResult DoCqFrame(const TTokens& T, TArqTncHostState& S)
{
    if (T.All.size() < 2)
        return Wrong();
    TArqTncHostEvent e = Event(TArqTncHostEventKind::hekBeacon);
    e.SourceCall = NormalizeArqCallsign(T.All[1]);
    bool ok = false;
    // With no third token ok stays false, so a missing width and an unreadable one both fall back
    // to the one last set by BW.
    const int hz = T.All.size() >= 3 ? T.All[2].toInt(&ok) : 0;
    e.BandwidthHz = ok ? hz : S.BandwidthHz;
    return Ok(e);
}

TArqTncCommandResult DoPing(const TTokens& T, TArqTncHostState&)
{
    if (T.All.size() < 2)
        return Wrong();
    TArqTncHostEvent e = Event(TArqTncHostEventKind::hekPing);
    e.TargetCall = NormalizeArqCallsign(T.All[1]);
    return Ok(e);
}

TArqTncCommandResult DoDisconnect(const TTokens&, TArqTncHostState&)
{
    return Ok(Event(TArqTncHostEventKind::hekDisconnect));
}

// Same event kind as DISCONNECT; only Flag tells the caller to drop the link at once.
TArqTncCommandResult DoAbort(const TTokens&, TArqTncHostState&)
{
    TArqTncHostEvent e = Event(TArqTncHostEventKind::hekDisconnect);
    e.Flag = true;
    return Ok(e);
}

TArqTncCommandResult DoCleanTxBuffer(const TTokens&, TArqTncHostState&)
{
    return Reply("CLEANTXBUFFER OK");
}

// Only the query form gets a figure, and a fixed one; any other argument, or none, is just
// acknowledged.
TArqTncCommandResult DoTune(const TTokens& T, TArqTncHostState&)
{
    return T.Arg1 == QLatin1String("?") ? Reply("TUNE -6") : Ok();
}

// Word must be upper case, because it is compared with the upper-cased first token.
struct TCommand
{
    std::string_view Word;
    bool Prefix; // the word starts the token ("BW2300")
    THandler Handle;
};

// Tried in this order; the first match answers. Anything else is "WRONG".
constexpr std::array<TCommand, 24> kCommands{{
    {"MYCALL", false, &DoMyCall},
    {"VERSION", false, &DoVersion},
    {"LISTEN", false, &DoListen},
    {"BW", true, &DoBandwidth},
    {"PUBLIC", false, &DoAccepted},
    {"COMPRESSION", false, &DoAccepted},
    {"WINLINK", false, &DoAccepted},
    {"P2P", false, &DoAccepted},
    {"RETRIES", false, &DoAccepted},
    {"CALLINT", false, &DoAccepted},
    {"BUSYDETECT", false, &DoAccepted},
    {"BUSYRESEED", false, &DoAccepted},
    {"MONITOR", false, &DoAccepted},
    {"CHAT", false, &DoChat},
    {"SN", false, &DoSn},
    {"BITRATE", false, &DoBitrate},
    {"BUFFER", false, &DoBuffer},
    {"CONNECT", false, &DoConnect},
    {"CQFRAME", false, &DoCqFrame},
    {"PING", false, &DoPing},
    {"DISCONNECT", false, &DoDisconnect},
    {"ABORT", false, &DoAbort},
    {"CLEANTXBUFFER", false, &DoCleanTxBuffer},
    {"TUNE", false, &DoTune},
}};

// A prefix row matches every token that starts with its word, so a new command beginning with "BW"
// would have to stand before that row to be reached. The other rows need the whole token.
bool Matches(const TCommand& C, const QString& ACmd)
{
    const QLatin1String word(C.Word.data(), qsizetype(C.Word.size()));
    return C.Prefix ? ACmd.startsWith(word) : ACmd == word;
}

} // namespace

QStringList SplitTokens(const QString& ALine)
{
    QStringList out;
    QString cur;
    for (const QChar c : ALine) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            // exchange() hands over the finished token and leaves cur empty for the next. The test
            // before it makes a run of blanks count as one separator.
            if (!cur.isEmpty())
                out.append(std::exchange(cur, QString()));
        } else {
            cur.append(c);
        }
    }
    if (!cur.isEmpty())
        out.append(cur);
    return out;
}

TArqTncCommandResult HandleCommandLine(const QString& ALine, TArqTncHostState& AState)
{
    TTokens t;
    t.All = SplitTokens(ALine.trimmed());
    if (t.All.isEmpty())
        return {};
    // Upper-casing here is what lets "bw500" or "Listen on" match; the handlers take callsigns
    // from All, as typed.
    t.Cmd = t.All[0].toUpper();
    t.Arg1 = t.All.size() > 1 ? t.All[1].toUpper() : QString();
    t.Arg2 = t.All.size() > 2 ? t.All[2].toUpper() : QString();
    for (const TCommand& c : kCommands)
        if (Matches(c, t.Cmd))
            return c.Handle(t, AState);
    return Wrong();
}

// Adds the CR for both the host and the client side, so callers pass the text without one.
QByteArray ControlLine(const QString& AText)
{
    QByteArray out = AText.toLatin1();
    out.append('\r');
    return out;
}

// The C locale keeps the decimal point a point where the system uses a comma; -3.46 gives "-3.5".
QString SnrText(float ASnrDb)
{
    return QLocale::c().toString(double(ASnrDb), 'f', 1);
}

QByteArray PttLine(bool AKeyDown)
{
    return ControlLine(AKeyDown ? QStringLiteral("PTT ON") : QStringLiteral("PTT OFF"));
}

QByteArray BusyLine(bool ABusy)
{
    return ControlLine(ABusy ? QStringLiteral("BUSY ON") : QStringLiteral("BUSY OFF"));
}

QByteArray PendingLine(bool APending)
{
    return ControlLine(APending ? QStringLiteral("PENDING") : QStringLiteral("CANCELPENDING"));
}

QByteArray KeepAliveLine()
{
    return ControlLine(QStringLiteral("IAMALIVE"));
}

QByteArray ConnectedNotice(TArqTncHostState& AState, const QString& ASourceCall, const QString& ADestCall,
                           std::int32_t ABandwidthHz)
{
    AState.SessionUp = true;
    // No real count equals -1, so the first BufferNotice of the session goes out even if the count
    // is the same as at the end of the last one.
    AState.LastBufferBytes = -1;
    return ControlLine(QStringLiteral("CONNECTED %1 %2 %3")
                           .arg(NormalizeArqCallsign(ASourceCall), NormalizeArqCallsign(ADestCall))
                           .arg(std::max(ABandwidthHz, 200)));
}

QByteArray DisconnectedNotice(TArqTncHostState& AState)
{
    AState.SessionUp = false;
    return ControlLine(QStringLiteral("DISCONNECTED"));
}

// Unforced counts of 100, 100 and 80 give a line, nothing, and a line. An empty result means there
// is nothing to send.
QByteArray BufferNotice(TArqTncHostState& AState, std::int32_t AQueuedBytes, bool AForce)
{
    if (!AForce && AQueuedBytes == AState.LastBufferBytes)
        return {};
    AState.LastBufferBytes = AQueuedBytes;
    return BufferLine(AQueuedBytes);
}

// Stored so that a later SN query gives the same figure.
QByteArray SnrNotice(TArqTncHostState& AState, float ASnrDb)
{
    AState.LastSnrDb = ASnrDb;
    return ControlLine(QStringLiteral("SN ") + SnrText(ASnrDb));
}

// The values are stored before the floors are applied, so the query uses its own: a rate of 20 is
// announced as 20 here but answered as 50 by DoBitrate.
QByteArray BitrateNotice(TArqTncHostState& AState, std::int32_t ASpeedLevel, std::int32_t ABps)
{
    AState.LastSpeedLevel = ASpeedLevel;
    AState.LastBitrateBps = ABps;
    return BitrateLine(std::max(ASpeedLevel, 1), std::max(ABps, 10));
}

QByteArray CqFrameNotice(const QString& ASourceCall, std::int32_t ABandwidthHz)
{
    const QString call = NormalizeArqCallsign(ASourceCall);
    if (call.isEmpty())
        return {};
    return ControlLine(QStringLiteral("CQFRAME %1 %2").arg(call).arg(std::max(ABandwidthHz, 200)));
}

// A line may be spread over several calls, with FLine holding the part so far. LF is skipped
// wherever it stands and doesn't separate: "A", LF, "B", CR gives the one line "AB".
void TArqTncLineSplitter::Append(const char* AData, std::size_t ASize, QStringList& ALines)
{
    for (std::size_t i = 0; i < ASize; ++i) {
        const char c = AData[i];
        if (c == '\n')
            continue;
        if (c == '\r') {
            if (!FDiscarding) {
                const QString line = QString::fromLatin1(FLine).trimmed();
                if (!line.isEmpty())
                    ALines.append(line);
            }
            // The CR ends the discarding too, so the line after an over-long one is read normally.
            FDiscarding = false;
            FLine.clear();
            continue;
        }
        if (FDiscarding)
            continue;
        // Its tail must never run as a command of its own.
        if (FLine.size() >= FMaxLineBytes) {
            // A line of exactly the limit still passes; with the default 1024 it is the 1025th
            // byte that gets here. Clearing FLine keeps the held bytes within the limit.
            FDiscarding = true;
            FLine.clear();
            continue;
        }
        FLine.append(c);
    }
}

// Needed before bytes from another connection are fed in, or a half line would join the new one's
// first command.
void TArqTncLineSplitter::Reset()
{
    FLine.clear();
    FDiscarding = false;
}

// Escaping leaves C0 only at the two ends, so a receiver can cut on it. The data C0 01 DB goes out
// as C0 00 DB DC 01 DB DD C0.
QByteArray KissEncode(const char* AData, std::size_t ASize)
{
    QByteArray out;
    // Three bytes for the two FENDs and the port byte, and an eighth for escapes. This is only a
    // guess at the size; append grows the buffer if more bytes need escaping.
    out.reserve(qsizetype(ASize + ASize / 8 + 3));
    out.append(kFend);
    out.append('\0');
    for (std::size_t i = 0; i < ASize; ++i) {
        const char c = AData[i];
        if (c == kFend) {
            out.append(kFesc);
            out.append(kTfend);
        } else if (c == kFesc) {
            out.append(kFesc);
            out.append(kTfesc);
        } else {
            out.append(c);
        }
    }
    out.append(kFend);
    return out;
}

QByteArray KissUnescape(const char* AData, std::size_t ASize)
{
    QByteArray out;
    // A body of one byte is the port byte alone and carries no payload.
    if (ASize < 2)
        return out;
    // The largest possible result, since an escape pair turns into one byte. The raw writes
    // through o rely on it.
    out.resize(qsizetype(ASize - 1));
    char* o = out.data();
    const char* p = AData + 1;
    const char* const end = AData + ASize;
    while (p < end) {
        // Plain runs between escapes are copied in one go. For 00 41 DB DC 42 the output is 41,
        // then C0, then 42.
        const char* e = static_cast<const char*>(std::memchr(p, kFesc, std::size_t(end - p)));
        const char* runEnd = e ? e : end;
        std::memcpy(o, p, std::size_t(runEnd - p));
        o += runEnd - p;
        if (!e)
            break;
        p = e + 1;
        if (p == end)
            break;
        *o++ = *p == kTfend ? kFend : *p == kTfesc ? kFesc : *p;
        ++p;
    }
    // Cuts off what the escapes saved; in that example 4 bytes were set aside and 3 remain.
    out.resize(qsizetype(o - out.data()));
    return out;
}

// Works from FEND to FEND, and a frame may be spread over any number of calls. While closed it
// skips to the next FEND; while open it gathers bytes until the closing one.
void TKissAccumulator::Append(const char* AData, std::size_t ASize, std::vector<QByteArray>& AFrames)
{
    std::size_t i = 0;
    while (i < ASize) {
        if (!FOpen) {
            const char* f = static_cast<const char*>(std::memchr(AData + i, kFend, ASize - i));
            if (!f)
                return;
            i = std::size_t(f - AData) + 1;
            FOpen = true;
            FRaw.clear();
            continue;
        }
        const char* f = static_cast<const char*>(std::memchr(AData + i, kFend, ASize - i));
        const std::size_t end = f ? std::size_t(f - AData) : ASize;
        // Tested before anything is appended, so FRaw can't pass the limit even when one call
        // brings a huge block.
        if (std::size_t(FRaw.size()) + (end - i) > std::size_t(kMaxKissFrameBytes)) {
            // Too long to be a frame: drop it and wait for the next FEND.
            FRaw.clear();
            FOpen = false;
            // Stops on the FEND instead of after it, so that the same byte opens the next frame.
            i = end;
            continue;
        }
        // The closing FEND hasn't come yet; the bytes are kept, still escaped, for the next call.
        if (!f) {
            FRaw.append(AData + i, qsizetype(end - i));
            return;
        }
        // A frame wholly inside these bytes is read from them without a copy.
        QByteArray frame;
        if (FRaw.isEmpty()) {
            frame = KissUnescape(AData + i, end - i);
        } else {
            FRaw.append(AData + i, qsizetype(end - i));
            frame = KissUnescape(FRaw.constData(), std::size_t(FRaw.size()));
        }
        // Back-to-back FENDs end up here with an empty frame and add nothing.
        if (!frame.isEmpty())
            AFrames.push_back(std::move(frame));
        FRaw.clear();
        // FOpen stays true, so the FEND that closes this frame also opens the next, and two frames
        // may share a single one.
        i = end + 1;
    }
}

// Bytes that follow are skipped until a FEND comes, so the rest of a broken frame isn't taken for
// a new one.
void TKissAccumulator::Reset()
{
    FRaw.clear();
    FOpen = false;
}

} // namespace Model::ArqTncProtocol
