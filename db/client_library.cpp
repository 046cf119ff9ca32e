/*
 * Gets the MySQL client ready once per process. Under a mutex, on Windows it copies the library
 * bundled as a Qt resource into a per-user folder and puts that folder first in PATH. It then
 * checks that the QMYSQL driver loads. A failure leaves the done flag unset, so the next call
 * tries again.
 */
#include "db/client_library.h"

#include "base/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSqlDatabase>
#include <QStandardPaths>

namespace {

QMutex loaderLock;
// Set only after every step succeeded, and read and written only under loaderLock.
bool loaderEnabled = false;

const QString DriverName = QStringLiteral("QMYSQL");

#ifdef Q_OS_WIN
void InstallLibraryFile(const QString &path)
{
    if (QFile::exists(path))
        return; // an existing file is used as it is
    // QFile::copy does not create missing folders, so the whole parent chain is made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!QFile::copy(QStringLiteral(":/LIBMYSQL64"), path))
        throw EAppError(QStringLiteral("安装MySQL客户端库\"%1\"失败").arg(path));
    // The QMYSQL plugin finds the library through PATH.
    qputenv("PATH", QFile::encodeName(QDir::toNativeSeparators(QFileInfo(path).absolutePath())) + ";"
                        + qgetenv("PATH"));
}
#endif

} // namespace

QString ClientLibraryPath()
{
#ifdef Q_OS_WIN
    const QString home = QDir::homePath();
    return QDir::toNativeSeparators(
        home + QStringLiteral("/AppData/Local/Morvath/Telvin智慧生产系统/DBClient/libmysql64.dll"));
#else
    return DriverName;
#endif
}

void PrepareClientLibrary()
{
    // Held across install and check, so two threads never copy the file or edit PATH at once.
    QMutexLocker lock(&loaderLock);
    if (loaderEnabled)
        return;
#ifdef Q_OS_WIN
    InstallLibraryFile(ClientLibraryPath());
#endif
    if (!QSqlDatabase::isDriverAvailable(DriverName))
        throw EAppError(QStringLiteral("无法加载MySQL客户端库：找不到数据库驱动%1").arg(DriverName));
    loaderEnabled = true;
}
