/*
 * Reads the command line into one set of startup choices. Each parameter is first stripped of its
 * "-" or "/", then matched either as a whole name or as a name with a value attached or following.
 * The startup reader asks for each switch separately, so precedence comes from the order of its
 * checks and not from the order on the command line.
 */
#include "Model.Switches.h"

namespace Model::Switches {

namespace {

// The parameter without its prefix, or nothing when it is no switch at all.
std::optional<QStringView> SwitchBody(const QString& AArg)
{
    // The size test comes first because front() needs a non-empty string; it also rejects a lone
    // "-" or "/".
    if (AArg.size() < 2 || (AArg.front() != u'-' && AArg.front() != u'/'))
        return std::nullopt;
    // Only one prefix character is dropped, so "--dark" leaves "-dark" and does not match "dark".
    // The view points into the parameter, which must outlive it.
    return QStringView(AArg).mid(1);
}

} // namespace

bool HasSwitch(const QStringList& AArguments, QStringView AName)
{
    for (const QString& arg : AArguments) {
        const auto body = SwitchBody(arg);
        if (body && body->compare(AName, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

std::optional<QString> SwitchValue(const QStringList& AArguments, QStringView AName)
{
    // An empty name would be a prefix of every switch and match the first one found.
    if (AName.isEmpty())
        return std::nullopt;
    for (qsizetype i = 0; i < AArguments.size(); ++i) {
        const auto body = SwitchBody(AArguments[i]);
        // A prefix is enough here, unlike in HasSwitch, so a value switch's name should not begin
        // another switch's name.
        if (!body || !body->startsWith(AName, Qt::CaseInsensitive))
            continue;
        QString value;
        if (body->size() == AName.size()) {
            // The next parameter is taken as it stands, even when it begins with "-".
            if (i + 1 < AArguments.size())
                value = AArguments[i + 1];
        } else {
            QStringView rest = body->mid(AName.size());
            // The body is longer than the name here, so the rest has a first character. One colon
            // goes: "-name::x" yields ":x".
            if (rest.front() == u':')
                rest = rest.mid(1);
            value = rest.toString();
        }
        // The first match ends the search, so a later parameter with a value does not make up for
        // an empty one.
        if (value.isEmpty())
            return std::nullopt;
        return value;
    }
    return std::nullopt;
}

TStartupSwitches ReadStartupSwitches(const QStringList& AArguments)
{
    const auto has = [&](QStringView AName) { return HasSwitch(AArguments, AName); };
    TStartupSwitches s;
    s.NoSplash = has(u"nosplash");
    // With neither switch given the theme stays unset, which differs from choosing one.
    if (has(u"dark"))
        s.Theme = Model::Theme::tmDark;
    else if (has(u"light"))
        s.Theme = Model::Theme::tmLight;
    if (has(u"rig"))
        s.StartTab = 0;
    else if (has(u"log"))
        s.StartTab = 1;
    s.OpenConfig = has(u"config");
    s.OpenLookup = has(u"lookup");
    s.OpenBandActivity = has(u"band");
    if (has(u"arq") || has(u"vara") || has(u"ardop"))
        s.Modes = msArqData;
    else if (has(u"freedv"))
        s.Modes = msFreeDv;
    else if (has(u"modes") || has(u"cw"))
        s.Modes = msConsole;
    s.OpenAudioBridge = has(u"audio") || has(u"eq");
    s.CheckUpdateNow = has(u"check-update-now");
    s.NoUpdateCheck = has(u"noupdatecheck");
    s.UpdateManifest = SwitchValue(AArguments, u"update-manifest");
    s.TestClass = SwitchValue(AArguments, u"testclass");
    return s;
}

} // namespace Model::Switches
