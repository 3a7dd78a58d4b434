/*
 * Finds the program's version and its data folders. The version is parsed at compile time into a
 * fixed block in a section of its own; GetFileVersionText walks the ELF section table of a file on
 * disk to read that block back, and GetAppVersion does this once for the running executable and
 * caches the text. The folder getters build on GetDataDir, so asking for a path also creates the
 * folders it lies in.
 */
#include "App.Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <elf.h>
#include <mutex>

namespace App::Paths {

namespace {

// Fixed file information: the same 52-byte layout a version resource carries,
// placed in its own ELF section so any of our files can be asked for its version.
struct TFixedFileInfo
{
    quint32 Signature;
    quint32 StrucVersion;
    quint32 FileVersionMS;
    quint32 FileVersionLS;
    quint32 ProductVersionMS;
    quint32 ProductVersionLS;
    quint32 FileFlagsMask;
    quint32 FileFlags;
    quint32 FileOS;
    quint32 FileType;
    quint32 FileSubtype;
    quint32 FileDateMS;
    quint32 FileDateLS;
};
// The block is written and read back as raw bytes, so its size and field order are a file format:
// changing them makes the reader misread binaries built earlier.
static_assert(sizeof(TFixedFileInfo) == 52);

constexpr quint32 kFixedInfoSignature = 0xFEEF04BDu;
// Repeated as a literal in the section attribute of QhFixedFileInfo; the two must stay equal or
// the lookup finds nothing.
constexpr char kVersionSection[] = ".qh_version";
constexpr char kFallbackVersion[] = "0.5.0.123";

#ifndef QH_VERSION_TEXT
#define QH_VERSION_TEXT ""
#endif

// Parses "a.b.c.d" (each 0..65535) into the two version words; false otherwise.
constexpr bool ParseVersionWords(const char* s, quint32& ms, quint32& ls)
{
    quint32 parts[4] = {0, 0, 0, 0};
    int idx = 0;
    bool digit = false;
    for (; *s; ++s) {
        if (*s == '.') {
            if (!digit || idx == 3)
                return false;
            ++idx;
            digit = false;
        } else if (*s >= '0' && *s <= '9') {
            parts[idx] = parts[idx] * 10 + quint32(*s - '0');
            // Tested after each digit, so a part never grows past 655359 before the text is
            // refused and cannot overflow.
            if (parts[idx] > 0xFFFF)
                return false;
            digit = true;
        } else {
            return false;
        }
    }
    if (idx != 3 || !digit)
        return false;
    ms = (parts[0] << 16) | parts[1];
    ls = (parts[2] << 16) | parts[3];
    return true;
}

constexpr TFixedFileInfo MakeFixedInfo(const char* text)
{
    quint32 ms = 0, ls = 0;
    // A text that does not parse leaves the signature 0. GetFileVersionText refuses such a block,
    // and GetAppVersion then uses the fallback version.
    if (!ParseVersionWords(text, ms, ls))
        return TFixedFileInfo{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    return TFixedFileInfo{kFixedInfoSignature, 0x00010000u, ms, ls, ms, ls, 0x3F, 0, 0x40004u, 1, 0, 0, 0};
}

} // namespace

// Kept even when nothing reads it from inside the program: the section is what
// GetFileVersionText finds in the file.
extern const TFixedFileInfo QhFixedFileInfo;
[[gnu::used, gnu::section(".qh_version")]] const TFixedFileInfo QhFixedFileInfo = MakeFixedInfo(QH_VERSION_TEXT);

QString FormatFileVersion(quint32 AVersionMS, quint32 AVersionLS)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(AVersionMS >> 16)
        .arg(AVersionMS & 0xFFFF)
        .arg(AVersionLS >> 16)
        .arg(AVersionLS & 0xFFFF);
}

QString GetFileVersionText(const QString& AFileName)
{
    const QString name = AFileName.trimmed();
    if (name.isEmpty() || !QFileInfo(name).isFile())
        return {};
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        return {};

    Elf64_Ehdr eh{};
    if (f.read(reinterpret_cast<char*>(&eh), sizeof eh) != qint64(sizeof eh))
        return {};
    // Only 64-bit ELF files pass. The entry size must equal our struct because readSection steps
    // through the table by sizeof(Elf64_Shdr), and the name table's index must lie inside the
    // section table.
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
        eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shnum == 0 || eh.e_shnum > 4096 ||
        eh.e_shstrndx >= eh.e_shnum)
        return {};

    auto readSection = [&](quint16 index, Elf64_Shdr& sh) {
        return f.seek(qint64(eh.e_shoff + quint64(index) * sizeof(Elf64_Shdr))) &&
               f.read(reinterpret_cast<char*>(&sh), sizeof sh) == qint64(sizeof sh);
    };
    Elf64_Shdr strtab{};
    // The size comes from the file, so it is capped at 1 MiB before that much is read into memory.
    if (!readSection(eh.e_shstrndx, strtab) || strtab.sh_size > (1u << 20) || !f.seek(qint64(strtab.sh_offset)))
        return {};
    const QByteArray names = f.read(qint64(strtab.sh_size));
    if (names.size() != qint64(strtab.sh_size))
        return {};

    for (quint16 i = 0; i < eh.e_shnum; ++i) {
        Elf64_Shdr sh{};
        if (!readSection(i, sh))
            return {};
        // The offset is checked against the table first. The comparison then ends at the latest at
        // the null byte QByteArray keeps after its data, even if the table itself lacks one.
        if (sh.sh_name >= quint64(names.size()) || std::strcmp(names.constData() + sh.sh_name, kVersionSection) != 0)
            continue;
        // A NOBITS section has a size but no bytes in the file, so there would be nothing to read.
        if (sh.sh_size < sizeof(TFixedFileInfo) || sh.sh_type == SHT_NOBITS || !f.seek(qint64(sh.sh_offset)))
            return {};
        TFixedFileInfo info{};
        if (f.read(reinterpret_cast<char*>(&info), sizeof info) != qint64(sizeof info))
            return {};
        if (info.Signature != kFixedInfoSignature)
            return {};
        return FormatFileVersion(info.FileVersionMS, info.FileVersionLS);
    }
    return {};
}

QString GetAppVersion()
{
    static std::once_flag once;
    static QString cached;
    // Concurrent first callers wait here until the text is set; afterwards it is only read.
    // Without an application object the path comes from the /proc link, so the call also works
    // before one is constructed.
    std::call_once(once, [] {
        QString exe = QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                                   : QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
        cached = GetFileVersionText(exe);
        if (cached.isEmpty())
            cached = QString::fromLatin1(kFallbackVersion);
    });
    return cached;
}

QString GetAppVersionDisplay()
{
    return QStringLiteral("v") + GetAppVersion();
}

namespace {

QString ProgramDir()
{
    QString exe = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                               : QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).path();
    // Stops at one character so that the root folder "/" is kept.
    while (exe.size() > 1 && exe.endsWith(QLatin1Char('/')))
        exe.chop(1);
    return exe;
}

QString Combine(const QString& ABase, const QString& AName)
{
    if (ABase.isEmpty())
        return AName;
    return ABase.endsWith(QLatin1Char('/')) ? ABase + AName : ABase + QLatin1Char('/') + AName;
}

void ForceDir(const QString& APath)
{
    // mkpath also creates missing parents and accepts a folder that exists, so the getters can
    // call this each time.
    if (!APath.isEmpty())
        QDir().mkpath(APath);
}

QString SubDir(const QString& ABase, const QString& AName)
{
    const QString p = Combine(ABase, AName);
    ForceDir(p);
    return p;
}

} // namespace

QString GetDefaultDataDir()
{
    // The first base that is not blank wins: APPDATA, XDG_DATA_HOME, .local/share under HOME, then
    // the program's own folder. Trimming makes a variable of blanks count as unset.
    QString base = qEnvironmentVariable("APPDATA").trimmed();
    if (base.isEmpty())
        base = qEnvironmentVariable("XDG_DATA_HOME").trimmed();
    if (base.isEmpty()) {
        const QString home = qEnvironmentVariable("HOME").trimmed();
        if (!home.isEmpty())
            base = Combine(home, QStringLiteral(".local/share"));
    }
    if (base.isEmpty())
        base = ProgramDir();
    return Combine(base, QStringLiteral("Quillhaven"));
}

QString GetDataDir()
{
    const QString dir = GetDefaultDataDir();
    ForceDir(dir);
    return dir;
}

// Creates the data folder but not the file; the same holds for GetBackupHistoryPath.
QString GetDatabasePath() { return Combine(GetDataDir(), QStringLiteral("quillhaven.db")); }
QString GetRecordingsDir() { return SubDir(GetDataDir(), QStringLiteral("Recordings")); }
QString GetRigsDir() { return SubDir(GetDataDir(), QStringLiteral("Rigs")); }
QString GetRigBackupsDir() { return SubDir(GetRigsDir(), QStringLiteral("Backups")); }
QString GetBackupsDir() { return SubDir(GetDataDir(), QStringLiteral("Backups")); }
QString GetBackupHistoryPath() { return Combine(GetDataDir(), QStringLiteral("backup_history.json")); }

} // namespace App::Paths
