// Rig names, versioned saves with their backups, section extract / build / upsert
// and the starter templates.
#include "Service.RigIniEditor.h"

#include "Support.TempDataDir.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Service::RigIniEditor;

namespace {

using Svc = TRigIniEditorService;

// An unopenable file yields the text "<missing>" instead of an empty array, so a comparison with
// expected bytes fails readably and an existing but empty file stays distinguishable. Without
// QIODevice::Text no line ending is converted, which the exact-byte checks below depend on.
QByteArray ReadBytes(const QString& APath)
{
    QFile f(APath);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

// Returns void because ASSERT_TRUE leaves its function with a plain return. A failed open
// therefore ends this helper alone and the calling test goes on. The QFile destructor closes the
// file, so the bytes are handed over before the caller lets the service read them.
void WriteBytes(const QString& APath, const QByteArray& ABytes)
{
    QFile f(APath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(ABytes);
}

// Gathers the out parameters of a save so that a test can keep several results side by side and
// compare them later.
struct TSaveResult
{
    bool Ok = false;
    QString Saved, Backup, Error;
    // Starts at -1 because 0 is a real answer here: a first save with nothing to back up reports
    // version 0.
    std::int32_t Version = -1;
};

// Runs one save and returns its outcome as a value. AHook is called after the new text is in the
// ".tmp" file and before that file replaces the definition; the default empty hook gives an
// ordinary save.
TSaveResult Save(const QString& AFolder, const QString& AName, const QString& AText,
                 const TRigIniBeforeReplaceHook& AHook = {})
{
    TSaveResult r;
    r.Ok = Svc::SaveRigIniWithVersionedBackup(AFolder, AName, AText, r.Saved, r.Backup, r.Version, r.Error, AHook);
    return r;
}

// Folders are left out, so the Backups folder does not disturb a comparison such as {"FT891.ini"}.
// Hidden files are included to catch leftovers, and sorting by name keeps the order fixed.
QStringList Files(const QString& AFolder)
{
    return QDir(AFolder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

TEST(RigIniNames, SanitiserAndBackupFolder)
{
    struct TCase
    {
        const char* Raw;
        const char* Name;
    };
    // Spaces at the ends and the ".ini" suffix go first, in either case, and only then is the rest
    // compared with "none": " NONE.ini" becomes "CustomRig" just as "none" does. Characters that
    // file names cannot hold everywhere are dropped, not replaced, so "a<b>:c" shrinks to "abc".
    // Letters outside ASCII stay.
    for (const TCase& c : std::initializer_list<TCase>{{" IC-7300.INI ", "IC-7300"},
                                                       {"a<b>:c", "abc"},
                                                       {"\"*/:<>?\\|x", "x"},
                                                       {"none", "CustomRig"},
                                                       {" NONE.ini", "CustomRig"},
                                                       {".ini", ""},
                                                       {"FT-891 (mine) #2", "FT-891 (mine) #2"},
                                                       {"T\xC3\xB6ne", "T\xC3\xB6ne"}})
        EXPECT_EQ(Svc::SanitizeRigBaseName(QString::fromUtf8(c.Raw)), QString::fromUtf8(c.Name)) << c.Raw;
    EXPECT_EQ(Svc::GetBackupsFolder(QStringLiteral(" /data/Rigs ")), QStringLiteral("/data/Rigs/Backups"));

    QTemporaryDir dir;
    // ".ini" has nothing left once its suffix is removed, so it stands for the empty rig name. The
    // save must refuse it before it writes a file.
    const auto r = Save(dir.path(), QStringLiteral(".ini"), QStringLiteral("[INIT]\r\n"));
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Error, QStringLiteral("Please enter a valid Rig Name before saving."));
    EXPECT_TRUE(Files(dir.path()).isEmpty());
}

TEST(RigIniBackups, VersionsAndTheListOfARig)
{
    QTemporaryDir dir;
    const QString backups = Svc::GetBackupsFolder(dir.path());
    EXPECT_EQ(Svc::GetNextBackupVersion(backups, QStringLiteral("FT891")), 1); // no folder yet
    EXPECT_TRUE(Svc::ListBackupsForRig(dir.path(), QStringLiteral("FT891")).empty());
    // mkpath creates the Backups folder together with its subfolder, which the "sub/" entry of the
    // list below needs.
    ASSERT_TRUE(QDir().mkpath(backups + QStringLiteral("/sub")));
    // Only v007, v0012 and the lower-case v002 count as backups of FT891. The others each break
    // one rule: number zero, no digits, another rig whose name merely begins the same, another
    // extension, a subfolder, and 99999999999, which exceeds the 32-bit maximum of 2147483647.
    for (const char* n : {"FT891_v007.ini", "FT891_v0012.ini", "ft891_v002.ini", "FT891_v000.ini", "FT891_vold.ini",
                          "FT891_v.ini", "FT8910_v099.ini", "FT891_v3.txt", "sub/FT891_v500.ini",
                          "FT891_v99999999999.ini"})
        WriteBytes(backups + u'/' + QString::fromLatin1(n), "x");
    // The next number is the highest one plus one, 12 + 1 = 13. Gaps such as 1 or 3 are not
    // filled, so a higher number stays the newer backup.
    EXPECT_EQ(Svc::GetNextBackupVersion(backups, QStringLiteral("FT891")), 13);
    EXPECT_EQ(Svc::GetNextBackupVersion(backups, QStringLiteral("Other")), 1);
    // An empty rig name matches none of the files and starts at 1 like an unknown rig.
    EXPECT_EQ(Svc::GetNextBackupVersion(backups, QString()), 1);

    // The name is cleaned as for a save, so the spaces and the suffix still lead to the backups of
    // FT891.
    const auto list = Svc::ListBackupsForRig(dir.path(), QStringLiteral(" FT891.ini "));
    // Fatal on purpose, because the lines below index three entries. They come highest version
    // first: 12, 7, 2.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].VersionNumber, 12);
    EXPECT_EQ(list[0].FileName, QStringLiteral("FT891_v0012.ini"));
    EXPECT_EQ(list[1].VersionNumber, 7);
    EXPECT_EQ(list[2].FileName, QStringLiteral("ft891_v002.ini"));
    // RigName repeats the cleaned name that was asked for, while FileName and FilePath keep the
    // lower-case spelling found on disk.
    EXPECT_EQ(list[2].RigName, QStringLiteral("FT891"));
    EXPECT_EQ(list[2].FilePath, backups + QStringLiteral("/ft891_v002.ini"));
    // WriteBytes put the single character "x" into the file.
    EXPECT_EQ(list[2].SizeBytes, 1);

    TRigIniBackupEntry e;
    e.VersionNumber = 7;
    e.FileName = QStringLiteral("FT891_v007.ini");
    // The 59 seconds show that the label cuts the time to minutes and does not round it: 05:06:59
    // is shown as 05:06.
    e.ModifiedLocal = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 59));
    EXPECT_EQ(e.DisplayLabel(), QStringLiteral("v007  |  2026-03-04 05:06  (FT891_v007.ini)"));
    // Three digits are a minimum width: 7 is padded to "v007", while 1234 is printed in full.
    e.VersionNumber = 1234;
    EXPECT_TRUE(e.DisplayLabel().startsWith(QStringLiteral("v1234  |  ")));
}

// The three successful saves build on one another: each finds the file left by the one before and
// must move those bytes into the next numbered backup. Their order therefore cannot be changed
// without changing the expected versions 0, 1 and 2.
TEST(RigIniSave, FirstSaveThenBackupsAndExactBytes)
{
    Support::TTempDataDir data;
    const QString text = QStringLiteral("[pmRx]\r\n; f\u00FCr RX\r\nCommand=(RX;)\r\n");
    // An empty folder falls back to the data folder's Rigs.
    const auto first = Save(QString(), QStringLiteral("FT891"), text);
    ASSERT_TRUE(first.Ok) << first.Error.toStdString();
    const QString rigs = data.DataDir() + QStringLiteral("/Rigs");
    EXPECT_EQ(first.Saved, rigs + QStringLiteral("/FT891.ini"));
    // With no earlier definition there is nothing to copy, so the save succeeds with version 0 and
    // an empty backup path.
    EXPECT_EQ(first.Version, 0);
    EXPECT_EQ(first.Backup, QString());
    EXPECT_EQ(first.Error, QString());
    // The letter U+00FC must be the single byte FC. In the literal the hex escape ends by itself
    // at "r", which is not a hex digit; a following letter from A to F would be swallowed by it.
    EXPECT_EQ(ReadBytes(first.Saved), QByteArray("[pmRx]\r\n; f\xFCr RX\r\nCommand=(RX;)\r\n")); // Latin-1, no BOM

    // This text begins with a byte-order mark and uses bare LF. The mark must not reach the file,
    // while the line endings must stay as they are and not become CR LF.
    const auto second = Save(rigs, QStringLiteral("FT891"), QString(QChar(0xFEFF)) + QStringLiteral("[pmTx]\nCommand=(TX;)\n"));
    ASSERT_TRUE(second.Ok) << second.Error.toStdString();
    EXPECT_EQ(second.Version, 1);
    EXPECT_EQ(second.Backup, rigs + QStringLiteral("/Backups/FT891_v001.ini"));
    // The backup is the first file byte for byte, FC included, so it was not altered by a text
    // conversion on the way.
    EXPECT_EQ(ReadBytes(second.Backup), QByteArray("[pmRx]\r\n; f\xFCr RX\r\nCommand=(RX;)\r\n"));
    EXPECT_EQ(ReadBytes(second.Saved), QByteArray("[pmTx]\nCommand=(TX;)\n"));
    EXPECT_EQ(Files(rigs), QStringList({"FT891.ini"})); // no ".tmp" left

    const auto third = Save(rigs, QStringLiteral("FT891"), QStringLiteral("[pmTx]\r\nCommand=(TX1;)\r\n"));
    ASSERT_TRUE(third.Ok);
    EXPECT_EQ(third.Version, 2);
    // The second backup holds the second text, not the first: a save backs up what is on disk at
    // that moment.
    EXPECT_EQ(ReadBytes(third.Backup), QByteArray("[pmTx]\nCommand=(TX;)\n"));

    // A text a Latin-1 file cannot hold is refused before anything changes.
    const auto refused = Save(rigs, QStringLiteral("FT891"), QStringLiteral("; \u2126\r\n"));
    // U+2126 lies above U+00FF, the last Latin-1 character. The definition and the count of two
    // backups are checked afterwards, because a refusal that came after the backup step would
    // leave a third file behind.
    EXPECT_FALSE(refused.Ok);
    EXPECT_TRUE(refused.Error.startsWith(QStringLiteral("Failed to save rig .ini file: Character \"\u2126\" (U+2126)")))
        << refused.Error.toStdString();
    EXPECT_EQ(ReadBytes(third.Saved), QByteArray("[pmTx]\r\nCommand=(TX1;)\r\n"));
    EXPECT_EQ(Files(rigs + QStringLiteral("/Backups")).size(), 2);
}

// A save killed after the new text is written but before it replaces the old one
// leaves the old definition whole and its backup in place.
TEST(RigIniSave, KilledBetweenWriteAndRenameLosesNothing)
{
    QTemporaryDir dir;
    const QString rigs = dir.path();
    const QByteArray old = "[pmRx]\r\nCommand=(RX;)\r\n";
    WriteBytes(rigs + QStringLiteral("/FT891.ini"), old);
    // The save runs in a child process so that SIGKILL ends only that one. Both processes see the
    // same folder, and the parent examines what the child left there.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // SIGKILL cannot be caught, so no destructor or cleanup code of the save runs after the
        // hook, just as in a real crash.
        Save(rigs, QStringLiteral("FT891"), QStringLiteral("[pmTx]\r\nCommand=(TX;)\r\n"), [] { ::raise(SIGKILL); });
        // If the hook were not called, the child would end here normally and the WIFSIGNALED check
        // would fail the test. _exit skips destructors; the one of the copied QTemporaryDir would
        // delete the folder the parent still has to inspect.
        _exit(0); // not reached
    }
    int status = 0;
    // Waiting first makes sure that the child is dead before its files are read.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    EXPECT_EQ(ReadBytes(rigs + QStringLiteral("/FT891.ini")), old);
    EXPECT_EQ(ReadBytes(rigs + QStringLiteral("/Backups/FT891_v001.ini")), old);
    // The ".tmp" already holds the whole new text, which proves that the kill came after the write
    // and not before it.
    EXPECT_EQ(ReadBytes(rigs + QStringLiteral("/FT891.ini.tmp")), QByteArray("[pmTx]\r\nCommand=(TX;)\r\n"));

    // The next save replaces the stale ".tmp" and keeps numbering.
    const auto next = Save(rigs, QStringLiteral("FT891"), QStringLiteral("[pmTx]\r\nCommand=(TX1;)\r\n"));
    ASSERT_TRUE(next.Ok) << next.Error.toStdString();
    // The killed save had already used v001 for its backup, so this one must take 2 and leave that
    // file alone.
    EXPECT_EQ(next.Version, 2);
    EXPECT_EQ(ReadBytes(next.Saved), QByteArray("[pmTx]\r\nCommand=(TX1;)\r\n"));
    EXPECT_FALSE(QFile::exists(rigs + QStringLiteral("/FT891.ini.tmp")));
}

TEST(RigIniSave, FailuresReturnTheTextAndLeaveTheDefinition)
{
    QTemporaryDir dir;
    const QString rigs = dir.path();
    const QByteArray old = "[pmRx]\r\nCommand=(RX;)\r\n";
    WriteBytes(rigs + QStringLiteral("/FT891.ini"), old);
    const QString prefix = QStringLiteral("Failed to save rig .ini file: ");

    // The backup name is taken (by a folder, which the version count does not see).
    ASSERT_TRUE(QDir().mkpath(rigs + QStringLiteral("/Backups/FT891_v001.ini")));
    // No backup file is found, so the save picks version 1 and then fails to create FT891_v001.ini
    // where the folder stands. The error must name that path, and the definition must be untouched
    // because the backup comes before the replacement.
    auto r = Save(rigs, QStringLiteral("FT891"), QStringLiteral("[pmTx]\r\nCommand=(TX;)\r\n"));
    EXPECT_FALSE(r.Ok);
    EXPECT_TRUE(r.Error.startsWith(prefix)) << r.Error.toStdString();
    EXPECT_TRUE(r.Error.contains(QStringLiteral("FT891_v001.ini"))) << r.Error.toStdString();
    EXPECT_EQ(r.Version, 1); // the values set before the failure stay
    EXPECT_EQ(ReadBytes(rigs + QStringLiteral("/FT891.ini")), old);
    // Frees the name again. The child process further down expects its save to get as far as
    // version 1.
    ASSERT_TRUE(QDir().rmdir(rigs + QStringLiteral("/Backups/FT891_v001.ini")));

    // A folder nobody may write to (also not the superuser).
    r = Save(QStringLiteral("/proc/self"), QStringLiteral("FT891"), QStringLiteral("[pmTx]\r\n"));
    EXPECT_FALSE(r.Ok);
    EXPECT_TRUE(r.Error.startsWith(prefix)) << r.Error.toStdString();
    // Permission bits do not stop the superuser, so under root this part would see a successful
    // save.
    if (geteuid() != 0) {
        const QString ro = rigs + QStringLiteral("/ro");
        ASSERT_TRUE(QDir().mkpath(ro));
        WriteBytes(ro + QStringLiteral("/FT891.ini"), old);
        // Mode 0500 lets the owner list and enter the folder but not create entries in it, so
        // neither a backup folder nor a ".tmp" file can appear.
        ASSERT_EQ(chmod(QFile::encodeName(ro).constData(), 0500), 0);
        r = Save(ro, QStringLiteral("FT891"), QStringLiteral("[pmTx]\r\n"));
        EXPECT_FALSE(r.Ok);
        EXPECT_EQ(ReadBytes(ro + QStringLiteral("/FT891.ini")), old);
        // Write permission must come back, or QTemporaryDir could not delete the file inside. The
        // checks above are EXPECT, which does not leave the test, so a failure there still reaches
        // this line.
        chmod(QFile::encodeName(ro).constData(), 0700);
    }

    // A file-size limit that the new text exceeds: the write fails, nothing is replaced.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // The old definition has 23 bytes and its backup fits under 200, while the 1000 characters
        // below do not. With SIGXFSZ ignored the write returns an error instead of killing the
        // process. The limit covers the whole process, and an ordinary user cannot raise the hard
        // value again, hence the child.
        const rlimit lim{200, 200};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        const auto res = Save(rigs, QStringLiteral("FT891"), QString(1000, u';'));
        const bool expected = !res.Ok && res.Error.startsWith(prefix) && res.Version == 1;
        // A failed expectation in the child would not reach the parent's test result, so the
        // verdict travels as the exit code.
        _exit(expected ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadBytes(rigs + QStringLiteral("/FT891.ini")), old);
    // Unlike a killed save, one that fails by itself has to remove its partial ".tmp".
    EXPECT_FALSE(QFile::exists(rigs + QStringLiteral("/FT891.ini.tmp")));
}

TEST(RigIniSections, ExtractBuildAndUpsert)
{
    const QString text = QStringLiteral("; head\r\n[INIT1]\r\n;--- rule\r\n; first note\r\nCommand=(AI0;)\r\n"
                                        "[pmfreqa]\r\n;  A note  \r\n\r\nCommand = (FA.........;)\r\nValue=2|9|vfText|1|0\r\n"
                                        "noequals\r\nReplyLength=0\r\nReplyLength=1\r\nOther=x\r\n\r\n"
                                        "[STATUS1]\nCommand=(FA;)\nValue1=a\nvalue2=b\nFlag1=c\n");
    TRigIniSectionFields f;
    std::int32_t line = -1;
    // Asking for "init" finds [INIT1]: case is ignored and a numbered INIT section is accepted.
    // The note skips the ";--- rule" line, which is decoration.
    ASSERT_TRUE(Svc::TryExtractSectionFields(text, QStringLiteral("init"), f, line));
    EXPECT_EQ(line, 2);
    EXPECT_EQ(f.SectionName, QStringLiteral("INIT1"));
    EXPECT_EQ(f.CommentNotes, QStringLiteral("first note"));
    // Spaces and brackets around the requested name are ignored, while SectionName returns the
    // spelling of the text.
    ASSERT_TRUE(Svc::TryExtractSectionFields(text, QStringLiteral(" [pmFreqA] "), f, line));
    EXPECT_EQ(line, 6);
    EXPECT_EQ(f.SectionName, QStringLiteral("pmfreqa"));
    EXPECT_EQ(f.CommandStr, QStringLiteral("(FA.........;)"));
    EXPECT_EQ(f.ValueLines, QStringList({"2|9|vfText|1|0"}));
    // ReplyLength occurs twice, 0 and then 1, and the later line is the one returned. "noequals"
    // and the unknown key do not disturb the extract.
    EXPECT_EQ(f.ReplyLengthStr, QStringLiteral("1"));
    EXPECT_EQ(f.CommentNotes, QStringLiteral("A note"));
    ASSERT_TRUE(Svc::TryExtractSectionFields(text, QStringLiteral("STATUS1"), f, line));
    EXPECT_EQ(line, 16);
    // The Value line of the previous call is gone although f is reused, so each call fills the
    // fields afresh.
    EXPECT_EQ(f.ValueLines, QStringList({"a", "b"}));
    EXPECT_EQ(f.FlagLines, QStringList({"c"}));
    EXPECT_FALSE(Svc::TryExtractSectionFields(text, QStringLiteral("pmFreqB"), f, line));
    EXPECT_EQ(line, 0);
    EXPECT_TRUE(f.SectionName.isEmpty());
    EXPECT_FALSE(Svc::TryExtractSectionFields(text, QStringLiteral(" "), f, line));

    TRigIniSectionFields b;
    // An empty name becomes INIT, and a section without a command is written as not supported. The
    // block ends without a line break; the caller adds one.
    EXPECT_EQ(Svc::BuildSectionBlock(b), QStringLiteral("[INIT]\r\n; not supported"));
    b.SectionName = QStringLiteral("[pmFreqA]");
    b.CommandStr = QStringLiteral(" (FA.........;) ");
    // A write section takes one unnumbered Value line, so the second entry is dropped.
    b.ValueLines = {QStringLiteral("2|9|vfText|1|0"), QStringLiteral("ignored")};
    b.ReplyLengthStr = QStringLiteral("0");
    b.ValidateStr = QStringLiteral("(FA.........;)");
    b.CommentNotes = QStringLiteral(" note ");
    EXPECT_EQ(Svc::BuildSectionBlock(b), QStringLiteral("[pmFreqA]\r\n; note\r\nCommand=(FA.........;)\r\n"
                                                        "Value=2|9|vfText|1|0\r\nReplyLength=0\r\nValidate=(FA.........;)"));
    TRigIniSectionFields st;
    st.SectionName = QStringLiteral("status2");
    st.CommandStr = QStringLiteral("(FA;)");
    st.ReplyEndStr = QStringLiteral("(;)");
    // Blank entries are skipped before numbering: "a", at index 1, becomes Value1 and "b" Value2,
    // so the written keys have no gaps.
    st.ValueLines = {QString(), QStringLiteral("a"), QStringLiteral("b")};
    st.FlagLines = {QStringLiteral("f"), QStringLiteral(" ")};
    EXPECT_EQ(Svc::BuildSectionBlock(st),
              QStringLiteral("[status2]\r\nCommand=(FA;)\r\nReplyEnd=(;)\r\nValue1=a\r\nValue2=b\r\nFlag1=f"));

    std::int32_t at = 0;
    EXPECT_EQ(Svc::UpsertSectionInIniText(QString(), st, at), Svc::BuildSectionBlock(st) + QStringLiteral("\r\n"));
    EXPECT_EQ(at, 1);
    EXPECT_EQ(Svc::UpsertSectionInIniText(QStringLiteral("[INIT]\nCommand=(A;)"), st, at),
              QStringLiteral("[INIT]\r\nCommand=(A;)\r\n\r\n") + Svc::BuildSectionBlock(st) + QStringLiteral("\r\n"));
    EXPECT_EQ(at, 4);
    // Replacing keeps the blank lines after the old section and everything around it;
    // the INIT prefix rule of the extract does not apply.
    const QString before = QStringLiteral("[INIT]\r\nCommand=(A;)\r\n[STATUS2]\r\n; old\r\nCommand=(X;)\r\n\r\n\r\n"
                                          "[pmRx]\r\nCommand=(RX;)");
    EXPECT_EQ(Svc::UpsertSectionInIniText(before, st, at),
              QStringLiteral("[INIT]\r\nCommand=(A;)\r\n") + Svc::BuildSectionBlock(st) +
                  QStringLiteral("\r\n\r\n\r\n[pmRx]\r\nCommand=(RX;)\r\n"));
    EXPECT_EQ(at, 3);
    TRigIniSectionFields init1;
    init1.SectionName = QStringLiteral("INIT");
    init1.CommandStr = QStringLiteral("(B;)");
    // [INIT1] is left alone and [INIT] appended, because replacing by prefix would overwrite a
    // different section.
    EXPECT_EQ(Svc::UpsertSectionInIniText(QStringLiteral("[INIT1]\r\nCommand=(A;)\r\n"), init1, at),
              QStringLiteral("[INIT1]\r\nCommand=(A;)\r\n\r\n[INIT]\r\nCommand=(B;)\r\n"));
}

TEST(RigIniTemplates, LineExactAndCleanUnderBothChecks)
{
    struct TCase
    {
        TRigIniTemplateKind Kind;
        int Lines;
        // Also the number of active commands: a starter template leaves no section without one.
        int Sections;
        std::vector<std::pair<int, const char*>> Samples; // 1-based line, exact text
    };
    const QString rule = u';' + QString(79, u'-');
    // Reply lengths for Icom include the echoed command. For [pmSplitOn] the command
    // FEFE94E0.0F01.FD has 7 bytes and the answer FEFEE094FBFD has 6, which gives ReplyLength=13
    // and a Validate of 13 bytes. In the first case Value=2|11 covers the bytes 2 to 12 of
    // Command, the dots between "FA" and ";".
    const std::vector<TCase> cases = {
        {ritKenwoodElecraftAscii, 137, 27,
         {{2, "; My Rig - Kenwood / Elecraft ASCII CAT Definition"},
          {3, "; Created with Quillhaven OmniRig INI Rig Editor"},
          {6, "[INIT1]"},
          {11, "Command=(FA...........;)"},
          {12, "Value=2|11|vfText|1|0"}}},
        {ritYaesuNewCatAscii, 154, 30, {{2, "; My Rig - Yaesu NewCAT 9-Digit ASCII Definition"}, {6, "[INIT]"}}},
        {ritIcomCivBcd, 121, 21,
         {{2, "; My Rig - Icom CI-V Hex / BCD Definition (Default CI-V Addr $94)"},
          {3, "; Replace \"94\" with your transceiver CI-V hex address in Command & Validate."},
          {6, "[pmFreqA]"},
          {7, "Command=FEFE94E0.25.00.0000000000.FD"},
          {10, "Validate=FEFE94E025000000000000FD.FEFEE094FBFD"},
          {18, "[pmSplitOn]"},
          {19, "Command=FEFE94E0.0F01.FD"},
          {20, "ReplyLength=13"},
          {21, "Validate=FEFE94E00F01FD.FEFEE094FBFD"}}},
        {ritYaesuLegacy5Byte, 64, 13,
         {{2, "; My Rig - Legacy Yaesu 5-Byte Big-Endian BCD Definition"}, {4, ""}, {5, "[pmFreq]"}}},
        {ritBlank, 19, 3, {{2, "; My Rig"}, {3, "; Created with Quillhaven OmniRig INI Rig Editor"}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(int(c.Kind));
        const QString text = Svc::BuildStarterTemplate(c.Kind, QStringLiteral(" My Rig "));
        // Fatal because the next line cuts off two characters, which keeps split from adding an
        // empty last line to the count.
        ASSERT_TRUE(text.endsWith(QStringLiteral("\r\n")));
        const QStringList lines = text.left(text.size() - 2).split(QStringLiteral("\r\n"));
        EXPECT_EQ(lines.size(), c.Lines);
        // If the counts of LF, CR and CR LF agree, neither character occurs alone.
        EXPECT_EQ(text.count(u'\n'), text.count(QStringLiteral("\r\n"))); // CR LF after every line
        EXPECT_EQ(text.count(u'\r'), text.count(QStringLiteral("\r\n")));
        EXPECT_EQ(lines.first(), rule);
        // value() returns an empty string for a line beyond the end, so a template that is too
        // short fails the comparison instead of reading out of range.
        for (const auto& [n, want] : c.Samples)
            EXPECT_EQ(lines.value(n - 1), QString::fromUtf8(want)) << n;
        const auto report = Svc::ValidateIniText(text, true);
        // The message after << is evaluated only when the check fails, and then the list has a
        // first entry.
        EXPECT_TRUE(report.Diagnostics.empty()) << report.Diagnostics.front().Message.toStdString();
        EXPECT_EQ(report.SectionCount, c.Sections);
        EXPECT_EQ(report.ActiveCommandCount, c.Sections);
    }
    EXPECT_TRUE(Svc::BuildStarterTemplate(ritBlank, QString()).contains(QStringLiteral("; Custom Transceiver\r\n")));
    // A kind outside the enumeration gives the blank template.
    EXPECT_EQ(Svc::BuildStarterTemplate(ritBlank, QStringLiteral("X")),
              Svc::BuildStarterTemplate(TRigIniTemplateKind(17), QStringLiteral("X")));

    // Lines of the status sections, written out.
    const QStringList ken = Svc::BuildStarterTemplate(ritKenwoodElecraftAscii, QString()).split(QStringLiteral("\r\n"));
    const qsizetype st1 = ken.indexOf(QStringLiteral("[STATUS1]"));
    // indexOf returns -1 when the header is not found, and the fixed offset used below would then
    // point elsewhere.
    ASSERT_GT(st1, 0);
    EXPECT_EQ(ken.mid(st1, 7), QStringList({"[STATUS1]", "Command=(IF;)", "ReplyEnd=(;)",
                                             "Validate=(IF...................................;)",
                                             "Value1=2|11|vfText|1|0|pmFreq", "Value2=18|5|vfText|1|0|pmRitOffset",
                                             "Flag1=(.......................0..............)|pmRitOff"}));
    // Header, Command, ReplyEnd, Validate and two Value lines take the offsets 0 to 5. Flag1 is at
    // 6, so Flag16 is at 6 + 15 = 21.
    EXPECT_EQ(ken[st1 + 21], QStringLiteral("Flag16=(................................1.....)|pmSplitOn"));
    const QStringList icom = Svc::BuildStarterTemplate(ritIcomCivBcd, QString()).split(QStringLiteral("\r\n"));
    const qsizetype st3 = icom.indexOf(QStringLiteral("[STATUS3]"));
    // The 14 bytes are a 6-byte echo and an 8-byte answer. The mask has FF only at index 11: echo
    // 0 to 5, answer header 6 to 9, the 04 at 10, then the first data byte, which must be 00 for
    // pmSSB_L.
    EXPECT_EQ(icom.mid(st3, 5),
              QStringList({"[STATUS3]", "Command=FEFE94E0.04.FD", "ReplyLength=14",
                           "Validate=FEFE94E004FD.FEFEE094.04.0000.FD",
                           "Flag1=000000000000.0000000000.FF.0000|000000000000.0000000000.00.0000|pmSSB_L"}));
    const QStringList leg = Svc::BuildStarterTemplate(ritYaesuLegacy5Byte, QString()).split(QStringLiteral("\r\n"));
    // The mask looks at the fifth byte alone; 0A there means pmDIG_U.
    EXPECT_TRUE(leg.contains(QStringLiteral("Flag7=00000000.FF|00000000.0A|pmDIG_U")));
    const QStringList ycat = Svc::BuildStarterTemplate(ritYaesuNewCatAscii, QString()).split(QStringLiteral("\r\n"));
    EXPECT_TRUE(ycat.contains(QStringLiteral("Flag12=(.....................C......)|pmDIG_U")));
    EXPECT_TRUE(ycat.contains(QStringLiteral("Value=2|2|vfText|0.1|-30")));
}
