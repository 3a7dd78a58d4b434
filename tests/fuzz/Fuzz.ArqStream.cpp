// The ARQ application-stream parser on any bytes, cut into frames of any size.
// First byte: bit 0 the receiver compresses, bit 1 auto-save, bits 2..7 the frame
// size in steps of 8 bytes (0: the whole rest in one frame). Checks the bounds the
// parser promises: the held buffer, the size of a saved file, a bare saved name.
#include "Model.ArqStream.h"

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

using namespace Model::ArqStream;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    if (ASize == 0)
        return 0;
    const std::uint8_t flags = AData[0];
    const QByteArray stream(reinterpret_cast<const char*>(AData + 1), qsizetype(ASize - 1));
    TArqStreamRxOptions options;
    options.RemoteCall = QStringLiteral("Q9XYZ");
    options.CompressTransfers = (flags & 1) != 0;
    options.AutoSaveRxFiles = (flags & 2) != 0;
    options.SaveFile = [&](const QString& AName, const QByteArray& ABytes, QString& APath, QString&) {
        const bool bare = !AName.isEmpty() && AName != QLatin1String(".") && AName != QLatin1String("..") &&
                          !AName.contains(QLatin1Char('/')) && !AName.contains(QLatin1Char('\\')) &&
                          !AName.contains(QChar(0));
        if (!bare || ABytes.size() > std::max<qsizetype>(kMaxFileBytes, stream.size()))
            std::abort();
        APath = AName;
        return true;
    };
    const qsizetype frame = (flags >> 2) == 0 ? stream.size() : qsizetype(flags >> 2) * 8;
    QByteArray buffer;
    for (qsizetype at = 0; at < stream.size(); at += frame) {
        const TArqStreamRxResult got = ParseAppStream(buffer, stream.mid(at, frame), options);
        if (buffer.size() >= kRecordHeaderBytes + kMaxRecordBodyBytes)
            std::abort();
        if (got.LastFile && got.LastFile->Bytes > std::max<qsizetype>(kMaxFileBytes, stream.size()))
            std::abort();
    }
    return 0;
}
