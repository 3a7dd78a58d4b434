#pragma once
// The station configuration store: operator profile (key/value rows), station
// callsigns, transmit locations and one row per outside service, in the shared
// database file. Service passwords and keys are kept only in protected form.
#include "Model.Config.h"
#include "Storage.Store.h"

#include <QString>
#include <QVector>

#include <cstdint>

namespace Storage {

class TConfigStorage : public TStore
{
public:
    // An empty path opens the shared database file of the data folder. Raises
    // TDatabaseError with SQLite's text when the file cannot be opened.
    explicit TConfigStorage(const QString& ACustomPath = QString());
    ~TConfigStorage() override;

    Model::Config::TOperatorProfile LoadProfile();
    void SaveProfile(const Model::Config::TOperatorProfile& AProfile);
    void SaveSkippedUpdateVersion(const QString& AVersion);

    QVector<Model::Config::TStationCallsign> GetCallsigns();
    bool GetActiveCallsign(Model::Config::TStationCallsign& AItem);
    std::int64_t SaveCallsign(Model::Config::TStationCallsign& AItem);
    bool DeleteCallsign(std::int64_t AId);
    void SetActiveCallsign(std::int64_t AId);

    QVector<Model::Config::TTransmitLocation> GetLocations();
    bool GetActiveLocation(Model::Config::TTransmitLocation& AItem);
    std::int64_t SaveLocation(Model::Config::TTransmitLocation& AItem);
    bool DeleteLocation(std::int64_t AId);
    void SetActiveLocation(std::int64_t AId);

    // Secrets come back in clear. A stored secret that cannot be decrypted (lost,
    // damaged or replaced key; a data folder from another machine) reads as an empty
    // field with PasswordUndecryptable / ApiKeyUndecryptable set, apart from a secret
    // that was never stored (empty, flag clear): the window asks for it again.
    QVector<Model::Config::TExternalServiceConfig> GetServices();
    bool GetService(const QString& AServiceCode, Model::Config::TExternalServiceConfig& AItem);
    // A secret whose Undecryptable flag is set and whose field is still empty keeps
    // its stored value (a save of an unchanged row never wipes it); a non-empty field
    // replaces it, and clearing the flag stores the empty field. Raises
    // Platform::Secrets::TSecretsError, storing nothing, when a secret must be
    // protected but the key cannot be used (damaged, or refused as not private).
    void SaveService(const Model::Config::TExternalServiceConfig& AItem);
    void UpdateServiceTestResult(const QString& AServiceCode, const QString& AStatus);

    QString GetActiveStationSummary();
    int GetEnabledServiceCount();
    Model::Config::TStationConfigValidationResult ValidateStationConfiguration();

protected:
    void CreateSchema(TDatabase& ADb) override;
    void Seed(TDatabase& ADb) override;

private:
    void SeedServiceConfigs(TDatabase& ADb);
    static void WriteProfileValue(TDatabase& ADb, const char* AKey, const QString& AValue);
    static Model::Config::TStationCallsign ReadCallsignRow(const TStatement& AQuery);
    static Model::Config::TTransmitLocation ReadLocationRow(const TStatement& AQuery);
    static Model::Config::TExternalServiceConfig ReadServiceRow(const TStatement& AQuery);
};

} // namespace Storage
