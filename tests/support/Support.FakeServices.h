#pragma once
// The outside services of the lookups and connection tests, served by
// tests/support/fake_services.py on a free loopback port for the life of the
// object. Requests() gives every request the fake saw (request line, headers).
#include "Support.Python.h"
#include "Support.TreePaths.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Support {

struct TFakeRoute
{
    QString Path;
    QString Query; // empty: any query
    int Status = 200;
    QString Body;
    int DelayMs = 0;
    bool Hold = false;
};

class TFakeServices
{
public:
    explicit TFakeServices(const QList<TFakeRoute>& ARoutes = {})
    {
        QJsonArray routes;
        for (const TFakeRoute& r : ARoutes) {
            QJsonObject o{{"path", r.Path}, {"status", r.Status}, {"body", r.Body}, {"delay_ms", r.DelayMs},
                          {"hold", r.Hold}};
            if (!r.Query.isEmpty())
                o.insert(QStringLiteral("query"), r.Query);
            routes.append(o);
        }
        QFile f(FDir.filePath(QStringLiteral("routes.json")));
        if (f.open(QIODevice::WriteOnly))
            f.write(QJsonDocument(routes).toJson());
        f.close();
        FProcess.setProgram(Python3());
        FProcess.setArguments({SourceDir() + QStringLiteral("/tests/support/fake_services.py"), QStringLiteral("--log"),
                               LogPath(), QStringLiteral("--routes"), f.fileName()});
        FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FProcess.start();
        if (FProcess.waitForStarted(10000) && FProcess.waitForReadyRead(10000)) {
            const QString line = QString::fromUtf8(FProcess.readLine()).trimmed();
            if (line.startsWith(QLatin1String("PORT ")))
                FPort = line.mid(5).toInt();
        }
    }
    ~TFakeServices()
    {
        FProcess.kill();
        FProcess.waitForFinished(5000);
    }
    TFakeServices(const TFakeServices&) = delete;
    TFakeServices& operator=(const TFakeServices&) = delete;

    bool IsUp() const { return FPort > 0; }
    QString BaseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(FPort); }
    QString LogPath() const { return FDir.filePath(QStringLiteral("requests.log")); }
    // One entry per request: its request line, then its header lines.
    QStringList Requests() const
    {
        QFile f(LogPath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList blocks = QString::fromUtf8(f.readAll()).split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
        for (QString& b : blocks)
            b = b.trimmed();
        blocks.removeAll(QString());
        return blocks;
    }
    // The request lines only ("GET /path?query HTTP/1.1").
    QStringList RequestLines() const
    {
        QStringList lines;
        for (const QString& b : Requests())
            lines << b.section(QLatin1Char('\n'), 0, 0);
        return lines;
    }

private:
    QTemporaryDir FDir;
    QProcess FProcess;
    int FPort = 0;
};

// An http address on loopback where nothing listens (a port the system just
// handed out and took back), so every request to it is refused.
inline QString RefusingBaseUrl()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    if (fd >= 0)
        ::close(fd);
    return QStringLiteral("http://127.0.0.1:%1").arg(ntohs(a.sin_port));
}

} // namespace Support
