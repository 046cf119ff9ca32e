/*
 * Builds report text and drops it into the pending folder the way a robot would: written in CP936
 * to a temporary file one level up, then renamed into place.
 */
#include "support/report_drop.h"

#include "platform/ansi_codepage.h"
#include "support/temp_env.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

QString ReportText(const QString &title, const QStringList &attachments, const QString &body)
{
    QString text = QString("报告开始\r\n[@title:%1@title]\r\n%2\r\n").arg(title, body);
    for (const QString &a : attachments)
        text += QString("图片 [@fn:%1@fn] ").arg(a);
    return text + "\r\n";
}

void DropGbkReport(const QString &path, const QString &text, const QDateTime &lastWrite)
{
    // In the relay folder above the pending one: same file system, not watched.
    const QString temp = QFileInfo(path).absolutePath() + "/../drop.tmp";
    WriteFileBytes(temp, EncodeAnsi(text, "CP936"));
    // The time is set on the temporary file before the rename, so the file appears at path already
    // carrying it.
    if (lastWrite.isValid()) {
        QFile f(temp);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(lastWrite, QFileDevice::FileModificationTime));
    }
    // Any earlier file at path is removed first, since QFile::rename does not overwrite an
    // existing file.
    QFile::remove(path);
    ASSERT_TRUE(QFile::rename(temp, path)) << path.toStdString();
}
