#pragma once
// The one place that knows where the program keeps its data and which version it is.
#include <QString>

namespace App::Paths {

// File version of an executable or library of ours (its ".qh_version" section),
// as four dot-separated decimal numbers; empty when the file has none.
QString GetFileVersionText(const QString& AFileName);

QString GetAppVersion();         // cached; "0.5.0.123" when no version is compiled in
QString GetAppVersionDisplay();  // "v" + GetAppVersion()

QString GetDefaultDataDir();     // the data folder path, not created
QString GetDataDir();            // the data folder path; created with missing parents
QString GetDatabasePath();
QString GetRecordingsDir();
QString GetRigsDir();
QString GetRigBackupsDir();
QString GetBackupsDir();
QString GetBackupHistoryPath();

// Formats the two 32-bit words of a fixed file version as "a.b.c.d".
QString FormatFileVersion(quint32 AVersionMS, quint32 AVersionLS);

} // namespace App::Paths
