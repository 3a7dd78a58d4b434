#pragma once
// Records of the station's identity and of the outside services, the built-in
// service catalogue, and the pure checks that decide whether the station is
// configured well enough to operate. Plain values; nothing here touches the database.
#include <QDateTime>
#include <QString>
#include <QVector>

#include <cstdint>

namespace Model::Config {

enum class TModeWarningPolicy
{
    mwpAllWarnings,
    mwpBandAndClassOnly,
    mwpDisabled,
};

// "all", "band_only", "disabled".
QString ModeWarningPolicyToText(TModeWarningPolicy APolicy);
// Trimmed and lower-cased; unknown or empty texts give mwpAllWarnings.
TModeWarningPolicy TextToModeWarningPolicy(const QString& AText);

struct TOperatorProfile
{
    QString FullName;
    QString Handle;
    QString PrimaryCallsign;
    QString LicenseClass;
    QString LicenseCountry;
    QString Email;
    QString Website;
    QString QslRouting;
    QString DmrRadioId;
    QString ClubMemberInfo;
    QString CQZone;
    QString ITUZone;
    QString DefaultBand;
    QString DefaultMode;
    QString DefaultPowerWatts;
    QString DefaultRig;
    QString DefaultAntenna;
    QString DistanceUnit;
    int SpotMaxAgeMinutes = 0;
    bool AutoLookupOnLog = false;
    bool IncludeStationInAdif = false;
    bool FollowBandConventions = false;
    bool SdrFollowsRigConnection = false;
    TModeWarningPolicy ModeWarningPolicy = TModeWarningPolicy::mwpAllWarnings;
    bool ShowControlHints = false;
    bool CheckUpdatesOnStartup = false;
    QString SkippedUpdateVersion;

    static TOperatorProfile CreateDefault();
};

struct TStationCallsign
{
    std::int64_t Id = 0; // 0 or less: not stored yet
    QString Callsign;
    QString RoleLabel;
    QString OperatorCallsign;
    QString LicenseClass;
    QString DefaultPowerWatts;
    bool IsActive = false;
    QString Notes;
    QDateTime UpdatedAtUTC;
};

struct TTransmitLocation
{
    std::int64_t Id = 0;
    QString Name;
    QString LocationType;
    QString GridSquare;
    double Latitude = 0.0;
    double Longitude = 0.0;
    double ElevationMeters = 0.0;
    QString City;
    QString StateProvince;
    QString County;
    QString Country;
    QString DXCCCode;
    QString CQZone;
    QString ITUZone;
    QString ActivitySig;
    QString ActivityRef;
    QString RigOverride;
    QString AntennaOverride;
    bool IsActive = false;
    QString Notes;
    QDateTime UpdatedAtUTC;

    // "City, State, Country" from the non-empty parts.
    QString GetCityStateCountry() const;
    // "Name (GRID) [SIG REF]".
    QString GetShortSummary() const;
};

struct TExternalServiceConfig
{
    QString ServiceCode;
    QString DisplayName;
    QString Category;
    bool Enabled = false;
    QString Username;
    QString PasswordOrSecret; // secret
    QString ApiKey;           // secret
    // Set by the store when a stored secret exists but cannot be decrypted (the key
    // was lost or replaced, or the data comes from another machine): the field then
    // reads empty and must be entered again. Saving with the flag still set and the
    // field still empty keeps the stored value; clear the flag to store an empty one.
    bool PasswordUndecryptable = false;
    bool ApiKeyUndecryptable = false;
    QString EndpointUrl;
    QString ExtraParam1;
    QString ExtraParam2;
    bool AutoSync = false;
    QDateTime LastTestedUTC;
    QString LastTestStatus;
    QString PortalUrl;
};

struct TServiceDescriptor
{
    QString ServiceCode;
    QString DisplayName;
    QString Category;
    QString Description;
    QString PortalUrl;
    QString DefaultEndpointUrl;
    QString UsernameLabel;
    QString PasswordLabel;
    QString ApiKeyLabel;
    QString Extra1Label;
    QString Extra2Label;
    QString DefaultExtra1;
    QString DefaultExtra2;
    bool SupportsAutoSync = false;
    QString AutoSyncCaption;
};

struct TStationConfigValidationResult
{
    bool IsValid = false;
    bool CallsignValid = false;
    bool LicenseClassValid = false;
    bool GridSquareValid = false;
    QString ActiveCallsign;
    QString LicenseClass;
    QString ActiveLocationName;
    QString ActiveGridSquare;
    QString SummaryMessage;
    int SuggestedConfigPageIndex = 0; // 0 operator page, 2 transmit locations page
};

// Configuration window pages the validation points at.
inline constexpr int CConfigPageOperator = 0;
inline constexpr int CConfigPageLocations = 2;

TServiceDescriptor
MakeServiceDescriptor(const QString& AServiceCode, const QString& ADisplayName, const QString& ACategory,
                      const QString& ADescription, const QString& APortalUrl, const QString& ADefaultEndpointUrl,
                      const QString& AUsernameLabel, const QString& APasswordLabel, const QString& AApiKeyLabel,
                      const QString& AExtra1Label, const QString& AExtra2Label, const QString& ADefaultExtra1,
                      const QString& ADefaultExtra2, bool ASupportsAutoSync, const QString& AAutoSyncCaption);

// The ten outside services, in their fixed order; built anew on each call.
QVector<TServiceDescriptor> GetServiceCatalog();
// The catalogue entry with that code (ignoring case); for an unknown code a
// descriptor whose code and name are the trimmed, upper-cased code.
TServiceDescriptor FindServiceDescriptor(const QString& AServiceCode);

bool IsValidGridSquare(const QString& AText);
// Centre of the locator's square; false with both outputs 0 when it is not valid.
bool GridSquareCenterLatLon(const QString& AGrid, double& ALatitude, double& ALongitude);
bool IsValidCallsignSyntax(const QString& AText);
bool IsKnownLicenseClass(const QString& AText);

TStationConfigValidationResult ValidateStationConfig(const TOperatorProfile& AProfile, bool AHasCallsign,
                                                     const TStationCallsign& ACallsign, bool AHasLocation,
                                                     const TTransmitLocation& ALocation);

} // namespace Model::Config
