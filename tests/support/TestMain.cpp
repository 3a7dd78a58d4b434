// Shared main of every test program: one QApplication on the offscreen platform,
// so widget tests and queued calls work without a display; QH_SOURCE_DIR and
// QH_BINARY_DIR name the trees the program was built from.
#include <QApplication>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                      : qgetenv("QT_QPA_PLATFORM"));
    if (!qEnvironmentVariableIsSet("QH_SOURCE_DIR"))
        qputenv("QH_SOURCE_DIR", QH_SOURCE_DIR_DEFAULT);
    if (!qEnvironmentVariableIsSet("QH_BINARY_DIR"))
        qputenv("QH_BINARY_DIR", QH_BINARY_DIR_DEFAULT);
    testing::InitGoogleMock(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
