#pragma once
// Where a stored recording path lands on this machine: the re-rooting rule that a
// restore applies to the staged database and the recordings store to its live table.
#include <QString>

namespace Model::RecordingPaths {

// The path of AStoredPath re-rooted into ARecordingsRoot: the part after the last
// "/recordings/" (any case, either separator), else the file name, joined to the
// root. A part that would climb out of the root ("..", ".", a drive or stream
// ":", control characters) is reduced to its file name; empty when nothing safe is
// left or the stored path or root is blank (the row stays as it is).
QString ReRootRecordingPath(const QString& AStoredPath, const QString& ARecordingsRoot);

} // namespace Model::RecordingPaths
