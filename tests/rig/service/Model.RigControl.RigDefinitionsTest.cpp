// The bundled rig definitions and the model-name family rules must agree: a
// file named after a CI-V radio has to speak CI-V, and so on, or the extended
// CAT the service derives from the name talks a different protocol than the
// definition does.
#include "Model.RigControl.Families.h"

#include "OmniRig.RigCmds.h"

#include "Support.TreePaths.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <vector>

using namespace Model::RigControl;

namespace {

using Support::BuildDir;
using Support::SourceDir;

enum class TWire
{
    Unknown,
    CiV,         // FE FE to from ... FD
    FiveByte,    // five binary bytes, the command last
    YaesuText,   // ";"-ended text, FA with 8 or 9 digits
    KenwoodText, // ";"-ended text, FA with 11 digits
    Text,        // ";"-ended text without an FA frequency write
};

const char* WireName(TWire AWire)
{
    switch (AWire) {
    case TWire::CiV:
        return "CI-V";
    case TWire::FiveByte:
        return "five-byte binary";
    case TWire::YaesuText:
        return "Yaesu-style text";
    case TWire::KenwoodText:
        return "Kenwood-style text";
    case TWire::Text:
        return "text";
    case TWire::Unknown:
        break;
    }
    return "unknown";
}

std::vector<const OmniRig::TRigCommand*> AllCommands(const OmniRig::TRigCommands& ARig)
{
    std::vector<const OmniRig::TRigCommand*> all;
    for (const auto& c : ARig.InitCmd)
        all.push_back(&c);
    for (const auto& c : ARig.WriteCmd)
        if (!c.Code.isEmpty())
            all.push_back(&c);
    for (const auto& c : ARig.StatusCmd)
        all.push_back(&c);
    return all;
}

bool IsText(const QByteArray& ACode)
{
    if (!ACode.endsWith(';'))
        return false;
    for (const char ch : ACode)
        if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) > 0x7E)
            return false;
    return true;
}

// What the commands of a definition look like on the wire.
TWire ClassifyWire(const OmniRig::TRigCommands& ARig)
{
    const auto commands = AllCommands(ARig);
    if (commands.empty())
        return TWire::Unknown;
    bool civ = true, fiveByte = true, text = true;
    for (const OmniRig::TRigCommand* c : commands) {
        const QByteArray& code = c->Code;
        civ = civ && code.size() >= 5 && quint8(code[0]) == 0xFE && quint8(code[1]) == 0xFE &&
              quint8(code.back()) == 0xFD;
        fiveByte = fiveByte && code.size() == 5 && !IsText(code);
        text = text && IsText(code);
    }
    if (civ)
        return TWire::CiV;
    if (fiveByte)
        return TWire::FiveByte;
    if (!text)
        return TWire::Unknown;
    for (const OmniRig::TRigParam p : {OmniRig::pmFreqA, OmniRig::pmFreq}) {
        const OmniRig::TRigCommand& w = ARig.WriteCmd[p];
        if (w.Code.startsWith("FA") && w.Value.Format == OmniRig::vfText) {
            if (w.Value.Len == 8 || w.Value.Len == 9)
                return TWire::YaesuText;
            if (w.Value.Len == 11)
                return TWire::KenwoodText;
        }
    }
    return TWire::Text;
}

bool WireFitsFamily(TWire AWire, TCustomCatFamily AFamily)
{
    switch (AFamily) {
    case ccfIcomCiV:
        return AWire == TWire::CiV;
    case ccfYaesuLegacy5Byte:
        return AWire == TWire::FiveByte;
    case ccfYaesuNewCat:
        return AWire == TWire::YaesuText || AWire == TWire::Text;
    case ccfKenwoodAscii:
    case ccfElecraftAscii:
        return AWire == TWire::KenwoodText || AWire == TWire::Text;
    case ccfNone:
        // Standard commands only; but every CI-V radio has a name the rules know.
        return AWire != TWire::CiV;
    }
    return false;
}

QStringList BundledDefinitions()
{
    const QString source = SourceDir();
    if (source.isEmpty())
        return {};
    const QDir dir(source + QStringLiteral("/resources/rigs"));
    QStringList files;
    for (const QFileInfo& info : dir.entryInfoList({QStringLiteral("*.ini")}, QDir::Files, QDir::Name))
        files << info.absoluteFilePath();
    return files;
}

// A model name that no rule names (ccfNone) only gets the standard commands,
// which suits any definition but a CI-V one.
TEST(RigDefinitions, EveryBundledModelNameYieldsTheFamilyItsFileSpeaks)
{
    const QStringList files = BundledDefinitions();
    if (files.isEmpty())
        GTEST_SKIP() << "no bundled rig definitions (resources/rigs of the source folder)";

    for (const QString& file : files) {
        OmniRig::TRigCommands rig;
        rig.FromIni(file);
        const QString model = QFileInfo(file).completeBaseName();
        SCOPED_TRACE(model.toStdString());
        ASSERT_TRUE(rig.FLog.isEmpty()) << rig.FLog.join(u'\n').toStdString();

        const TCustomCatFamily family = DetectCatFamily(model);
        const TWire wire = ClassifyWire(rig);
        EXPECT_TRUE(WireFitsFamily(wire, family))
            << "name gives " << CatFamilyDisplayName(family).toStdString() << ", file speaks " << WireName(wire);
    }
}

// The extended CAT addresses an Icom radio at the default address of its
// model; the definition has to poll the same address.
TEST(RigDefinitions, CivDefinitionsUseTheModelsDefaultAddress)
{
    const QStringList files = BundledDefinitions();
    if (files.isEmpty())
        GTEST_SKIP() << "no bundled rig definitions (resources/rigs of the source folder)";

    for (const QString& file : files) {
        const QString model = QFileInfo(file).completeBaseName();
        if (DetectCatFamily(model) != ccfIcomCiV)
            continue;
        OmniRig::TRigCommands rig;
        rig.FromIni(file);
        SCOPED_TRACE(model.toStdString());
        for (const OmniRig::TRigCommand* c : AllCommands(rig)) {
            ASSERT_GE(c->Code.size(), 3);
            if (quint8(c->Code[2]) != IcomDefaultCivAddress(model)) {
                ADD_FAILURE() << "command " << c->Code.toHex(' ').toStdString() << " is not addressed to "
                              << QByteArray(1, char(IcomDefaultCivAddress(model))).toHex().toStdString();
                break;
            }
        }
    }
}

} // namespace
