#pragma once
// The files of ARQ file transfer on disk: reading the one to send, and saving a
// received one into the downloads folder.
//
// A received name comes from the peer: it is reduced to a bare file name before it
// is joined to the folder, and the joined path is checked to lie in the folder.
// The bytes go to a private temporary file in the folder first, are flushed, and
// are then renamed over the name: a half-written file never replaces a good one,
// and a symbolic link planted under the name is replaced, never followed.
//
// Plain functions, safe from any thread; they block on the disk.
#include <QByteArray>
#include <QString>

namespace Storage::ArqFiles {

// The bytes of the file at APath, at most one past the send limit (enough for
// Model::ArqStream::PrepareFileSend to refuse a larger file). False with
// "Selected file does not exist." for an empty path or anything but a file there,
// or with the reason it could not be read.
bool ReadFileToSend(const QString& APath, QByteArray& ABytes, QString& AStatusMsg);

// Saves ABytes as ADownloadsDir + the safe form of AName (the folder is created
// when missing), replacing a file of that name. True with the saved path (the
// folder joined with the name), false with the reason; nothing is left behind on
// failure.
bool SaveReceivedFile(const QString& ADownloadsDir, const QString& AName, const QByteArray& ABytes,
                      QString& ASavedPath, QString& AError);

} // namespace Storage::ArqFiles
