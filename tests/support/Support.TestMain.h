#pragma once
// The shared body of the test mains: QT_QPA_PLATFORM defaults to offscreen (so
// widget tests run without a display), QH_SOURCE_DIR and QH_BINARY_DIR name the
// trees the program was built from unless the runner set them, and TApp is the
// application object the tests run under.
#include "Support.ThreadCheckClone.h"

#include <QByteArray>
#include <QtGlobal>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace Support {

template <class TApp> int RunAllTests(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
    if (!qEnvironmentVariableIsSet("QH_SOURCE_DIR"))
        qputenv("QH_SOURCE_DIR", QByteArray(QH_SOURCE_DIR_DEFAULT));
    if (!qEnvironmentVariableIsSet("QH_BINARY_DIR"))
        qputenv("QH_BINARY_DIR", QByteArray(QH_BINARY_DIR_DEFAULT));
    testing::InitGoogleMock(&argc, argv);
    TApp app(argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace Support
