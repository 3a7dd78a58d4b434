// Main of the test programs that need no widgets: a QCoreApplication is enough
// for event loops, timers and queued calls, and starts far faster.
#include "Support.TestMain.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    return Support::RunAllTests<QCoreApplication>(argc, argv);
}
