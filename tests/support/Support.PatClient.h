#pragma once
// pat (Debian's Winlink client) as a host program on our VARA server: its
// configuration in a folder of its own, and a connect started in the background.
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>

#include <cstdint>

namespace Support {

// The pat program, or empty when it is not installed.
inline QString PatProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("pat-winlink"));
}

// Starts `pat connect varahf:///ATarget` as Q9ZZZ (FN31PR) against the VARA
// server on AControlPort (data on the port above), with its home in AHome.
// False when the configuration cannot be written or the program does not start.
inline bool StartPatConnect(QProcess& AClient, const QString& AProgram, const QString& AHome,
                            std::uint16_t AControlPort, int ABandwidthHz, const QString& ATarget)
{
    const QString config = AHome + QStringLiteral("/pat-config.json");
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(QStringLiteral("{\"mycall\":\"Q9ZZZ\",\"locator\":\"FN31PR\",\"version_reporting_disabled\":true,"
                           "\"varahf\":{\"host\":\"127.0.0.1\",\"cmdPort\":%1,\"dataPort\":%2,\"bandwidth\":%3,"
                           "\"rig\":\"\",\"ptt_ctrl\":false}}")
                .arg(AControlPort)
                .arg(AControlPort + 1)
                .arg(ABandwidthHz)
                .toUtf8());
    f.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), AHome);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), AHome + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), AHome + QStringLiteral("/data"));
    AClient.setProcessEnvironment(env);
    AClient.setProcessChannelMode(QProcess::MergedChannels);
    AClient.start(AProgram, {QStringLiteral("--config"), config, QStringLiteral("connect"),
                             QStringLiteral("varahf:///") + ATarget});
    return AClient.waitForStarted(10000);
}

} // namespace Support
