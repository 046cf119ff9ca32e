/*
 * Turns one line of a state-code CSV file into a code, a description format and a fault class. The
 * line is split at unquoted commas, then fields 2, 3 and 5 are parsed or unquoted.
 */
#include "statecodes/state_code_csv.h"

#include "statecodes/state_code_number.h"

QStringList SplitCsvLine(const QString &line)
{
    QStringList fields;
    qsizetype start = 0;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (c == QLatin1Char(',') && !quoted) {
            fields << line.mid(start, i - start);
            start = i + 1;
        }
    }
    fields << line.mid(start);
    return fields;
}

QString UnquoteCsvField(const QString &field)
{
    if (!field.startsWith(QLatin1Char('"')) || field == QLatin1String("\"\""))
        return field;
    QString text;
    // Starts after the opening quote; without a closing quote, the rest of the field is taken.
    for (qsizetype i = 1; i < field.size(); ++i) {
        const QChar c = field.at(i);
        if (c == QLatin1Char('"')) {
            // A doubled quote stands for one quote; a lone one ends the field text.
            if (i + 1 < field.size() && field.at(i + 1) == QLatin1Char('"')) {
                text += c;
                ++i;
                continue;
            }
            break;
        }
        text += c;
    }
    return text;
}

qint32 CsvFaultClassNumber(const QString &field)
{
    qint32 number = 0;
    return TryParseInt32(field, &number) ? number : 0;
}

std::optional<TCsvStateCode> ParseCsvStateCodeLine(const QString &line)
{
    const QStringList fields = SplitCsvLine(line);
    if (fields.size() < 5)
        return std::nullopt;
    TCsvStateCode result;
    if (!TryParseStateCode(fields.at(1), &result.Code))
        return std::nullopt;
    result.DescFmt = UnquoteCsvField(fields.at(2));
    // Also untrimmed: " 3" gives 3, but "3 " is no 32-bit integer and gives 0.
    result.FaultClass = CsvFaultClassNumber(fields.at(4));
    return result;
}
