#pragma once
// The source and build trees this test program was built from (the shared test
// main fills QH_SOURCE_DIR and QH_BINARY_DIR unless the runner set them).
#include <QString>
#include <QtGlobal>

namespace Support {

inline QString SourceDir()
{
    return qEnvironmentVariable("QH_SOURCE_DIR");
}

inline QString BuildDir()
{
    return qEnvironmentVariable("QH_BINARY_DIR");
}

} // namespace Support
