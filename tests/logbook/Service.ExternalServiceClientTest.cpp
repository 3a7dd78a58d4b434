// The callbook clients and connection tests against the fake services: one login
// per session, one re-login on expiry, every service's test texts, and no secret
// in any text or over plain HTTP to another host.
#include "Service.ExternalServiceClient.h"

#include "Support.FakeServices.h"
#include "Support.Pump.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QUrl>

using Model::Callsign::TCallsignRecord;
using Model::Config::TExternalServiceConfig;
using Service::ExternalServiceClient::ExtractXmlTag;
using Service::ExternalServiceClient::TCallbookSessions;
using Service::ExternalServiceClient::TExternalServiceClient;
using Service::ExternalServiceClient::TServiceEndpoints;

namespace {

// The characters ";", "&" and "%" and the blank all have a meaning in a URL or are not allowed
// there, so a login with this password works only when it is percent-encoded.
const QString KPassword = QStringLiteral("secret;&% pw");

// The user name has blanks around it on purpose: the login request is later expected to carry
// "username=op", so the client has to trim it.
TExternalServiceConfig Account(const QString& ACode, const QString& APassword = KPassword)
{
    TExternalServiceConfig c;
    c.ServiceCode = ACode;
    c.DisplayName = ACode;
    c.Enabled = true;
    c.Username = QStringLiteral(" op ");
    c.PasswordOrSecret = APassword;
    return c;
}

// Gives the request targets in the order received. A request line has the form "GET /path
// HTTP/1.1", and the part between its first and second blank is the path with its query.
QStringList Lines(const Support::TFakeServices& AFake)
{
    QStringList out;
    for (const QString& l : AFake.RequestLines())
        out << l.section(QLatin1Char(' '), 1, 1);
    return out;
}

} // namespace

TEST(ExternalServiceClient, ExtractXmlTagReplacesEachEntityOnce)
{
    // In the first row "&amp;lt;" has to end as "&lt;"; a second pass over the result would make
    // it "<". Tag names are case-sensitive, and a missing or unclosed element gives an empty text.
    // Some literals are split because a hex escape takes in every hex digit that follows: "\x07A"
    // would be one character.
    const struct
    {
        const char* Xml;
        const char* Name;
        const char* Want;
    } cases[] = {
        {"<a> x &amp;lt; y </a>", "a", "x &lt; y"},
        {"<a>&lt;b&gt; &quot;q&quot; &apos;</a>", "a", "<b> \"q\" '"},
        {"<A>upper</A><a>lower</a>", "a", "lower"},
        {"<a></a>", "a", ""},
        {"<a>open only", "a", ""},
        {"<b>1</b>", "a", ""},
        {"<a> W1\x07" "A\x1b" "[2JW\t\r\n </a>", "a", "W1A[2JW"},
        {"<a>\xc2\x9b" "31m x\x7f</a>", "a", "31m x"},
    };
    // The strings are read as UTF-8 because the last row holds the two-byte form of the control
    // character U+009B, which has to disappear like the single-byte ones.
    for (const auto& c : cases)
        EXPECT_EQ(ExtractXmlTag(QString::fromUtf8(c.Xml), QString::fromUtf8(c.Name)), QString::fromUtf8(c.Want))
            << c.Xml;
}

// The number of requests shows when the client logs in: 2 after the first lookup (login and
// query), 3 after the second, which uses the kept key, and 6 after the one that meets an expired
// session.
TEST(ExternalServiceClient, QrzLogsInOnceRenewsAnExpiredSessionOnceAndBuildsTheRecord)
{
    Support::TFakeServices fake;
    ASSERT_TRUE(fake.IsUp());
    TCallbookSessions sessions;
    TExternalServiceClient client(TServiceEndpoints::At(fake.BaseUrl()), sessions);
    const TExternalServiceConfig qrz = Account(QStringLiteral("QRZ"));

    TCallsignRecord r;
    QString error;
    ASSERT_TRUE(client.TryLookupQRZ(qrz, QStringLiteral(" w1aw "), r, error)) << error.toStdString();
    EXPECT_EQ(r.DataSource, QStringLiteral("QRZ XML"));
    EXPECT_EQ(r.Name, QStringLiteral("Alan Brown & Co (\"Hiram\")"));
    EXPECT_EQ(r.AddressLine2, QStringLiteral("Leeds  LS1")); // the empty state keeps its blank
    // The expected grid is worked out from latitude 53.8 and longitude -1.55 with the model's own
    // conversion, which is square IO93 in the Maidenhead scheme.
    EXPECT_EQ(r.GridSquare, Model::Callsign::LatLonToGridSquare(53.8, -1.55));
    // The raw reply is kept with the record, so the session key has to be taken out of it first.
    // The element stays, but empty.
    EXPECT_FALSE(r.RawJson.contains(sessions.QrzKey()));
    EXPECT_TRUE(r.RawJson.contains(QLatin1String("<Key></Key>")));
    // The password with ";", "&", "%" and a blank reached the fake intact: the login worked.
    EXPECT_EQ(Lines(fake).size(), 2);
    EXPECT_TRUE(Lines(fake).at(0).contains(QLatin1String(";agent=Quillhaven1.0")));

    ASSERT_TRUE(client.TryLookupQRZ(qrz, QStringLiteral("W1AW"), r, error));
    EXPECT_EQ(Lines(fake).size(), 3); // the kept key: no new login

    ASSERT_TRUE(client.TryLookupQRZ(qrz, QStringLiteral("EXPIRE"), r, error)) << error.toStdString();
    const QStringList lines = Lines(fake);
    ASSERT_EQ(lines.size(), 6); // expired answer, one login, the repeat
    // Index 3 is the query that got the expired answer, index 4 the new login and index 5 the
    // repeated query.
    EXPECT_TRUE(lines.at(4).contains(QLatin1String("username=op")));
    EXPECT_EQ(r.Name, QStringLiteral("Alan Brown & Co")); // "ALAN" already holds the nickname
}

TEST(ExternalServiceClient, HamQthSendsTheProgramIdentifierAndRenewsItsSession)
{
    Support::TFakeServices fake;
    TCallbookSessions sessions;
    // An identifier is already there, so the client starts with a query instead of a login. The
    // fake turns it down, and a login and the repeated query follow, three requests in all.
    sessions.SetHamQthId(QStringLiteral("stale"));
    TExternalServiceClient client(TServiceEndpoints::At(fake.BaseUrl()), sessions);
    TCallsignRecord r;
    QString error;
    ASSERT_TRUE(client.TryLookupHamQTH(Account(QStringLiteral("HAMQTH")), QStringLiteral("G4ABC"), r, error))
        << error.toStdString();
    EXPECT_EQ(r.DataSource, QStringLiteral("HamQTH Callbook"));
    EXPECT_EQ(r.AddressLine2, QStringLiteral("Leeds"));
    const QStringList lines = Lines(fake);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines.at(0).contains(QLatin1String("id=stale")));
    // The repeated query is checked rather than the first, which shows that the program identifier
    // is also sent after the session was renewed.
    EXPECT_TRUE(lines.at(2).endsWith(QLatin1String("&prg=Quillhaven")));

    TExternalServiceConfig off = Account(QStringLiteral("HAMQTH"), QString());
    // An account without a password is no failed lookup: the result is false and the error stays
    // empty.
    EXPECT_FALSE(client.TryLookupHamQTH(off, QStringLiteral("G4ABC"), r, error));
    EXPECT_TRUE(error.isEmpty());
}

// A reply is taken only for the callsign asked for, once control characters are
// gone: another callsign, or markup in the callsign, is not found.
TEST(ExternalServiceClient, CallbookRepliesCountOnlyForTheCallsignAskedFor)
{
    const struct
    {
        const char* Asked;
        const char* Call;  // in the reply's callsign element
        const char* Found; // the record's callsign; empty: not found
    } cases[] = {
        {"W1AA", "W1AA", "W1AA"},
        {"W1AB", " w1ab ", "W1AB"},
        {"W1AC", "W1\u0007AC\u001b", "W1AC"},
        {"W1AD", "K1XYZ", ""},
        {"W1AE", "W1AE&lt;script&gt;", ""},
        {"W1AF", "W1AF<b>x</b>", ""},
        {"W1AG", "W1AG/P", ""},
    };
    // The fake takes the bodies, control characters included, from its JSON routes file.
    QList<Support::TFakeRoute> routes;
    for (const auto& c : cases) {
        const QString asked = QString::fromLatin1(c.Asked);
        const QString call = QString::fromUtf8(c.Call);
        // The query part holds the callsign, so each case gets its own reply. It also holds the
        // session key "k" set below, so the route fits a lookup that uses that key.
        routes.append({QStringLiteral("/qrz/xml/current/"), QStringLiteral("s=k;callsign=") + asked, 200,
                       QStringLiteral("<QRZDatabase><Callsign><call>%1</call><fname>Al\u001b[2Jan</fname>"
                                      "<name>Brown</name></Callsign><Session><Key>k</Key></Session></QRZDatabase>")
                           .arg(call)});
        // The name has a null character in the middle. QStringLiteral takes its length from the
        // literal and keeps what follows the null; a conversion from a plain char pointer would
        // stop after "Al".
        routes.append({QStringLiteral("/hamqth/xml.php"), QStringLiteral("id=h&callsign=%1&prg=Quillhaven").arg(asked), 200,
                       QStringLiteral("<HamQTH><search><callsign>%1</callsign><adr_name>Al\u0000an</adr_name>"
                                      "</search></HamQTH>")
                           .arg(call)});
    }
    Support::TFakeServices fake(routes);
    ASSERT_TRUE(fake.IsUp());
    TCallbookSessions sessions;
    // With both sessions set beforehand no login is needed, which the request count at the end
    // confirms.
    sessions.SetQrzKey(QStringLiteral("k"));
    sessions.SetHamQthId(QStringLiteral("h"));
    TExternalServiceClient client(TServiceEndpoints::At(fake.BaseUrl()), sessions);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Call);
        // Asked for in lower case although routes and replies spell it in capitals; the record
        // still has to carry the capitals.
        const QString asked = QString::fromLatin1(c.Asked).toLower();
        // An empty Found marks a case in which both callbooks have to report the callsign as not
        // found.
        const bool found = *c.Found != 0;
        TCallsignRecord r;
        QString error;
        EXPECT_EQ(client.TryLookupQRZ(Account(QStringLiteral("QRZ")), asked, r, error), found) << error.toStdString();
        EXPECT_EQ(r.Callsign, QString::fromLatin1(c.Found));
        EXPECT_EQ(error, found ? QString() : QStringLiteral("Callsign not found on QRZ."));
        if (found) {
            // Only the escape character is removed from the first name. The printable "[2J" behind
            // it stays, and the last name follows after a blank.
            EXPECT_EQ(r.Name, QStringLiteral("Al[2Jan Brown"));
        }
        // The record and the error still hold what the QRZ lookup left. The second client
        // therefore has to replace them: "Alan" for the longer name, its own text for the QRZ
        // error, and an empty error on success.
        EXPECT_EQ(client.TryLookupHamQTH(Account(QStringLiteral("HAMQTH")), asked, r, error), found) << error.toStdString();
        EXPECT_EQ(r.Callsign, QString::fromLatin1(c.Found));
        EXPECT_EQ(error, found ? QString() : QStringLiteral("Callsign not found on HamQTH."));
        if (found) {
            EXPECT_EQ(r.Name, QStringLiteral("Alan"));
        }
    }
    // Seven cases with one query to each of two services make 14 requests; a login or a repeated
    // query would raise the number.
    EXPECT_EQ(fake.RequestLines().size(), 2 * int(std::size(cases))) << "one lookup each, no login";
}

// Each row gives an account, the verdict, the exact text and the number of requests. Zero requests
// means the verdict comes from the entered fields alone, before anything is sent.
TEST(ExternalServiceClient, ConnectionTestTexts)
{
    // The first route makes POTA answer with an empty list. The row for it expects a failure that
    // names HTTP 200, so the status alone is not enough for that service.
    Support::TFakeServices fake({{QStringLiteral("/pota/spot/activator"), {}, 200, QStringLiteral("[]")},
                                 {QStringLiteral("/forbidden"), {}, 403, QString()}});
    TCallbookSessions sessions;
    TExternalServiceClient client(TServiceEndpoints::At(fake.BaseUrl()), sessions);

    // The display name differs from the service code, so a text shows which of the two it was
    // built from. The LOTW texts use the display name, for example.
    auto cfg = [](const char* ACode, const char* AUser, const char* APassword, const char* AKey,
                  const QString& APortal = QString()) {
        TExternalServiceConfig c;
        c.ServiceCode = QString::fromUtf8(ACode);
        c.DisplayName = QStringLiteral("Display ") + c.ServiceCode;
        c.Username = QString::fromUtf8(AUser);
        c.PasswordOrSecret = QString::fromUtf8(APassword);
        c.ApiKey = QString::fromUtf8(AKey);
        c.PortalUrl = APortal;
        return c;
    };
    // The first row writes the service code in lower case and still has to reach the QRZ test. It
    // also shows that a logbook key alone passes without a request, while a user name with a
    // password leads to a real login.
    const struct
    {
        TExternalServiceConfig Cfg;
        bool Ok;
        QString Msg;
        int Requests;
    } cases[] = {
        {cfg("qrz", "", "", "KEY"), true,
         QStringLiteral("QRZ Logbook API Key stored (add Username & Password if you also want XML Callbook lookup)."), 0},
        {cfg("QRZ", "", "", ""), false, QStringLiteral("Enter QRZ Username + Password or Logbook API Key first."), 0},
        {cfg("QRZ", "op", "wrong", ""), false, QStringLiteral("QRZ response: Username/password incorrect"), 1},
        {cfg("QRZ", "op", "secret;&% pw", ""), true, QStringLiteral("QRZ XML authenticated (Subscription: Wed Jan 1 2031)."), 1},
        {cfg("HAMQTH", "op", "", ""), false, QStringLiteral("Enter HamQTH Username and Password to authenticate."), 0},
        {cfg("HAMQTH", "op", "secret;&% pw", ""), true, QStringLiteral("HamQTH XML session authenticated."), 1},
        {cfg("REPEATERBOOK", "", "", ""), false,
         QStringLiteral("RepeaterBook API requires a Contact Email in the first field (used for User-Agent identification)."), 0},
        {cfg("REPEATERBOOK", "me@example.org", "", ""), true,
         QStringLiteral("RepeaterBook API reachable (HTTP 200, 27 bytes returned)."), 1},
        {cfg("POTA", "", "", ""), false, QStringLiteral("POTA API HTTP 200."), 1},
        {cfg("SOTA", "", "", ""), true, QStringLiteral("SOTAwatch API connected and responding."), 1},
        {cfg("APRSFI", "", "", ""), false, QStringLiteral("Enter your aprs.fi API Key to test APRS telemetry queries."), 0},
        {cfg("APRSFI", "", "", "secret;&% pw"), true, QStringLiteral("aprs.fi API authenticated and operational."), 1},
        {cfg("WRL", "me", "", ""), true,
         QStringLiteral("World Radio League reachable (HTTP 200) — WRL credentials saved."), 1},
        {cfg("LOTW", "", "", ""), false, QStringLiteral("Enter Display LOTW credentials before testing."), 0},
        {cfg("LOTW", "me", "", "", fake.BaseUrl() + QStringLiteral("/portal/ok")), true,
         QStringLiteral("Display LOTW endpoint reachable (HTTP 200) — credentials configured."), 1},
        // A portal whose login page refuses an anonymous visit answered: reachable.
        {cfg("EQSL", "me", "", "", fake.BaseUrl() + QStringLiteral("/portal/locked")), true,
         QStringLiteral("Display EQSL endpoint reachable (HTTP 401 Unauthorized: the portal asks for a login) — "
                        "credentials configured."),
         1},
        {cfg("CLUBLOG", "me", "", "", fake.BaseUrl() + QStringLiteral("/forbidden")), true,
         QStringLiteral("Display CLUBLOG endpoint reachable (HTTP 403 Forbidden: the portal asks for a login) — "
                        "credentials configured."),
         1},
        // A page the portal does not have is a wrong address.
        {cfg("CLUBLOG", "me", "", "", fake.BaseUrl() + QStringLiteral("/nowhere")), false,
         QStringLiteral("Display CLUBLOG returned HTTP 404."), 1},
    };
    for (const auto& c : cases) {
        // The fake's list grows over the whole table, so a row is judged by the difference between
        // the sizes before and after its test.
        const qsizetype before = fake.Requests().size();
        const auto result = client.RunServiceTest(c.Cfg);
        EXPECT_EQ(result.Ok, c.Ok) << c.Cfg.ServiceCode.toStdString() << " " << result.Msg.toStdString();
        EXPECT_EQ(result.Msg, c.Msg) << c.Cfg.ServiceCode.toStdString();
        EXPECT_EQ(fake.Requests().size() - before, c.Requests) << c.Cfg.ServiceCode.toStdString();
    }
    // Credentials are present but no portal address. The problem has to come back as a failed
    // result with a text, of which only the beginning is compared.
    const auto empty = client.RunServiceTest(cfg("CLUBLOG", "me", "", ""));
    EXPECT_FALSE(empty.Ok);
    EXPECT_TRUE(empty.Msg.startsWith(QLatin1String("Connection test error: "))) << empty.Msg.toStdString();
}

TEST(ExternalServiceClient, NoSecretInAnyTextAndNoneOverPlainHttpToAnotherHost)
{
    // Percent-encoding changes this password to "Mk7%25%3B%26pw%20x". A text could hold either
    // form, so both are searched for.
    const QString marker = QStringLiteral("Mk7%;&pw x");
    Support::TFakeServices fake({{QStringLiteral("/qrz/xml/current/"), {}, 500, QStringLiteral("oops")},
                                 {QStringLiteral("/held/xml.php"), {}, 200, QString(), 0, true}});
    TCallbookSessions sessions;
    TServiceEndpoints endpoints = TServiceEndpoints::At(fake.BaseUrl());
    // The held route never completes its reply, so this limit is what ends the wait. It applies
    // twice for that target, once in the lookup and once in the connection test.
    endpoints.ServiceResponseTimeoutMs = 1500;
    TExternalServiceClient client(endpoints, sessions);

    // The targets fail in different ways, because each kind of failure builds its message on its
    // own path. The empty one sets no address and so leads to the fake's QRZ route, which answers
    // with 500.
    const QStringList targets = {
        QString(),                                             // HTTP 500 without a key
        QStringLiteral("http://127.0.0.1:1/xml"),              // refused
        fake.BaseUrl() + QStringLiteral("/held/xml.php"),      // time-out
        QStringLiteral("http://callbook.example.org/xml.php"), // plain http to another host
    };
    for (const QString& target : targets) {
        TExternalServiceConfig qrz = Account(QStringLiteral("QRZ"), marker);
        qrz.EndpointUrl = target;
        TCallsignRecord r;
        QString error;
        EXPECT_FALSE(client.TryLookupQRZ(qrz, QStringLiteral("W1AW"), r, error));
        EXPECT_FALSE(error.isEmpty()) << target.toStdString();
        // The same account goes through the connection test as well, since its message is put
        // together apart from the lookup's error.
        const auto test = client.RunServiceTest(qrz);
        EXPECT_FALSE(test.Ok);
        for (const QString& text : {error, test.Msg}) {
            EXPECT_FALSE(text.contains(marker)) << text.toStdString();
            EXPECT_FALSE(text.contains(QString::fromLatin1(QUrl::toPercentEncoding(marker)))) << text.toStdString();
        }
        // For the other host the error has to name the host, which shows that this address was the
        // one turned down.
        if (target.contains(QLatin1String("example.org"))) {
            EXPECT_TRUE(error.contains(QLatin1String("callbook.example.org"))) << error.toStdString();
        }
    }
    // Wrong credentials too.
    TExternalServiceConfig wrong = Account(QStringLiteral("HAMQTH"), marker);
    // Here the service itself answers, and its refusal is passed on in the message. The exact
    // comparison leaves no room for the password in it.
    const auto refused = client.RunServiceTest(wrong);
    EXPECT_EQ(refused.Msg, QStringLiteral("HamQTH: Wrong user name or password"));
    for (const QString& block : fake.Requests())
        EXPECT_FALSE(block.contains(QLatin1String("example.org")));
}

// The request runs in the background and its result comes back through the event loop, so the test
// has to pump that loop before it can look at the result.
TEST(ExternalServiceClient, TestResultArrivesOnceOnTheMainThread)
{
    Support::TFakeServices fake;
    TCallbookSessions sessions;
    TExternalServiceClient client(TServiceEndpoints::At(fake.BaseUrl()), sessions);
    QObject context;
    int calls = 0;
    bool ok = false;
    QString message;
    // The callback writes to local variables by reference, so they have to outlive it; the pumping
    // below keeps the test in this scope until the result is in.
    client.TestServiceAsync(Account(QStringLiteral("SOTA")), QString(), &context, [&](bool AOk, const QString& AMsg) {
        ++calls;
        ok = AOk;
        message = AMsg;
        // Checked inside the callback, as only there is the current thread the one that delivers
        // the result.
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
    });
    // Nothing may arrive during the call itself: the count is still 0 until the loop runs.
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(Support::PumpUntil([&] { return calls > 0; }));
    EXPECT_TRUE(ok);
    EXPECT_EQ(message, QStringLiteral("SOTAwatch API connected and responding."));
}
