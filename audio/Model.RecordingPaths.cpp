/*
 * Maps a stored recording path onto a local recordings folder by text work alone; the disk is not
 * asked. The path is cut into segments, the segments are checked, and the joined and cleaned
 * result must still begin with the cleaned root. An empty string tells the caller that no usable
 * path came out.
 */
#include "Model.RecordingPaths.h"

#include <QDir>
#include <QStringList>

namespace Model::RecordingPaths {

namespace {

// An empty segment fails too, so a doubled slash inside the path falls back to the bare file name.
bool IsSafeSegment(const QString& ASegment)
{
    if (ASegment.isEmpty() || ASegment == QLatin1String(".") || ASegment == QLatin1String("..") ||
        ASegment.contains(QLatin1Char(':')))
        return false;
    for (const QChar c : ASegment)
        if (c.unicode() < 32 || c.unicode() == 127)
            return false;
    return true;
}

} // namespace

QString ReRootRecordingPath(const QString& AStoredPath, const QString& ARecordingsRoot)
{
    QString root = ARecordingsRoot.trimmed();
    QString p = AStoredPath.trimmed();
    if (root.isEmpty() || p.isEmpty())
        return {};
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // "D:\Log\Recordings\2020-01\a.wav" gives "2020-01/a.wav"; a path without that folder gives
    // "a.wav", and one that ends in a slash gives nothing.
    const qsizetype at = p.toLower().lastIndexOf(QLatin1String("/recordings/"));
    QString rel = at >= 0 ? p.mid(at + qsizetype(sizeof("/recordings/") - 1)) : p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
    while (rel.startsWith(QLatin1Char('/')))
        rel.remove(0, 1);
    if (rel.isEmpty())
        return {};
    QStringList parts = rel.split(QLatin1Char('/'));
    bool safe = true;
    for (const QString& s : parts)
        safe = safe && IsSafeSegment(s);
    if (!safe) {
        // The month folder is kept only when every part of it is plain.
        const QString name = parts.last();
        if (!IsSafeSegment(name))
            return {};
        parts = QStringList{name};
    }
    while (root.size() > 1 && (root.endsWith(QLatin1Char('/')) || root.endsWith(QLatin1Char('\\'))))
        root.chop(1);
    const QString joined = QDir::cleanPath(root + QLatin1Char('/') + parts.join(QLatin1Char('/')));
    const QString cleanRoot = QDir::cleanPath(root);
    if (!joined.startsWith(cleanRoot + QLatin1Char('/')))
        return {};
    return joined;
}

} // namespace Model::RecordingPaths
