// Self-spotting: the reference, comment, cooldown and text rules as tables, the
// DX cluster dialogue against a loopback node, and the POTA and SOTA posts
// against a loopback HTTP server that records method, headers and body.
#include "Service.SelfSpot.h"
#include "Model.SelfSpotWindow.h"
#include "Support.DxClusterNode.h"
#include "Support.HttpServer.h"
#include "Support.Pump.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QThread>

#include <atomic>
#include <thread>

namespace {

using namespace Service::SelfSpot;
using Support::TDxClusterNode;

// Builds a request that passes the callsign, frequency and destination checks. Spotter, comment,
// references and cluster endpoint are not set, so a test that reaches the network has to add the
// endpoint itself.
TSelfSpotRequest Req(std::int64_t AFreqHz = 14074000, TSelfSpotTargets ATargets = TSelfSpotTargets::Of({sstDxCluster}))
{
    TSelfSpotRequest r;
    r.ActivatorCallsign = QStringLiteral("Q9ZZZ");
    r.FreqHz = AFreqHz;
    r.Mode = QStringLiteral("FT8");
    r.Targets = ATargets;
    return r;
}

// A clock the test moves.
struct TClock
{
    // Atomic, so a service thread may read the time through Fn while the test stores a new one.
    std::atomic<std::uint64_t> Ms{1000};
    // The returned function holds a pointer to this object, so the clock must outlive every
    // service built with it and must not be moved. Tests declare it before the service for that
    // reason.
    std::function<std::uint64_t()> Fn() { return [this] { return Ms.load(); }; }
};

// Shortens the cluster waits, because a node that stays silent makes a spot run into them. Raising
// the values lengthens those cases. Making them very small lets a loaded machine miss a normal
// answer.
TSelfSpotOptions FastOptions(TClock* AClock = nullptr)
{
    TSelfSpotOptions o;
    o.Cluster.LoginWaitMs = 1500;
    o.Cluster.PromptWaitMs = 1500;
    o.Cluster.AnswerWaitMs = 600;
    o.Cluster.ConnectTimeoutMs = 2000;
    // Without a clock the options keep their own time source, so only a test that passes one
    // controls the cooldown.
    if (AClock)
        o.MonotonicMs = AClock->Fn();
    return o;
}

// Validation takes the raw field text, while ParkList gives the normalised form that is used for
// posting.
TEST(SelfSpotRules, ParkAndSummitReferences)
{
    // Case, outer blanks and both separators are accepted, and a list passes only as a whole. Four
    // and five digits are valid here.
    for (const char* ok : {"US-0123", "us-0123; us-0456", "k-1234;ve-12345", "  GB-123456 "})
        EXPECT_TRUE(TSelfSpotService::ValidateParkRef(QString::fromLatin1(ok))) << ok;
    // Each entry breaks one rule: no hyphen, a prefix of five letters, three digits, seven digits,
    // no reference at all (twice), a symbol in the prefix, a letter among the digits.
    for (const char* bad : {"US0123", "USABC-0123", "US-123", "US-1234567", "", " ; ", "U$-0123", "US-12A4"})
        EXPECT_FALSE(TSelfSpotService::ValidateParkRef(QString::fromLatin1(bad))) << bad;
    // The doubled comma yields no empty entry; the order of the input is kept and the letters
    // become upper case.
    EXPECT_EQ(ParkList(QStringLiteral("us-0123; us-0456,,VE-1234")),
              (QStringList{"US-0123", "US-0456", "VE-1234"}));
    // A summit is association, slash, region, hyphen, number. Lower case and a trailing blank are
    // accepted, as for parks.
    for (const char* ok : {"W7W/LC-001", "g/ld-001 "})
        EXPECT_TRUE(TSelfSpotService::ValidateSummitRef(QString::fromLatin1(ok))) << ok;
    // In turn: separators swapped, region missing, parts too short, no separators, number missing,
    // association missing.
    for (const char* bad : {"W7W-LC/001", "W7W/-001", "W/L-1", "W7WLC001", "W7W/LC-", "/W7WLC-001"})
        EXPECT_FALSE(TSelfSpotService::ValidateSummitRef(QString::fromLatin1(bad))) << bad;
}

TEST(SelfSpotRules, CommentsEndpointsLinesAndBanner)
{
    struct TCase
    {
        const char* Comment;
        bool Split;
        std::int64_t Tx;
        const char* Expected;
    };
    // The receive frequency is 14074000 Hz in every row. Split with 14077000 Hz appends "QSX
    // 14077.0" in kHz, also to an empty comment. Nothing is appended when the comment already has
    // QSX in either case, when transmit is only 50 Hz away, when split is off, or when the
    // transmit frequency is 0.
    const TCase cases[] = {
        {" CQ ", true, 14077000, "CQ QSX 14077.0"}, {"", true, 14077000, "QSX 14077.0"},
        {"up 3 qsx", true, 14077000, "up 3 qsx"},    {"CQ", true, 14074050, "CQ"},
        {"CQ", false, 14077000, "CQ"},               {"CQ", true, 0, "CQ"},
    };
    for (const TCase& c : cases) {
        TSelfSpotRequest r = Req();
        r.Comments = QString::fromLatin1(c.Comment);
        r.SplitEnabled = c.Split;
        r.TxFreqHz = c.Tx;
        EXPECT_EQ(r.EffectiveCommentWithSplit(), QString::fromLatin1(c.Expected)) << c.Comment;
    }

    struct TEp
    {
        const char* Text;
        bool Valid;
        const char* Host;
        int Port;
    };
    // A scheme in either case and a description in brackets are dropped, and a missing port
    // becomes 7373. Ports 0 and 70000 lie outside 1 to 65535 and make the endpoint invalid. In the
    // last row the host is also trimmed just before the colon. A hex escape in C++ runs on while
    // hex digits follow, so a host starting with a to f right after \x1b would change that text.
    for (const TEp& e : {TEp{"telnet://node.example:8000 (Home node)", true, "node.example", 8000},
                         TEp{"TCP://127.0.0.1:7300", true, "127.0.0.1", 7300}, TEp{"node.example", true, "node.example", 7373},
                         TEp{"node.example:0", false, "", 0}, TEp{"node.example:70000", false, "", 0},
                         TEp{"  ", false, "", 0}, TEp{"node:abc", false, "", 0},
                         // Every character of code 32 or below is trimmed, not only blanks.
                         TEp{"\x01\x1bnode.example\x1f:7300\x02", true, "node.example", 7300}}) {
        const TClusterEndpoint p = ParseClusterEndpoint(QString::fromLatin1(e.Text));
        EXPECT_EQ(p.Valid, e.Valid) << e.Text;
        // Host and port are compared for valid endpoints only; the empty host and port 0 in the
        // other rows promise nothing about the result.
        if (e.Valid) {
            EXPECT_EQ(p.Host, QString::fromLatin1(e.Host)) << e.Text;
            EXPECT_EQ(p.Port, e.Port) << e.Text;
        }
    }

    // The login call loses its portable suffix, whereas the activator in the spot line keeps it.
    // Both are trimmed and put in upper case.
    TSelfSpotRequest r = Req();
    r.ActivatorCallsign = QStringLiteral(" q9zzz/p ");
    r.SpotterCallsign = QStringLiteral("q9xyz/p");
    EXPECT_EQ(ClusterLoginCall(r), QStringLiteral("Q9XYZ"));
    EXPECT_EQ(ClusterSpotLine(r), QStringLiteral("DX 14074.0 Q9ZZZ/P FT8")) << "an empty comment gives the mode";
    // Forty characters go in and thirty come out: the spot line cuts the comment to that length.
    r.Comments = QStringLiteral("0123456789012345678901234567890123456789");
    EXPECT_EQ(ClusterSpotLine(r), QStringLiteral("DX 14074.0 Q9ZZZ/P 012345678901234567890123456789"));

    EXPECT_EQ(TargetsToText({}), QStringLiteral("None"));
    // Names come out in a fixed order, whatever order the set was built in: SOTA is given first
    // here and printed last.
    EXPECT_EQ(TargetsToText(TSelfSpotTargets::Of({sstSota, sstDxCluster})), QStringLiteral("DXC + SOTA"));
    // The request itself targets only the cluster. The banner and the local spot go by the target
    // set passed as the second argument, so POTA can appear in the first banner without being in
    // the request.
    TSelfSpotRequest b = Req(14285000);
    b.Mode = QStringLiteral("ssb");
    b.PotaParkRef = QStringLiteral("us-0123");
    EXPECT_EQ(SummaryBanner(b, TSelfSpotTargets::Of({sstDxCluster, sstPota})),
              QStringLiteral("SPOTTED 14.2850 MHz SSB [DXC + POTA US-0123]"));
    // The park is still set in the request but is left out, since POTA is not among the targets
    // passed.
    EXPECT_EQ(SummaryBanner(b, TSelfSpotTargets::Of({sstDxCluster})), QStringLiteral("SPOTTED 14.2850 MHz SSB [DXC]"));

    // The same holds for the local spot: with the cluster alone, its source is the cluster and its
    // reference stays empty despite the park. The frequency changes from Hz to kHz, 14285000 to
    // 14285.0.
    const auto local = BuildLocalSpot(b, TSelfSpotTargets::Of({sstDxCluster}), QDateTime::currentDateTimeUtc());
    EXPECT_EQ(local.Source, QStringLiteral("DX Cluster"));
    EXPECT_TRUE(local.Reference.isEmpty());
    EXPECT_EQ(local.Callsign, QStringLiteral("Q9ZZZ"));
    EXPECT_DOUBLE_EQ(local.FrequencyKHz, 14285.0);
}

// The window offers four public nodes, each a valid endpoint with its description.
TEST(SelfSpotRules, TheBuiltInClusterNodesArePublicEndpoints)
{
    const QStringList items = Model::SelfSpotWindow::BuiltInClusterItems();
    ASSERT_EQ(items.size(), 4);
    // Requires a lower-case host, a numeric port and exactly one description in brackets, the same
    // shape the endpoint parser strips down to host and port.
    const QRegularExpression form(QStringLiteral("^[a-z0-9.-]+:[0-9]+ \\([^()]+\\)$"));
    for (const QString& item : items) {
        EXPECT_TRUE(form.match(item).hasMatch()) << item.toStdString();
        const TClusterEndpoint e = ParseClusterEndpoint(item);
        EXPECT_TRUE(e.Valid) << item.toStdString();
        EXPECT_NE(e.Host, QStringLiteral("127.0.0.1")) << item.toStdString();
        // A dot rules out bare machine names such as localhost, which would parse as valid.
        EXPECT_TRUE(e.Host.contains(u'.')) << item.toStdString();
    }
}

// The bodies are compared as whole texts. Comparing parsed JSON would miss a change of member
// order, added blanks or a different escape.
TEST(SelfSpotRules, PostBodiesKeepMemberOrderWithoutBlanksAndEscapeNonAscii)
{
    TSelfSpotRequest r = Req();
    r.Comments = QStringLiteral("CQ \u00e9 \"x\"");
    r.SotaSummitRef = QStringLiteral("w7w/lc-001");
    EXPECT_EQ(PotaPostBody(r, QStringLiteral("US-0123")).toStdString(),
              QByteArray(R"({"activator":"Q9ZZZ","spotter":"Q9ZZZ","frequency":"14074.0","reference":"US-0123",)"
                         R"("mode":"FT8","source":"Quillhaven","comments":"CQ \u00E9 \"x\""})").toStdString());
    // The word qrt in the comment turns the type into QRT, and an empty mode is sent as SSB.
    r.Comments = QStringLiteral("going qrt");
    r.Mode.clear();
    // The summit reference is split at the slash and put in upper case. SOTA takes the frequency
    // in MHz with four decimals, where the POTA body above uses kHz with one.
    EXPECT_EQ(SotaPostBody(r), QByteArray(R"({"associationCode":"W7W","summitCode":"LC-001","activatorCallsign":)"
                                          R"("Q9ZZZ","frequency":"14.0740","mode":"SSB","comments":"going qrt",)"
                                          R"("type":"QRT"})"));
}

TEST(SelfSpotCooldown, RepeatsWaitTheRestOfFortyFiveSeconds)
{
    TClock clock;
    TDxClusterNode node;
    auto service = std::make_shared<TSelfSpotService>(FastOptions(&clock));
    // Sent at 14074300 Hz, so the rows at 14074000 Hz are 300 Hz away and still count as the same
    // spot.
    TSelfSpotRequest first = Req(14074300);
    first.ClusterEndpoint = QStringLiteral("127.0.0.1:%1").arg(node.Port());
    ASSERT_TRUE(service->ExecuteSpotSync(first).Success);

    struct TCase
    {
        // Milliseconds since the first spot, not since the previous row.
        std::uint64_t After;
        std::int64_t Freq;
        TSelfSpotTargets Targets;
        const char* Comment;
        int Wait;
    };
    const auto dxc = TSelfSpotTargets::Of({sstDxCluster});
    // The wait is rounded up to whole seconds: after 10000 ms, 35000 remain, giving 35; after
    // 44500 ms, 500 remain, giving 1; after 44999 ms a single millisecond still gives 1; at 45000
    // ms it is 0. One shared target is enough to wait, POTA alone is not held back by a cluster
    // spot, and a comment with qrt passes at once.
    const TCase cases[] = {
        {10000, 14074000, dxc, "", 35},
        {10000, 14073800, dxc, "", 0}, // 500 Hz away
        {10000, 14074000, TSelfSpotTargets::Of({sstPota}), "", 0},
        {10000, 14074000, TSelfSpotTargets::Of({sstPota, sstDxCluster}), "", 35},
        {10000, 14074000, dxc, "now qrt", 0},
        {44500, 14074000, dxc, "", 1},
        {44999, 14074000, dxc, "", 1},
        {45000, 14074000, dxc, "", 0},
    };
    // Only the test moves the clock, so this still reads the time at which the first spot was
    // sent.
    const std::uint64_t sent = clock.Ms;
    for (const TCase& c : cases) {
        clock.Ms = sent + c.After;
        TSelfSpotRequest r = Req(c.Freq, c.Targets);
        r.Comments = QString::fromLatin1(c.Comment);
        // Asking for the remaining time must not start or extend a cooldown, otherwise the rows
        // would influence each other.
        EXPECT_EQ(service->CheckCooldownRemainingSec(r), c.Wait) << c.After << " " << c.Freq;
    }
    // 35 seconds are left again, which the refusal text must name. The refused request has no
    // endpoint, and the node still counts only the first session.
    clock.Ms = sent + 10000;
    const TSelfSpotOutcome refused = service->ExecuteSpotSync(Req(14074000));
    EXPECT_FALSE(refused.Success);
    EXPECT_EQ(refused.DetailMessage, QStringLiteral("Duplicate spot guard: wait 35s or change frequency / use QRT."));
    EXPECT_EQ(node.Sessions(), 1) << "a refusal sends nothing";
    service->ResetCooldown();
    EXPECT_EQ(service->CheckCooldownRemainingSec(Req(14074000)), 0);
}

// No node or server exists here, and each request breaks just one of the three rules, so the test
// does not fix which check comes first.
TEST(SelfSpotCooldown, RefusalsBeforeAnyNetworkWork)
{
    auto service = std::make_shared<TSelfSpotService>(FastOptions());
    TSelfSpotRequest r = Req();
    // Blanks alone count as no callsign.
    r.ActivatorCallsign = QStringLiteral("  ");
    EXPECT_EQ(service->ExecuteSpotSync(r).DetailMessage, QStringLiteral("Enter your station callsign before spotting."));
    r = Req(0);
    EXPECT_EQ(service->ExecuteSpotSync(r).DetailMessage, QStringLiteral("Valid rig VFO frequency is required."));
    r = Req(14074000, {});
    EXPECT_EQ(service->ExecuteSpotSync(r).DetailMessage,
              QStringLiteral("Select at least one destination (DX Cluster, POTA, or SOTA)."));
}

TEST(SelfSpotCluster, DialogueWithTheNodeInEachOfItsModes)
{
    struct TCase
    {
        TDxClusterNode::TMode Mode;
        QByteArray Prompt;
        bool Success;
        const char* TextStart;
        // The number of lines the node must have received. The spot line and BYE are also expected
        // when the spot is rejected or never answered, so the dialogue has to close properly after
        // a failure.
        int Lines; // login, spot line, BYE as far as the node stayed
    };
    // The %1 is filled with the node's port once the node is running. The last row fixes only the
    // common start of the message and leaves the reason open.
    const TCase cases[] = {
        {TDxClusterNode::TMode::Normal, "login: ", true, "DX Cluster (127.0.0.1:%1): Sent \"DX 14074.0 Q9ZZZ FT8\"", 3},
        {TDxClusterNode::TMode::Normal, "Enter your callsign: ", true, "DX Cluster (127.0.0.1:%1): Sent", 3},
        {TDxClusterNode::TMode::Rejecting, "login: ", false, "DX Cluster (127.0.0.1:%1) rejected spot.", 3},
        {TDxClusterNode::TMode::Silent, "login: ", false, "DX Cluster (127.0.0.1:%1) did not confirm the spot", 3},
        {TDxClusterNode::TMode::CloseAfterLogin, "login: ", false, "DX Cluster (127.0.0.1:%1) ", 1},
    };
    for (const TCase& c : cases) {
        // A new node and a new service for each row, so neither recorded lines nor a cooldown
        // carry over from a successful row to the next.
        TDxClusterNode node(c.Mode, c.Prompt);
        auto service = std::make_shared<TSelfSpotService>(FastOptions());
        TSelfSpotRequest r = Req();
        r.SpotterCallsign = QStringLiteral("Q9XYZ/P");
        // The description in brackets must not reach the connection or the message, which names
        // host and port only.
        r.ClusterEndpoint = QStringLiteral("127.0.0.1:%1 (test node)").arg(node.Port());
        const TSelfSpotOutcome o = service->ExecuteSpotSync(r);
        const QString start = QString::fromLatin1(c.TextStart).arg(node.Port());
        EXPECT_EQ(o.Success, c.Success) << c.Prompt.constData() << " " << o.DetailMessage.toStdString();
        EXPECT_TRUE(o.DetailMessage.startsWith(start)) << o.DetailMessage.toStdString();
        // The node may still be reading the last line.
        Support::PumpUntil([&] { return node.Lines().size() >= c.Lines; }, std::chrono::seconds(3));
        // Taken once, so the size checks and the indexing below look at the same list even if the
        // node is still receiving.
        const QList<QByteArray> lines = node.Lines();
        ASSERT_GE(lines.size(), 1);
        EXPECT_EQ(lines[0], QByteArray("Q9XYZ")) << "logs in without the /P";
        // A node that hangs up after the login has only that one line to compare.
        if (c.Lines >= 3) {
            ASSERT_EQ(lines.size(), 3) << o.DetailMessage.toStdString();
            EXPECT_EQ(lines[1], QByteArray("DX 14074.0 Q9ZZZ FT8"));
            EXPECT_EQ(lines[2], QByteArray("BYE"));
        }
        if (!c.Success) {
            EXPECT_TRUE(o.SummaryBanner.isEmpty());
            // The same request is asked about again, so a cooldown left by the failure would show
            // as a wait and block the operator's retry.
            EXPECT_EQ(service->CheckCooldownRemainingSec(r), 0) << "a failed spot sets no cooldown";
        } else {
            EXPECT_EQ(o.SummaryBanner, QStringLiteral("SPOTTED 14.0740 MHz FT8 [DXC]"));
            EXPECT_EQ(o.LocalSpot.Source, QStringLiteral("DX Cluster"));
        }
    }
}

TEST(SelfSpotCluster, ARefusedConnectionAndNonAsciiText)
{
    auto service = std::make_shared<TSelfSpotService>(FastOptions());
    TSelfSpotRequest r = Req();
    // Relies on nothing listening on port 9 of the local machine, so that the connection fails.
    r.ClusterEndpoint = QStringLiteral("127.0.0.1:9");
    const TSelfSpotOutcome o = service->ExecuteSpotSync(r);
    EXPECT_FALSE(o.Success);
    EXPECT_TRUE(o.DetailMessage.startsWith(QStringLiteral("DX Cluster (127.0.0.1:9) connect failed: ")))
        << o.DetailMessage.toStdString();
    EXPECT_TRUE(o.FailedTargets.Has(sstDxCluster));

    // The same service sends at the same frequency again. This succeeds only because the failed
    // attempt above left no cooldown.
    TDxClusterNode node;
    r.ClusterEndpoint = QStringLiteral("127.0.0.1:%1").arg(node.Port());
    r.Comments = QStringLiteral("73 \u00e9\u00e8");
    ASSERT_TRUE(service->ExecuteSpotSync(r).Success);
    // Each character outside ASCII becomes one question mark. Index 1 is the line after the login,
    // and value() gives an empty array instead of failing if the node has fewer lines.
    EXPECT_EQ(node.Lines().value(1), QByteArray("DX 14074.0 Q9ZZZ 73 ??"));
}

// Check and reservation of the spot must act as one step. If both threads could pass the check
// before either is recorded, the node would see two sessions.
TEST(SelfSpotCluster, TwoRequestsForOneSpotSendOnce)
{
    TDxClusterNode node;
    auto service = std::make_shared<TSelfSpotService>(FastOptions());
    TSelfSpotRequest r = Req();
    r.ClusterEndpoint = QStringLiteral("127.0.0.1:%1").arg(node.Port());
    // Each thread writes its own outcome, and both are read only after the joins, so no lock is
    // needed.
    TSelfSpotOutcome a, b;
    std::thread t1([&] { a = service->ExecuteSpotSync(r); });
    std::thread t2([&] { b = service->ExecuteSpotSync(r); });
    t1.join();
    t2.join();
    // Exactly one may succeed. The two flags would be equal if both were sent or both refused, and
    // either thread may win.
    EXPECT_NE(a.Success, b.Success) << a.DetailMessage.toStdString() << " / " << b.DetailMessage.toStdString();
    EXPECT_EQ(node.Sessions(), 1);
    const TSelfSpotOutcome& refused = a.Success ? b : a;
    // The seconds are left out of the comparison because this service runs without the test's
    // clock.
    EXPECT_TRUE(refused.DetailMessage.startsWith(QStringLiteral("Duplicate spot guard: wait ")));
}

TEST(SelfSpotPosts, PotaPostsOncePerParkAndStopsAtTheFirstFailure)
{
    Support::THttpServer server;
    server.SetRoute("/spot", Support::Answer(200, "{}", "application/json"));
    auto service = std::make_shared<TSelfSpotService>(FastOptions());
    TSelfSpotRequest r = Req(14074000, TSelfSpotTargets::Of({sstPota}));
    // Two parks in one field lead to two posts in the order given, checked below by index.
    r.PotaParkRef = QStringLiteral("us-0123; us-0456");
    // The override is the complete address with its path, unlike the SOTA base address in the
    // options, to which the service adds the path.
    r.PotaEndpointOverride = server.BaseUrl() + QStringLiteral("/spot");
    const TSelfSpotOutcome o = service->ExecuteSpotSync(r);
    ASSERT_TRUE(o.Success) << o.DetailMessage.toStdString();
    EXPECT_EQ(o.DetailMessage, QStringLiteral("POTA: Spotted Q9ZZZ @ 14074.0 kHz FT8 (US-0123, US-0456)"));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(requests[i].Method, QByteArray("POST"));
        EXPECT_EQ(requests[i].UserAgent, QByteArray("Quillhaven/1.0 (Amateur Radio Rig Control)"));
        EXPECT_EQ(requests[i].Header("Content-Type"), QByteArray("application/json"));
        EXPECT_EQ(requests[i].Header("Accept"), QByteArray("application/json"));
        EXPECT_FALSE(requests[i].HasHeader("Authorization"));
    }
    EXPECT_TRUE(requests[0].Body.contains(R"("reference":"US-0123")"));
    EXPECT_TRUE(requests[1].Body.contains(R"("reference":"US-0456")"));
    EXPECT_EQ(o.LocalSpot.Source, QStringLiteral("POTA"));
    // The message joins the parks with a comma, the local spot with a semicolon.
    EXPECT_EQ(o.LocalSpot.Reference, QStringLiteral("US-0123; US-0456"));

    // A 400 for the second park fails POTA although the first was posted.
    Support::THttpServer picky;
    picky.SetRoute("/spot", Support::Answer(200, "{}"));
    TSelfSpotRequest second = r;
    // Another band, because this service has just spotted 14074000 Hz on POTA and would otherwise
    // answer with the duplicate guard instead of posting.
    second.FreqHz = 7074000;
    second.PotaParkRef = QStringLiteral("US-0123, US-9999");
    // The server has no route for this path, so the post for US-0123 gets a 404 and US-9999 is not
    // tried.
    second.PotaEndpointOverride = picky.BaseUrl() + QStringLiteral("/nowhere");
    const TSelfSpotOutcome bad = service->ExecuteSpotSync(second);
    EXPECT_FALSE(bad.Success);
    EXPECT_EQ(bad.DetailMessage, QStringLiteral("POTA (US-0123) HTTP 404: not found"));
    EXPECT_EQ(picky.Requests().size(), 1) << "the first failure stops the loop";
}

TEST(SelfSpotPosts, SotaTokenGoesOnlyInTheHeaderNeverIntoTexts)
{
    const QString token = QStringLiteral("tok-SECRET-123");
    Support::THttpServer server;
    // The answer repeats the token on purpose: server text is copied into the message, so the
    // token has to be removed from it there.
    server.SetRoute("/api/spots", Support::Answer(401, "invalid token tok-SECRET-123 for this user"));
    TSelfSpotOptions options = FastOptions();
    // Only the base is set; the service must add /api/spots itself to hit the route.
    options.SotaBaseUrl = server.BaseUrl();
    auto service = std::make_shared<TSelfSpotService>(options);
    TSelfSpotRequest r = Req(14062000, TSelfSpotTargets::Of({sstSota}));
    r.Mode = QStringLiteral("CW");
    r.SotaSummitRef = QStringLiteral("W7W/LC-001");
    r.SotaBearerToken = token;

    QStringList logged;
    // The message handler is a plain function pointer, so the lambda cannot capture the list. It
    // reaches it through this static pointer, which needs no capture.
    static QStringList* sink = nullptr;
    sink = &logged;
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& AText) { sink->append(AText); });
    QLoggingCategory::setFilterRules(QStringLiteral("quillhaven.selfspot.info=true"));
    const TSelfSpotOutcome o = service->ExecuteSpotSync(r);
    // Put back before the list goes out of scope; a later message would otherwise be appended
    // through a dangling pointer.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());

    EXPECT_FALSE(o.Success);
    EXPECT_TRUE(o.DetailMessage.startsWith(QStringLiteral("SOTA HTTP 401: invalid token "))) << o.DetailMessage.toStdString();
    EXPECT_FALSE(o.DetailMessage.contains(token));
    // Without this check the loop below would also pass when nothing was logged at all.
    EXPECT_FALSE(logged.isEmpty()) << "the outcome is logged";
    for (const QString& line : logged)
        EXPECT_FALSE(line.contains(token)) << line.toStdString();
    ASSERT_EQ(server.Requests().size(), 1);
    EXPECT_EQ(server.Requests()[0].Header("Authorization"), ("Bearer " + token).toUtf8());
    EXPECT_EQ(server.Requests()[0].UserAgent, QByteArray("Quillhaven/1.0"));

    // No token and no endpoint: nothing is sent. An endpoint without a token:
    // a post without the header.
    r.SotaBearerToken.clear();
    // The 401 left no cooldown, so the request gets as far as the token check. The request count
    // of 1 below shows that it stops there.
    const TSelfSpotOutcome none = service->ExecuteSpotSync(r);
    EXPECT_EQ(none.DetailMessage,
              QStringLiteral("SOTA: Add your SOTAwatch SSO Bearer Token in Settings -> External Services -> SOTA."));
    EXPECT_EQ(server.Requests().size(), 1);
    // Replaces the 401 answer on the same path.
    server.SetRoute("/api/spots", Support::Answer(200, "{}"));
    r.SotaEndpointOverride = server.BaseUrl() + QStringLiteral("/api/spots");
    const TSelfSpotOutcome ok = service->ExecuteSpotSync(r);
    EXPECT_TRUE(ok.Success) << ok.DetailMessage.toStdString();
    EXPECT_EQ(ok.DetailMessage, QStringLiteral("SOTA: Spotted Q9ZZZ @ 14.0620 MHz CW (W7W/LC-001)"));
    ASSERT_EQ(server.Requests().size(), 2);
    EXPECT_FALSE(server.Requests()[1].HasHeader("Authorization"));
}

TEST(SelfSpotAsync, CompletionOnTheContextThreadAndDroppedWithIt)
{
    TDxClusterNode node;
    auto service = std::make_shared<TSelfSpotService>(FastOptions());
    TSelfSpotRequest r = Req();
    r.ClusterEndpoint = QStringLiteral("127.0.0.1:%1").arg(node.Port());
    QObject context;
    std::optional<TSelfSpotOutcome> got;
    // The callback writes to locals of this test, so it has to run on the thread of the context
    // object, where the pump below delivers it.
    service->ExecuteSpotAsync(r, &context, [&](const TSelfSpotOutcome& O) {
        EXPECT_EQ(QThread::currentThread(), context.thread());
        got = O;
    });
    std::weak_ptr<TSelfSpotService> weak = service;
    service.reset(); // the task keeps it alive
    // The completion arrives through this thread's event loop, so the test must pump events; a
    // plain blocking wait would never see it.
    ASSERT_TRUE(Support::PumpUntil([&] { return got.has_value(); }));
    EXPECT_TRUE(got->Success);

    // A context freed while the spot runs: the completion never comes.
    TDxClusterNode slow(TDxClusterNode::TMode::Silent);
    auto second = std::make_shared<TSelfSpotService>(FastOptions());
    r.ClusterEndpoint = QStringLiteral("127.0.0.1:%1").arg(slow.Port());
    bool called = false;
    {
        auto gone = std::make_unique<QObject>();
        second->ExecuteSpotAsync(r, gone.get(), [&](const TSelfSpotOutcome&) { called = true; });
    }
    // Once the test gives up its own pointer, the running task is the last owner. Expiry therefore
    // tells that the task has finished, without any callback.
    std::weak_ptr<TSelfSpotService> weakSecond = second;
    second.reset();
    ASSERT_TRUE(Support::PumpUntil([&] { return weakSecond.expired(); }, std::chrono::seconds(10)));
    // Delivers whatever was queued at the very end; only after that does the unchanged flag prove
    // that the completion was dropped.
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

} // namespace
