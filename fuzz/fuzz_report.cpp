// Report text: code-page decoding and the title and attachment markers.
#include "fuzz_check.h"

#include "platform/ansi_codepage.h"
#include "relay/report_file.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace {

const QString DefaultCodePage = QStringLiteral("CP936");

// Other code pages a deployment may name, one per input besides the default;
// ISO-2022-JP brings a stateful one.
const char *const OtherCodePages[] = {"GB18030", "CP950", "CP932", "CP949", "CP1252", "UTF-8", "ISO-2022-JP"};

// The regular expressions of the marker rules turn quadratic on large texts:
// compare with them only below this length.
const qsizetype ReferenceLimit = 4096;

// libFuzzer grows its inputs slowly: one input in LargeEvery is also scanned
// repeated up to LargeText characters, so that a scan that turns quadratic on
// many markers runs into the time limit.
const qsizetype LargeText = 256 * 1024;
const size_t LargeEvery = 64;

// The matches of expr, each search from the end of the previous match (one
// character further after an empty one), as the marker rules state it.
QStringList ReferenceMatches(const QRegularExpression &expr, const QString &text)
{
    QStringList matches;
    for (qsizetype from = 0; from <= text.size();) {
        const QRegularExpressionMatch match = expr.match(text, from);
        if (!match.hasMatch())
            break;
        matches << match.captured(0);
        from = match.capturedEnd() + (match.capturedLength() == 0 ? 1 : 0);
    }
    return matches;
}

void CheckMarkers(const QString &text)
{
    const QString title = TReportFile::GetTitle(text);
    QStringList names;
    TReportFile::GetAttachmentNames(text, names);
    ZDZ_FUZZ_CHECK(title.size() <= text.size());
    for (const QString &name : std::as_const(names))
        ZDZ_FUZZ_CHECK(!name.isEmpty() && name.size() <= text.size());

    if (text.size() > ReferenceLimit)
        return;
    const auto options = QRegularExpression::DotMatchesEverythingOption;
    static const QRegularExpression titleExpr(QStringLiteral("(?<=\\[@title:).*?(?=@title\\])"), options);
    static const QRegularExpression nameExpr(QStringLiteral("(?<=\\[@fn:).*?(?=@fn\\])"), options);
    const QRegularExpressionMatch first = titleExpr.match(text);
    ZDZ_FUZZ_CHECK(title == (first.hasMatch() ? first.captured(0) : QString()));
    QStringList expected = ReferenceMatches(nameExpr, text);
    expected.removeAll(QString());
    ZDZ_FUZZ_CHECK(names == expected);
}

bool AllAscii(const QByteArray &bytes)
{
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

QString CheckDecoding(const QByteArray &bytes, const QString &codepage, bool roundTrip)
{
    const QString text = TReportFile::DecodeText(bytes, codepage);
    if (AllAscii(bytes))
        ZDZ_FUZZ_CHECK(text == QString::fromLatin1(bytes));
    else
        ZDZ_FUZZ_CHECK(!text.isEmpty());
    // What decoded cleanly goes back into the code page and decodes the same.
    if (roundTrip && !text.contains(QChar::ReplacementCharacter))
        ZDZ_FUZZ_CHECK(DecodeAnsi(EncodeAnsi(text, codepage), codepage) == text);
    CheckMarkers(text);
    return text;
}

void CheckLargeText(const QString &text)
{
    if (text.isEmpty() || text.size() >= LargeText)
        return;
    const QString large = text.repeated(LargeText / text.size() + 1);
    QStringList names;
    TReportFile::GetAttachmentNames(large, names);
    ZDZ_FUZZ_CHECK(TReportFile::GetTitle(large).size() < large.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = CheckDecoding(bytes, DefaultCodePage, true);
    if (qHash(bytes) % LargeEvery == 0)
        CheckLargeText(text);
    if (size > 0) {
        const size_t count = sizeof OtherCodePages / sizeof OtherCodePages[0];
        const char *other = OtherCodePages[data[size - 1] % count];
        CheckDecoding(bytes, QString::fromLatin1(other), qstrcmp(other, "GB18030") == 0);
    }
    return 0;
}
