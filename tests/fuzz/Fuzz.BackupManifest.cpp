// The backup manifest and history readers on any bytes.
#include "Model.Backup.h"

#include <QByteArray>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    const QByteArray bytes(reinterpret_cast<const char*>(AData), qsizetype(ASize));
    Model::Backup::TBackupArchiveInfo info;
    Model::Backup::ParseManifestJson(bytes, info);
    (void)info.GetSummaryText();
    (void)Model::Backup::ParseHistoryJson(bytes);
    return 0;
}
