#pragma once

#include <QString>

// Passwords in the settings files are kept in standard Base64 (RFC 4648
// alphabet, "=" padding, no line breaks).
QString EncodeBase64(const QString &text);

// Lenient decode: the text is padded with "=" to a multiple of four, characters
// outside the alphabet are skipped and the first "=" ends the data. Bytes that
// are not valid UTF-8 come back as replacement characters.
QString DecodeBase64(const QString &text);
