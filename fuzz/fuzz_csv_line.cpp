// State-code CSV files: the bytes into lines, then the line rules on each.
#include "fuzz_check.h"

#include "statecodes/state_code_csv.h"
#include "statecodes/state_code_file.h"
#include "statecodes/state_code_number.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace {

const QString DefaultCodePage = QStringLiteral("CP936");

// Other code pages a deployment may name, one per input besides the default.
const char *const OtherCodePages[] = {"GB18030", "CP950", "CP932", "CP1252", "UTF-8"};

// One input in LargeEvery is also read repeated up to LargeBytes, so that a
// scan that turns quadratic on a huge line or many lines hits the time limit.
// Every line is split and parsed several times over under the sanitizers,
// so this is smaller and rarer than for reports.
const qsizetype LargeBytes = 64 * 1024;
const size_t LargeEvery = 256;

// The lines as bytes, found another way: every CR LF, then every CR, made a
// LF; no line after a last line end.
QList<QByteArray> ReferenceLines(QByteArray bytes)
{
    bytes.replace("\r\n", "\n");
    bytes.replace('\r', '\n');
    QList<QByteArray> lines = bytes.split('\n');
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool AllAscii(const QByteArray &bytes)
{
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Fields counted another way: the commas with an even number of quotes before them.
qsizetype FieldCount(const QString &line)
{
    qsizetype count = 1;
    qsizetype quotes = 0;
    for (const QChar c : line) {
        if (c == QLatin1Char('"'))
            ++quotes;
        else if (c == QLatin1Char(',') && quotes % 2 == 0)
            ++count;
    }
    return count;
}

void CheckLine(const QString &line)
{
    const QStringList fields = SplitCsvLine(line);
    ZDZ_FUZZ_CHECK(fields.join(QLatin1Char(',')) == line);
    ZDZ_FUZZ_CHECK(fields.size() == FieldCount(line));
    for (const QString &field : fields) {
        const QString text = UnquoteCsvField(field);
        ZDZ_FUZZ_CHECK(text.size() <= field.size());
        if (!field.startsWith(QLatin1Char('"')))
            ZDZ_FUZZ_CHECK(text == field);
    }

    const std::optional<TCsvStateCode> parsed = ParseCsvStateCodeLine(line);
    qint64 code = 0;
    const bool usable = fields.size() >= 5 && TryParseStateCode(fields.at(1), &code);
    ZDZ_FUZZ_CHECK(parsed.has_value() == usable);
    if (parsed) {
        ZDZ_FUZZ_CHECK(parsed->Code == code);
        ZDZ_FUZZ_CHECK(parsed->DescFmt == UnquoteCsvField(fields.at(2)));
        ZDZ_FUZZ_CHECK(parsed->FaultClass == CsvFaultClassNumber(fields.at(4)));
    }
}

void CheckFile(const QByteArray &bytes, const QString &codepage)
{
    const QStringList lines = DecodeStateCodeLines(bytes, codepage);
    static const QByteArray Utf8Bom("\xEF\xBB\xBF");
    const bool utf8 = bytes.startsWith(Utf8Bom);
    const QList<QByteArray> expected = ReferenceLines(utf8 ? bytes.mid(Utf8Bom.size()) : bytes);
    ZDZ_FUZZ_CHECK(lines.size() == expected.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        // UTF-8 decoding (the mark's or the code page's) drops a byte-order
        // mark that starts a line, as when two exports are joined.
        ZDZ_FUZZ_CHECK(!line.contains(QLatin1Char('\r')) && !line.contains(QLatin1Char('\n')));
        if (AllAscii(expected.at(i)))
            ZDZ_FUZZ_CHECK(line == QString::fromLatin1(expected.at(i)));
        else if (expected.at(i) != Utf8Bom)
            ZDZ_FUZZ_CHECK(!line.isEmpty());
        CheckLine(line);
    }
}

void CheckLargeFile(const QByteArray &bytes)
{
    if (bytes.isEmpty() || bytes.size() >= LargeBytes)
        return;
    const QByteArray large = bytes.repeated(LargeBytes / bytes.size() + 1);
    for (const QString &line : DecodeStateCodeLines(large, DefaultCodePage)) {
        const QStringList fields = SplitCsvLine(line);
        ZDZ_FUZZ_CHECK(fields.size() == FieldCount(line));
        const std::optional<TCsvStateCode> parsed = ParseCsvStateCodeLine(line);
        ZDZ_FUZZ_CHECK(!parsed || fields.size() >= 5);
        if (fields.size() > 2)
            ZDZ_FUZZ_CHECK(UnquoteCsvField(fields.at(2)).size() <= fields.at(2).size());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    CheckFile(bytes, DefaultCodePage);
    if (qHash(bytes) % LargeEvery == 0)
        CheckLargeFile(bytes);
    if (size > 0) {
        const size_t count = sizeof OtherCodePages / sizeof OtherCodePages[0];
        CheckFile(bytes, QString::fromLatin1(OtherCodePages[data[size - 1] % count]));
    }
    return 0;
}
