/*
 * Parses and formats state codes. One parser serves both widths: ParseNumber returns raw 64 bits,
 * its hex branch bounded by a count of significant digits and its decimal branch by a signed
 * range. Each wrapper casts those bits to its type. The formatters print the same bits as
 * hexadecimal or as grouped binary.
 */
#include "statecodes/state_code_number.h"

#include <QStringList>
#include <limits>

namespace {

int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

bool IsBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Parses the number forms into 64 bits. maxHexDigits limits the significant
// hexadecimal digits; [minDecimal, maxDecimal] limits a decimal value.
bool ParseNumber(const QString &text, int maxHexDigits, qint64 minDecimal, qint64 maxDecimal, quint64 *bits)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && IsBlank(text.at(i)))
        ++i;
    // More than two characters are needed, so "0x" alone is no hex number and then fails as
    // decimal at the x.
    if (n - i > 2 && text.at(i) == QLatin1Char('0')
        && (text.at(i + 1) == QLatin1Char('x') || text.at(i + 1) == QLatin1Char('X'))) {
        i += 2;
        quint64 value = 0;
        int significant = 0;
        for (; i < n; ++i) {
            const int digit = HexDigit(text.at(i));
            if (digit < 0)
                return false;
            // Leading zeros are not counted: 0x0000000000000000FF passes the 16-digit limit.
            if (significant > 0 || digit != 0)
                ++significant;
            if (significant > maxHexDigits)
                return false;
            value = (value << 4) | quint64(digit);
        }
        *bits = value;
        return true;
    }

    bool negative = false;
    if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    if (i == n)
        return false;
    // The magnitude may reach |minDecimal|, one more than maxDecimal.
    const quint64 limit = negative ? quint64(-(minDecimal + 1)) + 1 : quint64(maxDecimal);
    quint64 magnitude = 0;
    for (; i < n; ++i) {
        const char16_t u = text.at(i).unicode();
        if (u < u'0' || u > u'9')
            return false;
        const unsigned digit = u - u'0';
        // The check runs before multiplying, so the magnitude never overflows. For 32 bits,
        // 214748364 followed by 8 is refused because 214748364 > (2147483647 - 8) / 10.
        if (magnitude > (limit - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
    }
    *bits = negative ? ~magnitude + 1 : magnitude;
    return true;
}

} // namespace

bool TryParseStateCode(const QString &text, qint64 *value)
{
    quint64 bits = 0;
    if (!ParseNumber(text, 16, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), &bits))
        return false;
    *value = qint64(bits);
    return true;
}

bool TryParseInt32(const QString &text, qint32 *value)
{
    quint64 bits = 0;
    if (!ParseNumber(text, 8, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max(), &bits))
        return false;
    *value = qint32(quint32(bits));
    return true;
}

QString FormatStateCode(qint64 code)
{
    return QStringLiteral("0x") + QString::number(quint64(code), 16).toUpper();
}

QString FormatLoadedStateCode(qint32 code)
{
    return QStringLiteral("0x") + QString::number(quint32(code), 16).toUpper();
}

QString FormatBinaryCode(qint64 code)
{
    // QString::number drops leading zeros, so the text is padded to 64 digits before grouping.
    const QString bits = QString::number(quint64(code), 2).rightJustified(64, QLatin1Char('0'));
    QStringList groups;
    for (int i = 0; i < 64; i += 4)
        groups << bits.mid(i, 4);
    return groups.join(QLatin1Char('-'));
}

QString StateCodeHint(const QString &cellText)
{
    qint64 code = 0;
    if (cellText.isEmpty() || !TryParseStateCode(cellText, &code))
        return QString();
    return QStringLiteral("十进制：%1\r\n十六进制：%2\r\n二进制：%3")
        .arg(QString::number(quint64(code)), FormatStateCode(code), FormatBinaryCode(code));
}
