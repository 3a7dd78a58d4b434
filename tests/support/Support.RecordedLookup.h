#pragma once
// A callsign lookup double that keeps every request and answers none: the test
// answers them when and in the order it likes.
#include "Service.ConfigSeams.h"

#include <QString>

#include <utility>
#include <vector>

namespace Support {

struct TRecordedLookup : Service::ConfigSeams::IFCCLookupService
{
    struct TRequest
    {
        QString Call;
        TSuccess Success;
        TMessage Error;
    };
    std::vector<TRequest> Requests;
    void LookupAsync(const QString& ACallsign, bool, QObject*, TSuccess AOk, TMessage AError, TMessage) override
    {
        Requests.push_back({ACallsign, std::move(AOk), std::move(AError)});
    }
};

} // namespace Support
