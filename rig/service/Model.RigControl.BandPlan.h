#pragma once
// Band plan by licence class and the transmit-privilege checks of the rig tab,
// the memory window and the spot views, plus the simple band spans that frame a
// band on the panadapter. Pure functions; unknown classes count as General and
// frequencies outside every band give the general-coverage answers.
//
// The plan follows the United States allocations; class texts of other
// countries are mapped onto the five classes here. Its band edges and
// recognition margins are its own and intentionally differ from the band tables
// of Model.BandActivity and of the band conventions.
#include "Model.Config.h"
#include "Model.RigControl.Types.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace Model::RigControl {

enum TOperatorLicenseClass : std::int32_t
{
    olcExtra,
    olcAdvanced,
    olcGeneral,
    olcTechnician,
    olcNovice
};

enum TBandPlanSegmentKind : std::int32_t
{
    bpsRestricted, // no transmitting for the class
    bpsCwOnly,
    bpsCwData, // CW and data modes
    bpsAllModes,
    bpsChannelized // the 60 m channels
};

struct TBandPlanSegment
{
    std::int64_t StartHz = 0;
    std::int64_t EndHz = 0;
    TBandPlanSegmentKind Kind = bpsRestricted;
    QString ShortLabel;
};

struct TPrivilegeCheckResult
{
    bool InAmateurBand = false;
    bool IsAllowed = false;
    TOperatorLicenseClass OperatorClass = olcExtra;
    QString ClassLabel;
    QString BandName;
    QString BandTitle;
    QString WarningShort;  // badge text
    QString WarningDetail; // explanation
};

using Model::Config::TModeWarningPolicy;

TOperatorLicenseClass ParseOperatorLicenseClass(const QString& AText);
// "EXTRA", "ADVANCED", "GENERAL", "TECH", "NOVICE", or the foreign labels
// "HAREC", "FULL", "INTERM", "FOUND".
QString OperatorLicenseClassLabel(const QString& AText);

// True when AFreqHz lies in an amateur band or within its recognition margin;
// the edges are then the band's exact edges and the segments those of AClass.
// Outside every band: "GEN", f +/- 250 kHz and one "OUT OF BAND" segment.
bool GetBandPlanForFreq(std::int64_t AFreqHz, TOperatorLicenseClass AClass, std::int64_t& AStartHz,
                        std::int64_t& AEndHz, QString& ABandName, QString& ABandTitle,
                        QList<TBandPlanSegment>& ASegments);

TPrivilegeCheckResult CheckOperatingPrivileges(std::int64_t AFreqHz, const QString& AMode, std::int32_t APassbandHz,
                                               const QString& AClassText, TModeWarningPolicy APolicy);

TPrivilegeCheckResult CheckSpotPrivileges(double AFreqKHz, const QString& ASpotMode, const QString& AActivityType,
                                          const QString& AClassText, TModeWarningPolicy APolicy);

// Panadapter framing of the band holding AFreqHz (exact edges); false and a
// 500 kHz "General Coverage" window around AFreqHz elsewhere.
bool TryGetBandSpan(std::int64_t AFreqHz, std::int64_t& AStartHz, std::int64_t& AEndHz, std::int64_t& ADataMarkHz,
                    std::int64_t& APhoneMarkHz, QString& ALabel);

} // namespace Model::RigControl
