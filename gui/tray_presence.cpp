/*
 * Keeps one replaceable check in a function-local static; an empty check falls back to asking
 * QSystemTrayIcon on every call.
 */
#include "gui/tray_presence.h"

#include <QSystemTrayIcon>

namespace {

TTrayCheck &Check()
{
    static TTrayCheck check;
    return check;
}

} // namespace

bool TrayAvailable()
{
    const TTrayCheck &check = Check();
    return check ? check() : QSystemTrayIcon::isSystemTrayAvailable();
}

TTrayCheck SetTrayCheck(TTrayCheck check)
{
    TTrayCheck previous = std::move(Check());
    Check() = std::move(check);
    return previous;
}
