#include "update/copy_and_run_launcher.h"

#include "base/errors.h"
#include "platform/local_paths.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <unistd.h>
#endif

// The resource lives in a static library; only a reference from code makes
// the linker keep it. Must be outside any namespace.
static void InitCopyAndRunResource()
{
    Q_INIT_RESOURCE(copy_and_run);
}

namespace {

constexpr QFileDevice::Permissions HelperPermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Whether the file at path may be run as it is: this very helper, and no one
// but this user could have put it there or changed it since.
bool IsTrustedCopy(const QString &path, const QByteArray &helper)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile() || info.size() != helper.size())
        return false;
#ifndef Q_OS_WIN
    if (info.ownerId() != ::geteuid() || !info.isExecutable()
        || (info.permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther)))
        return false;
#endif
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.readAll() == helper;
}

} // namespace

QString CopyAndRunFileName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("copy_and_run.exe");
#else
    return QStringLiteral("copy_and_run");
#endif
}

QString CopyAndRunPath()
{
    const QString temp = TempFolder();
    if (temp.isEmpty())
        throw EAppError(QStringLiteral("未设置临时目录（TEMP、TMP）"));
    return temp.endsWith(PathDelimiter()) ? temp + CopyAndRunFileName()
                                          : temp + PathDelimiter() + CopyAndRunFileName();
}

QByteArray EmbeddedCopyAndRun()
{
    static const QByteArray bytes = [] {
        InitCopyAndRunResource();
        QFile resource(QStringLiteral(":/EXE/COPY_AND_RUN"));
        if (!resource.open(QIODevice::ReadOnly))
            return QByteArray();
        return resource.readAll();
    }();
    if (bytes.isEmpty())
        throw EAppError(QStringLiteral("程序中缺少资源 COPY_AND_RUN"));
    return bytes;
}

bool ProvideCopyAndRun(const QString &runnerPath)
{
    const QByteArray helper = EmbeddedCopyAndRun();
    if (IsTrustedCopy(runnerPath, helper))
        return false;
    // QSaveFile would write through a link, wherever it points.
    if (QFileInfo(runnerPath).isSymLink() && !QFile::remove(runnerPath))
        throw EAppError(QStringLiteral("无法删除\"%1\"").arg(runnerPath));
    // Written beside it and renamed over it, so no one ever runs half a helper.
    QSaveFile file(runnerPath);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly) || file.write(helper) != helper.size()
        || !file.setPermissions(HelperPermissions) || !file.commit())
        throw EAppError(QStringLiteral("无法写入\"%1\"：%2").arg(runnerPath, file.errorString()));
    return true;
}

void StartCopyAndRun(const QString &downloadedFile, const QString &executablePath)
{
    const QString runnerPath = CopyAndRunPath();
    ProvideCopyAndRun(runnerPath);

    QProcess process;
    process.setProgram(runnerPath);
    process.setArguments({downloadedFile, executablePath});
    // Its lines are for its log; like the shell's start on Windows, no
    // streams of ours.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
#ifdef Q_OS_WIN
    // No console of its own and no window.
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *args) {
        args->flags &= ~DWORD(CREATE_NEW_CONSOLE | CREATE_NO_WINDOW);
        args->flags |= DETACHED_PROCESS;
        args->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
        args->startupInfo->wShowWindow = SW_HIDE;
    });
#endif
    if (!process.startDetached())
        throw EAppError(QStringLiteral("无法启动\"%1\"：%2").arg(runnerPath, process.errorString()));
}

void StartCopyAndRun(const QString &downloadedFile)
{
    StartCopyAndRun(downloadedFile, RunningExecutablePath());
}
