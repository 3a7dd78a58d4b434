#pragma once
// Command-line switches of the main program: a parameter is a switch when it
// begins with "-" or "/" and the rest equals the switch name, ignoring case; it
// may stand anywhere on the line. A value switch takes the next parameter, or
// the rest of its own parameter after the name (one ":" right after the name is
// skipped). Switches act on one run and are never stored.
#include "Model.ThemeKinds.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace Model::Switches {

bool HasSwitch(const QStringList& AArguments, QStringView AName);
// The value of the first parameter that carries the switch: "-name value",
// "-name:value" or "-namevalue". Nothing when the switch is absent, or when its
// value would be empty (no next parameter, an empty one, or "-name:").
std::optional<QString> SwitchValue(const QStringList& AArguments, QStringView AName);

// The Modes console as the switches ask for it; the first that applies wins.
enum TModesStart : std::uint8_t
{
    msNone,
    msArqData, // "arq", "vara" or "ardop": the ARQ Data tab
    msFreeDv,  // "freedv": the FreeDV tab
    msConsole, // "modes" or "cw": the console as it opens
};

// What the switches of one run ask for, with their precedence applied.
struct TStartupSwitches
{
    bool NoSplash = false;
    // "dark" wins over "light"; both win over the stored theme.
    std::optional<Model::Theme::TThemeMode> Theme;
    // "rig" (0) wins over "log" (1); -1 keeps the restored tab.
    int StartTab = -1;
    bool OpenConfig = false;
    bool OpenLookup = false;
    bool OpenBandActivity = false;
    TModesStart Modes = msNone;
    bool OpenAudioBridge = false; // "audio" or "eq"
    bool CheckUpdateNow = false;
    bool NoUpdateCheck = false;
    std::optional<QString> UpdateManifest;
    std::optional<QString> TestClass;
};

TStartupSwitches ReadStartupSwitches(const QStringList& AArguments);

} // namespace Model::Switches
