/*
 * Splits a state-code file's bytes into lines and decodes each line by itself. The file is read as
 * UTF-8 when it starts with a byte-order mark, otherwise in the given ANSI code page. Lines of
 * ASCII bytes only are taken directly.
 */
#include "statecodes/state_code_file.h"

#include "platform/ansi_codepage.h"
#include "platform/shared_open.h"

namespace {

bool AllAscii(const QByteArray &bytes)
{
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

QList<QByteArray> SplitLines(const QByteArray &bytes)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (c != '\r' && c != '\n')
            continue;
        lines << bytes.mid(start, i - start);
        // CR LF counts as one line end, so "a\r\n\nb" gives a, an empty line and b.
        if (c == '\r' && i + 1 < bytes.size() && bytes.at(i + 1) == '\n')
            ++i;
        start = i + 1;
    }
    // A last line end does not begin another line.
    if (start < bytes.size())
        lines << bytes.mid(start);
    return lines;
}

} // namespace

QStringList DecodeStateCodeLines(const QByteArray &bytes, const QString &codepage)
{
    static const QByteArray Utf8Bom("\xEF\xBB\xBF");
    const bool utf8 = bytes.startsWith(Utf8Bom);
    QStringList lines;
    // The mark is cut off before splitting, so it does not become part of the first line's text.
    for (const QByteArray &line : SplitLines(utf8 ? bytes.mid(Utf8Bom.size()) : bytes)) {
        if (AllAscii(line))
            lines << QString::fromLatin1(line);
        else
            lines << (utf8 ? QString::fromUtf8(line) : DecodeAnsi(line, codepage));
    }
    return lines;
}

QStringList ReadStateCodeFile(const QString &path, const QString &codepage)
{
    return DecodeStateCodeLines(ReadRegularFile(path), codepage);
}
