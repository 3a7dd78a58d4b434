// The validator against the engine it guards: every complaint of the engine's parser
// reaches the report, over the parser's own test files and every bundled definition,
// and the check file never outlives the check.
#include "Service.RigIniEditor.h"

#include "../rig/engine/OmniRig.RigCmdsCases.h"
#include "Support.TempFolder.h"
#include "Support.TreePaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Service::RigIniEditor;

namespace {

const QString kEngineSection = QStringLiteral("OmniRig Engine");

std::vector<TRigIniDiagnostic> EngineFindings(const TRigIniValidationReport& AReport)
{
    std::vector<TRigIniDiagnostic> out;
    for (const TRigIniDiagnostic& d : AReport.Diagnostics)
        if (d.SectionName == kEngineSection)
            out.push_back(d);
    return out;
}

QStringList EngineLog(const QByteArray& ABytes)
{
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("Case.ini")));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(ABytes);
    f.close();
    return TRigIniEditorService::RunEngineParser(f.fileName());
}

// The engine's test files whose faults only the engine check finds: the validator
// passes them, the engine logs them, and the report carries the engine's lines.
// A status section without decoders is a warning of the validator (a definition
// may poll a command only for its side effect) but a fault for the engine.
const QStringList kLeftToTheEngine = {QStringLiteral("[STATUS]\nCommand=(IF;)\nReplyEnd=(;)\n")};

} // namespace

TEST(RigIniEngineCheck, EveryEngineComplaintReachesTheReportInOrder)
{
    std::vector<RigCmdsCases::TCase> cases = RigCmdsCases::FaultyFiles();
    cases.push_back({RigCmdsCases::kGoodFile, {}});
    QStringList gaps;
    for (const RigCmdsCases::TCase& c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        // The engine reads the file byte by byte as Latin-1.
        const QString text = QString::fromLatin1(c.Text);
        const QStringList log = EngineLog(c.Text);
        ASSERT_EQ(log, c.Lines);
        const TRigIniValidationReport own = TRigIniEditorService::ValidateIniText(text, false);
        const TRigIniValidationReport full = TRigIniEditorService::ValidateIniText(text, true);
        const auto engine = EngineFindings(full);
        if (own.ErrorCount > 0) {
            // The engine check runs only on a text without own errors.
            EXPECT_TRUE(engine.empty());
            EXPECT_EQ(full.ErrorCount, own.ErrorCount);
            continue;
        }
        ASSERT_EQ(qsizetype(engine.size()), log.size());
        for (qsizetype i = 0; i < log.size(); ++i) {
            EXPECT_EQ(engine[size_t(i)].Message,
                      QStringLiteral("OmniRig parser rejected definition: ") + log[i].trimmed());
            EXPECT_EQ(engine[size_t(i)].LineNumber, 1);
            EXPECT_EQ(engine[size_t(i)].KeyName, QString());
            EXPECT_EQ(engine[size_t(i)].Suggestion, QStringLiteral("Correct the reported section/entry before saving."));
        }
        EXPECT_EQ(full.ErrorCount, own.ErrorCount + qsizetype(log.size()));
        if (!log.isEmpty())
            gaps << QString::fromLatin1(c.Text);
    }
    EXPECT_EQ(gaps, kLeftToTheEngine) << gaps.join(QStringLiteral("\n----\n")).toStdString();
}

TEST(RigIniEngineCheck, EveryBundledDefinitionValidatesClean)
{
    const QString dir = Support::SourceDir() + QStringLiteral("/resources/rigs");
    const QStringList files = QDir(dir).entryList({QStringLiteral("*.ini")}, QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty());
    for (const QString& name : files) {
        QFile f(dir + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const TRigIniValidationReport r =
            TRigIniEditorService::ValidateIniText(TRigIniEditorService::DecodeDefinitionFile(f.readAll()), true);
        std::string found;
        for (const TRigIniDiagnostic& d : r.Diagnostics)
            found += std::to_string(d.LineNumber) + ": " + d.Message.toStdString() + "\n";
        EXPECT_TRUE(r.Diagnostics.empty()) << name.toStdString() << "\n" << found;
        EXPECT_GT(r.ActiveCommandCount, 0) << name.toStdString();
    }
}

TEST(RigIniEngineCheck, CheckFileIsPrivateUniqueLatin1AndAlwaysRemoved)
{
    Support::TTempFolder tmp;
    // What the parser is handed: a file in a private folder of its own, holding the
    // text in Latin-1 without a byte-order mark.
    QString seenPath;
    QByteArray seenBytes;
    QFile::Permissions seenFolder;
    const TRigIniEngineParser spy = [&](const QString& AFile) {
        seenPath = AFile;
        QFile f(AFile);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        seenBytes = f.readAll();
        seenFolder = QFileInfo(QFileInfo(AFile).path()).permissions();
        return QStringList({QStringLiteral("  [pmRx].Command:  invented complaint  ")});
    };
    const QString text = QString(QChar(0xFEFF)) + QStringLiteral("[pmRx]\r\n; Schalter f\u00FCr Senden\r\nCommand=(RX;)\r\n");
    const auto r = TRigIniEditorService::ValidateIniText(text, true, spy);
    EXPECT_EQ(seenBytes, QByteArray("[pmRx]\r\n; Schalter f\xFCr Senden\r\nCommand=(RX;)\r\n"));
    EXPECT_TRUE(seenPath.startsWith(tmp.Path() + u'/')) << seenPath.toStdString();
    EXPECT_TRUE(QFileInfo(seenPath).fileName().startsWith(QStringLiteral("quillhaven_rigcheck_")));
    EXPECT_NE(QFileInfo(seenPath).path(), tmp.Path()); // never directly in the shared folder
    EXPECT_EQ(seenFolder & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
    ASSERT_EQ(r.ErrorCount, 1);
    EXPECT_EQ(r.Diagnostics.back().Message,
              QStringLiteral("OmniRig parser rejected definition: [pmRx].Command:  invented complaint"));
    EXPECT_EQ(r.Diagnostics.back().SectionName, kEngineSection);
    EXPECT_FALSE(r.IsValid);
    EXPECT_TRUE(tmp.Entries().isEmpty()) << tmp.Entries().join(u' ').toStdString();

    // A parser that raises: the error leaves the call, the file does not stay.
    const TRigIniEngineParser raising = [](const QString&) -> QStringList { throw std::runtime_error("boom"); };
    EXPECT_THROW(TRigIniEditorService::ValidateIniText(text, true, raising), ERigIniEngineCheckError);
    EXPECT_TRUE(tmp.Entries().isEmpty()) << tmp.Entries().join(u' ').toStdString();

    // Own errors, or nothing active: the engine is not asked at all.
    bool asked = false;
    const TRigIniEngineParser counting = [&](const QString&) {
        asked = true;
        return QStringList();
    };
    TRigIniEditorService::ValidateIniText(QStringLiteral("[pmRx]\nCommand=RX;\n"), true, counting);
    TRigIniEditorService::ValidateIniText(QStringLiteral("[pmRx]\n; not supported\n"), true, counting);
    EXPECT_FALSE(asked);
}

TEST(RigIniEngineCheck, UnwritableCheckFolderRaisesTheCheckError)
{
    Support::TTempFolder tmp;
    // An existing folder where nobody, not even the superuser, may create anything.
    qputenv("TMPDIR", QByteArray("/proc/self"));
    EXPECT_THROW(TRigIniEditorService::ValidateIniText(QStringLiteral("[pmRx]\nCommand=(RX;)\n"), true),
                 ERigIniEngineCheckError);
}
