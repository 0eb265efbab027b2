// Entry of zqprintconf, installed once per model as zqprintconf_<model>.
#include "printconf.h"

int main(int argc, char** argv)
{
    return PrintconfMain(argc, argv);
}
