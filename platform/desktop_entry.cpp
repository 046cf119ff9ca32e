/*
 * Escapes and unescapes string values of desktop entry files, quotes and splits Exec arguments,
 * and looks up one key of the [Desktop Entry] group. To write an Exec value, quote each argument
 * first and string-escape the whole line second. To read it, DesktopEntryValue unescapes and
 * DesktopEntrySplitExec then splits, so the layers come off in reverse order.
 */
#include "platform/desktop_entry.h"

namespace {

bool IsQuotedEscapable(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$')
        || c == QLatin1Char('\\');
}

bool IsBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n');
}

} // namespace

QString DesktopEntryEscapeString(const QString &value)
{
    QString out;
    out.reserve(value.size() + 8);
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c == QLatin1Char('\t'))
            out += QLatin1String("\\t");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r");
        else if (c == QLatin1Char(' ') && i == 0)
            out += QLatin1String("\\s"); // readers trim blanks after '='
        else
            out += c;
    }
    return out;
}

QString DesktopEntryUnescapeString(const QString &raw)
{
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        // A backslash at the very end has nothing to escape and is copied as is, so "a\" stays
        // "a\".
        if (c != QLatin1Char('\\') || i + 1 == raw.size()) {
            out += c;
            continue;
        }
        const QChar next = raw.at(i + 1);
        switch (next.unicode()) {
        case 's': out += QLatin1Char(' '); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case '\\': out += QLatin1Char('\\'); break;
        // An unknown escape such as "\x" keeps both characters.
        default:
            out += c;
            out += next;
            break;
        }
        ++i;
    }
    return out;
}

QString DesktopEntryQuoteExecArgument(const QString &argument)
{
    // Example: a"b%c becomes "a\"b%%c", quotes included.
    QString out = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (IsQuotedEscapable(c))
            out += QLatin1Char('\\');
        else if (c == QLatin1Char('%'))
            out += QLatin1Char('%');
        out += c;
    }
    out += QLatin1Char('"');
    return out;
}

QStringList DesktopEntrySplitExec(const QString &exec)
{
    QStringList args;
    QString current;
    bool inArgument = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        // Inside quotes a backslash is dropped only before '"', '`', '$' or '\'. A closing quote
        // ends the quoting but not the argument, so a"b c"d yields the single argument ab cd.
        if (quoted) {
            if (c == QLatin1Char('"')) {
                quoted = false;
            } else if (c == QLatin1Char('\\') && i + 1 < exec.size()
                       && IsQuotedEscapable(exec.at(i + 1))) {
                current += exec.at(++i);
            } else if (c == QLatin1Char('%') && i + 1 < exec.size()
                       && exec.at(i + 1) == QLatin1Char('%')) {
                current += c;
                ++i;
            } else {
                current += c;
            }
            continue;
        }
        if (IsBlank(c)) {
            if (inArgument)
                args << current;
            current.clear();
            inArgument = false;
            continue;
        }
        // Set before the quote check so that a bare "" still yields one empty argument.
        inArgument = true;
        if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char('%') && i + 1 < exec.size() && exec.at(i + 1) == QLatin1Char('%')) {
            current += c;
            ++i;
        } else {
            current += c;
        }
    }
    if (inArgument)
        args << current;
    return args;
}

QString DesktopEntryValue(const QByteArray &content, const QString &key)
{
    // Lines before the first group header are ignored, and a trailing '\r' is chopped so CRLF
    // files work.
    const QStringList lines = QString::fromUtf8(content).split(QLatin1Char('\n'));
    bool inMainGroup = false;
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1Char('['))) {
            inMainGroup = trimmed == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup || trimmed.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Keys are compared after trimming, and the first matching line in the group wins.
        if (eq < 0 || line.left(eq).trimmed() != key)
            continue;
        QString raw = line.mid(eq + 1);
        // Only leading spaces and tabs go, before unescaping, so a value starting with "\s" keeps
        // its space.
        while (!raw.isEmpty() && (raw.at(0) == QLatin1Char(' ') || raw.at(0) == QLatin1Char('\t')))
            raw.remove(0, 1);
        return DesktopEntryUnescapeString(raw);
    }
    return QString();
}
