// Test helper: lock_probe <probe|hold|abandon> <key>
// Takes the single-instance guard under LOCALAPPDATA and prints "owner" or
// "client". probe: releases and ends; hold: keeps the guard until stdin closes;
// abandon: ends without releasing, leaving the lock file of a dead process.
#include "platform/single_instance.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const char *mode = argv[1];
    TSingleInstanceGuard guard(QString::fromUtf8(argv[2]));
    std::printf("%s\n", guard.IsOwner() ? "owner" : "client");
    std::fflush(stdout);
    if (std::strcmp(mode, "hold") == 0) {
        while (std::fgetc(stdin) != EOF) {
        }
    } else if (std::strcmp(mode, "abandon") == 0) {
        std::_Exit(0);
    }
    return 0;
}
