#pragma once
// The built-in rig definitions: one ZIP archive compiled into the program and
// unpacked into the rigs folder wherever a definition is missing, so edited or
// added files there are never overwritten and a deleted built-in one returns.
#include <QByteArray>
#include <QString>

namespace Service::RigArchive {

// Unpacked entries larger than this are skipped (built-in ones are a few KB).
constexpr qint64 MaxEntrySize = 256 * 1024;
// Archives with more entries than this are not read.
constexpr qint64 MaxEntryCount = 4096;

// The archive's bytes as built into the program.
QByteArray EmbeddedRigArchive();

// Writes every built-in definition that ARigsFolder lacks. Never fails and never
// reports: a failure ends the unpacking, files written before it stay.
void ExtractEmbeddedRigDefinitions(const QString& ARigsFolder);

// The same for any archive: only ".ini" entries, each by its file name alone
// (folder parts dropped, characters other than letters, digits and " -_.+()," made
// "_", leading dots dropped), each written whole or not at all.
void ExtractRigDefinitions(const QByteArray& AArchive, const QString& ARigsFolder);

} // namespace Service::RigArchive
