// The settings-file reader, and that a save keeps what the file says.
#include "fuzz_check.h"

#include "config/ini_file.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

struct TName
{
    QString Section;
    QString Key;
};

bool SameName(const TName &a, const TName &b)
{
    return a.Section.compare(b.Section, Qt::CaseInsensitive) == 0 && a.Key.compare(b.Key, Qt::CaseInsensitive) == 0;
}

// Names the program uses, and one that no file has yet.
const TName FixedNames[] = {
    {QStringLiteral("client"), QStringLiteral("my_name")},
    {QStringLiteral("db_server"), QStringLiteral("password")},
    {QStringLiteral("transfer"), QStringLiteral("root_dir")},
    {QStringLiteral("fuzz_section"), QStringLiteral("fuzz_key")},
};

// Values the program may write: quotes, "=", brackets and a comment sign are
// kept as they are.
const char *const Values[] = {"BXT000", "", "a=b", "\"quoted\"", "密码", "[section]", "; not a comment", "x]", "#"};

const int MaxNames = 24;

// Blanks, tabs and the like: more than the reader drops, on purpose.
QByteArray Trim(const QByteArray &bytes)
{
    return bytes.trimmed();
}

// The section and key names that appear in data, without reading them the
// way TIniFile does: a byte-order mark anywhere at the start is dropped, and
// every name-like text is taken, so that the check sees more than the reader.
void AddNamesIn(QByteArray data, QList<TName> &names)
{
    while (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    QString section;
    for (const QByteArray &piece : data.replace('\r', '\n').split('\n')) {
        if (names.size() >= MaxNames)
            return;
        const QByteArray line = Trim(piece);
        if (line.startsWith('[') && line.endsWith(']') && line.size() >= 2) {
            section = QString::fromUtf8(Trim(line.mid(1, line.size() - 2)));
            names << TName{section, QStringLiteral("-")};
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            names << TName{section, QString::fromUtf8(Trim(line.left(eq)))};
    }
}

// A name the program could write: no line break, "=" or blank around it.
bool Writable(const TName &name)
{
    const auto bad = [](const QString &text, bool isKey) {
        if (text.isEmpty() || text.trimmed() != text || text.contains(QLatin1Char('\r'))
            || text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char(']')))
            return true;
        return isKey && (text.contains(QLatin1Char('=')) || text.startsWith(QLatin1Char('['))
                         || text.startsWith(QLatin1Char(';')) || text.startsWith(QLatin1Char('#')));
    };
    return !bad(name.Section, false) && !bad(name.Key, true);
}

struct TRead
{
    bool Exists;
    QString Value;
};

QList<TRead> ReadAll(const TIniFile &ini, const QList<TName> &names)
{
    QList<TRead> reads;
    for (const TName &name : names) {
        const bool exists = ini.ValueExists(name.Section, name.Key);
        const QString value = ini.ReadString(name.Section, name.Key, QStringLiteral("\x01missing"));
        ZDZ_FUZZ_CHECK(exists || value == QStringLiteral("\x01missing"));
        ini.ReadInteger(name.Section, name.Key, 0);
        reads << TRead{exists, exists ? value : QString()};
    }
    return reads;
}

void WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ZDZ_FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ZDZ_FUZZ_CHECK(file.write(bytes) == bytes.size());
}

QByteArray ReadBytes(const QString &path)
{
    QFile file(path);
    ZDZ_FUZZ_CHECK(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // scripts/fuzz.sh points TMPDIR at memory: every input is written and saved twice.
    static QTemporaryDir dir;
    ZDZ_FUZZ_CHECK(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    WriteBytes(path, input);

    QList<TName> names(std::begin(FixedNames), std::end(FixedNames));
    AddNamesIn(input, names);

    // A save without changes: every name reads as before.
    TIniFile ini(path);
    ini.UpdateFile();
    AddNamesIn(ReadBytes(path), names);
    const QList<TRead> before = ReadAll(ini, names);
    const QList<TRead> original = ReadAll(TIniFile(path), names);
    for (int i = 0; i < names.size(); ++i) {
        ZDZ_FUZZ_CHECK(before[i].Exists == original[i].Exists);
        ZDZ_FUZZ_CHECK(before[i].Value == original[i].Value);
    }

    // One write: that name reads the new value, every other name as before.
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 16777619u;
    const TName &target = names[int(hash % uint32_t(names.size()))];
    if (!Writable(target))
        return 0;
    const QString value = QString::fromUtf8(Values[(hash >> 16) % (sizeof Values / sizeof Values[0])]);
    TIniFile changed(path);
    changed.WriteString(target.Section, target.Key, value);
    changed.UpdateFile();
    const TIniFile after(path);
    ZDZ_FUZZ_CHECK(after.ValueExists(target.Section, target.Key));
    ZDZ_FUZZ_CHECK(after.ReadString(target.Section, target.Key, QString()) == value);
    ZDZ_FUZZ_CHECK(after.SectionExists(target.Section));
    const QList<TRead> afterReads = ReadAll(after, names);
    for (int i = 0; i < names.size(); ++i) {
        if (SameName(names[i], target))
            continue;
        ZDZ_FUZZ_CHECK(afterReads[i].Exists == original[i].Exists);
        ZDZ_FUZZ_CHECK(afterReads[i].Value == original[i].Value);
    }
    return 0;
}
