/*
 * Keeps the settings file as a list of raw lines. ParseLine tags each line once as a section
 * header, a key line or other text; lookups work on these tags, while writes edit or insert raw
 * bytes and leave every other line as it was. FindSection returns the first matching header and
 * FindKey searches only up to the next header, so a repeated section or key is found at its first
 * occurrence only. Reads and writes touch memory only; UpdateFile writes every line with CR LF and
 * replaces the file in one commit.
 */
#include "config/ini_file.h"

#include "base/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// Names such as "Client" and "client" match.
bool SameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Only space and tab count as blanks; for example "  a=1\t" gives "a=1".
QByteArray TrimBlanks(const QByteArray &bytes)
{
    qsizetype begin = 0;
    qsizetype end = bytes.size();
    while (begin < end && (bytes[begin] == ' ' || bytes[begin] == '\t'))
        ++begin;
    while (end > begin && (bytes[end - 1] == ' ' || bytes[end - 1] == '\t'))
        --end;
    return bytes.mid(begin, end - begin);
}

// Each CR LF, lone CR or lone LF ends one line, so "a\r\nb\nc" gives a, b and c. A last line
// without an end is kept, and a final line end adds no empty line, while "a\n\n" gives a and one
// empty line.
QList<QByteArray> SplitLines(const QByteArray &data)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < data.size(); ++i) {
        const char c = data[i];
        if (c != '\r' && c != '\n')
            continue;
        lines << data.mid(start, i - start);
        // A CR directly followed by an LF is one line end, not two.
        if (c == '\r' && i + 1 < data.size() && data[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < data.size())
        lines << data.mid(start);
    return lines;
}

} // namespace

TIniFile::TIniFile(const QString &path) : FPath(path)
{
    // QFileInfo, not QFile: a link to a missing file (the package's link to
    // a deployment file the site has not written) counts as missing too.
    if (!QFileInfo(path).exists())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EAppError(QStringLiteral("读取文件\"%1\"失败：%2").arg(path, file.errorString()));
    QByteArray data = file.readAll();
    // Every byte-order mark at the start goes: a save writes none, so a mark
    // left on the first line would turn it into a section on the next read.
    while (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    for (const QByteArray &raw : SplitLines(data))
        FLines << ParseLine(raw);
}

// The raw bytes are kept for comments and blank lines too, so UpdateFile writes them back
// unchanged.
TIniFile::TLine TIniFile::ParseLine(const QByteArray &raw)
{
    TLine line;
    line.Raw = raw;
    const QByteArray trimmed = TrimBlanks(raw);
    if (trimmed.isEmpty() || trimmed.startsWith(';') || trimmed.startsWith('#'))
        return line;
    // The section name is the trimmed text between the brackets: "[ client ]" gives "client".
    if (trimmed.startsWith('[') && trimmed.endsWith(']')) {
        line.IsSection = true;
        line.Section = QString::fromUtf8(TrimBlanks(trimmed.mid(1, trimmed.size() - 2)));
        return line;
    }
    // eq > 0 rejects a line that begins with "=". Such a line, and any line without "=", stays
    // plain text and is never matched as a key.
    const qsizetype eq = trimmed.indexOf('=');
    if (eq > 0) {
        line.IsKey = true;
        line.Key = QString::fromUtf8(TrimBlanks(trimmed.left(eq)));
    }
    return line;
}

int TIniFile::FindSection(const QString &section) const
{
    for (int i = 0; i < FLines.size(); ++i)
        if (FLines[i].IsSection && SameName(FLines[i].Section, section))
            return i;
    return -1;
}

int TIniFile::FindKey(const QString &section, const QString &key) const
{
    const int head = FindSection(section);
    if (head < 0)
        return -1;
    // The loop stops at the next header, so a key is only looked up within its own section.
    for (int i = head + 1; i < FLines.size() && !FLines[i].IsSection; ++i)
        if (FLines[i].IsKey && SameName(FLines[i].Key, key))
            return i;
    return -1;
}

bool TIniFile::SectionExists(const QString &section) const
{
    return FindSection(section) >= 0;
}

bool TIniFile::ValueExists(const QString &section, const QString &key) const
{
    return FindKey(section, key) >= 0;
}

QString TIniFile::ReadString(const QString &section, const QString &key, const QString &def) const
{
    const int i = FindKey(section, key);
    if (i < 0)
        return def;
    const QByteArray &raw = FLines[i].Raw;
    // Everything after the first "=" is the value, so "a=b=c" reads as "b=c", with any quotes
    // kept.
    return QString::fromUtf8(TrimBlanks(raw.mid(raw.indexOf('=') + 1)));
}

int TIniFile::ReadInteger(const QString &section, const QString &key, int def) const
{
    const QString text = ReadString(section, key, QString());
    bool ok = false;
    // Text that is empty or not a decimal integer fails the conversion and yields def; a missing
    // key has already read as empty text.
    const int value = text.toInt(&ok, 10);
    return ok ? value : def;
}

void TIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    if (value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n')))
        throw EAppError(QStringLiteral("配置项\"%1\"的值不能包含换行符").arg(key));

    const int existing = FindKey(section, key);
    if (existing >= 0) {
        TLine &line = FLines[existing];
        const QByteArray &raw = line.Raw;
        // Keep the key as it was spelled in the file.
        const QByteArray keyPart = TrimBlanks(raw.left(raw.indexOf('=')));
        // Only the raw bytes change; IsKey and Key stay valid because the key part is kept.
        line.Raw = keyPart + '=' + value.toUtf8();
        return;
    }

    const QByteArray newLine = key.toUtf8() + '=' + value.toUtf8();
    const int head = FindSection(section);
    if (head < 0) {
        // A new section at the end of the file gets one empty line before it, unless the file is
        // empty or already ends with a blank line.
        if (!FLines.isEmpty() && !TrimBlanks(FLines.last().Raw).isEmpty())
            FLines << ParseLine(QByteArray());
        FLines << ParseLine('[' + section.toUtf8() + ']');
        FLines << ParseLine(newLine);
        return;
    }
    // After the section's last non-blank line, so blank separators stay below.
    int insertAt = head + 1;
    for (int i = head + 1; i < FLines.size() && !FLines[i].IsSection; ++i)
        if (!TrimBlanks(FLines[i].Raw).isEmpty())
            insertAt = i + 1;
    FLines.insert(insertAt, ParseLine(newLine));
}

void TIniFile::WriteInteger(const QString &section, const QString &key, int value)
{
    WriteString(section, key, QString::number(value));
}

void TIniFile::UpdateFile() const
{
    QByteArray data;
    // Every line, the last one included, gets CR LF, whatever line ends the file had when it was
    // read.
    for (const TLine &line : FLines)
        data += line.Raw + "\r\n";

    // Parent folders are created first, so the first save to a new location can succeed.
    QDir().mkpath(QFileInfo(FPath).absolutePath());
    QSaveFile file(FPath);
    const auto fail = [&](const QString &reason) {
        return EAppError(QStringLiteral("写入文件\"%1\"失败：%2").arg(FPath, reason));
    };
    if (!file.open(QIODevice::WriteOnly))
        throw fail(file.errorString());
    // Restrict before any byte is written: the file holds passwords.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A short write throws before commit, so QSaveFile discards its temporary file and the old
    // file stays.
    if (file.write(data) != data.size())
        throw fail(file.errorString());
    if (!file.commit())
        throw fail(file.errorString());
}
