#pragma once
// What the configuration window needs of the callsign lookup subsystem: an owner
// lookup for the profile auto-fill and a connection test of one outside service.
// The lookup subsystem's classes implement these; the program's composition root
// hands them to the window. Without them the window's two actions do nothing.
//
// Delivery: both calls return at once. A result that comes later is queued to the
// main thread and bound to AContext (a main-thread object): when AContext has been
// destroyed by the time the result would run, the result is dropped unrun. The
// caller destroys its context to cancel (a window that closes or is freed), so a
// provider must never touch AContext from a worker thread; take a QPointer on the
// calling (main) thread and test it there.
#include "Model.Callsign.h"
#include "Model.Config.h"

#include <QObject>
#include <QString>

#include <functional>

namespace Service::ConfigSeams {

class IFCCLookupService
{
public:
    using TSuccess = std::function<void(const Model::Callsign::TCallsignRecord& ARecord)>;
    using TMessage = std::function<void(const QString& AText)>;

    virtual ~IFCCLookupService() = default;
    // Looks up the owner of the base call of ACallsign. Exactly one of AOnSuccess
    // and AOnError runs per call: AOnError inside the call for an empty or
    // malformed callsign, otherwise one of them later on the main thread (a cached
    // record counts as success). AOnStatus may run before it. Unassigned callbacks
    // are skipped.
    virtual void LookupAsync(const QString& ACallsign, bool AForceRefresh, QObject* AContext, TSuccess AOnSuccess,
                             TMessage AOnError, TMessage AOnStatus) = 0;
};

class IExternalServiceClient
{
public:
    using TResult = std::function<void(bool AOk, const QString& AMessage)>;

    virtual ~IExternalServiceClient() = default;
    // Tests the connection and credentials of a copy of ACfg on a worker and runs
    // AOnResult exactly once, later, on the main thread. Errors inside the test
    // arrive as a failed result with their message, which never holds a secret.
    virtual void TestServiceAsync(const Model::Config::TExternalServiceConfig& ACfg, const QString& AActiveGrid,
                                  QObject* AContext, TResult AOnResult) = 0;
};

} // namespace Service::ConfigSeams
