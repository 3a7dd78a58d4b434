#pragma once
// A software-update feed on 127.0.0.1 for the life of the object: a test CA and a
// certificate for localhost and 127.0.0.1 made with openssl, the files of Root()
// served over HTTPS by tests/support/update_feed.py (redirects, bodies cut short,
// slow bodies, error statuses through SetRoutes), and on request the same folder
// served by `openssl s_server -WWW`. Also the Debian tools a test needs to make a
// real package and its digest.
#include "Support.Python.h"
#include "Support.TreePaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace Support {

struct TFeedRequest
{
    QString Path; // with its query
    QString UserAgent;
    QString CacheControl;
};

// Runs a program to its end; true when it exited with 0.
inline bool RunTool(const QString& AProgram, const QStringList& AArguments, const QString& AWorkDir = {},
                    QByteArray* AOutput = nullptr)
{
    QProcess p;
    p.setProgram(AProgram);
    p.setArguments(AArguments);
    if (!AWorkDir.isEmpty())
        p.setWorkingDirectory(AWorkDir);
    p.start();
    if (!p.waitForFinished(60000))
        return false;
    if (AOutput)
        *AOutput = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The SHA-256 of a file as sha256sum prints it (lower-case hex), empty on failure.
inline QString Sha256Sum(const QString& APath)
{
    QByteArray out;
    if (!RunTool(QStringLiteral("sha256sum"), {APath}, {}, &out))
        return {};
    return QString::fromLatin1(out.left(64));
}

// A real Debian package made by dpkg-deb in ADir; returns its path (empty on failure).
inline QString BuildDebPackage(const QString& ADir, const QString& AFileName, const QString& AVersion,
                               int APayloadBytes = 20000)
{
    const QString tree = ADir + QStringLiteral("/pkgtree-") + AVersion;
    QDir().mkpath(tree + QStringLiteral("/DEBIAN"));
    QDir().mkpath(tree + QStringLiteral("/usr/share/quillhaven"));
    QFile control(tree + QStringLiteral("/DEBIAN/control"));
    if (!control.open(QIODevice::WriteOnly))
        return {};
    control.write(QStringLiteral("Package: quillhaven\nVersion: %1\nArchitecture: all\nMaintainer: Test "
                                 "<test@localhost>\nDescription: test package\n")
                      .arg(AVersion)
                      .toUtf8());
    control.close();
    QFile payload(tree + QStringLiteral("/usr/share/quillhaven/payload.bin"));
    if (!payload.open(QIODevice::WriteOnly))
        return {};
    // Incompressible bytes, so the package keeps about this size.
    QByteArray bytes(APayloadBytes, '\0');
    quint32 x = 0x9E3779B9u;
    for (char& c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x);
    }
    payload.write(bytes);
    payload.close();
    const QString out = ADir + QLatin1Char('/') + AFileName;
    if (!RunTool(QStringLiteral("dpkg-deb"), {QStringLiteral("--root-owner-group"), QStringLiteral("--build"), tree, out}))
        return {};
    return out;
}

class TUpdateFeed
{
public:
    // APlainHttp: the same feed without TLS (a switch-given loopback feed).
    explicit TUpdateFeed(bool APlainHttp = false) : FPlainHttp(APlainHttp)
    {
        QDir().mkpath(Root());
        const QString d = FDir.path();
        const QString ec = QStringLiteral("ec");
        FCertsOk =
            RunTool(QStringLiteral("openssl"),
                    {"req", "-x509", "-newkey", ec, "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                     d + "/ca.key", "-out", CaFile(), "-days", "2", "-subj", "/CN=Quillhaven Test CA", "-addext",
                     "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"}) &&
            RunTool(QStringLiteral("openssl"),
                    {"req", "-newkey", ec, "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                     d + "/server.key", "-out", d + "/server.csr", "-subj", "/CN=localhost"}) &&
            WriteText(d + "/san.ext", "subjectAltName=DNS:localhost,IP:127.0.0.1\n") &&
            RunTool(QStringLiteral("openssl"),
                    {"x509", "-req", "-in", d + "/server.csr", "-CA", CaFile(), "-CAkey", d + "/ca.key",
                     "-CAcreateserial", "-out", d + "/server.pem", "-days", "2", "-extfile", d + "/san.ext"});
        SetRoutes({});
        // Debian's own interpreter starts quickest; any python3 on the path serves.
        FFeed.setProgram(Python3());
        QStringList args{SourceDir() + QStringLiteral("/tests/support/update_feed.py"), "--root", Root(), "--log",
                         d + "/requests.log", "--routes", d + "/routes.json"};
        if (!FPlainHttp)
            args << "--cert" << d + "/server.pem" << "--key" << d + "/server.key";
        FFeed.setArguments(args);
        FFeed.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (!FCertsOk)
            return;
        FFeed.start();
        if (FFeed.waitForStarted(10000) && FFeed.waitForReadyRead(10000)) {
            const QString line = QString::fromUtf8(FFeed.readLine()).trimmed();
            if (line.startsWith(QLatin1String("PORT ")))
                FPort = line.mid(5).toInt();
        }
    }
    ~TUpdateFeed()
    {
        for (QProcess* p : {&FFeed, FFileServer.get()}) {
            if (p && p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }
    TUpdateFeed(const TUpdateFeed&) = delete;
    TUpdateFeed& operator=(const TUpdateFeed&) = delete;

    bool IsUp() const { return FPort > 0; }
    QString Root() const { return FDir.filePath(QStringLiteral("www")); }
    QString CaFile() const { return FDir.filePath(QStringLiteral("ca.pem")); }
    // "https://<host>:<port><path>" ("http://" for a plain feed).
    QString Url(const QString& AHost, const QString& APath) const
    {
        return QStringLiteral("%1://%2:%3%4").arg(FPlainHttp ? "http" : "https", AHost).arg(FPort).arg(APath);
    }
    void SetRoutes(const QJsonArray& ARoutes) const
    {
        WriteText(FDir.filePath(QStringLiteral("routes.json")), QJsonDocument(ARoutes).toJson());
    }
    void WriteFile(const QString& AName, const QByteArray& AData) const { WriteText(Root() + "/" + AName, AData); }
    QList<TFeedRequest> Requests() const
    {
        QList<TFeedRequest> out;
        QFile f(FDir.filePath(QStringLiteral("requests.log")));
        if (!f.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (!o.isEmpty())
                out.append({o.value("path").toString(), o.value("user_agent").toString(),
                            o.value("cache_control").toString()});
        }
        return out;
    }
    // The root folder also served by `openssl s_server -WWW` (HTTP/1.0, no length);
    // returns its port, 0 when it did not start.
    int StartFileServer()
    {
        FFileServer = std::make_unique<QProcess>();
        FFileServer->setProgram(QStringLiteral("openssl"));
        FFileServer->setArguments({"s_server", "-WWW", "-accept", "127.0.0.1:0", "-cert",
                                   FDir.filePath("server.pem"), "-key", FDir.filePath("server.key")});
        FFileServer->setWorkingDirectory(Root());
        FFileServer->setProcessChannelMode(QProcess::MergedChannels);
        FFileServer->start();
        if (!FFileServer->waitForStarted(10000))
            return 0;
        QByteArray seen;
        while (FFileServer->waitForReadyRead(10000)) {
            seen += FFileServer->readAll();
            const qsizetype at = seen.indexOf("ACCEPT 127.0.0.1:");
            const qsizetype end = seen.indexOf('\n', at);
            if (at >= 0 && end > at)
                return seen.mid(at + 17, end - at - 17).trimmed().toInt();
        }
        return 0;
    }

private:
    static bool WriteText(const QString& APath, const QByteArray& AData)
    {
        QFile f(APath);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        return f.write(AData) == AData.size();
    }

    QTemporaryDir FDir;
    QProcess FFeed;
    std::unique_ptr<QProcess> FFileServer;
    bool FPlainHttp = false;
    bool FCertsOk = false;
    int FPort = 0;
};

} // namespace Support
