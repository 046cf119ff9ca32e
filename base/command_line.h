#pragma once

#include <QStringList>

// The administrator option: "-admin" or "--admin" (case-sensitive); the
// two-minus form may carry "=value", which is ignored. The first argument is
// the program itself and is not looked at.
bool HasAdminOption(const QStringList &arguments);

// "--new-signing-key FILE" (or "--new-signing-key=FILE"): the file a new
// secret signing key is to be written to; empty when the option is absent.
// *missingValue is set when the option names no file.
QString NewSigningKeyOption(const QStringList &arguments, bool *missingValue = nullptr);
