#include "OmniRig.LogFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace OmniRig {

namespace {

QString Pad(int AValue, int AWidth)
{
    return QString::number(AValue).rightJustified(AWidth, u'0');
}

} // namespace

TOmniRigLogFile::TOmniRigLogFile() = default;

TOmniRigLogFile::~TOmniRigLogFile() = default;

QString TOmniRigLogFile::FormatLine(const QTime& ATime, const QString& AMsg)
{
    QString line = Pad(ATime.hour(), 2) + u':' + Pad(ATime.minute(), 2) + u':' + Pad(ATime.second(), 2) + u'.' +
                   Pad(ATime.msec(), 3) + QStringLiteral("  ") + AMsg;
    if (!line.endsWith(QStringLiteral("\r\n")))
        line += QStringLiteral("\r\n");
    return line;
}

bool TOmniRigLogFile::Open(const QString& AFileName)
{
    std::lock_guard<std::mutex> g(FLock);
    if (FFile)
        return true;
    if (AFileName.isEmpty())
        return false;
    const QString folder = QFileInfo(AFileName).absolutePath();
    if (!QDir().mkpath(folder))
        return false;
    auto f = std::make_unique<QFile>(AFileName);
    if (!f->open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    FFile = std::move(f);
    FFileName = AFileName;
    return true;
}

bool TOmniRigLogFile::IsOpen() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FFile != nullptr;
}

void TOmniRigLogFile::WriteLine(const QString& AMsg, bool AReopen)
{
    std::lock_guard<std::mutex> g(FLock);
    if (AReopen && !FFileName.isEmpty()) {
        FFile.reset();
        auto f = std::make_unique<QFile>(FFileName);
        if (f->open(QIODevice::ReadWrite | QIODevice::Append))
            FFile = std::move(f);
    }
    WriteLocked(AMsg);
}

void TOmniRigLogFile::WriteLocked(const QString& AMsg)
{
    if (!FFile)
        return;
    FFile->write(FormatLine(QTime::currentTime(), AMsg).toUtf8());
    FFile->flush();
}

void TOmniRigLogFile::Close()
{
    std::lock_guard<std::mutex> g(FLock);
    FFile.reset();
    FFileName.clear();
}

} // namespace OmniRig
