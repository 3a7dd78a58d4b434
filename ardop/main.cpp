// quillhaven_ardop: the TNC console program.
#include "ardop_context.h"
#include "ardop_program.h"

int main(int argc, char** argv)
{
    Ardop::TArdopContext context;
    return Ardop::ArdopRun(context, argc, argv);
}
