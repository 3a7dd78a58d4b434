#pragma once
// TRigIniEditorService: the stateless service of the rig-definition editor. Every
// operation is a static function that keeps nothing between calls and runs on the
// caller's thread (the editor window's main thread).
//
// - The validator checks a definition text the way the CAT engine reads it, with
//   tighter limits and plainer words, one finding per problem with its line, and on
//   request runs the engine's own parser over the text.
// - The file services sanitise a rig name, save a definition while keeping every
//   earlier version as a numbered backup, list those backups, read and write one
//   section for the guided builder, and build the starter templates.
//
// Rig definitions are Latin-1 files: the engine reads them byte by byte as Latin-1,
// so the editor writes them (and the engine check's file) in Latin-1, and the
// validator refuses a character outside it.
#include "Model.RigIniEditor.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <stdexcept>
#include <vector>

namespace Service::RigIniEditor {

using namespace Model::RigIniEditor;

// The engine check could not write its file, or the engine's parser raised.
class ERigIniEngineCheckError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Parses the file of the given name and returns the engine's problem log.
using TRigIniEngineParser = std::function<QStringList(const QString& AFileName)>;

// Test hook of the versioned save: runs after the ".tmp" file is complete and
// synced, before it replaces the definition.
using TRigIniBeforeReplaceHook = std::function<void()>;

class TRigIniEditorService
{
public:
    TRigIniEditorService() = delete;

    // Limits of the validator.
    static constexpr int KMaxCommandBytes = 512;
    static constexpr int KMaxReplyLength = 4096;
    static constexpr int KLargeReplyLength = 256;
    static constexpr int KMaxReplyEndBytes = 64;
    static constexpr int KMaxValueStart = 4095;
    static constexpr int KMaxValueLen = 64;

    // Byte strings in ASCII notation "(...)" or hex pairs with "." separators.
    static bool TryParseByteString(const QString& ARaw, bool AIsMaskWildcard, QByteArray& ABytes,
                                   QByteArray& AMaskBytes, QString& AErrorMsg);

    // Never changes the text. Throws ERigIniEngineCheckError only from the engine
    // check (its file removed first).
    static TRigIniValidationReport ValidateIniText(const QString& AIniText, bool AAlsoRunEngineCheck);
    // The same with the engine's parser given (tests).
    static TRigIniValidationReport ValidateIniText(const QString& AIniText, bool AAlsoRunEngineCheck,
                                                   const TRigIniEngineParser& AParser);
    // The engine's own parser over a file: TRigCommands::FromIni and its log.
    static QStringList RunEngineParser(const QString& AFileName);

    // Whole numbers as the validator reads them: optional sign, decimal digits, or
    // hex after "$", "x" or "0x"; 32 bits.
    static bool TryParseWholeNumber(const QString& AText, std::int32_t& AValue);
    // Decimal numbers with "." as decimal point and an optional exponent, in every locale.
    static bool TryParseDecimal(const QString& AText, double& AValue);

    // --- Files and sections ---
    static QString SanitizeRigBaseName(const QString& ARawName);
    static QString GetBackupsFolder(const QString& ARigsFolder);
    static std::int32_t GetNextBackupVersion(const QString& ABackupsFolder, const QString& ARigBaseName);
    static std::vector<TRigIniBackupEntry> ListBackupsForRig(const QString& ARigsFolder, const QString& ARigBaseName);
    // The definition is replaced by one rename of a complete, synced ".tmp" file;
    // the previous version is first copied (never overwriting) into the backups.
    static bool SaveRigIniWithVersionedBackup(const QString& ARigsFolder, const QString& ARigBaseName,
                                              const QString& AIniText, QString& ASavedFilePath,
                                              QString& ABackupFilePath, std::int32_t& ABackupVersion,
                                              QString& AErrorMsg, const TRigIniBeforeReplaceHook& AHook = {});
    static bool TryExtractSectionFields(const QString& AIniText, const QString& ASectionName,
                                        TRigIniSectionFields& AFields, std::int32_t& AStartLine);
    static QString BuildSectionBlock(const TRigIniSectionFields& AFields);
    static QString UpsertSectionInIniText(const QString& AIniText, const TRigIniSectionFields& AFields,
                                          std::int32_t& AInsertedLine);
    static QString BuildStarterTemplate(TRigIniTemplateKind AKind, const QString& ARigDisplayName);

    // The bytes a definition text is stored as: Latin-1, no byte-order mark. False
    // (with a message naming the first character) when a character lies outside it.
    static bool TryEncodeDefinition(const QString& AIniText, QByteArray& ABytes, QString& AErrorMsg);
    // A file's text: UTF-8 when it decodes as UTF-8, else Windows-1252 (the code
    // page definitions from Windows were written in).
    static QString DecodeDefinitionFile(const QByteArray& ABytes);
};

} // namespace Service::RigIniEditor
