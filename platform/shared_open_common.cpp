/*
 * Reads a whole regular file in 64 KiB chunks until read returns 0, raising EAppError with the
 * open reason or with the path and read error.
 */
#include "platform/shared_open.h"

#include "base/errors.h"

QByteArray ReadRegularFile(const QString &path)
{
    QFile file(path);
    QString reason;
    if (!OpenRegularFile(file, &reason))
        throw EAppError(reason);
    QByteArray bytes;
    for (;;) {
        char buffer[65536];
        const qint64 count = file.read(buffer, sizeof buffer);
        if (count < 0)
            throw EAppError(QStringLiteral("读取文件\"%1\"失败：%2").arg(path, file.errorString()));
        if (count == 0)
            break;
        bytes.append(buffer, count);
    }
    return bytes;
}
