// State-code numbers: the parser against regular expressions, and that what
// is shown reads back as the same code.
#include "fuzz_check.h"

#include "statecodes/state_code_number.h"

#include <QRegularExpression>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

namespace {

// The number forms as the parser's comment states them, read with Qt's own
// conversions. hexDigits limits the significant hexadecimal digits,
// [minimum, maximum] a decimal value.
std::optional<quint64> ReferenceNumber(const QString &text, int hexDigits, qint64 minimum, qint64 maximum)
{
    // Optional blanks or tabs, one optional sign, then ASCII digits. The pattern is anchored, so
    // nothing may follow, and full-width digits never match.
    static const QRegularExpression decimal(QRegularExpression::anchoredPattern(QStringLiteral("[ \\t]*([+-]?)([0-9]+)")));
    static const QRegularExpression hex(QRegularExpression::anchoredPattern(QStringLiteral("[ \\t]*0[xX]([0-9A-Fa-f]+)")));

    const auto withoutLeadingZeros = [](QString digits) {
        while (digits.startsWith(QLatin1Char('0')))
            digits.remove(0, 1);
        return digits;
    };
    QRegularExpressionMatch match = hex.match(text);
    if (match.hasMatch()) {
        const QString digits = withoutLeadingZeros(match.captured(1));
        // Leading zeros do not count: with 16 allowed, "0x00000000000000001" passes, but any 17
        // significant digits fail. A 16-digit value above the qint64 maximum keeps its bit
        // pattern, so "0xFFFFFFFFFFFFFFFF" stands for -1.
        if (digits.size() > hexDigits)
            return std::nullopt;
        return digits.isEmpty() ? 0 : digits.toULongLong(nullptr, 16);
    }
    match = decimal.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QString digits = withoutLeadingZeros(match.captured(2));
    // quint64's maximum has 20 digits. A longer text cannot fit, and a 20-digit value above the
    // maximum makes toULongLong clear ok.
    if (digits.size() > 20)
        return std::nullopt;
    bool ok = true;
    const quint64 magnitude = digits.isEmpty() ? 0 : digits.toULongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    if (match.captured(1) == QLatin1String("-")) {
        // The bound is computed without negating minimum itself. For qint64, -(minimum+1)+1 gives
        // 9223372036854775808.
        if (magnitude > quint64(-(minimum + 1)) + 1)
            return std::nullopt;
        // Two's-complement negation in quint64: a magnitude of 5 gives the bit pattern of qint64
        // -5, the form the caller compares with.
        return ~magnitude + 1;
    }
    if (magnitude > quint64(maximum))
        return std::nullopt;
    return magnitude;
}

// Characters that can never continue a number.
const char *const Garbage[] = {" ", "\t", "x", "G", "\"", "-", "+", ",", ".", "\xEF\xBC\x91"};

// A text the parser accepted must stop parsing once any of the Garbage entries is appended,
// including the multi-byte UTF-8 one.
void CheckNotFollowed(const QString &text)
{
    for (const char *garbage : Garbage) {
        qint64 value = 0;
        qint32 value32 = 0;
        const QString longer = text + QString::fromUtf8(garbage);
        ZDZ_FUZZ_CHECK(!TryParseStateCode(longer, &value));
        ZDZ_FUZZ_CHECK(!TryParseInt32(longer, &value32));
    }
}

void CheckCode(qint64 code)
{
    // Starting from ~code, which differs in every bit, proves the parser wrote the result rather
    // than leaving the old value.
    qint64 back = ~code;
    ZDZ_FUZZ_CHECK(TryParseStateCode(FormatStateCode(code), &back) && back == code);
    back = ~code;
    ZDZ_FUZZ_CHECK(TryParseStateCode(QString::number(code), &back) && back == code);

    const QString binary = FormatBinaryCode(code);
    ZDZ_FUZZ_CHECK(binary.size() == 79);
    bool ok = false;
    // The binary form, with its dashes removed, must read back as the code in base 2.
    ZDZ_FUZZ_CHECK(QString(binary).remove(QLatin1Char('-')).toULongLong(&ok, 2) == quint64(code) && ok);

    // The low 32 bits read as signed: 0x100000005 gives 5, and 0xFFFFFFFF gives -1.
    const qint32 loaded = qint32(quint32(quint64(code)));
    qint32 back32 = ~loaded;
    ZDZ_FUZZ_CHECK(TryParseInt32(FormatLoadedStateCode(loaded), &back32) && back32 == loaded);
    back32 = ~loaded;
    ZDZ_FUZZ_CHECK(TryParseInt32(QString::number(loaded), &back32) && back32 == loaded);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Cells and CSV fields are text; UTF-8 brings full-width digits and the like.
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    qint64 value = 0;
    const bool ok = TryParseStateCode(text, &value);
    const std::optional<quint64> expected =
        ReferenceNumber(text, 16, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
    // The parser and the reference must agree on acceptance for every text.
    ZDZ_FUZZ_CHECK(ok == expected.has_value());
    if (ok) {
        // Compared as quint64 because the reference returns negative values in two's-complement
        // form.
        ZDZ_FUZZ_CHECK(quint64(value) == *expected);
        CheckCode(value);
        CheckNotFollowed(text);
    }
    // The hint is empty exactly when the text does not parse.
    ZDZ_FUZZ_CHECK(StateCodeHint(text).isEmpty() == !ok);

    qint32 value32 = 0;
    const bool ok32 = TryParseInt32(text, &value32);
    const std::optional<quint64> expected32 =
        ReferenceNumber(text, 8, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
    ZDZ_FUZZ_CHECK(ok32 == expected32.has_value());
    // Compared in 32 bits: "-1" yields all 64 bits set, whose low half equals quint32(-1).
    if (ok32)
        ZDZ_FUZZ_CHECK(quint32(value32) == quint32(*expected32));

    // Codes the parser seldom reaches: the first eight bytes as they are.
    if (size >= sizeof(qint64)) {
        qint64 code = 0;
        // memcpy takes the bytes in host order, without alignment needs, reaching every 64-bit
        // value including the minimum and maximum.
        std::memcpy(&code, data, sizeof code);
        CheckCode(code);
    }
    return 0;
}
