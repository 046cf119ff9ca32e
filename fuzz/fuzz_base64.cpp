// Base64 of the passwords in the settings files.
#include "fuzz_check.h"

#include "config/base64.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Settings values are read as UTF-8.
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    // Decoding: Qt's lenient decoder also skips what is outside the alphabet,
    // but reads on over "=", which ends the data here.
    const QByteArray utf8 = text.toUtf8();
    const qsizetype end = utf8.indexOf('=');
    const QByteArray expected = QByteArray::fromBase64(end < 0 ? utf8 : utf8.left(end));
    ZDZ_FUZZ_CHECK(DecodeBase64(text) == QString::fromUtf8(expected));

    // Encoding: standard, padded, one line, and it decodes back.
    const QString encoded = EncodeBase64(text);
    ZDZ_FUZZ_CHECK(encoded.toLatin1() == utf8.toBase64());
    ZDZ_FUZZ_CHECK(DecodeBase64(encoded) == text);
    return 0;
}
