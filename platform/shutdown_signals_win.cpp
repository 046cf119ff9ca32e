/*
 * On Windows no handlers are installed: Install and Uninstall only track FInstalled, and
 * ReadPending does nothing.
 */
#include "platform/shutdown_signals.h"

TShutdownSignals::TShutdownSignals(QObject *parent)
    : QObject(parent)
{
}

TShutdownSignals::~TShutdownSignals() = default;

bool TShutdownSignals::Install()
{
    FInstalled = true;
    return true;
}

void TShutdownSignals::Uninstall()
{
    FInstalled = false;
}

void TShutdownSignals::ReadPending()
{
}
