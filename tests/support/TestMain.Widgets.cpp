// Main of the widget test programs: a QApplication on the offscreen platform.
#include "Support.TestMain.h"

#include <QApplication>

int main(int argc, char** argv)
{
    return Support::RunAllTests<QApplication>(argc, argv);
}
