/*
 * Reads and tidies the run-log folder. Pruning sorts the "*.log" names without regard to case,
 * deletes the oldest beyond the keep count and returns the rest newest first. The other functions
 * read a log file whole as UTF-8, split its text into lines and vet a name before it is joined to
 * the folder.
 */
#include "log/log_file_list.h"

#include "base/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

QStringList PruneLogFiles(const QString &dir, int keep)
{
    const QDir folder(dir);
    QStringList names = folder.entryList({QStringLiteral("*.log")}, QDir::Files | QDir::Hidden | QDir::System);
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b; // a fixed order also for names equal but for case
    });
    // A negative keep counts as zero; with 120 files and keep 100, the first 20 names in sorted
    // order are removed.
    const qsizetype surplus = qMax<qsizetype>(0, names.size() - qMax(0, keep));
    for (qsizetype i = 0; i < surplus; ++i)
        QFile::remove(folder.filePath(names[i]));
    names.erase(names.begin(), names.begin() + surplus);
    // The sorted order is oldest first, so reversing it puts the newest first.
    std::reverse(names.begin(), names.end());
    return names;
}

QString ReadFileText(const QString &path)
{
    // A plain read-only open: it neither locks the file nor keeps the logger
    // from writing it.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EAppError(QStringLiteral("读取日志文件\"%1\"失败：%2")
                            .arg(QDir::toNativeSeparators(path), file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EAppError(QStringLiteral("读取日志文件\"%1\"失败：%2")
                            .arg(QDir::toNativeSeparators(path), file.errorString()));
    return QString::fromUtf8(bytes);
}

QStringList SplitLines(const QString &text)
{
    QStringList lines;
    const QChar *data = text.constData();
    const qsizetype size = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = data[i].unicode();
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        // A CR directly followed by LF is one break: the LF is skipped so that it does not end an
        // extra empty line.
        if (c == u'\r' && i + 1 < size && data[i + 1].unicode() == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < size)
        lines.append(text.mid(start));
    return lines;
}

bool IsBareFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
           && !name.contains(QChar(0)) && !name.contains(QLatin1Char(':'));
}
