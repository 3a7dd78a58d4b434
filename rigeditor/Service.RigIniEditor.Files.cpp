// The file and text services of TRigIniEditorService: rig names, the versioned save,
// backups, section extract / build / upsert and the starter templates.
#include "Service.RigIniEditor.h"

#include "App.Paths.h"
#include "Model.Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <tuple>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace Service::RigIniEditor {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

using Model::Text::TrimLow;

QString TrimRightBlanks(const QString& S)
{
    qsizetype e = S.size();
    while (e > 0 && S[e - 1].unicode() <= 32)
        --e;
    return S.left(e);
}

// Lines of a file's text, a leading byte order mark dropped.
QStringList FileLines(const QString& AText)
{
    return Model::Text::SplitLines(Model::Text::WithoutByteOrderMark(AText));
}

// A trimmed line that starts with "[" and has "]" after it; the name between them.
bool IsHeader(const QString& ATrimmed, QString& AName)
{
    if (!ATrimmed.startsWith(u'['))
        return false;
    const qsizetype close = ATrimmed.indexOf(u']');
    if (close <= 0)
        return false;
    AName = TrimLow(ATrimmed.mid(1, close - 1));
    return true;
}

QString BlockName(const QString& ASectionName)
{
    QString name = TrimLow(ASectionName);
    if (name.size() > 1 && name.startsWith(u'[') && name.endsWith(u']'))
        name = TrimLow(name.mid(1, name.size() - 2));
    return name.isEmpty() ? QStringLiteral("INIT") : name;
}

QString OsError(const QString& AWhat, const QString& APath, int AErrno)
{
    return QStringLiteral("%1 \"%2\": %3").arg(AWhat, APath, QString::fromLocal8Bit(std::strerror(AErrno)));
}

[[noreturn]] void Fail(const QString& AMessage)
{
    throw std::runtime_error(AMessage.toStdString());
}

void WriteAllOrFail(int AFd, const QByteArray& ABytes, const QString& APath)
{
    qsizetype done = 0;
    while (done < ABytes.size()) {
        const ssize_t n = ::write(AFd, ABytes.constData() + done, size_t(ABytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail(OsError(QStringLiteral("Cannot write"), APath, errno));
        }
        done += n;
    }
    if (::fsync(AFd) != 0)
        Fail(OsError(QStringLiteral("Cannot sync"), APath, errno));
}

// Creates APath with the bytes; with AExclusive an existing file of that name fails.
// A partly written file is removed again.
void WriteNewFile(const QString& APath, const QByteArray& ABytes)
{
    const QByteArray native = QFile::encodeName(APath);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        Fail(OsError(QStringLiteral("Cannot create"), APath, errno));
    try {
        WriteAllOrFail(fd, ABytes, APath);
    } catch (...) {
        ::close(fd);
        ::unlink(native.constData());
        throw;
    }
    if (::close(fd) != 0) {
        const int e = errno;
        ::unlink(native.constData());
        Fail(OsError(QStringLiteral("Cannot write"), APath, e));
    }
}

QByteArray ReadWholeFile(const QString& APath)
{
    QFile f(APath);
    if (!f.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("Cannot read \"%1\": %2").arg(APath, f.errorString()));
    const QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError)
        Fail(QStringLiteral("Cannot read \"%1\": %2").arg(APath, f.errorString()));
    return data;
}

void SyncFolder(const QString& AFolder)
{
    const int fd = ::open(QFile::encodeName(AFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The version of a backup file name that belongs to the rig; -1 otherwise.
std::int32_t BackupVersionOf(const QString& AFileName, const QString& ABaseName)
{
    if (!AFileName.endsWith(QLatin1String(".ini"), Qt::CaseInsensitive))
        return -1;
    const QString stem = AFileName.left(AFileName.size() - 4);
    const QString prefix = ABaseName + QStringLiteral("_v");
    if (!stem.startsWith(prefix, Qt::CaseInsensitive))
        return -1;
    const QString rest = stem.mid(prefix.size());
    if (rest.isEmpty())
        return -1;
    std::int64_t v = 0;
    for (QChar c : rest) {
        if (c < u'0' || c > u'9')
            return -1;
        v = v * 10 + (c.unicode() - u'0');
        if (v > INT32_MAX)
            return -1;
    }
    return std::int32_t(v);
}

QStringList IniFilesIn(const QString& AFolder)
{
    QStringList out;
    for (const QString& f : QDir(AFolder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (f.endsWith(QLatin1String(".ini"), Qt::CaseInsensitive))
            out << f;
    return out;
}

QString BackupName(const QString& ABase, std::int32_t AVersion)
{
    return QStringLiteral("%1_v%2.ini").arg(ABase).arg(AVersion, 3, 10, QLatin1Char('0'));
}

// Windows-1252 for the bytes 0x80..0x9F (0 = undefined there: kept as the C1 control).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

} // namespace

QString TRigIniEditorService::SanitizeRigBaseName(const QString& ARawName)
{
    QString s = TrimLow(ARawName);
    if (s.endsWith(QLatin1String(".ini"), Qt::CaseInsensitive))
        s.chop(4);
    static constexpr char16_t kForbidden[] = u"\"*/:<>?\\|";
    for (const char16_t c : kForbidden)
        if (c != 0)
            s.remove(QChar(c));
    s = TrimLow(s);
    if (s.compare(QLatin1String("NONE"), Qt::CaseInsensitive) == 0)
        s = QStringLiteral("CustomRig");
    return s;
}

QString TRigIniEditorService::GetBackupsFolder(const QString& ARigsFolder)
{
    const QString folder = TrimLow(ARigsFolder);
    if (folder.isEmpty())
        return QStringLiteral("Backups");
    return folder.endsWith(u'/') ? folder + QStringLiteral("Backups") : folder + QStringLiteral("/Backups");
}

std::int32_t TRigIniEditorService::GetNextBackupVersion(const QString& ABackupsFolder, const QString& ARigBaseName)
{
    const QString base = SanitizeRigBaseName(ARigBaseName);
    if (base.isEmpty() || !QFileInfo(ABackupsFolder).isDir())
        return 1;
    std::int32_t highest = 0;
    for (const QString& f : IniFilesIn(ABackupsFolder))
        highest = std::max(highest, BackupVersionOf(f, base));
    return highest >= INT32_MAX ? INT32_MAX : highest + 1;
}

std::vector<TRigIniBackupEntry> TRigIniEditorService::ListBackupsForRig(const QString& ARigsFolder,
                                                                        const QString& ARigBaseName)
{
    std::vector<TRigIniBackupEntry> out;
    const QString base = SanitizeRigBaseName(ARigBaseName);
    const QString folder = GetBackupsFolder(ARigsFolder);
    if (base.isEmpty() || TrimLow(ARigsFolder).isEmpty() || !QFileInfo(folder).isDir())
        return out;
    for (const QString& f : IniFilesIn(folder)) {
        const std::int32_t v = BackupVersionOf(f, base);
        if (v <= 0)
            continue;
        const QFileInfo info(QDir(folder).filePath(f));
        TRigIniBackupEntry e;
        e.RigName = base;
        e.VersionNumber = v;
        e.FilePath = info.filePath();
        e.FileName = f;
        e.ModifiedLocal = info.lastModified().toLocalTime();
        e.SizeBytes = info.exists() ? info.size() : -1;
        out.push_back(std::move(e));
    }
    std::stable_sort(out.begin(), out.end(), [](const TRigIniBackupEntry& A, const TRigIniBackupEntry& B) {
        return A.VersionNumber > B.VersionNumber;
    });
    return out;
}

bool TRigIniEditorService::TryEncodeDefinition(const QString& AIniText, QByteArray& ABytes, QString& AErrorMsg)
{
    ABytes.clear();
    AErrorMsg.clear();
    const QString text = AIniText.startsWith(QChar(0xFEFF)) ? AIniText.mid(1) : AIniText;
    int line = 1;
    for (const uint c : text.toUcs4()) {
        if (c == u'\n')
            ++line;
        if (c > 0xFF) {
            const char32_t ch = char32_t(c);
            AErrorMsg = QStringLiteral("Character \"%1\" (U+%2) on line %3 cannot be stored in a rig definition file "
                                       "(Latin-1 only).")
                            .arg(QString::fromUcs4(&ch, 1),
                                 QString::number(c, 16).toUpper().rightJustified(4, u'0'), QString::number(line));
            return false;
        }
    }
    ABytes = text.toLatin1();
    return true;
}

QString TRigIniEditorService::DecodeDefinitionFile(const QByteArray& ABytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(ABytes);
    if (!utf8.hasError())
        return text;
    QString out;
    out.reserve(ABytes.size());
    for (const char b : ABytes) {
        const quint8 u = quint8(b);
        if (u >= 0x80 && u <= 0x9F && kCp1252High[u - 0x80] != 0)
            out += QChar(kCp1252High[u - 0x80]);
        else
            out += QChar(u);
    }
    return out;
}

bool TRigIniEditorService::SaveRigIniWithVersionedBackup(const QString& ARigsFolder, const QString& ARigBaseName,
                                                         const QString& AIniText, QString& ASavedFilePath,
                                                         QString& ABackupFilePath, std::int32_t& ABackupVersion,
                                                         QString& AErrorMsg, const TRigIniBeforeReplaceHook& AHook)
{
    ASavedFilePath.clear();
    ABackupFilePath.clear();
    ABackupVersion = 0;
    AErrorMsg.clear();
    const QString base = SanitizeRigBaseName(ARigBaseName);
    if (base.isEmpty()) {
        AErrorMsg = QStringLiteral("Please enter a valid Rig Name before saving.");
        return false;
    }
    QString folder = TrimLow(ARigsFolder);
    if (folder.isEmpty())
        folder = App::Paths::GetRigsDir();
    try {
        QByteArray bytes;
        QString encodeError;
        if (!TryEncodeDefinition(AIniText, bytes, encodeError))
            Fail(encodeError);
        if (!QDir().mkpath(folder))
            Fail(QStringLiteral("Cannot create folder \"%1\"").arg(folder));
        ASavedFilePath = QDir(folder).filePath(base + QStringLiteral(".ini"));
        const QFileInfo existing(ASavedFilePath);
        if (existing.exists() || existing.isSymLink()) {
            if (!existing.isFile())
                Fail(QStringLiteral("\"%1\" is not a file").arg(ASavedFilePath));
            const QString backups = GetBackupsFolder(folder);
            if (!QDir().mkpath(backups))
                Fail(QStringLiteral("Cannot create folder \"%1\"").arg(backups));
            ABackupVersion = GetNextBackupVersion(backups, base);
            ABackupFilePath = QDir(backups).filePath(BackupName(base, ABackupVersion));
            // The copy never replaces a file that already has this name.
            WriteNewFile(ABackupFilePath, ReadWholeFile(ASavedFilePath));
        }
        const QString tmp = ASavedFilePath + QStringLiteral(".tmp");
        const QByteArray nativeTmp = QFile::encodeName(tmp);
        if (::unlink(nativeTmp.constData()) != 0 && errno != ENOENT)
            Fail(OsError(QStringLiteral("Cannot replace"), tmp, errno));
        WriteNewFile(tmp, bytes);
        if (AHook)
            AHook();
        // One rename over the old file: at every moment the definition is either the
        // old or the new complete file.
        if (::rename(nativeTmp.constData(), QFile::encodeName(ASavedFilePath).constData()) != 0)
            Fail(OsError(QStringLiteral("Cannot move the new file over"), ASavedFilePath, errno));
        SyncFolder(folder);
    } catch (const std::exception& e) {
        AErrorMsg = QStringLiteral("Failed to save rig .ini file: ") + QString::fromStdString(e.what());
        return false;
    }
    return true;
}

bool TRigIniEditorService::TryExtractSectionFields(const QString& AIniText, const QString& ASectionName,
                                                   TRigIniSectionFields& AFields, std::int32_t& AStartLine)
{
    AFields.Clear();
    AStartLine = 0;
    QString wanted = TrimLow(ASectionName);
    if (wanted.size() > 1 && wanted.startsWith(u'[') && wanted.endsWith(u']'))
        wanted = TrimLow(wanted.mid(1, wanted.size() - 2));
    if (wanted.isEmpty())
        return false;
    const bool initPrefix = wanted.compare(QLatin1String("INIT"), Qt::CaseInsensitive) == 0;
    const QStringList lines = FileLines(AIniText);
    bool found = false;
    QStringList comments;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = TrimLow(lines[i]);
        QString header;
        if (IsHeader(line, header)) {
            if (found)
                break;
            if (header.compare(wanted, Qt::CaseInsensitive) == 0 ||
                (initPrefix && header.startsWith(QLatin1String("INIT"), Qt::CaseInsensitive))) {
                found = true;
                AStartLine = std::int32_t(i + 1);
                AFields.SectionName = header;
            }
            continue;
        }
        if (!found || line.isEmpty())
            continue;
        if (line.startsWith(u';')) {
            if (!line.startsWith(QLatin1String(";---")))
                comments << TrimLow(line.mid(1));
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        const QString key = TrimLow(line.left(eq));
        const QString value = TrimLow(line.mid(eq + 1));
        const QString up = key.toUpper();
        if (up == QLatin1String("COMMAND"))
            AFields.CommandStr = value;
        else if (up == QLatin1String("REPLYLENGTH"))
            AFields.ReplyLengthStr = value;
        else if (up == QLatin1String("REPLYEND"))
            AFields.ReplyEndStr = value;
        else if (up == QLatin1String("VALIDATE"))
            AFields.ValidateStr = value;
        else if (up.startsWith(QLatin1String("VALUE")))
            AFields.ValueLines << value;
        else if (up.startsWith(QLatin1String("FLAG")))
            AFields.FlagLines << value;
    }
    if (found && !comments.isEmpty())
        AFields.CommentNotes = comments.join(QStringLiteral(" | "));
    return found;
}

QString TRigIniEditorService::BuildSectionBlock(const TRigIniSectionFields& AFields)
{
    const QString name = BlockName(AFields.SectionName);
    const bool status = name.startsWith(QLatin1String("STATUS"), Qt::CaseInsensitive);
    QStringList lines;
    lines << u'[' + name + u']';
    if (!TrimLow(AFields.CommentNotes).isEmpty())
        lines << QStringLiteral("; ") + TrimLow(AFields.CommentNotes);
    if (!TrimLow(AFields.CommandStr).isEmpty())
        lines << QStringLiteral("Command=") + TrimLow(AFields.CommandStr);
    else
        lines << QStringLiteral("; not supported");
    if (!status && !AFields.ValueLines.isEmpty() && !TrimLow(AFields.ValueLines.first()).isEmpty())
        lines << QStringLiteral("Value=") + TrimLow(AFields.ValueLines.first());
    if (!TrimLow(AFields.ReplyLengthStr).isEmpty())
        lines << QStringLiteral("ReplyLength=") + TrimLow(AFields.ReplyLengthStr);
    if (!TrimLow(AFields.ReplyEndStr).isEmpty())
        lines << QStringLiteral("ReplyEnd=") + TrimLow(AFields.ReplyEndStr);
    if (!TrimLow(AFields.ValidateStr).isEmpty())
        lines << QStringLiteral("Validate=") + TrimLow(AFields.ValidateStr);
    if (status) {
        int n = 0;
        for (const QString& v : AFields.ValueLines)
            if (!TrimLow(v).isEmpty())
                lines << QStringLiteral("Value%1=%2").arg(++n).arg(v);
        n = 0;
        for (const QString& f : AFields.FlagLines)
            if (!TrimLow(f).isEmpty())
                lines << QStringLiteral("Flag%1=%2").arg(++n).arg(f);
    }
    return TrimRightBlanks(lines.join(kCrLf));
}

QString TRigIniEditorService::UpsertSectionInIniText(const QString& AIniText, const TRigIniSectionFields& AFields,
                                                     std::int32_t& AInsertedLine)
{
    const QString name = BlockName(AFields.SectionName);
    const QStringList block = BuildSectionBlock(AFields).split(kCrLf);
    const QStringList lines = FileLines(AIniText);
    qsizetype start = -1, end = lines.size();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString header;
        if (!IsHeader(TrimLow(lines[i]), header))
            continue;
        if (start < 0) {
            if (header.compare(name, Qt::CaseInsensitive) == 0)
                start = i;
        } else {
            end = i;
            break;
        }
    }
    QStringList out;
    if (start < 0) {
        out = lines;
        if (!out.isEmpty() && !TrimLow(out.last()).isEmpty())
            out << QString();
        AInsertedLine = std::int32_t(out.size() + 1);
        out << block;
    } else {
        // Blank lines that close the old section stay where they are.
        qsizetype keepFrom = end;
        while (keepFrom > start + 1 && TrimLow(lines[keepFrom - 1]).isEmpty())
            --keepFrom;
        out = lines.mid(0, start);
        AInsertedLine = std::int32_t(start + 1);
        out << block;
        out << lines.mid(keepFrom);
    }
    QString text;
    for (const QString& l : out)
        text += l + kCrLf;
    return text;
}

namespace {

struct TPlain
{
    const char* Name;
    const char* Command;
};

QStringList PlainSection(const QString& AName, const QString& ACommand)
{
    return {u'[' + AName + u']', QStringLiteral("Command=") + ACommand, QStringLiteral("ReplyLength=0")};
}

// A CI-V write answered by its echo and the radio's six-byte OK frame.
QStringList CivSection(const QString& AName, const QString& ACommand)
{
    QString hex = ACommand;
    hex.remove(u'.');
    return {u'[' + AName + u']', QStringLiteral("Command=") + ACommand,
            QStringLiteral("ReplyLength=%1").arg(hex.size() / 2 + 6),
            QStringLiteral("Validate=") + hex + QStringLiteral(".FEFEE094FBFD")};
}

QString DotPattern(int AWidth, int APos, char AChar)
{
    QString p(AWidth, u'.');
    p[APos] = QLatin1Char(AChar);
    return u'(' + p + u')';
}

struct TFlagAt
{
    int Pos;
    char Char;
    const char* Param;
};

} // namespace

QString TRigIniEditorService::BuildStarterTemplate(TRigIniTemplateKind AKind, const QString& ARigDisplayName)
{
    QString name = TrimLow(ARigDisplayName);
    if (name.isEmpty())
        name = QStringLiteral("Custom Transceiver");
    const QString rule = u';' + QString(79, u'-');
    const QString created = QStringLiteral("; Created with Quillhaven OmniRig INI Rig Editor");

    QString subtitle, note;
    switch (AKind) {
    case ritKenwoodElecraftAscii:
        subtitle = QStringLiteral(" - Kenwood / Elecraft ASCII CAT Definition");
        note = created;
        break;
    case ritYaesuNewCatAscii:
        subtitle = QStringLiteral(" - Yaesu NewCAT 9-Digit ASCII Definition");
        note = created;
        break;
    case ritIcomCivBcd:
        subtitle = QStringLiteral(" - Icom CI-V Hex / BCD Definition (Default CI-V Addr $94)");
        note = QStringLiteral("; Replace \"94\" with your transceiver CI-V hex address in Command & Validate.");
        break;
    case ritYaesuLegacy5Byte:
        subtitle = QStringLiteral(" - Legacy Yaesu 5-Byte Big-Endian BCD Definition");
        break;
    default:
        note = created;
        break;
    }

    std::vector<QStringList> sections;
    const auto plain = [&](std::initializer_list<TPlain> ARows) {
        for (const TPlain& r : ARows)
            sections.push_back(PlainSection(QString::fromLatin1(r.Name), QString::fromLatin1(r.Command)));
    };
    const auto civ = [&](std::initializer_list<TPlain> ARows) {
        for (const TPlain& r : ARows)
            sections.push_back(CivSection(QString::fromLatin1(r.Name), QString::fromLatin1(r.Command)));
    };
    const auto flags = [](QStringList& ASection, int AWidth, std::initializer_list<TFlagAt> AFlags) {
        int n = 0;
        for (const TFlagAt& f : AFlags)
            ASection << QStringLiteral("Flag%1=%2|%3")
                            .arg(++n)
                            .arg(DotPattern(AWidth, f.Pos, f.Char), QString::fromLatin1(f.Param));
    };

    switch (AKind) {
    case ritKenwoodElecraftAscii: {
        plain({{"INIT1", "(AI0;)"}});
        for (const char* v : {"A", "B"})
            sections.push_back({QStringLiteral("[pmFreq%1]").arg(QLatin1String(v)),
                                QStringLiteral("Command=(F%1...........;)").arg(QLatin1String(v)),
                                QStringLiteral("Value=2|11|vfText|1|0"), QStringLiteral("ReplyLength=0")});
        plain({{"pmRit0", "(RC;)"},     {"pmRitOn", "(RT1;)"},     {"pmRitOff", "(RT0;)"},  {"pmXitOn", "(XT1;)"},
               {"pmXitOff", "(XT0;)"},  {"pmVfoA", "(FR0;)"},      {"pmVfoB", "(FR1;)"},    {"pmVfoAA", "(FR0;FT0;)"},
               {"pmVfoAB", "(FR0;FT1;)"}, {"pmSplitOn", "(FT1;)"}, {"pmSplitOff", "(FT0;)"}, {"pmRx", "(RX;)"},
               {"pmTx", "(TX;)"},       {"pmSSB_L", "(MD1;)"},     {"pmSSB_U", "(MD2;)"},   {"pmCW_U", "(MD3;)"},
               {"pmFM", "(MD4;)"},      {"pmAM", "(MD5;)"},        {"pmDIG_L", "(MD6;)"},   {"pmCW_L", "(MD7;)"},
               {"pmDIG_U", "(MD9;)"}});
        QStringList st1 = {QStringLiteral("[STATUS1]"), QStringLiteral("Command=(IF;)"), QStringLiteral("ReplyEnd=(;)"),
                           QStringLiteral("Validate=(IF") + QString(35, u'.') + QStringLiteral(";)"),
                           QStringLiteral("Value1=2|11|vfText|1|0|pmFreq"),
                           QStringLiteral("Value2=18|5|vfText|1|0|pmRitOffset")};
        flags(st1, 38,
              {{23, '0', "pmRitOff"}, {23, '1', "pmRitOn"},  {24, '0', "pmXitOff"}, {24, '1', "pmXitOn"},
               {28, '0', "pmRx"},     {28, '1', "pmTx"},     {29, '1', "pmSSB_L"},  {29, '2', "pmSSB_U"},
               {29, '3', "pmCW_U"},   {29, '4', "pmFM"},     {29, '5', "pmAM"},     {29, '6', "pmDIG_L"},
               {29, '7', "pmCW_L"},   {29, '9', "pmDIG_U"},  {32, '0', "pmSplitOff"}, {32, '1', "pmSplitOn"}});
        sections.push_back(st1);
        for (const auto& [n, v] : {std::pair{2, "A"}, std::pair{3, "B"}})
            sections.push_back({QStringLiteral("[STATUS%1]").arg(n),
                                QStringLiteral("Command=(F%1;)").arg(QLatin1String(v)), QStringLiteral("ReplyEnd=(;)"),
                                QStringLiteral("Validate=(F%1...........;)").arg(QLatin1String(v)),
                                QStringLiteral("Value1=2|11|vfText|1|0|pmFreq%1").arg(QLatin1String(v))});
        break;
    }
    case ritYaesuNewCatAscii: {
        plain({{"INIT", "(AI0;)"}});
        for (const char* v : {"A", "B"})
            sections.push_back({QStringLiteral("[pmFreq%1]").arg(QLatin1String(v)),
                                QStringLiteral("Command=(F%1.........;)").arg(QLatin1String(v)),
                                QStringLiteral("Value=2|9|vfText|1|0"), QStringLiteral("ReplyLength=0")});
        plain({{"pmRit0", "(RC;)"}});
        sections.push_back({QStringLiteral("[pmPitch]"), QStringLiteral("Command=(KP..;)"),
                            QStringLiteral("Value=2|2|vfText|0.1|-30"), QStringLiteral("ReplyLength=0")});
        plain({{"pmVfoEqual", "(AB;)"}, {"pmVfoSwap", "(SV;)"},  {"pmVfoAA", "(FT2;)"},    {"pmVfoAB", "(FT3;)"},
               {"pmSplitOn", "(FT3;)"}, {"pmSplitOff", "(FT2;)"}, {"pmRitOn", "(RT1;)"},   {"pmRitOff", "(RT0;)"},
               {"pmXitOn", "(XT1;)"},   {"pmXitOff", "(XT0;)"},  {"pmRx", "(TX0;)"},       {"pmTx", "(TX1;)"},
               {"pmSSB_L", "(MD01;)"},  {"pmSSB_U", "(MD02;)"},  {"pmCW_U", "(MD03;)"},    {"pmFM", "(MD04;)"},
               {"pmAM", "(MD05;)"},     {"pmDIG_L", "(MD06;)"},  {"pmCW_L", "(MD07;)"},    {"pmDIG_U", "(MD0C;)"}});
        QStringList st1 = {QStringLiteral("[STATUS1]"), QStringLiteral("Command=(IF;)"), QStringLiteral("ReplyEnd=(;)"),
                           QStringLiteral("Validate=(IF") + QString(25, u'.') + QStringLiteral(";)"),
                           QStringLiteral("Value1=14|5|vfText|1|0|pmRitOffset"),
                           QStringLiteral("Value2=5|9|vfText|1|0|pmFreq")};
        flags(st1, 28,
              {{19, '0', "pmRitOff"}, {19, '1', "pmRitOn"}, {20, '0', "pmXitOff"}, {20, '1', "pmXitOn"},
               {21, '1', "pmSSB_L"},  {21, '2', "pmSSB_U"}, {21, '3', "pmCW_U"},   {21, '4', "pmFM"},
               {21, '5', "pmAM"},     {21, '6', "pmDIG_L"}, {21, '7', "pmCW_L"},   {21, 'C', "pmDIG_U"}});
        sections.push_back(st1);
        for (const auto& [n, v] : {std::pair{2, "A"}, std::pair{3, "B"}})
            sections.push_back({QStringLiteral("[STATUS%1]").arg(n),
                                QStringLiteral("Command=(F%1;)").arg(QLatin1String(v)), QStringLiteral("ReplyEnd=(;)"),
                                QStringLiteral("Validate=(F%1.........;)").arg(QLatin1String(v)),
                                QStringLiteral("Value1=2|9|vfText|1|0|pmFreq%1").arg(QLatin1String(v))});
        sections.push_back({QStringLiteral("[STATUS4]"), QStringLiteral("Command=(FT;)"), QStringLiteral("ReplyEnd=(;)"),
                            QStringLiteral("Validate=(FT.;)"), QStringLiteral("Flag1=(..1.)|pmSplitOn"),
                            QStringLiteral("Flag2=(..0.)|pmSplitOff"), QStringLiteral("Flag3=(..0.)|pmVfoAA"),
                            QStringLiteral("Flag4=(..1.)|pmVfoAB")});
        sections.push_back({QStringLiteral("[STATUS5]"), QStringLiteral("Command=(TX;)"), QStringLiteral("ReplyEnd=(;)"),
                            QStringLiteral("Validate=(TX.;)"), QStringLiteral("Flag1=(..0.)|pmRx"),
                            QStringLiteral("Flag2=(..2.)|pmTx")});
        break;
    }
    case ritIcomCivBcd: {
        for (const char* sub : {"00", "01"})
            sections.push_back({QStringLiteral("[pmFreq%1]").arg(QLatin1String(sub[1] == '0' ? "A" : "B")),
                                QStringLiteral("Command=FEFE94E0.25.%1.0000000000.FD").arg(QLatin1String(sub)),
                                QStringLiteral("Value=6|5|vfBcdLU|1|0"), QStringLiteral("ReplyLength=18"),
                                QStringLiteral("Validate=FEFE94E025") + QLatin1String(sub) +
                                    QStringLiteral("0000000000FD.FEFEE094FBFD")});
        civ({{"pmSplitOn", "FEFE94E0.0F01.FD"},   {"pmSplitOff", "FEFE94E0.0F00.FD"}, {"pmVfoA", "FEFE94E0.0700.FD"},
             {"pmVfoB", "FEFE94E0.0701.FD"},      {"pmVfoEqual", "FEFE94E0.07A0.FD"}, {"pmVfoSwap", "FEFE94E0.07B0.FD"},
             {"pmRx", "FEFE94E0.1C00.00.FD"},     {"pmTx", "FEFE94E0.1C00.01.FD"},    {"pmSSB_L", "FEFE94E0.06.00.FD"},
             {"pmSSB_U", "FEFE94E0.06.01.FD"},    {"pmAM", "FEFE94E0.06.02.FD"},      {"pmCW_L", "FEFE94E0.06.03.FD"},
             {"pmDIG_L", "FEFE94E0.06.04.FD"},    {"pmFM", "FEFE94E0.06.05.FD"},      {"pmCW_U", "FEFE94E0.06.07.FD"},
             {"pmDIG_U", "FEFE94E0.06.08.FD"}});
        for (const auto& [n, sub, v] : {std::tuple{1, "2500", "A"}, std::tuple{2, "2501", "B"}})
            sections.push_back({QStringLiteral("[STATUS%1]").arg(n),
                                QStringLiteral("Command=FEFE94E0.%1.FD").arg(QLatin1String(sub)),
                                QStringLiteral("ReplyLength=19"),
                                QStringLiteral("Validate=FEFE94E0%1FD.FEFEE094.%1.0000000000.FD").arg(QLatin1String(sub)),
                                QStringLiteral("Value1=13|5|vfBcdLU|1|0|pmFreq%1").arg(QLatin1String(v))});
        QStringList st3 = {QStringLiteral("[STATUS3]"), QStringLiteral("Command=FEFE94E0.04.FD"),
                           QStringLiteral("ReplyLength=14"), QStringLiteral("Validate=FEFE94E004FD.FEFEE094.04.0000.FD")};
        int n = 0;
        for (const auto& [mode, param] :
             {std::pair{"00", "pmSSB_L"}, std::pair{"01", "pmSSB_U"}, std::pair{"02", "pmAM"}, std::pair{"03", "pmCW_L"},
              std::pair{"04", "pmDIG_L"}, std::pair{"05", "pmFM"}, std::pair{"07", "pmCW_U"}, std::pair{"08", "pmDIG_U"}})
            st3 << QStringLiteral("Flag%1=000000000000.0000000000.FF.0000|000000000000.0000000000.%2.0000|%3")
                       .arg(++n)
                       .arg(QLatin1String(mode), QLatin1String(param));
        sections.push_back(st3);
        break;
    }
    case ritYaesuLegacy5Byte: {
        sections.push_back({QStringLiteral("[pmFreq]"), QStringLiteral("Command=00000000.01"),
                            QStringLiteral("Value=0|4|vfBcdBU|0.1|0"), QStringLiteral("ReplyLength=0")});
        plain({{"pmSplitOn", "00000000.02"}, {"pmSplitOff", "00000000.82"}, {"pmRx", "00000000.88"},
               {"pmTx", "00000000.08"},      {"pmSSB_L", "00000000.07"},    {"pmSSB_U", "01000000.07"},
               {"pmCW_U", "02000000.07"},    {"pmCW_L", "03000000.07"},     {"pmAM", "04000000.07"},
               {"pmFM", "08000000.07"},      {"pmDIG_U", "0A000000.07"}});
        QStringList st1 = {QStringLiteral("[STATUS1]"), QStringLiteral("Command=00000000.03"),
                           QStringLiteral("ReplyLength=5"), QStringLiteral("Value1=0|4|vfBcdBU|10|0|pmFreq")};
        int n = 0;
        for (const auto& [mode, param] :
             {std::pair{"00", "pmSSB_L"}, std::pair{"01", "pmSSB_U"}, std::pair{"02", "pmCW_U"}, std::pair{"03", "pmCW_L"},
              std::pair{"04", "pmAM"}, std::pair{"08", "pmFM"}, std::pair{"0A", "pmDIG_U"}})
            st1 << QStringLiteral("Flag%1=00000000.FF|00000000.%2|%3").arg(++n).arg(QLatin1String(mode), QLatin1String(param));
        sections.push_back(st1);
        break;
    }
    default:
        plain({{"INIT", "(AI0;)"}});
        sections.push_back({QStringLiteral("[pmFreqA]"), QStringLiteral("Command=(FA.........;)"),
                            QStringLiteral("Value=2|9|vfText|1|0"), QStringLiteral("ReplyLength=0")});
        sections.push_back({QStringLiteral("[STATUS1]"), QStringLiteral("Command=(FA;)"), QStringLiteral("ReplyEnd=(;)"),
                            QStringLiteral("Validate=(FA.........;)"), QStringLiteral("Value1=2|9|vfText|1|0|pmFreqA")});
        break;
    }

    QStringList lines = {rule, QStringLiteral("; ") + name + subtitle};
    if (!note.isEmpty())
        lines << note;
    lines << rule << QString();
    for (size_t i = 0; i < sections.size(); ++i) {
        lines << sections[i];
        if (i + 1 < sections.size())
            lines << QString();
    }
    QString text;
    for (const QString& l : lines)
        text += l + kCrLf;
    return text;
}

} // namespace Service::RigIniEditor
