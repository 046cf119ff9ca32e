/*
 * Converts text to and from Base64 of its UTF-8 bytes. Decoding collects six bits per character
 * and emits a byte whenever eight are gathered.
 */
#include "config/base64.h"

#include <QByteArray>

QString EncodeBase64(const QString &text)
{
    if (text.isEmpty())
        return {};
    return QString::fromLatin1(text.toUtf8().toBase64());
}

namespace {

// Maps an alphabet character to 0–63; -1 makes the decoder skip it.
int SextetOf(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

QString DecodeBase64(const QString &text)
{
    if (text.isEmpty())
        return {};
    QByteArray input = text.toUtf8();
    while (input.size() % 4 != 0)
        input.append('=');

    QByteArray out;
    out.reserve(input.size() / 4 * 3);
    quint32 buffer = 0;
    int bits = 0;
    for (char c : std::as_const(input)) {
        if (c == '=')
            break;
        const int sextet = SextetOf(c);
        if (sextet < 0)
            continue;
        // For "TQ": T gives 19 (bits 6), then Q gives 19<<6|16 = 1232 (bits 12 → 4), and the byte
        // emitted is 1232>>4 = 77. The four bits left over are dropped.
        buffer = (buffer << 6) | quint32(sextet);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.append(char((buffer >> bits) & 0xFF));
        }
    }
    return QString::fromUtf8(out);
}
