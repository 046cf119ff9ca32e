#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Text rules of freedesktop.org desktop entry files (.desktop), shared by the
// autostart entry and desktop links. Pure functions, usable on every platform.

// A value of type string as written after "Key=": backslash, newline, tab and
// carriage return escaped, a leading space written as "\s".
QString DesktopEntryEscapeString(const QString &value);
// The reverse of DesktopEntryEscapeString; an unknown escape is kept as written.
QString DesktopEntryUnescapeString(const QString &raw);

// One Exec argument, always in double quotes so that blanks and shell
// characters survive; '"', '`', '$' and '\' get a backslash, '%' is doubled.
// The result is an Exec value before DesktopEntryEscapeString.
QString DesktopEntryQuoteExecArgument(const QString &argument);
// Splits an Exec value (after DesktopEntryUnescapeString) into its arguments:
// blanks separate, double quotes group, "%%" is a literal '%'. Other field codes
// are kept as written.
QStringList DesktopEntrySplitExec(const QString &exec);

// The unescaped value of key in the [Desktop Entry] group of a UTF-8 file
// content; empty when missing.
QString DesktopEntryValue(const QByteArray &content, const QString &key);
