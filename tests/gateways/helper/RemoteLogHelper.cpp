// A helper process for the remote log server's crash test: the server on an
// ephemeral loopback port, wired to a real contact store the way the main window
// wires it (each contact through the logbook's intake, a burst in one
// transaction), until it is killed.
//
//   qh_remotelog_helper <db>
//       prints "port <tcp port>" once listening, then serves.
#include "Service.ContactLogIntake.h"
#include "Model.RigControl.Records.h"
#include "Service.RemoteLog.h"
#include "Storage.ContactLog.h"

#include <QCoreApplication>

#include <cstdio>
#include <exception>

namespace {

class THost : public Service::ContactLogIntake::IContactLogIntakeHost
{
public:
    void IntakeStoreChanged() override {}
    void IntakeContactSaved(const Model::ContactLog::TContactRecord&) override {}
    bool IntakeMayShowStatus() const override { return false; }
    void IntakeShowStatus(const Model::ContactLogFill::TCardStatus&) override {}
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: qh_remotelog_helper <db>\n");
        return 2;
    }
    Storage::TContactLogStorage store(args[1]);
    THost host;
    Service::ContactLogIntake::TContactLogIntakeDeps deps;
    deps.Store = &store;
    Service::ContactLogIntake::TContactLogIntake intake(deps, host);

    Service::RemoteLog::TRemoteLogServer server;
    Model::RemoteLog::TRemoteLogConfig config;
    config.EnableWsjtxUdp = false;
    config.AdifPort = 0;
    server.SetConfig(config);
    server.SetOnQsoReceived([&](const Model::ContactLog::TContactRecord& AContact, const QString& ASource,
                                const Model::RemoteLog::TRemoteLogConfig&) {
        try {
            Model::ContactLog::TContactRecord rec = AContact;
            bool duplicate = false;
            return intake.Ingest(rec, ASource, false, false, Model::RigControl::TRigSnapshot::CreateDefault(),
                                 duplicate) > 0;
        } catch (const std::exception&) {
            return false;
        }
    });
    server.SetOnQsoBatch([&](const std::function<void()>& ADeliver) {
        try {
            store.RunInTransaction(ADeliver);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    });
    QString status;
    if (!server.Start(status)) {
        std::fprintf(stderr, "%s\n", qPrintable(status));
        return 3;
    }
    std::printf("port %d\n", server.BoundAdifTcpPort());
    std::fflush(stdout);
    return app.exec();
}
