/*
 * Hands the command-line arguments to RunApplication and returns its status as the process exit
 * code.
 */
#include "app/application_entry.h"

int main(int argc, char **argv)
{
    return RunApplication(argc, argv);
}
