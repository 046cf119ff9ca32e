#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

// The line rules of a state-code file (CSV in the ANSI code page): one record
// a line, fields separated by ",", no header line (a line that does not
// qualify is skipped). Field 2 is the code, field 3 the description format,
// field 5 the fault class number; the others are ignored.

// Splits a line at ",". Every double quote switches quoting on or off
// wherever it stands, a comma inside a quoted stretch does not split, and
// the quotes stay in the field text. Empty fields count: ",,," has four.
QStringList SplitCsvLine(const QString &line);

// A field that starts with a double quote: the text up to the matching
// closing quote, each doubled quote inside turned into one, anything after
// the closing quote dropped. Any other field, and one that is just two double
// quotes, is returned unchanged.
QString UnquoteCsvField(const QString &field);

// Field 5: a 32-bit integer; text that is not one counts as 0.
qint32 CsvFaultClassNumber(const QString &field);

// What a usable line gives.
struct TCsvStateCode
{
    qint64 Code = 0;
    QString DescFmt;
    qint32 FaultClass = 0;
};

// A usable line has at least five fields and a valid code in field 2, which is
// not trimmed: blanks before the number are accepted, blanks after it or
// quotes around it make the line unusable. Nothing for any other line.
std::optional<TCsvStateCode> ParseCsvStateCodeLine(const QString &line);
