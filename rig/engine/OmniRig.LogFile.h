#pragma once
// The engine's log file: one line per message, local time "hh:nn:ss.zzz", two blanks,
// the message, CR LF; UTF-8 without a byte-order mark; no size limit, no rotation.
// Opening empties the file. In reopen mode every line closes the file and opens it
// again at its end, so another program may read it between lines. Lines longer than
// MaxLineLength are cut (CapLines).
//
// Thread-safe: any thread may write; the lock is held only while a line is written or
// the file is opened or closed.
#include <QString>
#include <QTime>

#include <memory>
#include <mutex>

class QFile;

namespace OmniRig {

class TOmniRigLogFile
{
public:
    TOmniRigLogFile();
    ~TOmniRigLogFile();
    TOmniRigLogFile(const TOmniRigLogFile&) = delete;
    TOmniRigLogFile& operator=(const TOmniRigLogFile&) = delete;

    // "hh:nn:ss.zzz  " + AMsg, plus CR LF unless AMsg already ends with it.
    static QString FormatLine(const QTime& ATime, const QString& AMsg);

    // The most characters a line of the log keeps.
    static constexpr qsizetype MaxLineLength = 1024;
    // AMsg with every line (between line breaks) longer than MaxLineLength cut to its
    // start and " ... (N characters)", MaxLineLength in all: a runaway reply or entry
    // cannot make a line of megabytes in the file or in the log listener.
    static QString CapLines(const QString& AMsg);

    // Creates the folder and the file (replacing an existing one); nothing when a file
    // is already open. False when it could not be created: there is then no file.
    bool Open(const QString& AFileName);
    bool IsOpen() const;
    // Writes one line stamped with the local time. With AReopen the file is closed and
    // opened again at its end (created when missing) before the line is written.
    void WriteLine(const QString& AMsg, bool AReopen);
    void Close();

private:
    void WriteLocked(const QString& AMsg);

    mutable std::mutex FLock;
    std::unique_ptr<QFile> FFile;
    QString FFileName;
};

} // namespace OmniRig
