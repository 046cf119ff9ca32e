#pragma once

#include <QByteArray>
#include <QString>

// Text in the "ANSI" code page that the robot's software writes reports and
// CSV files in. Windows: the system ANSI code page (codepage is ignored).
// POSIX: the iconv code page named by codepage, e.g. "CP936".

// Bytes that are invalid or cut short in the code page become U+FFFD, one per
// byte, and decoding goes on with the next byte. Raises EAppError when the
// code page is unknown.
QString DecodeAnsi(const QByteArray &bytes, const QString &codepage);

// Characters the code page cannot hold become '?'. Raises EAppError when the
// code page is unknown.
QByteArray EncodeAnsi(const QString &text, const QString &codepage);
