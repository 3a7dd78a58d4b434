#pragma once
// A FreeDV Reporter server on a free loopback port for the life of the object:
// tests/support/fake_reporter.py, a Socket.IO server of Debian's python3-socketio
// over Engine.IO 4 long polling. Control() scripts it (see the program's help for
// the commands); Log() gives every request, POST body, auth object and event it
// received, in order.
#include "Platform.Http.h"
#include "Support.Python.h"
#include "Support.TreePaths.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <thread>

namespace Support {

class TFakeReporter
{
public:
    explicit TFakeReporter(double APingIntervalS = 5, double APingTimeoutS = 5)
    {
        FProcess.setProgram(Python3());
        FProcess.setArguments({SourceDir() + QStringLiteral("/tests/support/fake_reporter.py"), QStringLiteral("--log"),
                               LogPath(), QStringLiteral("--ping-interval"), QString::number(APingIntervalS),
                               QStringLiteral("--ping-timeout"), QString::number(APingTimeoutS)});
        FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FProcess.start();
        if (FProcess.waitForStarted(10000) && FProcess.waitForReadyRead(15000)) {
            const QString line = QString::fromUtf8(FProcess.readLine()).trimmed();
            if (line.startsWith(QLatin1String("PORT ")))
                FPort = line.mid(5).toInt();
        }
    }
    ~TFakeReporter()
    {
        FProcess.kill();
        FProcess.waitForFinished(5000);
    }
    TFakeReporter(const TFakeReporter&) = delete;
    TFakeReporter& operator=(const TFakeReporter&) = delete;

    bool IsUp() const { return FPort > 0; }
    QString BaseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(FPort); }
    QString LogPath() const { return FDir.filePath(QStringLiteral("reporter.log")); }

    // The server's answer ({"ok": true, "sids": [...]}); empty on failure.
    QJsonObject Control(const QJsonObject& ACommand) const
    {
        Platform::Http::TRequest r;
        r.Url = BaseUrl() + QStringLiteral("/control");
        r.Method = "POST";
        r.Body = QJsonDocument(ACommand).toJson(QJsonDocument::Compact);
        r.Headers.append({QByteArray("Content-Type"), QByteArray("application/json")});
        const auto response = Platform::Http::Perform(r);
        return QJsonDocument::fromJson(response.Body).object();
    }
    // Events as [[name, data], ...]; a null data sends the event without one.
    static QJsonArray Events(std::initializer_list<std::pair<QString, QJsonValue>> AEvents)
    {
        QJsonArray out;
        for (const auto& [name, data] : AEvents)
            out.append(QJsonArray{name, data});
        return out;
    }

    QList<QJsonObject> Log() const
    {
        QList<QJsonObject> out;
        QFile f(LogPath());
        if (!f.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (!line.trimmed().isEmpty())
                out.append(QJsonDocument::fromJson(line).object());
        return out;
    }
    QList<QJsonObject> Log(const QString& AType) const
    {
        QList<QJsonObject> out;
        for (const QJsonObject& o : Log())
            if (o.value(QStringLiteral("type")).toString() == AType)
                out.append(o);
        return out;
    }
    // Waits (real time, bounded) until APredicate holds for the log.
    bool WaitForLog(const std::function<bool(const QList<QJsonObject>&)>& APredicate, int ATimeoutMs = 10000) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            if (APredicate(Log()))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return APredicate(Log());
    }

private:
    QTemporaryDir FDir;
    QProcess FProcess;
    int FPort = 0;
};

} // namespace Support
