/*
 * Decides once whether this installation may replace itself, then finds, fetches and verifies a
 * newer build, and publishes the running one. The constructor fixes FUpgradeAllowed. CheckVersion
 * sets the marker and FFoundVersion, and DownloadVerified depends on both. A version whose
 * signature does not verify goes into FRefused, and CheckVersion skips it for the rest of the run.
 * The file server is reached only by calling FServer each time it is needed, and Publish empties
 * the catalogue cache after uploading.
 */
#include "update/self_updater.h"

#include "config/system_folder.h"
#include "log/daza_logger.h"
#include "update/build_signature.h"

#include <QFile>
#include <QFileInfo>

namespace {

// An unopenable file yields empty bytes, so a missing file reaches the signature checks as empty
// content rather than as an error.
QByteArray ReadWhole(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Only the first failing condition is logged, and FUpgradeAllowed stays false unless all three
// checks pass.
TSelfUpdater::TSelfUpdater(TServerAccess access, TRNCILogger &logger, const TSelfUpdateSettings &settings)
    : FServer(std::move(access)), FLogger(logger), FSettings(settings)
{
    // The folder must be writable, and so must the file itself when it already exists.
    const QFileInfo exe(FSettings.ExecutablePath);
    if (FSettings.Packaged) {
        // Checked first: root may write to the package's folder, and a
        // replaced file would be overwritten by the next package upgrade.
        Log(1, QStringLiteral("本程序由软件包安装，自动升级已关闭，请用软件包管理器升级"));
    } else if (FSettings.PublicKey.size() != BuildSignature::PublicKeyBytes) {
        Log(2, QStringLiteral("没有配置新版本的签名公钥，自动升级已关闭"));
    } else if (!QFileInfo(exe.absolutePath()).isWritable() || (exe.exists() && !exe.isWritable())) {
        // A package installs into folders its user cannot write to: the
        // package manager updates it.
        Log(1, QStringLiteral("程序所在目录不可写入，自动升级已关闭，请用软件包管理器升级"));
    } else {
        FUpgradeAllowed = true;
    }
}

QString TSelfUpdater::TargetTag()
{
#ifdef Q_OS_WIN
    return QStringLiteral("WIN64");
#else
    // A Linux client must never install a Windows build, nor the reverse.
    return QStringLiteral("LINUX64");
#endif
}

void TSelfUpdater::Log(int level, const QString &text)
{
    try {
        FLogger.Log(level, text);
    } catch (const std::exception &) {
        // A failed continuation marker must not stop the update check.
    }
}

// The build lands in TempFolder under the executable's own file name, e.g. TempFolder/app for a
// running app, and its signature beside it as app.sig.
QString TSelfUpdater::DownloadedPath() const
{
    return JoinPath(FSettings.TempFolder, QFileInfo(FSettings.ExecutablePath).fileName());
}

void TSelfUpdater::CheckVersion()
{
    // While the marker is set, further checks do nothing, so FFoundVersion keeps naming the
    // version being fetched until Refuse or Publish clears it.
    if (FMarker || !FUpgradeAllowed)
        return;
    const QString published = FServer().GetFileVersion(FSettings.ExecutablePath, FSettings.TargetTag);
    // Stamps are fixed-width ASCII: plain text order is time order, and an
    // empty version (nothing published, no catalogue yet) is never newer.
    if (published.isEmpty() || FRefused.contains(published)
        || QString::compare(FSettings.BuildVersion, published, Qt::CaseSensitive) >= 0)
        return;
    // Reached only for a strictly greater stamp: build "0005" against published "0007" compares
    // negative and sets the marker, while "0005" against "0005" returns above.
    FMarker = true;
    FFoundVersion = published;
    Log(1, QStringLiteral("发现新版本，准备升级"));
}

void TSelfUpdater::Refuse(const QString &version, const QString &why)
{
    Log(3, QStringLiteral("新版本签名校验失败：%1").arg(why));
    // Both files are deleted so a refused build is not left in TempFolder, and clearing the marker
    // lets a later check find another version.
    QFile::remove(DownloadedPath());
    QFile::remove(DownloadedPath() + QStringLiteral(".sig"));
    FRefused.insert(version);
    FMarker = false;
}

bool TSelfUpdater::DownloadVerified(const TTransferProgress &progress, QString *error)
{
    if (!FMarker)
        return false;
    const QString target = DownloadedPath();
    const QString signatureTarget = target + QStringLiteral(".sig");
    const QString exeName = QFileInfo(FSettings.ExecutablePath).fileName();
    Log(1, QStringLiteral("开始下载新版本"));
    QString why;
    // A failed transfer leaves the marker set and FRefused unchanged, so it counts as a retryable
    // error, not a refusal.
    if (!FServer().DownloadFile(target, FSettings.TargetTag, why, progress)) {
        Log(3, QStringLiteral("下载失败：%1").arg(why));
        if (error)
            *error = QStringLiteral("下载失败：%1").arg(why);
        return false; // the next check tries again
    }

    // The signature must be catalogued under the same target and the exact stamp found earlier, so
    // a signature of another build is never paired with this one.
    const QString signatureVersion = FServer().GetFileVersion(SignatureName(exeName), FSettings.TargetTag);
    QString refusal;
    if (signatureVersion.isEmpty()) {
        refusal = QStringLiteral("没有找到签名文件%1").arg(SignatureName(exeName));
    } else if (signatureVersion != FFoundVersion) {
        refusal = QStringLiteral("签名文件的版本%1与新版本%2不同").arg(signatureVersion, FFoundVersion);
    } else if (!FServer().DownloadFile(signatureTarget, FSettings.TargetTag, why, {})) {
        Log(3, QStringLiteral("下载失败：%1").arg(why));
        QFile::remove(target);
        if (error)
            *error = QStringLiteral("下载失败：%1").arg(why);
        return false;
    } else if (!BuildSignature::Verify(ReadWhole(target), ReadWhole(signatureTarget), FSettings.PublicKey)) {
        refusal = QStringLiteral("签名与下载的文件不符");
    }
    if (!refusal.isEmpty()) {
        Refuse(FFoundVersion, refusal);
        if (error)
            *error = QStringLiteral("新版本签名校验失败：%1").arg(refusal);
        return false;
    }
    // On success only the signature is discarded; the build stays at target, made executable for
    // its owner.
    QFile::remove(signatureTarget);
    QFile::setPermissions(target, QFile::permissions(target) | QFile::ExeOwner | QFile::ExeUser);
    Log(1, QStringLiteral("下载成功，现在开始升级"));
    return true;
}

bool TSelfUpdater::Publish(const QString &note, const TTransferProgress &progress, QString *error)
{
    // Stores the message when error is non-null and always returns false, so each check can simply
    // return fail(...).
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // Clients that installed a package build would never upgrade again.
    if (FSettings.Packaged)
        return fail(QStringLiteral("软件包安装的程序不能上传：装上它的客户端将不再自动升级"));
    if (FSettings.SigningKeyFile.isEmpty())
        return fail(QStringLiteral("没有配置签名密钥文件（deployment.ini [update] signing_key_file），不能上传"));
    if (!QFileInfo(FSettings.ExecutablePath).isFile())
        return fail(QStringLiteral("要上传的文件不存在"));
    QString why;
    const QByteArray signature =
        BuildSignature::SignWithKeyFile(ReadWhole(FSettings.ExecutablePath), FSettings.SigningKeyFile, &why);
    if (signature.isEmpty())
        return fail(why);
    const QString exeName = QFileInfo(FSettings.ExecutablePath).fileName();
    // Staged under the name clients look up, because UploadFile stores a file under its file-name
    // part.
    const QString signaturePath = JoinPath(FSettings.TempFolder, SignatureName(exeName));
    {
        QFile file(signaturePath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(signature) != signature.size())
            return fail(QStringLiteral("无法写入签名文件\"%1\"：%2").arg(signaturePath, file.errorString()));
    }
    // && skips the executable upload when the signature upload fails, and why holds whichever
    // failure happened.
    const bool ok = FServer().UploadFile(signaturePath, FSettings.TargetTag, FSettings.BuildVersion, note, why, {})
        && FServer().UploadFile(FSettings.ExecutablePath, FSettings.TargetTag, FSettings.BuildVersion, note, why,
                              progress);
    // The staged signature is removed whether or not the uploads succeeded.
    QFile::remove(signaturePath);
    if (!ok)
        return fail(why);
    // Clearing the marker drops an upgrade found before this publish, and the emptied cache makes
    // GetFileVersion return empty until the next reload.
    FMarker = false;
    FServer().ClearCatalogue();
    return true;
}
