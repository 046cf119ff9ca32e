#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The text lines of a state-code file. Lines end with CR LF, LF or CR. Each
// line is decoded from the ANSI code page on its own; a line of ASCII bytes
// only is taken as it is. A file that starts with a UTF-8 byte-order mark
// (a spreadsheet's "CSV UTF-8") is read as UTF-8 instead.
QStringList DecodeStateCodeLines(const QByteArray &bytes, const QString &codepage);

// Reads and decodes the file at path. Only a regular file is opened (never a
// folder, FIFO or device); a file that cannot be read raises EAppError.
QStringList ReadStateCodeFile(const QString &path, const QString &codepage);
