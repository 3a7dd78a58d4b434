/*
 * Writes time-stamped messages to a file, with one mutex guarding both the open file and its name.
 * A message goes from WriteLine to WriteLocked, where CapLines shortens it and FormatLine adds
 * stamp and line end. FFile is non-null only while a file is open; FFileName outlives a failed
 * reopen, so a later call can try again.
 */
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

// Defined here because the header only forward-declares QFile, and unique_ptr needs the complete
// type to delete it.
TOmniRigLogFile::~TOmniRigLogFile() = default;

QString TOmniRigLogFile::FormatLine(const QTime& ATime, const QString& AMsg)
{
    QString line = Pad(ATime.hour(), 2) + u':' + Pad(ATime.minute(), 2) + u':' + Pad(ATime.second(), 2) + u'.' +
                   Pad(ATime.msec(), 3) + QStringLiteral("  ") + AMsg;
    if (!line.endsWith(QStringLiteral("\r\n")))
        line += QStringLiteral("\r\n");
    return line;
}

QString TOmniRigLogFile::CapLines(const QString& AMsg)
{
    if (AMsg.size() <= MaxLineLength)
        return AMsg;
    QString out;
    qsizetype start = 0;
    while (start <= AMsg.size()) {
        qsizetype end = start;
        while (end < AMsg.size() && AMsg[end] != u'\n' && AMsg[end] != u'\r')
            ++end;
        const qsizetype len = end - start;
        // For 2000 characters the mark takes 22, so the first 1002 are kept and the result is
        // exactly 1024.
        if (len > MaxLineLength) {
            // The mark counts against the limit, so a capped line is never cut again.
            const QString mark = QStringLiteral(" ... (%1 characters)").arg(len);
            out += QStringView(AMsg).mid(start, MaxLineLength - mark.size());
            out += mark;
        } else {
            out += QStringView(AMsg).mid(start, len);
        }
        if (end >= AMsg.size())
            break;
        // For CR LF the CR ends the line and the LF then ends an empty one, so both are copied.
        out += AMsg[end]; // the line break itself
        start = end + 1;
    }
    return out;
}

bool TOmniRigLogFile::Open(const QString& AFileName)
{
    std::lock_guard<std::mutex> g(FLock);
    // An open file stays in use even when AFileName differs; Close has to come first to switch.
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
        // If the open below fails, FFile stays null and this message is dropped.
        FFile.reset();
        auto f = std::make_unique<QFile>(FFileName);
        if (f->open(QIODevice::ReadWrite | QIODevice::Append))
            FFile = std::move(f);
    }
    WriteLocked(AMsg);
}

// The caller must hold FLock, which is not recursive: locking it again here would deadlock.
void TOmniRigLogFile::WriteLocked(const QString& AMsg)
{
    if (!FFile)
        return;
    FFile->write(FormatLine(QTime::currentTime(), CapLines(AMsg)).toUtf8());
    FFile->flush();
}

void TOmniRigLogFile::Close()
{
    std::lock_guard<std::mutex> g(FLock);
    FFile.reset();
    // With the name kept, a WriteLine in reopen mode would open the file again after Close.
    FFileName.clear();
}

} // namespace OmniRig
