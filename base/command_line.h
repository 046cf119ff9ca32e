#pragma once

#include <QStringList>

// The administrator option: "-admin" or "--admin" (case-sensitive); the
// two-minus form may carry "=value", which is ignored. The first argument is
// the program itself and is not looked at.
bool HasAdminOption(const QStringList &arguments);
