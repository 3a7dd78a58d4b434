/*
 * Sends the operator's own spot to a DX cluster over TCP and to the POTA and SOTA services over
 * HTTP. ExecuteSpotSync checks the request, refuses a repeat, runs the chosen targets one after
 * another and gathers which of them took the spot; ExecuteSpotAsync runs the same on the thread
 * pool and hands the outcome to the main thread. The free functions build the lines and bodies
 * that are sent. FLock guards the last spot, the spots in flight and the base addresses, and is
 * not held while the network is in use.
 */
#include "Service.SelfSpot.h"

#include "Model.JsonWriter.h"
#include "Model.Numbers.h"
#include "Model.Text.h"
#include "Platform.Http.h"
#include "Platform.Socket.h"
#include "Platform.Pool.h"
#include "Platform.ThreadCheck.h"

#include <QCoreApplication>
#include <QLocale>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QThreadPool>

#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <thread>

namespace Service::SelfSpot {

namespace {

Q_LOGGING_CATEGORY(lcSelfSpot, "quillhaven.selfspot")

using Model::Text::TrimLow;
using Model::Text::UpperAscii;

// How long the same spot is held back after one that went out: 45 seconds.
constexpr std::uint64_t KCooldownMs = 45000;
// Two frequencies less than this far apart count as the same.
constexpr std::int64_t KSameFreqHz = 500;

QString Fixed(double AValue, int ADecimals)
{
    // The C locale keeps the decimal sign a "." whatever language the user runs, as the receiving
    // services need it.
    return QLocale::c().toString(AValue, 'f', ADecimals);
}

QString Up(const QString& AText)
{
    return UpperAscii(TrimLow(AText));
}

// AToken must be in upper case, since only the text is raised. It matches inside a longer word
// too.
bool Contains(const QString& AText, const char* AToken)
{
    return UpperAscii(AText).contains(QLatin1String(AToken));
}

QString Spotter(const TSelfSpotRequest& AReq)
{
    // Without a spotter the activator counts as spotting itself.
    const QString s = Up(AReq.SpotterCallsign);
    return s.isEmpty() ? Up(AReq.ActivatorCallsign) : s;
}

QString ModeOrSsb(const TSelfSpotRequest& AReq)
{
    const QString m = Up(AReq.Mode);
    return m.isEmpty() ? QStringLiteral("SSB") : m;
}

// 7-bit ASCII with CR LF; anything else becomes "?".
QByteArray AsciiLine(const QString& AText)
{
    QByteArray out;
    out.reserve(AText.size() + 2);
    // Works by UTF-16 unit, so an accented letter gives one "?" and a character outside the basic
    // plane, such as an emoji, gives two.
    for (const QChar c : AText)
        out.append(c.unicode() < 128 ? char(c.unicode()) : '?');
    return out + "\r\n";
}

// The first 80 characters of the trimmed body, with the token (if any) hidden.
QString BodyHead(const QByteArray& ABody, const QString& AToken)
{
    QString text = TrimLow(QString::fromUtf8(ABody));
    // Hidden before the cut to 80 characters: a token lying across the cut would no longer match,
    // and its first part would show.
    if (!AToken.isEmpty())
        text.replace(AToken, QStringLiteral("[hidden]"));
    return text.left(80);
}

} // namespace

TClusterEndpoint ParseClusterEndpoint(const QString& AText)
{
    TClusterEndpoint e;
    QString t = TrimLow(AText);
    // A note in parentheses is cut off, unless the text starts with one.
    if (const qsizetype paren = t.indexOf(QLatin1Char('(')); paren >= 1)
        t = TrimLow(t.left(paren));
    for (const char* scheme : {"telnet://", "tcp://"})
        if (const qsizetype at = t.indexOf(QLatin1String(scheme), 0, Qt::CaseInsensitive); at >= 0)
            t.remove(at, qsizetype(std::strlen(scheme)));
    t = TrimLow(t);
    if (t.isEmpty())
        return e;
    const qsizetype colon = t.lastIndexOf(QLatin1Char(':'));
    if (colon >= 1) {
        bool ok = false;
        const int port = t.mid(colon + 1).toInt(&ok);
        // "host:" and "host:99999" both end here: a port that is present but wrong is refused, not
        // replaced by the default.
        if (!ok || port < 1 || port > 65535)
            return e;
        e.Host = TrimLow(t.left(colon));
        e.Port = std::uint16_t(port);
    } else {
        e.Host = t;
    }
    e.Valid = !e.Host.isEmpty();
    return e;
}

// Logs in with the part before the first slash, so CALL/P logs in as CALL. The spot line itself
// keeps the full callsign.
QString ClusterLoginCall(const TSelfSpotRequest& AReq)
{
    QString call = Spotter(AReq);
    if (const qsizetype slash = call.indexOf(QLatin1Char('/')); slash >= 1)
        call = call.left(slash);
    return call;
}

QString ClusterSpotLine(const TSelfSpotRequest& AReq)
{
    QString comment = AReq.EffectiveCommentWithSplit();
    if (comment.isEmpty())
        comment = TrimLow(AReq.Mode);
    // 14250000 Hz is written as 14250.0 kHz, and the comment is cut to 30 characters. The three
    // texts go into one arg call, so a "%1" inside a comment is not taken for a place to fill.
    return QStringLiteral("DX %1 %2 %3").arg(Fixed(double(AReq.FreqHz) / 1000.0, 1), Up(AReq.ActivatorCallsign),
                                             comment.left(30));
}

// One body names one park; PostPotaSpot calls this for each park in the list. The frequency goes
// as text in kHz: 7032500 Hz gives "7032.5".
QByteArray PotaPostBody(const TSelfSpotRequest& AReq, const QString& APark)
{
    Model::JsonWriter::TJsonWriter w;
    w.Begin();
    w.Text("activator", Up(AReq.ActivatorCallsign));
    w.Text("spotter", Spotter(AReq));
    w.Text("frequency", Fixed(double(AReq.FreqHz) / 1000.0, 1));
    w.Text("reference", APark);
    w.Text("mode", ModeOrSsb(AReq));
    w.Text("source", QStringLiteral("Quillhaven"));
    w.Text("comments", AReq.EffectiveCommentWithSplit());
    w.End();
    return w.Result().toUtf8();
}

QByteArray SotaPostBody(const TSelfSpotRequest& AReq)
{
    const QString summit = Up(AReq.SotaSummitRef);
    // Splits W7W/LC-001 into W7W and LC-001. The caller must have checked the reference: without a
    // slash both members would hold the whole text.
    const qsizetype slash = summit.indexOf(QLatin1Char('/'));
    Model::JsonWriter::TJsonWriter w;
    w.Begin();
    w.Text("associationCode", summit.left(slash));
    w.Text("summitCode", summit.mid(slash + 1));
    w.Text("activatorCallsign", Up(AReq.ActivatorCallsign));
    // This service takes MHz, with four decimals: 14285000 Hz gives "14.2850".
    w.Text("frequency", Fixed(double(AReq.FreqHz) / 1e6, 4));
    w.Text("mode", ModeOrSsb(AReq));
    w.Text("comments", AReq.EffectiveCommentWithSplit());
    // Looked for in the comment the user typed, the same source the repeat guard uses to let a QRT
    // through.
    w.Text("type", Contains(AReq.Comments, "QRT") ? QStringLiteral("QRT") : QStringLiteral("NORMAL"));
    w.End();
    return w.Result().toUtf8();
}

QString SummaryBanner(const TSelfSpotRequest& AReq, TSelfSpotTargets ASucceeded)
{
    // Only a reference whose service took the spot is shown, and the park wins when both did.
    QString ref;
    if (ASucceeded.Has(sstPota) && !Up(AReq.PotaParkRef).isEmpty())
        ref = QLatin1Char(' ') + Up(AReq.PotaParkRef);
    else if (ASucceeded.Has(sstSota) && !Up(AReq.SotaSummitRef).isEmpty())
        ref = QLatin1Char(' ') + Up(AReq.SotaSummitRef);
    return QStringLiteral("SPOTTED %1 MHz %2 [%3%4]")
        .arg(Fixed(double(AReq.FreqHz) / 1e6, 4), Up(AReq.Mode), TargetsToText(ASucceeded), ref);
}

// Makes the spot shown locally without waiting for a feed to return it. A spot has one source, so
// one taken by several services is filed under POTA first, then SOTA, then the cluster.
Model::BandActivity::TBandSpot BuildLocalSpot(const TSelfSpotRequest& AReq, TSelfSpotTargets ASucceeded,
                                             const QDateTime& ANowUtc)
{
    Model::BandActivity::TBandSpot s;
    if (ASucceeded.Has(sstPota)) {
        s.Source = QStringLiteral("POTA");
        s.Reference = Up(AReq.PotaParkRef);
    } else if (ASucceeded.Has(sstSota)) {
        s.Source = QStringLiteral("SOTA");
        s.Reference = Up(AReq.SotaSummitRef);
    } else {
        s.Source = QStringLiteral("DX Cluster");
    }
    s.Callsign = Up(AReq.ActivatorCallsign);
    s.Spotter = Spotter(AReq);
    // In kHz, the unit the parsed feeds store as well.
    s.FrequencyKHz = double(AReq.FreqHz) / 1000.0;
    s.Mode = Up(AReq.Mode);
    s.SpotTimeUTC = ANowUtc;
    s.FetchedAtUTC = ANowUtc;
    s.Comments = AReq.EffectiveCommentWithSplit();
    s.GridSquare = TrimLow(AReq.GridSquare);
    double lat = 0, lon = 0;
    // A blank or unreadable locator leaves the spot without coordinates; the spot is still built.
    if (Model::BandActivity::GridSquareToLatLon(s.GridSquare, lat, lon)) {
        s.Latitude = lat;
        s.Longitude = lon;
        s.HasCoords = true;
    }
    // Last, so that the derived fields can draw on the ones set above.
    s.FinalizeDerivedFields();
    return s;
}

// ---- the service

TSelfSpotService::TSelfSpotService(TSelfSpotOptions AOptions) : FOptions(std::move(AOptions)) {}

// The steady clock does not move when the system time is set, so the cooldown cannot be stretched
// or cut by it. A clock passed in through the options must not return 0 either.
std::uint64_t TSelfSpotService::NowMs() const
{
    if (FOptions.MonotonicMs)
        return FOptions.MonotonicMs();
    return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count()) +
           1; // never 0, which means "no spot yet"
}

namespace {

// Callsign and mode must match in any letter case, and one common target is enough. 14250000 and
// 14250499 Hz are the same spot; 14250500 is a new one.
bool SameSpot(const QString& ACall, const QString& AMode, std::int64_t AFreqHz, TSelfSpotTargets ATargets,
              const QString& BCall, const QString& BMode, std::int64_t BFreqHz, TSelfSpotTargets BTargets)
{
    return ACall.compare(BCall, Qt::CaseInsensitive) == 0 && AMode.compare(BMode, Qt::CaseInsensitive) == 0 &&
           std::llabs(AFreqHz - BFreqHz) < KSameFreqHz && ATargets.Overlaps(BTargets);
}

} // namespace

// Seconds until this spot may go, 0 for at once. The caller holds FLock. Spots in flight are
// looked at before the last one sent, and they answer with the full 45 seconds because their end
// is not known yet.
int TSelfSpotService::RemainingLocked(const TSelfSpotRequest& AReq, std::uint64_t ANow) const
{
    // A sign-off may go at once, even right after a spot on the same frequency.
    if (Contains(AReq.Comments, "QRT"))
        return 0;
    const QString call = TrimLow(AReq.ActivatorCallsign);
    const QString mode = TrimLow(AReq.Mode);
    // A spot like this one still being sent: as if it had just gone.
    for (const TMemory& m : FInFlight)
        if (SameSpot(call, mode, AReq.FreqHz, AReq.Targets, m.Callsign, m.Mode, m.FreqHz, m.Targets))
            return int(KCooldownMs / 1000);
    if (FLast.SentTick == 0 ||
        !SameSpot(call, mode, AReq.FreqHz, AReq.Targets, FLast.Callsign, FLast.Mode, FLast.FreqHz, FLast.Targets))
        return 0;
    // The time is read before the lock is taken, so another thread may have stored a later tick
    // meanwhile. The unsigned difference would then wrap to a huge value and end the cooldown; it
    // counts as 0 instead.
    const std::uint64_t elapsed = ANow >= FLast.SentTick ? ANow - FLast.SentTick : 0;
    if (elapsed >= KCooldownMs)
        return 0;
    const std::uint64_t remaining = KCooldownMs - elapsed;
    // Rounded up, so a refusal does not show 0 seconds: after 10200 ms there are 34800 left, shown
    // as 35, and a last 500 ms shows as 1.
    return std::max(1, int((remaining + 999) / 1000));
}

// Only a look, for showing the wait: it reserves nothing, and ExecuteSpotSync checks again for
// itself.
int TSelfSpotService::CheckCooldownRemainingSec(const TSelfSpotRequest& AReq) const
{
    const std::uint64_t now = NowMs();
    std::lock_guard lock(FLock);
    return RemainingLocked(AReq, now);
}

void TSelfSpotService::ResetCooldown()
{
    std::lock_guard lock(FLock);
    // Tick 0 stands for "no spot yet". Spots still being sent stay listed and go on holding back
    // their repeats.
    FLast.SentTick = 0;
}

void TSelfSpotService::SetApiBaseUrls(const QString& APotaBaseUrl, const QString& ASotaBaseUrl)
{
    // The pool threads read these addresses through BaseUrl under the same lock. A change takes
    // effect for each post that has not fetched its address yet.
    std::lock_guard lock(FLock);
    FOptions.PotaBaseUrl = APotaBaseUrl;
    FOptions.SotaBaseUrl = ASotaBaseUrl;
}

QString TSelfSpotService::BaseUrl(bool APota) const
{
    std::lock_guard lock(FLock);
    return APota ? FOptions.PotaBaseUrl : FOptions.SotaBaseUrl;
}

// Blocks until the chosen targets have been tried in turn, so it belongs on a worker thread;
// ExecuteSpotAsync puts it there. A refusal before sending returns with only the detail message
// set.
TSelfSpotOutcome TSelfSpotService::ExecuteSpotSync(const TSelfSpotRequest& AReq)
{
    TSelfSpotOutcome out;
    if (TrimLow(AReq.ActivatorCallsign).isEmpty()) {
        out.DetailMessage = QStringLiteral("Enter your station callsign before spotting.");
        return out;
    }
    if (AReq.FreqHz <= 0) {
        out.DetailMessage = QStringLiteral("Valid rig VFO frequency is required.");
        return out;
    }
    if (AReq.Targets.IsEmpty()) {
        out.DetailMessage = QStringLiteral("Select at least one destination (DX Cluster, POTA, or SOTA).");
        return out;
    }
    // The check and holding the place of this spot are one step, so a second
    // request for the same spot while this one is sent is refused.
    TMemory flight{UpperAscii(TrimLow(AReq.ActivatorCallsign)), AReq.FreqHz, UpperAscii(TrimLow(AReq.Mode)),
                   AReq.Targets, 0};
    {
        const std::uint64_t now = NowMs();
        std::lock_guard lock(FLock);
        if (const int wait = RemainingLocked(AReq, now); wait > 0) {
            out.DetailMessage =
                QStringLiteral("Duplicate spot guard: wait %1s or change frequency / use QRT.").arg(wait);
            return out;
        }
        // From here on the entry must be taken out again, or the same spot would be refused for
        // good. The lock ends with this block, before anything is sent.
        FInFlight.push_back(flight);
    }
    // Takes out one matching entry only. Two equal QRT spots may be in flight at once, and the
    // second one's entry has to stay until that spot is done.
    const auto release = [this, &flight] {
        std::lock_guard lock(FLock);
        for (auto it = FInFlight.begin(); it != FInFlight.end(); ++it)
            if (it->Callsign == flight.Callsign && it->FreqHz == flight.FreqHz && it->Mode == flight.Mode &&
                it->Targets == flight.Targets) {
                FInFlight.erase(it);
                return;
            }
    };

    QStringList texts;
    const auto run = [&](TSelfSpotTarget ATarget, TResult (TSelfSpotService::*AStep)(const TSelfSpotRequest&) const) {
        if (!AReq.Targets.Has(ATarget))
            return;
        TResult r;
        // A step that throws counts as a failed target, so the targets after it are still tried
        // and the entry in flight is still released.
        try {
            r = (this->*AStep)(AReq);
        } catch (const std::exception& e) {
            r = {false, QString::fromUtf8(e.what())};
        }
        (r.Ok ? out.SucceededTargets : out.FailedTargets).Add(ATarget);
        texts << r.Text;
    };
    // The targets run one after another, and their texts appear in the message in this order.
    run(sstDxCluster, &TSelfSpotService::SendDxClusterSpot);
    run(sstPota, &TSelfSpotService::PostPotaSpot);
    run(sstSota, &TSelfSpotService::PostSotaSpot);
    // One target that took the spot makes the whole a success; the message still tells what the
    // others said.
    out.Success = !out.SucceededTargets.IsEmpty();
    out.DetailMessage = texts.join(QStringLiteral("  |  "));
    {
        // Read after sending, so the cooldown counts from the end of a slow send and not from its
        // start.
        const std::uint64_t now = NowMs();
        std::lock_guard lock(FLock);
        // Only targets that took the spot are remembered: if the cluster accepted and POTA failed,
        // a new request for POTA alone may go at once. When all fail, the previous spot stays
        // remembered.
        if (out.Success)
            FLast = {flight.Callsign, AReq.FreqHz, flight.Mode, out.SucceededTargets, now};
    }
    // After FLast is stored, not before, so there is no moment at which a repeat finds the spot
    // neither in flight nor sent.
    release();
    if (out.Success) {
        out.SummaryBanner = SummaryBanner(AReq, out.SucceededTargets);
        out.LocalSpot = BuildLocalSpot(AReq, out.SucceededTargets, QDateTime::currentDateTimeUtc());
    }
    qCInfo(lcSelfSpot).noquote() << "self-spot" << TargetsToText(AReq.Targets) << "->"
                                 << TargetsToText(out.SucceededTargets) << out.DetailMessage;
    return out;
}

// The service must be owned by a shared_ptr, or shared_from_this throws. The request is copied
// into the task, so the caller may change or drop its own at once.
void TSelfSpotService::ExecuteSpotAsync(const TSelfSpotRequest& AReq, QObject* AContext,
                                        TSelfSpotCompletion AOnComplete)
{
    // The task co-owns the service. The completion is carried by the application
    // object and looks at the context only on the main thread, so a window freed
    // there while the spot runs is never touched from the pool.
    auto self = shared_from_this();
    QPointer<QObject> context(AContext);
    QThreadPool& pool = *QThreadPool::globalInstance();
    Platform::Pool::Start(pool, [self, AReq, context, done = std::move(AOnComplete)]() mutable {
        TSelfSpotOutcome outcome;
        // A failure outside the target steps still reaches the caller as an outcome with a
        // message.
        try {
            outcome = self->ExecuteSpotSync(AReq);
        } catch (const std::exception& e) {
            outcome.DetailMessage = QString::fromUtf8(e.what());
        }
        QCoreApplication* app = QCoreApplication::instance();
        if (!done || !app)
            return;
        // A null context looks the same as a freed one, so a caller that passes none gets no
        // completion.
        Platform::QueueCall(app, [context, done = std::move(done), outcome] {
            if (context)
                done(outcome);
        });
    });
}

// ---- DX cluster

namespace {

// Collects what arrives until either token shows (upper case) or the time is up.
QString ReadClusterUntil(Platform::Socket::TTcpSocket& ASocket, const char* AToken1, const char* AToken2, int AMs)
{
    using namespace std::chrono;
    // At least 100 ms, even when a shorter or negative time is configured.
    const auto deadline = steady_clock::now() + milliseconds(std::max(100, AMs));
    QString got;
    char buf[1024];
    while (steady_clock::now() < deadline) {
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
        // Waits in slices of at most 180 ms, and no longer than the time left, so the deadline is
        // kept closely.
        const auto wait = std::min(left, milliseconds(180));
        std::ptrdiff_t n = 0;
        if (ASocket.WaitReadable(wait) == Platform::Socket::TWaitResult::wrReady)
            n = ASocket.Receive(buf, sizeof buf);
        if (n > 0) {
            // Latin-1 turns each byte into one character, so a read that ends in the middle of a
            // multi-byte character does no harm to the search.
            got += QString::fromLatin1(buf, qsizetype(n));
            // The whole text so far is searched, not just the new piece: "LOG" and "IN:" may
            // arrive in two reads.
            const QString up = UpperAscii(got);
            if (up.contains(QLatin1String(AToken1)) || up.contains(QLatin1String(AToken2)))
                break;
        } else {
            // A closed connection can report ready at once and deliver nothing; the pause keeps
            // the loop from spinning until the deadline.
            std::this_thread::sleep_for(milliseconds(25));
        }
    }
    // Running out of time is no error here: the caller gets what came, perhaps nothing, and judges
    // it.
    return got;
}

} // namespace

// Holds the node's login dialogue in fixed steps: wait for the login prompt, send the callsign,
// wait for the command prompt, send the spot, read the answer. A failed connect or send ends it at
// once with its own text.
TSelfSpotService::TResult TSelfSpotService::SendDxClusterSpot(const TSelfSpotRequest& AReq) const
{
    const TClusterEndpoint ep = ParseClusterEndpoint(AReq.ClusterEndpoint);
    if (!ep.Valid)
        return {false, QStringLiteral("DX Cluster: Invalid host:port endpoint.")};
    const QString where = QStringLiteral("%1:%2").arg(ep.Host).arg(ep.Port);
    const QString line = ClusterSpotLine(AReq);
    const TClusterTimings& t = FOptions.Cluster;
    Platform::Socket::TTcpSocket socket;
    socket.SetSendTimeout(std::chrono::milliseconds(t.SendTimeoutMs));
    if (!socket.Connect(ep.Host, ep.Port, std::chrono::milliseconds(t.ConnectTimeoutMs)))
        return {false, QStringLiteral("DX Cluster (%1) connect failed: %2").arg(where, socket.LastErrorText())};
    const auto sendFailed = [&] {
        const QString why = Platform::Socket::ErrorMessage(socket.LastSendError());
        socket.Close();
        return TResult{false, QStringLiteral("DX Cluster (%1) send failed: %2").arg(where, why)};
    };
    // What came is not looked at. A node with an unusual prompt gets the callsign once the time is
    // up, at the cost of the full wait.
    ReadClusterUntil(socket, "LOGIN:", "CALL:", t.LoginWaitMs);
    if (!socket.SendAll(AsciiLine(ClusterLoginCall(AReq))))
        return sendFailed();
    ReadClusterUntil(socket, ">", "DE ", t.PromptWaitMs);
    if (!socket.SendAll(AsciiLine(line)))
        return sendFailed();
    // Only text that arrives after the spot line was sent is judged, and it is in upper case for
    // the tests below.
    const QString answer = UpperAscii(ReadClusterUntil(socket, "DX DE", ">", t.AnswerWaitMs));
    // The result is ignored: the verdict rests on the answer already read.
    socket.SendAll(AsciiLine(QStringLiteral("BYE")));
    socket.Close();
    // Tested before the confirmation, because a refusal is often followed by a ">" prompt, which
    // would otherwise count as acceptance.
    if (answer.contains(QLatin1String("INVALID")) || answer.contains(QLatin1String("SORRY")))
        return {false, QStringLiteral("DX Cluster (%1) rejected spot.").arg(where)};
    // A node that never answered has not shown that it took the spot.
    if (!answer.contains(QLatin1String("DX DE")) && !answer.contains(QLatin1Char('>')))
        return {false, QStringLiteral("DX Cluster (%1) did not confirm the spot (no answer from the node).").arg(where)};
    return {true, QStringLiteral("DX Cluster (%1): Sent \"%2\"").arg(where, line)};
}

// ---- POTA and SOTA

TSelfSpotService::TResult TSelfSpotService::PostPotaSpot(const TSelfSpotRequest& AReq) const
{
    const QStringList parks = ParkList(AReq.PotaParkRef);
    if (parks.isEmpty() || !ValidateParkRef(AReq.PotaParkRef))
        return {false, QStringLiteral("POTA: Enter a valid park reference (e.g. US-0123).")};
    // An override is used as the complete address; only the configured base gets the path added.
    QString url = TrimLow(AReq.PotaEndpointOverride);
    if (url.isEmpty())
        url = BaseUrl(true) + QStringLiteral("/spot");
    // One post per park, and the first failure ends the loop. With three parks and an error at the
    // second, the first stays posted, the third is not tried, and POTA as a whole counts as
    // failed.
    for (const QString& park : parks) {
        Platform::Http::TRequest r;
        r.Url = url;
        r.Method = "POST";
        r.Body = PotaPostBody(AReq, park);
        r.UserAgent = QStringLiteral("Quillhaven/1.0 (Amateur Radio Rig Control)");
        r.Headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
        r.ConnectTimeoutMs = 7000;
        r.ResponseTimeoutMs = 10000;
        const Platform::Http::TResponse resp = Platform::Http::Perform(r);
        // No answer and a refusal get different texts: the transport's own error here, the status
        // with the start of the body below. Either one names the park it happened at.
        if (!resp.Completed)
            return {false, QStringLiteral("POTA (%1) HTTP error: %2").arg(park, resp.Error)};
        if (resp.Status < 200 || resp.Status > 299)
            return {false, QStringLiteral("POTA (%1) HTTP %2: %3").arg(park).arg(resp.Status).arg(BodyHead(resp.Body, {}))};
    }
    return {true, QStringLiteral("POTA: Spotted %1 @ %2 kHz %3 (%4)")
                      .arg(Up(AReq.ActivatorCallsign), Fixed(double(AReq.FreqHz) / 1000.0, 1), ModeOrSsb(AReq),
                           parks.join(QStringLiteral(", ")))};
}

TSelfSpotService::TResult TSelfSpotService::PostSotaSpot(const TSelfSpotRequest& AReq) const
{
    const QString summit = Up(AReq.SotaSummitRef);
    if (!ValidateSummitRef(summit))
        return {false, QStringLiteral("SOTA: Enter a valid summit reference (e.g. W7W/LC-001).")};
    const QString token = TrimLow(AReq.SotaBearerToken);
    QString url = TrimLow(AReq.SotaEndpointOverride);
    // The token is required only for the default address; an override can go without one.
    if (token.isEmpty() && url.isEmpty())
        return {false,
                QStringLiteral("SOTA: Add your SOTAwatch SSO Bearer Token in Settings -> External Services -> SOTA.")};
    if (url.isEmpty())
        url = BaseUrl(false) + QStringLiteral("/api/spots");
    Platform::Http::TRequest r;
    r.Url = url;
    r.Method = "POST";
    r.Body = SotaPostBody(AReq);
    r.UserAgent = QStringLiteral("Quillhaven/1.0");
    r.Headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
    // Without a token, which only an override allows, the header is left out.
    if (!token.isEmpty())
        r.Headers.append({"Authorization", "Bearer " + token.toUtf8()});
    r.ConnectTimeoutMs = 7000;
    r.ResponseTimeoutMs = 10000;
    const Platform::Http::TResponse resp = Platform::Http::Perform(r);
    if (!resp.Completed) {
        // The error text is shown to the user and written to the log, so the token is replaced in
        // case the text quotes it.
        QString error = resp.Error;
        if (!token.isEmpty())
            error.replace(token, QStringLiteral("[hidden]"));
        return {false, QStringLiteral("SOTA HTTP error: ") + error};
    }
    // Any status from 200 to 299 counts as accepted. BodyHead gets the token so that it can hide
    // one the answer repeats.
    if (resp.Status < 200 || resp.Status > 299)
        return {false, QStringLiteral("SOTA HTTP %1: %2").arg(resp.Status).arg(BodyHead(resp.Body, token))};
    return {true, QStringLiteral("SOTA: Spotted %1 @ %2 MHz %3 (%4)")
                      .arg(Up(AReq.ActivatorCallsign), Fixed(double(AReq.FreqHz) / 1e6, 4), ModeOrSsb(AReq), summit)};
}

} // namespace Service::SelfSpot
