/*
 * Assembles a ZIP archive in memory from a list of entries and returns its bytes. Each entry's
 * local header and data go straight into one buffer while its directory record gathers in a
 * second; the directory and the closing records follow once every entry is placed, since they need
 * the final offsets. The little-endian writers append in call order, so the sequence of calls is
 * the file layout.
 */
#pragma once
// Hand-built ZIP files for hostile-archive tests: every field a real writer would
// keep honest (names, declared sizes, entry kinds, counts) is set by the test.
// Entries are stored (no compression) unless given raw deflate data.
#include <QByteArray>
#include <QString>

#include <zlib.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace Support {

struct TRawZipEntry
{
    TRawZipEntry(QByteArray AName, QByteArray AData) : Name(std::move(AName)), Data(std::move(AData)) {}

    QByteArray Name;
    QByteArray Data;
    std::int64_t DeclaredSize = -1;    // uncompressed size in the central directory; -1: Data's size
    std::uint32_t UnixMode = 0100644;  // file type and permissions (0120777: a symlink)
    std::uint16_t Method = 0;          // 0 stored, 8 deflated (Data is then raw deflate)
    QByteArray Plain;                  // the uncompressed bytes of deflated data, for the CRC
};

// Low byte first, with bits above 16 dropped; through Put32, 0x04034b50 becomes 50 4b 03 04.
inline void Put16(QByteArray& A, std::uint32_t V) { A.append(char(V & 0xFF)).append(char((V >> 8) & 0xFF)); }
inline void Put32(QByteArray& A, std::uint32_t V) { Put16(A, V & 0xFFFF); Put16(A, V >> 16); }
inline void Put64(QByteArray& A, std::uint64_t V) { Put32(A, std::uint32_t(V)); Put32(A, std::uint32_t(V >> 32)); }

inline QByteArray BuildZip(const std::vector<TRawZipEntry>& AEntries)
{
    QByteArray out;
    QByteArray central;
    for (const TRawZipEntry& e : AEntries) {
        // Deflated entries need Plain filled in: the CRC and the default size come from it, not
        // from the compressed bytes.
        const QByteArray& plain = e.Method == 0 ? e.Data : e.Plain;
        const std::uint32_t crc = std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(plain.constData()), uInt(plain.size())));
        const std::uint64_t comp = std::uint64_t(e.Data.size());
        const std::uint64_t size = e.DeclaredSize >= 0 ? std::uint64_t(e.DeclaredSize) : std::uint64_t(plain.size());
        // From 0xFFFFFFFF on, the 32-bit field holds all ones, which sends a reader to the ZIP64
        // extra field.
        const bool zip64 = size >= 0xFFFFFFFFu;
        const std::uint32_t offset = std::uint32_t(out.size());
        Put32(out, 0x04034b50);
        Put16(out, zip64 ? 45 : 20);
        Put16(out, 0);
        Put16(out, e.Method);
        Put32(out, 0);
        Put32(out, crc);
        Put32(out, std::uint32_t(comp));
        // The true length stays here even when DeclaredSize is set: 11 bytes declared as 5 give 11
        // here and 5 in the directory.
        Put32(out, std::uint32_t(plain.size()));
        Put16(out, std::uint32_t(e.Name.size()));
        Put16(out, 0);
        out += e.Name;
        out += e.Data;

        QByteArray extra;
        if (zip64) {
            Put16(extra, 0x0001);
            Put16(extra, 16);
            // Both directory sizes are all ones in this case, so both values must follow,
            // uncompressed first.
            Put64(extra, size);
            Put64(extra, comp);
        }
        Put32(central, 0x02014b50);
        Put16(central, (3 << 8) | 45);
        Put16(central, zip64 ? 45 : 20);
        Put16(central, 0);
        Put16(central, e.Method);
        Put32(central, 0);
        Put32(central, crc);
        Put32(central, zip64 ? 0xFFFFFFFFu : std::uint32_t(comp));
        Put32(central, zip64 ? 0xFFFFFFFFu : std::uint32_t(size));
        Put16(central, std::uint32_t(e.Name.size()));
        Put16(central, std::uint32_t(extra.size()));
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        // The mode takes the upper 16 bits, read as Unix because of host number 3 above: 0120777
        // becomes 0xA1FF0000.
        Put32(central, e.UnixMode << 16);
        Put32(central, offset);
        central += e.Name;
        central += extra;
    }
    const std::uint64_t cdOffset = std::uint64_t(out.size());
    const std::uint64_t count = AEntries.size();
    out += central;
    if (count > 0xFFFF) {
        const std::uint64_t z64 = std::uint64_t(out.size());
        Put32(out, 0x06064b50);
        // Length of the record after this field: 2 + 2 + 4 + 4 + 4 * 8 = 44.
        Put64(out, 44);
        Put16(out, 45);
        Put16(out, 45);
        Put32(out, 0);
        Put32(out, 0);
        Put64(out, count);
        Put64(out, count);
        Put64(out, std::uint64_t(central.size()));
        Put64(out, cdOffset);
        Put32(out, 0x07064b50);
        Put32(out, 0);
        Put64(out, z64);
        Put32(out, 1);
    }
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, count > 0xFFFF ? 0xFFFF : std::uint32_t(count));
    Put16(out, count > 0xFFFF ? 0xFFFF : std::uint32_t(count));
    Put32(out, std::uint32_t(central.size()));
    Put32(out, std::uint32_t(cdOffset));
    Put16(out, 0);
    return out;
}

} // namespace Support
