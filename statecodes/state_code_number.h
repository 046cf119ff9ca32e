#pragma once

#include <QString>
#include <QtGlobal>

// How state codes are written: entered in the editor, shown in its grid and
// read from CSV files.

// A signed 64-bit integer: blanks (space, tab) before it are skipped, then
// either decimal digits with an optional sign or "0x" followed by up to 16
// significant hexadecimal digits, whose bits are taken as they are
// (0xFFFFFFFFFFFFFFFF is -1). Nothing may follow the number. Callers that
// accept blanks after it trim first.
bool TryParseStateCode(const QString &text, qint64 *value);

// The same forms for a 32-bit integer: decimal within its range, or up to 8
// significant hexadecimal digits taken as 32 bits (0xFFFFFFFF is -1).
bool TryParseInt32(const QString &text, qint32 *value);

// "0x" and the upper-case hexadecimal digits of the code without leading
// zeros: an entered code as 64 bits, a loaded one as 32 bits, so -1 is
// "0xFFFFFFFFFFFFFFFF" when entered and "0xFFFFFFFF" when loaded.
QString FormatStateCode(qint64 code);
QString FormatLoadedStateCode(qint32 code);

// The 64 bits of the code as 16 groups of four binary digits, most
// significant first, joined by "-".
QString FormatBinaryCode(qint64 code);

// The hint of a code cell: its value in decimal (unsigned), hexadecimal and
// binary, one per line. Empty for an empty cell or one that holds no code.
QString StateCodeHint(const QString &cellText);
