/*
 * Talks to the callbook and other amateur radio web services: it looks up callsigns at QRZ and
 * HamQTH and tests the configured accounts. Requests go through a small HTTP client that refuses
 * to send credentials over an open connection and throws when a transfer does not complete; the
 * outer methods turn that into a message with the secrets masked. Lookups share session keys in a
 * locked store and log in again once when a key has expired. Asynchronous tests run on a thread
 * pool and hand their results back through a delivery object, and the destructor stops and awaits
 * the pool.
 */
#include "Service.ExternalServiceClient.h"

#include "Model.Numbers.h"
#include "Model.Text.h"
#include "Platform.Http.h"
#include "Platform.Pool.h"
#include "Platform.ThreadCheck.h"

#include <QLocale>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <cmath>

namespace Service::ExternalServiceClient {

using Model::Callsign::TCallsignRecord;
using Model::Config::TExternalServiceConfig;

namespace {

using Platform::Http::PercentEncode;

const QString KAgent = QStringLiteral("Quillhaven/1.0");

QString Trimmed(const QString& AText)
{
    return Model::Text::TrimLow(AText);
}

// A missing tag, unreadable text, infinity and NaN all give 0, so a record without a position ends
// up at 0, 0, which GridFromPosition takes as unknown.
double XmlNumber(const QString& AXml, const QString& AName)
{
    const double d = Model::Numbers::ParseDouble(ExtractXmlTag(AXml, AName)).value_or(0);
    return std::isfinite(d) ? d : 0;
}

// Names the server in error texts. The query is cut off in both cases because it can hold a
// password; text that has no host gives the part before the question mark.
QString HostOf(const QString& AUrl)
{
    const QUrl url(AUrl);
    return url.host().isEmpty() ? AUrl.section(QLatin1Char('?'), 0, 0) : url.host();
}

// AXml with the text of the first <name> element taken out.
QString WithoutElementText(const QString& AXml, const QString& AName)
{
    // The tags themselves stay, so "<Key>abc</Key>" becomes "<Key></Key>". Text without the
    // complete element is returned unchanged.
    const QString open = QLatin1Char('<') + AName + QLatin1Char('>');
    const QString close = QStringLiteral("</") + AName + QLatin1Char('>');
    const qsizetype start = AXml.indexOf(open);
    if (start < 0)
        return AXml;
    const qsizetype from = start + open.size();
    const qsizetype end = AXml.indexOf(close, from);
    if (end < 0)
        return AXml;
    QString out = AXml;
    out.remove(from, end - from);
    return out;
}

QString GridFromPosition(const QString& AGrid, double ALat, double ALon)
{
    // A grid given by the service wins over a computed one. With no grid and a position of 0, 0
    // the result stays empty and no square is made up for a missing position.
    if (!AGrid.isEmpty() || (ALat == 0 && ALon == 0))
        return AGrid;
    return Model::Callsign::LatLonToGridSquare(ALat, ALon);
}

} // namespace

// The public addresses. Those of the two XML services and the exports are complete up to the
// question mark, while the API bases end without a slash because callers append paths such as
// "/spot/activator".
TServiceEndpoints TServiceEndpoints::Defaults()
{
    TServiceEndpoints e;
    e.Callook = QStringLiteral("https://callook.info");
    e.HamDb = QStringLiteral("https://api.hamdb.org");
    e.RadioId = QStringLiteral("https://database.radioid.net");
    e.HamQthDxcc = QStringLiteral("https://www.hamqth.com");
    e.QrzXml = QStringLiteral("https://xmldata.qrz.com/xml/current/");
    e.HamQthXml = QStringLiteral("https://www.hamqth.com/xml.php");
    e.RepeaterBookExport = QStringLiteral("https://www.repeaterbook.com/api/export.php");
    e.RepeaterBookExportRow = QStringLiteral("https://www.repeaterbook.com/api/exportROW.php");
    e.WrlStartPage = QStringLiteral("https://www.worldradioleague.com/");
    e.PotaApi = QStringLiteral("https://api.pota.app");
    e.SotaApi = QStringLiteral("https://api2.sota.org.uk");
    e.AprsApi = QStringLiteral("https://api.aprs.fi");
    return e;
}

// Puts each service under its own path below one base address, so a single server can answer for
// all of them. ABaseUrl must not end with a slash, as every path begins with one. The timeouts
// keep their initial values.
TServiceEndpoints TServiceEndpoints::At(const QString& ABaseUrl)
{
    TServiceEndpoints e;
    e.Callook = ABaseUrl + QStringLiteral("/callook");
    e.HamDb = ABaseUrl + QStringLiteral("/hamdb");
    e.RadioId = ABaseUrl + QStringLiteral("/radioid");
    e.HamQthDxcc = ABaseUrl + QStringLiteral("/hamqth");
    e.QrzXml = ABaseUrl + QStringLiteral("/qrz/xml/current/");
    e.HamQthXml = ABaseUrl + QStringLiteral("/hamqth/xml.php");
    e.RepeaterBookExport = ABaseUrl + QStringLiteral("/repeaterbook/api/export.php");
    e.RepeaterBookExportRow = ABaseUrl + QStringLiteral("/repeaterbook/api/exportROW.php");
    e.WrlStartPage = ABaseUrl + QStringLiteral("/wrl/");
    e.PotaApi = ABaseUrl + QStringLiteral("/pota");
    e.SotaApi = ABaseUrl + QStringLiteral("/sota");
    e.AprsApi = ABaseUrl + QStringLiteral("/aprs");
    return e;
}

// Lookups on different threads share this store, so the key is copied while the lock is held. The
// lock covers one read or one write, not the whole step of reading, logging in and storing.
QString TCallbookSessions::QrzKey() const
{
    std::lock_guard lock(FLock);
    return FQrzKey;
}

void TCallbookSessions::SetQrzKey(const QString& AKey)
{
    std::lock_guard lock(FLock);
    FQrzKey = AKey;
}

QString TCallbookSessions::HamQthId() const
{
    std::lock_guard lock(FLock);
    return FHamQthId;
}

void TCallbookSessions::SetHamQthId(const QString& AId)
{
    std::lock_guard lock(FLock);
    FHamQthId = AId;
}

// Decides whether a password or key may go to this address: HTTPS to any host, or plain HTTP to
// this computer only. Other schemes and text without a scheme are refused.
bool IsSafeForSecrets(const QString& AUrl)
{
    const QUrl url(AUrl);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost"))
        return true;
    if (host == QLatin1String("::1"))
        return true;
    // 127.0.0.0/8 written as four decimal numbers.
    const QStringList parts = host.split(QLatin1Char('.'));
    // Exactly four parts are required, so a host name that merely begins with "127." is not taken
    // for a loopback address; the short form "127.1" is refused as well.
    if (parts.size() != 4)
        return false;
    for (const QString& part : parts) {
        bool ok = false;
        const int n = part.toInt(&ok);
        // Each part must be a number from 0 to 255 of at most three characters. This keeps out
        // names like "127.a.b.c", which may belong to any machine.
        if (!ok || n < 0 || n > 255 || part.isEmpty() || part.size() > 3)
            return false;
    }
    return parts.first() == QLatin1String("127");
}

// Masks the password and the API key in a text meant for the user. The key is masked as stored and
// trimmed, because requests send the trimmed form.
QString WithoutSecrets(const QString& AText, const TExternalServiceConfig& ACfg)
{
    QString out = AText;
    for (const QString& secret : {ACfg.PasswordOrSecret, ACfg.ApiKey, Trimmed(ACfg.ApiKey)}) {
        // Replacing an empty text would put asterisks between all the characters of the message.
        if (secret.isEmpty())
            continue;
        out.replace(secret, QStringLiteral("********"));
        // Secrets travel percent-encoded in addresses, so an error that quotes the address holds
        // this form: "a&b" appears there as "a%26b".
        out.replace(PercentEncode(secret), QStringLiteral("********"));
    }
    return out;
}

// A plain text search for the first <name> element, not an XML parser: the name is case-sensitive
// and a start tag with attributes is not found. The closing bracket is part of the search, so
// "call" does not match "<callsign>". An absent and an empty element both give empty text.
QString ExtractXmlTag(const QString& AXml, const QString& AName)
{
    const QString open = QLatin1Char('<') + AName + QLatin1Char('>');
    const QString close = QStringLiteral("</") + AName + QLatin1Char('>');
    const qsizetype start = AXml.indexOf(open);
    if (start < 0)
        return QString();
    const qsizetype from = start + open.size();
    const qsizetype end = AXml.indexOf(close, from);
    if (end < 0)
        return QString();
    const QString raw = Trimmed(AXml.mid(from, end - from));
    // One pass from left to right: each reference is replaced once, so "&amp;lt;"
    // gives "&lt;" and not "<".
    static constexpr struct
    {
        const char* Ref;
        char Char;
    } KEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size();) {
        // Control characters have no place in a callbook field: they would reach
        // the cache, the log and the screen as they came.
        if (const char16_t c = raw.at(i).unicode(); c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            ++i;
            continue;
        }
        bool replaced = false;
        if (raw.at(i) == QLatin1Char('&')) {
            // Only these five references are decoded; numeric ones such as "&#39;" stay as they
            // are. The index moves past the whole reference, so its output is not looked at again.
            for (const auto& e : KEntities) {
                const QLatin1String ref(e.Ref);
                if (QStringView(raw).mid(i).startsWith(ref)) {
                    out += QLatin1Char(e.Char);
                    i += ref.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            out += raw.at(i++);
    }
    // Trimmed a second time because a control character dropped from an end may have had a blank
    // next to it.
    return Trimmed(out);
}

// Returns any completed answer, whatever its HTTP status, so callers must check Status themselves.
// The caller has to say truthfully whether the address or the headers hold a secret, as nothing
// here looks for one. Throws TServiceError when the credentials may not go to that address or the
// transfer did not complete.
Platform::Http::TResponse THttpClient::Get(const QString& AUrl, bool ACarriesSecret,
                                           const QList<QPair<QByteArray, QByteArray>>& AHeaders) const
{
    if (ACarriesSecret && !IsSafeForSecrets(AUrl))
        throw TServiceError(
            QStringLiteral("Credentials are only sent over HTTPS or to this computer, not to %1.").arg(HostOf(AUrl)));
    Platform::Http::TRequest request;
    request.Url = AUrl;
    request.Headers = AHeaders;
    request.UserAgent = UserAgent;
    request.ConnectTimeoutMs = ConnectTimeoutMs;
    request.ResponseTimeoutMs = ResponseTimeoutMs;
    request.Abort = Abort;
    Platform::Http::TResponse response = Platform::Http::Perform(request);
    if (!response.Completed)
        throw TServiceError(response.Error.isEmpty() ? QStringLiteral("HTTP request failed") : response.Error);
    return response;
}

// Asks for the status without the body and sends no extra headers. An empty address is reported by
// a clear message before anything is sent.
Platform::Http::TResponse THttpClient::Head(const QString& AUrl) const
{
    if (Trimmed(AUrl).isEmpty())
        throw TServiceError(QStringLiteral("No address to test"));
    Platform::Http::TRequest request;
    request.Url = AUrl;
    request.Method = "HEAD";
    request.UserAgent = UserAgent;
    request.ConnectTimeoutMs = ConnectTimeoutMs;
    request.ResponseTimeoutMs = ResponseTimeoutMs;
    request.Abort = Abort;
    Platform::Http::TResponse response = Platform::Http::Perform(request);
    if (!response.Completed)
        throw TServiceError(response.Error.isEmpty() ? QStringLiteral("HTTP request failed") : response.Error);
    return response;
}

// AAbort is kept as a plain pointer and passed on with each request, so the flag must outlive the
// HTTP client and its copies.
THttpClient CreateServiceHttpClient(const TServiceEndpoints& AEndpoints, const QString& AUserAgent,
                                    const std::atomic<bool>* AAbort)
{
    THttpClient http;
    http.UserAgent = AUserAgent;
    http.ConnectTimeoutMs = AEndpoints.ServiceConnectTimeoutMs;
    http.ResponseTimeoutMs = AEndpoints.ServiceResponseTimeoutMs;
    http.Abort = AAbort;
    return http;
}

// The sessions belong to the caller, are shared, and must outlive this client. At most four tasks
// run at a time, and further ones wait in the pool.
TExternalServiceClient::TExternalServiceClient(const TServiceEndpoints& AEndpoints, TCallbookSessions& ASessions)
    : FEndpoints(AEndpoints), FSessions(ASessions), FDelivery(std::make_unique<QObject>())
{
    FPool.setMaxThreadCount(4);
}

// The flag goes up first so that requests under way can end early; otherwise the wait could last
// for their full timeouts. The wait is needed because tasks use this object's members, which are
// destroyed right after it.
TExternalServiceClient::~TExternalServiceClient()
{
    FAbort = true;
    FPool.waitForDone();
}

// Gets a new session key, stores it for later lookups and also returns it in AKey. AMessage is set
// on success and on refusal alike. A transfer error is not caught here and goes up to the caller.
bool TExternalServiceClient::LoginQrzSession(const TExternalServiceConfig& ACfg, const THttpClient& AHttp,
                                             QString& AKey, QString& AMessage)
{
    AKey.clear();
    AMessage.clear();
    // The user name is trimmed, but the password is sent exactly as entered, since blanks can be
    // part of it.
    const QString user = Trimmed(ACfg.Username);
    if (user.isEmpty() || ACfg.PasswordOrSecret.isEmpty()) {
        AMessage = QStringLiteral("Enter QRZ Username and Password to authenticate XML Data.");
        return false;
    }
    const QString base = Trimmed(ACfg.EndpointUrl).isEmpty() ? FEndpoints.QrzXml : Trimmed(ACfg.EndpointUrl);
    const auto response = AHttp.Get(base + QStringLiteral("?username=") + PercentEncode(user) + QStringLiteral(";password=") +
                                        PercentEncode(ACfg.PasswordOrSecret) + QStringLiteral(";agent=Quillhaven1.0"),
                                    true);
    const QString xml = QString::fromUtf8(response.Body);
    const QString key = ExtractXmlTag(xml, QStringLiteral("Key"));
    const QString error = ExtractXmlTag(xml, QStringLiteral("Error"));
    const QString subExp = ExtractXmlTag(xml, QStringLiteral("SubExp"));
    // The key in the answer decides, not the HTTP status or an error text beside it.
    if (!key.isEmpty()) {
        FSessions.SetQrzKey(key);
        AKey = key;
        AMessage = subExp.isEmpty() ? QStringLiteral("QRZ XML session authenticated.")
                                    : QStringLiteral("QRZ XML authenticated (Subscription: %1).").arg(subExp);
        return true;
    }
    AMessage = error.isEmpty() ? QStringLiteral("QRZ HTTP %1 — no XML session key returned.").arg(response.Status)
                               : QStringLiteral("QRZ response: ") + error;
    return false;
}

// The counterpart of LoginQrzSession, with the session id in place of the key. The tag names are
// lower case here ("error", not "Error"), which matters because the tag search is case-sensitive.
bool TExternalServiceClient::LoginHamQthSession(const TExternalServiceConfig& ACfg, const THttpClient& AHttp,
                                                QString& AKey, QString& AMessage)
{
    AKey.clear();
    AMessage.clear();
    const QString user = Trimmed(ACfg.Username);
    if (user.isEmpty() || ACfg.PasswordOrSecret.isEmpty()) {
        AMessage = QStringLiteral("Enter HamQTH Username and Password to authenticate.");
        return false;
    }
    const QString base = Trimmed(ACfg.EndpointUrl).isEmpty() ? FEndpoints.HamQthXml : Trimmed(ACfg.EndpointUrl);
    const auto response = AHttp.Get(
        base + QStringLiteral("?u=") + PercentEncode(user) + QStringLiteral("&p=") + PercentEncode(ACfg.PasswordOrSecret), true);
    const QString xml = QString::fromUtf8(response.Body);
    const QString id = ExtractXmlTag(xml, QStringLiteral("session_id"));
    const QString error = ExtractXmlTag(xml, QStringLiteral("error"));
    if (!id.isEmpty()) {
        FSessions.SetHamQthId(id);
        AKey = id;
        AMessage = QStringLiteral("HamQTH XML session authenticated.");
        return true;
    }
    AMessage = error.isEmpty() ? QStringLiteral("HamQTH HTTP %1 — unable to obtain session.").arg(response.Status)
                               : QStringLiteral("HamQTH: ") + error;
    return false;
}

// Blocks until the service has answered. False with an empty AErrorMsg means the service is
// disabled or has no credentials, so nothing was asked; false with a text means the lookup failed.
// Whenever it returns false, ARecord is empty.
bool TExternalServiceClient::TryLookupQRZ(const TExternalServiceConfig& ACfg, const QString& ACallsign,
                                          TCallsignRecord& ARecord, QString& AErrorMsg)
{
    ARecord = TCallsignRecord();
    AErrorMsg.clear();
    if (!ACfg.Enabled || Trimmed(ACfg.Username).isEmpty() || ACfg.PasswordOrSecret.isEmpty())
        return false;
    try {
        const THttpClient http = CreateServiceHttpClient(FEndpoints, KAgent, &FAbort);
        const QString base = Trimmed(ACfg.EndpointUrl).isEmpty() ? FEndpoints.QrzXml : Trimmed(ACfg.EndpointUrl);
        const QString call = Model::Text::UpperAscii(Trimmed(ACallsign));
        QString key = FSessions.QrzKey();
        QString xml;
        // Runs twice at most. The first round uses the stored key or logs in; if the service calls
        // the session expired, the key is dropped, and the second round logs in anew. The second
        // answer is taken as it is, so a service that keeps refusing cannot cause an endless loop.
        for (int attempt = 1;; ++attempt) {
            if (key.isEmpty()) {
                QString message;
                if (!LoginQrzSession(ACfg, http, key, message)) {
                    AErrorMsg = WithoutSecrets(message, ACfg);
                    return false;
                }
            }
            const auto response = http.Get(
                base + QStringLiteral("?s=") + PercentEncode(key) + QStringLiteral(";callsign=") + PercentEncode(call), true);
            xml = QString::fromUtf8(response.Body);
            const QString error = ExtractXmlTag(xml, QStringLiteral("Error"));
            const bool expired = error.contains(QLatin1String("Session Timeout")) ||
                                 error.contains(QLatin1String("Invalid session"));
            if (attempt == 1 && expired) {
                key.clear();
                // Cleared in the shared store as well, so other lookups do not pick up the expired
                // key while this one logs in.
                FSessions.SetQrzKey(QString());
                continue;
            }
            break;
        }
        const QString error = ExtractXmlTag(xml, QStringLiteral("Error"));
        const QString found = ExtractXmlTag(xml, QStringLiteral("call"));
        if (found.isEmpty()) {
            AErrorMsg = WithoutSecrets(error.isEmpty() ? QStringLiteral("Callsign not found on QRZ.") : error, ACfg);
            return false;
        }
        // A record of another callsign (or one with markup in it) is not the answer.
        if (Model::Text::UpperAscii(found) != call) {
            AErrorMsg = QStringLiteral("Callsign not found on QRZ.");
            return false;
        }
        auto tag = [&xml](const char* AName) { return ExtractXmlTag(xml, QLatin1String(AName)); };
        TCallsignRecord& r = ARecord;
        r.Callsign = Model::Text::UpperAscii(found);
        r.Status = QStringLiteral("VALID");
        r.LicenseType = QStringLiteral("Individual");
        r.DataSource = QStringLiteral("QRZ XML");
        QString name = Trimmed(tag("fname") + QLatin1Char(' ') + tag("name"));
        const QString nickname = tag("nickname");
        // The nickname is added only when the name does not contain it already, ignoring letter
        // case: "Robert" with "Bob" gives Robert ("Bob"), while "Rob" is part of "Robert" and is
        // left out.
        if (!nickname.isEmpty() && !Model::Text::UpperAscii(name).contains(Model::Text::UpperAscii(nickname)))
            name = Trimmed(name + QStringLiteral(" (\"") + nickname + QStringLiteral("\")"));
        r.Name = name;
        r.OperClassCode = tag("class");
        r.OperClassDescription = r.OperClassCode.isEmpty() ? QStringLiteral("Unknown")
                                                           : Model::Callsign::DescribeUsOperClass(r.OperClassCode);
        r.AddressLine1 = tag("addr1");
        const QString addr2 = tag("addr2");
        const QString state = tag("state");
        const QString zip = tag("zip");
        // The comma is written only between a city and a state; with one of them missing the parts
        // are joined by blanks, and the trim removes what an empty part leaves behind.
        r.AddressLine2 = (!addr2.isEmpty() && !state.isEmpty())
                             ? Trimmed(addr2 + QStringLiteral(", ") + state + QLatin1Char(' ') + zip)
                             : Trimmed(addr2 + QLatin1Char(' ') + state + QLatin1Char(' ') + zip);
        r.Country = tag("country");
        r.Latitude = XmlNumber(xml, QStringLiteral("lat"));
        r.Longitude = XmlNumber(xml, QStringLiteral("lon"));
        r.GridSquare = GridFromPosition(tag("grid"), r.Latitude, r.Longitude);
        r.CQZone = tag("cqzone");
        r.ITUZone = tag("ituzone");
        r.DXCCCode = tag("dxcc");
        r.GrantDate = tag("efdate");
        r.ExpiryDate = tag("expdate");
        // Judged from the callsign, not from the country in the record.
        r.IsInternational = !Model::Callsign::IsUsCallsign(r.Callsign);
        // Holds the answer's XML in spite of the field's name. The session key is taken out so
        // that it is not kept along with the record.
        r.RawJson = WithoutElementText(xml, QStringLiteral("Key"));
        r.CachedAt = QDateTime::currentDateTime();
        r.IsFromCache = false;
        return true;
    } catch (const TServiceError& e) {
        // The record may be partly filled when an exception arrives, so it is emptied to keep the
        // rule that false comes with no data.
        ARecord = TCallsignRecord();
        AErrorMsg = WithoutSecrets(e.Text(), ACfg);
    } catch (const std::exception& e) {
        ARecord = TCallsignRecord();
        AErrorMsg = WithoutSecrets(QString::fromUtf8(e.what()), ACfg);
    }
    return false;
}

// Follows the same steps and the same rules for its result as TryLookupQRZ, with HamQTH's own
// session id, parameters and tag names.
bool TExternalServiceClient::TryLookupHamQTH(const TExternalServiceConfig& ACfg, const QString& ACallsign,
                                             TCallsignRecord& ARecord, QString& AErrorMsg)
{
    ARecord = TCallsignRecord();
    AErrorMsg.clear();
    if (!ACfg.Enabled || Trimmed(ACfg.Username).isEmpty() || ACfg.PasswordOrSecret.isEmpty())
        return false;
    try {
        const THttpClient http = CreateServiceHttpClient(FEndpoints, KAgent, &FAbort);
        const QString base = Trimmed(ACfg.EndpointUrl).isEmpty() ? FEndpoints.HamQthXml : Trimmed(ACfg.EndpointUrl);
        // For this service the API key field holds the program name that is sent as "prg"; when it
        // is blank, a default name is used.
        const QString program = Trimmed(ACfg.ApiKey).isEmpty() ? QStringLiteral("Quillhaven") : Trimmed(ACfg.ApiKey);
        const QString call = Model::Text::UpperAscii(Trimmed(ACallsign));
        QString id = FSessions.HamQthId();
        QString xml;
        // As with QRZ, two rounds at most: a session the service no longer knows is dropped here
        // and in the shared store, and the second round logs in again.
        for (int attempt = 1;; ++attempt) {
            if (id.isEmpty()) {
                QString message;
                if (!LoginHamQthSession(ACfg, http, id, message)) {
                    AErrorMsg = WithoutSecrets(message, ACfg);
                    return false;
                }
            }
            const auto response =
                http.Get(base + QStringLiteral("?id=") + PercentEncode(id) + QStringLiteral("&callsign=") + PercentEncode(call) +
                             QStringLiteral("&prg=") + PercentEncode(program),
                         true);
            xml = QString::fromUtf8(response.Body);
            if (attempt == 1 && ExtractXmlTag(xml, QStringLiteral("error")).contains(QLatin1String("Session does not exist"))) {
                id.clear();
                FSessions.SetHamQthId(QString());
                continue;
            }
            break;
        }
        const QString found = ExtractXmlTag(xml, QStringLiteral("callsign"));
        if (found.isEmpty()) {
            const QString error = ExtractXmlTag(xml, QStringLiteral("error"));
            AErrorMsg =
                WithoutSecrets(error.isEmpty() ? QStringLiteral("Callsign not found on HamQTH.") : error, ACfg);
            return false;
        }
        // An answer for another callsign is treated as not found, so its data cannot be filed
        // under the one that was asked for.
        if (Model::Text::UpperAscii(found) != call) {
            AErrorMsg = QStringLiteral("Callsign not found on HamQTH.");
            return false;
        }
        auto tag = [&xml](const char* AName) { return ExtractXmlTag(xml, QLatin1String(AName)); };
        TCallsignRecord& r = ARecord;
        r.Callsign = Model::Text::UpperAscii(found);
        r.Status = QStringLiteral("VALID");
        r.LicenseType = QStringLiteral("Individual");
        r.DataSource = QStringLiteral("HamQTH Callbook");
        // The postal name is preferred and the nickname fills in. The city below falls back in the
        // same way, from the postal city to the "qth" field.
        r.Name = tag("adr_name").isEmpty() ? tag("nick") : tag("adr_name");
        r.AddressLine1 = tag("adr_street1");
        const QString city = tag("adr_city").isEmpty() ? tag("qth") : tag("adr_city");
        const QString usState = tag("us_state");
        // Takes the most exact line available: city and state, then the city, then the country
        // alone.
        if (!city.isEmpty() && !usState.isEmpty())
            r.AddressLine2 = city + QStringLiteral(", ") + usState;
        else if (!city.isEmpty())
            r.AddressLine2 = city;
        else
            r.AddressLine2 = tag("country");
        r.Country = tag("country");
        r.Continent = tag("continent");
        r.CQZone = tag("cq");
        r.ITUZone = tag("itu");
        r.Latitude = XmlNumber(xml, QStringLiteral("latitude"));
        r.Longitude = XmlNumber(xml, QStringLiteral("longitude"));
        r.GridSquare = GridFromPosition(tag("grid"), r.Latitude, r.Longitude);
        r.IsInternational = !Model::Callsign::IsUsCallsign(r.Callsign);
        r.RawJson = WithoutElementText(xml, QStringLiteral("session_id"));
        r.CachedAt = QDateTime::currentDateTime();
        r.IsFromCache = false;
        return true;
    } catch (const TServiceError& e) {
        ARecord = TCallsignRecord();
        AErrorMsg = WithoutSecrets(e.Text(), ACfg);
    } catch (const std::exception& e) {
        ARecord = TCallsignRecord();
        AErrorMsg = WithoutSecrets(QString::fromUtf8(e.what()), ACfg);
    }
    return false;
}

// Runs the test and turns exceptions into a failed result, so the pool task always has something
// to deliver for them. The message is masked on success too, because it may quote what the server
// sent.
TExternalServiceClient::TTestResult TExternalServiceClient::RunServiceTest(const TExternalServiceConfig& ACfg)
{
    TTestResult result;
    try {
        result = RunTest(ACfg);
    } catch (const TServiceError& e) {
        result.Ok = false;
        result.Msg = QStringLiteral("Connection test error: ") + e.Text();
    } catch (const std::exception& e) {
        result.Ok = false;
        result.Msg = QStringLiteral("Connection test error: ") + QString::fromUtf8(e.what());
    }
    result.Msg = WithoutSecrets(result.Msg, ACfg);
    return result;
}

// Picks the test by service code, ignoring letter case and outer blanks. A refusal usually sets
// only the message and relies on Ok starting out false. A code without a branch of its own falls
// through to the plain reachability check at the end.
TExternalServiceClient::TTestResult TExternalServiceClient::RunTest(const TExternalServiceConfig& ACfg)
{
    TTestResult r;
    const QString code = Model::Text::UpperAscii(Trimmed(ACfg.ServiceCode));
    const QString user = Trimmed(ACfg.Username);
    const QString apiKey = Trimmed(ACfg.ApiKey);
    const THttpClient http = CreateServiceHttpClient(FEndpoints, KAgent, &FAbort);

    if (code == QLatin1String("QRZ")) {
        // A user name with password leads to a real login, whose session key later lookups can
        // use. A logbook key alone is accepted without any request, so success then says only that
        // it is present.
        if (!user.isEmpty() && !ACfg.PasswordOrSecret.isEmpty()) {
            QString key;
            r.Ok = LoginQrzSession(ACfg, http, key, r.Msg);
        } else if (!apiKey.isEmpty()) {
            r.Ok = true;
            r.Msg = QStringLiteral(
                "QRZ Logbook API Key stored (add Username & Password if you also want XML Callbook lookup).");
        } else {
            r.Msg = QStringLiteral("Enter QRZ Username + Password or Logbook API Key first.");
        }
        return r;
    }
    if (code == QLatin1String("HAMQTH")) {
        QString id;
        r.Ok = LoginHamQthSession(ACfg, http, id, r.Msg);
        return r;
    }
    if (code == QLatin1String("REPEATERBOOK")) {
        if (user.isEmpty()) {
            r.Msg = QStringLiteral("RepeaterBook API requires a Contact Email in the first field (used for "
                                   "User-Agent identification).");
            return r;
        }
        // A copy, because this service wants the contact in the user agent while the shared client
        // is constant. Timeouts and abort flag carry over.
        THttpClient rb = http;
        rb.UserAgent = QStringLiteral("Quillhaven/1.0 (%1)").arg(user);
        const QString base = Trimmed(ACfg.EndpointUrl).isEmpty() ? FEndpoints.RepeaterBookExport
                                                                 : Trimmed(ACfg.EndpointUrl);
        QList<QPair<QByteArray, QByteArray>> headers;
        if (!apiKey.isEmpty())
            headers.append({"Authorization", "Bearer " + apiKey.toUtf8()});
        // A narrow query, one callsign in one state (09 is Connecticut in the state table), keeps
        // the test answer small. The address counts as carrying a secret only when a key is sent.
        const auto response = rb.Get(base + QStringLiteral("?state_id=09&callsign=W1AW"), !apiKey.isEmpty(), headers);
        if (response.Status >= 200 && response.Status <= 299) {
            r.Ok = true;
            r.Msg = QStringLiteral("RepeaterBook API reachable (HTTP %1, %2 bytes returned).")
                        .arg(response.Status)
                        .arg(response.Body.size());
        } else {
            r.Msg = QStringLiteral("RepeaterBook returned HTTP %1. Verify contact email / API token.")
                        .arg(response.Status);
        }
        return r;
    }
    if (code == QLatin1String("WRL")) {
        if (apiKey.isEmpty() && user.isEmpty()) {
            r.Msg = QStringLiteral("Enter your WRL Callsign/Email or WRL API Key / Bearer Token first.");
            return r;
        }
        const auto response = http.Get(FEndpoints.WrlStartPage, false);
        // Redirects (300 to 399) count as reachable too. The credentials are not sent, so this
        // checks the site and not the account.
        if (response.Status >= 200 && response.Status <= 399) {
            r.Ok = true;
            r.Msg = QStringLiteral("World Radio League reachable (HTTP %1) — WRL credentials saved.").arg(response.Status);
        } else {
            r.Msg = QStringLiteral("WRL endpoint returned HTTP %1.").arg(response.Status);
        }
        return r;
    }
    if (code == QLatin1String("POTA")) {
        const auto response = http.Get(FEndpoints.PotaApi + QStringLiteral("/spot/activator"), false);
        // An empty JSON list "[]" is two bytes long, so a body must be larger than that to count
        // as data. The size shown is whole KB, cut off: 1500 bytes read as 1.
        if (response.Status == 200 && response.Body.size() > 2) {
            r.Ok = true;
            r.Msg = QStringLiteral("POTA Live API connected (%1 KB of active park spots).").arg(response.Body.size() / 1024);
        } else {
            r.Msg = QStringLiteral("POTA API HTTP %1.").arg(response.Status);
        }
        return r;
    }
    if (code == QLatin1String("SOTA")) {
        const auto response = http.Get(FEndpoints.SotaApi + QStringLiteral("/api/spots/10/all"), false);
        if (response.Status == 200) {
            r.Ok = true;
            r.Msg = QStringLiteral("SOTAwatch API connected and responding.");
        } else {
            r.Msg = QStringLiteral("SOTAwatch API HTTP %1.").arg(response.Status);
        }
        return r;
    }
    if (code == QLatin1String("APRSFI")) {
        const QString name = QStringLiteral("aprs.fi");
        if (apiKey.isEmpty()) {
            r.Msg = QStringLiteral("Enter your ") + name + QStringLiteral(" API Key to test APRS telemetry queries.");
            return r;
        }
        // The key is part of the address, so the request is marked as carrying a secret.
        const auto response = http.Get(FEndpoints.AprsApi + QStringLiteral("/api/get?name=W1AW&what=loc&apikey=") +
                                           PercentEncode(apiKey) + QStringLiteral("&format=json"),
                                       true);
        const QString body = QString::fromUtf8(response.Body);
        // The status alone does not show that the key was accepted, so the body must also report
        // "ok". The search ignores letter case but expects no blanks around the colon.
        if (response.Status == 200 && Model::Text::LowerAscii(body).contains(QLatin1String("\"result\":\"ok\""))) {
            r.Ok = true;
            r.Msg = name + QStringLiteral(" API authenticated and operational.");
        } else {
            // Only the first 140 characters are shown, so a whole error page does not fill the
            // message.
            r.Msg = name + QStringLiteral(" response: ") + body.left(140);
        }
        return r;
    }
    if (user.isEmpty() && apiKey.isEmpty()) {
        r.Msg = QStringLiteral("Enter %1 credentials before testing.").arg(ACfg.DisplayName);
        return r;
    }
    // The portal page is preferred over the API address. If both are blank, Head throws and the
    // user reads that there is no address to test. The credentials are only checked for presence
    // and are not sent.
    const QString target = Trimmed(ACfg.PortalUrl).isEmpty() ? Trimmed(ACfg.EndpointUrl) : Trimmed(ACfg.PortalUrl);
    const auto response = http.Head(target);
    // A portal's login page refuses an anonymous visit (401, 403): it answered, so
    // it is reachable, and the text says what it answered. A page it does not have
    // (404) is a wrong address and does not pass.
    if (response.Status >= 200 && response.Status <= 399) {
        r.Ok = true;
        r.Msg = QStringLiteral("%1 endpoint reachable (HTTP %2) — credentials configured.")
                    .arg(ACfg.DisplayName)
                    .arg(response.Status);
    } else if (response.Status == 401 || response.Status == 403) {
        // The server's own words come first; the standard name of the status is used when it sent
        // none.
        const QString reason = !Trimmed(response.StatusText).isEmpty() ? Trimmed(response.StatusText)
                               : response.Status == 401                ? QStringLiteral("Unauthorized")
                                                                       : QStringLiteral("Forbidden");
        r.Ok = true;
        r.Msg = QStringLiteral("%1 endpoint reachable (HTTP %2 %3: the portal asks for a login) — credentials "
                               "configured.")
                    .arg(ACfg.DisplayName)
                    .arg(response.Status)
                    .arg(reason);
    } else {
        r.Msg = QStringLiteral("%1 returned HTTP %2.").arg(ACfg.DisplayName).arg(response.Status);
    }
    return r;
}

// Queues ACall on the delivery object, which belongs to this client. The context is checked when
// the call runs and not when it is posted, because it may be destroyed in between. Without a
// context the call is always made once it runs.
void TExternalServiceClient::PostToMainThread(const QPointer<QObject>& AContext, bool AHasContext,
                                              std::function<void()> ACall) const
{
    Platform::QueueCall(FDelivery.get(), [AContext, AHasContext, call = std::move(ACall)] {
        if (AHasContext && !AContext)
            return;
        call();
    });
}

// Returns at once; the test runs on the pool and AOnResult is called through PostToMainThread.
// With a context given, the result is dropped if that object is gone by then.
void TExternalServiceClient::TestServiceAsync(const TExternalServiceConfig& ACfg, const QString& AActiveGrid,
                                              QObject* AContext, TResult AOnResult)
{
    Q_UNUSED(AActiveGrid);
    QPointer<QObject> context(AContext);
    // Remembers whether a context was given at all, since the QPointer becomes null when the
    // object dies and would look the same as none.
    const bool hasContext = AContext != nullptr;
    auto deliver = [this, context, hasContext, onResult = std::move(AOnResult)](bool AOk, const QString& AMsg) {
        PostToMainThread(context, hasContext, [onResult, AOk, AMsg] {
            if (onResult)
                onResult(AOk, AMsg);
        });
    };
    // The refusal takes the same queued way as a real result, so callers have one path to handle.
    // Tasks waiting for a thread count towards the limit as well.
    if (FTasksInFlight.load() >= KMaxTasksInFlight) {
        deliver(false, QStringLiteral("Connection test error: too many tests running; try again shortly."));
        return;
    }
    // Raised before the task is handed over, because the task may finish and lower the count
    // before this method returns.
    ++FTasksInFlight;
    // The task works on its own copy, as the caller may change or free its configuration while the
    // test runs.
    const TExternalServiceConfig cfg = ACfg;
    Platform::Pool::Start(FPool, [this, cfg, deliver] {
        const TTestResult result = RunServiceTest(cfg);
        // Lowered before delivery, so the callback can start another test without this finished
        // one counting against the limit.
        --FTasksInFlight;
        deliver(result.Ok, result.Msg);
    });
}

} // namespace Service::ExternalServiceClient
