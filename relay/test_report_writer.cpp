#include "relay/test_report_writer.h"

#include "base/errors.h"
#include "config/system_folder.h"
#include "platform/shared_open.h"

#include <QDir>
#include <QSaveFile>

const QString TestSampleFileName = QStringLiteral("B2071FRT202201171413.dck");

QString TestReportTitle(const QDateTime &localTime)
{
    return QStringLiteral("B2071FRT") + localTime.toString(QStringLiteral("yyyyMMddHHmmss"));
}

QByteArray TestReportBytes(const QString &title, const QByteArray &sample)
{
    QByteArray out = "[@title:" + title.toUtf8() + "@title]\r\n";
    out.reserve(out.size() + sample.size() + 64);
    qsizetype start = 0;
    const qsizetype size = sample.size();
    // GBK trail bytes are never CR or LF, so splitting bytes splits lines.
    while (start < size) {
        qsizetype end = start;
        while (end < size && sample[end] != '\r' && sample[end] != '\n')
            ++end;
        out.append(sample.constData() + start, end - start);
        out.append("\r\n");
        if (end < size && sample[end] == '\r' && end + 1 < size && sample[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
    return out;
}

QString WriteTestReport(const QString &pendingDir, const QDateTime &localTime, const QString &samplePath)
{
    if (pendingDir.isEmpty())
        throw EAppError(QStringLiteral("报告及命令中转目录没有设置"));
    // The absolute name only makes the messages say which folder was looked in.
    const QByteArray bytes = ReadRegularFile(QDir::current().absoluteFilePath(samplePath));

    const QString title = TestReportTitle(localTime);
    const QString path = JoinPath(pendingDir, title + QStringLiteral(".dck"));
    // Renamed into place when complete: the folder watch never sees half a report.
    QSaveFile report(path);
    const QByteArray out = TestReportBytes(title, bytes);
    if (!report.open(QIODevice::WriteOnly) || report.write(out) != out.size() || !report.commit())
        throw EAppError(QStringLiteral("写入文件\"%1\"失败：%2").arg(path, report.errorString()));
    return path;
}
