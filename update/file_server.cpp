#include "update/file_server.h"

#include "base/errors.h"
#include "config/deployment.h"
#include "config/ini_file.h"
#include "config/settings_sections.h"
#include "config/system_folder.h"
#include "db/connection.h"
#include "db/db_error.h"
#include "db/db_helpers.h"
#include "db/query.h"
#include "db/transaction.h"
#include "platform/shared_open.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

const QString CatalogueSql = QStringLiteral("SELECT * FROM files");

const QString UpsertFileSql = QStringLiteral(
    "INSERT INTO files(fname, target_os, fversion, fnote) VALUES(:fname, :target_os, :fversion, :fnote) "
    "ON DUPLICATE KEY UPDATE fversion=:fversion, fnote=:fnote");
const QString FileIdSql = QStringLiteral("SELECT fid FROM files WHERE fname=:fname AND target_os=:target_os");
const QString DeletePartsSql = QStringLiteral("DELETE FROM file_data WHERE fid=:fid");
const QString InsertPartSql =
    QStringLiteral("INSERT INTO file_data(fid, part_no, fdata) VALUES(:fid, :part_no, :fdata)");

const QString FileAndCountSql = QStringLiteral(
    "SELECT fid, (SELECT count(*) FROM file_data D WHERE D.fid=F.fid) as cnt FROM files F "
    "WHERE fname=:fname AND target_os=:target_os");
const QString PartSql = QStringLiteral("SELECT fdata FROM file_data WHERE fid=:fid AND part_no=:part_no");

void Report(const TTransferProgress &onProgress, qint32 value)
{
    if (onProgress)
        onProgress(value);
}

// Reads until the buffer is full or the file ends, so that every part but
// the last has exactly the part size.
qint64 ReadPart(QFile &file, QByteArray &buffer)
{
    qint64 filled = 0;
    while (filled < buffer.size()) {
        const qint64 n = file.read(buffer.data() + filled, buffer.size() - filled);
        if (n < 0)
            throw EAppError(QStringLiteral("读取文件\"%1\"失败：%2").arg(file.fileName(), file.errorString()));
        if (n == 0)
            break;
        filled += n;
    }
    return filled;
}

QString FailureText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return ErrorMessage(e);
    } catch (...) {
        return QStringLiteral("未知错误");
    }
}

// Undoes whatever the transaction did, then drops the connection; the server
// discards an open transaction of a lost connection anyway.
void RollBackAndClose(TMySQL56Connection *connection) noexcept
{
    if (!connection)
        return;
    try {
        if (TSQLTransaction *tx = connection->Transaction(); tx && tx->Active())
            tx->Rollback();
    } catch (...) {
    }
    CloseConnection(*connection);
}

} // namespace

TDbServer ReadFileServerSettings(const TIniFile &config, const TDeployment &deployment)
{
    return ReadServerSection(config, deployment, SettingsSection::FileServer,
                             {QString(), 33066, QStringLiteral("file_lib"), QStringLiteral("root"), QString()});
}

std::unique_ptr<TMySQL56Connection> NewFileServerConnection(const TDbServer &server)
{
    if (server.Host.trimmed().isEmpty())
        throw EDatabaseError(QStringLiteral("文件服务器地址没有设置"), 0);
    return NewServerConnection(server, QStringLiteral("utf8"));
}

// ---------------------------------------------------------------------------
// Catalogue

TFileSerevrManager::TFileSerevrManager(TSettingsSource settings, int reloadMs, int retryMs)
    : FSettings(std::move(settings)), FReloadMs(reloadMs), FRetryMs(retryMs)
{
    FThread.reset(QThread::create([this] { RefreshCatalogue(); }));
    FThread->setObjectName(QStringLiteral("file-server catalogue"));
    FThread->start();
}

TFileSerevrManager::~TFileSerevrManager()
{
    {
        std::lock_guard<std::mutex> lock(FStopLock);
        FStop = true;
    }
    FStopChanged.notify_all();
    FThread->wait();
}

bool TFileSerevrManager::StopRequested()
{
    std::lock_guard<std::mutex> lock(FStopLock);
    return FStop;
}

bool TFileSerevrManager::WaitForStop(int ms)
{
    std::unique_lock<std::mutex> lock(FStopLock);
    FStopChanged.wait_for(lock, std::chrono::milliseconds(std::max(ms, 0)), [this] { return FStop; });
    return FStop;
}

void TFileSerevrManager::RefreshCatalogue()
{
    QElapsedTimer clock;
    clock.start();
    while (!StopRequested()) {
        const qint64 started = clock.elapsed();
        // Between two reloads the thread sleeps until the next one is due;
        // a stop request wakes it.
        const qint64 wait = ReloadCatalogue() ? started + FReloadMs - clock.elapsed() : FRetryMs;
        if (WaitForStop(int(std::max<qint64>(wait, 0))))
            break;
    }
}

bool TFileSerevrManager::ReloadCatalogue()
{
    std::unique_ptr<TMySQL56Connection> connection;
    try {
        connection = NewFileServerConnection(FSettings());
        // A dead server must not hold the shut-down long.
        TConnectionSettings s = connection->Settings();
        s.ConnectTimeoutSec = 5;
        s.ReadTimeoutSec = 30;
        s.WriteTimeoutSec = 30;
        connection->SetSettings(s);

        // Rows are read outside the lock: a lookup never waits for the network,
        // and sees the old list or the complete new one.
        QVector<TFileEntry> entries;
        {
            auto q = NewQuery(*connection);
            q->SetSQL(CatalogueSql);
            q->Open();
            for (; !q->Eof(); q->Next()) {
                if (StopRequested())
                    return false;
                entries.append({q->FieldByName(QStringLiteral("fid")).toInt(),
                                q->FieldByName(QStringLiteral("fname")).toString(),
                                q->FieldByName(QStringLiteral("target_os")).toString(),
                                q->FieldByName(QStringLiteral("fversion")).toString()});
            }
        }
        // Also ends the read's transaction; the next reload connects anew.
        CloseConnection(*connection);
        QMutexLocker lock(&FCatalogueLock);
        FEntries.swap(entries);
        FCount = qint32(FEntries.size());
        return true;
    } catch (...) {
        // Silent: the cache keeps its content and the thread tries again.
        if (connection)
            CloseConnection(*connection);
        return false;
    }
}

QString TFileSerevrManager::GetFileVersion(const QString &fileName, const QString &targetOS) const
{
    const QString name = QFileInfo(fileName).fileName();
    QMutexLocker lock(&FCatalogueLock);
    for (qint32 i = 0; i < FCount; ++i) {
        const TFileEntry &entry = FEntries.at(i);
        if (entry.fname == name && entry.target_os == targetOS)
            return entry.fversion;
    }
    return QString();
}

void TFileSerevrManager::ClearCatalogue()
{
    QMutexLocker lock(&FCatalogueLock);
    FCount = 0;
}

// ---------------------------------------------------------------------------
// Transfers

bool TFileSerevrManager::UploadFile(const QString &fileName, const QString &targetOS, const QString &version,
                                    const QString &note, QString &errorMessage, const TTransferProgress &onProgress)
{
    errorMessage.clear();
    if (!QFileInfo::exists(fileName)) {
        errorMessage = QStringLiteral("要上传的文件不存在");
        return false;
    }
    std::unique_ptr<TMySQL56Connection> connection;
    try {
        Report(onProgress, 0);
        const QString name = QFileInfo(fileName).fileName();
        connection = NewFileServerConnection(FSettings());
        auto q = NewQuery(*connection);
        StartTransactionReconnecting(*connection);

        q->SetSQL(UpsertFileSql);
        q->SetText(QStringLiteral("fname"), name);
        q->SetText(QStringLiteral("target_os"), targetOS);
        q->SetText(QStringLiteral("fversion"), version);
        q->SetText(QStringLiteral("fnote"), note);
        q->ExecSQL();
        Report(onProgress, 1);

        q->SetSQL(FileIdSql);
        q->SetText(QStringLiteral("fname"), name);
        q->SetText(QStringLiteral("target_os"), targetOS);
        q->Open();
        if (q->Eof())
            throw EAppError(QStringLiteral("文件服务器上找不到刚登记的文件\"%1\"").arg(name));
        const qint32 fid = q->Field(0).toInt();
        q->Close();
        Report(onProgress, 2);

        q->SetSQL(DeletePartsSql);
        q->SetInteger(QStringLiteral("fid"), fid);
        q->ExecSQL();

        QFile file(fileName);
        QString reason;
        // A FIFO or a device would block or never end.
        if (!OpenRegularFile(file, &reason))
            throw EAppError(reason);
        const qint64 size = file.size();
        q->SetSQL(InsertPartSql);
        q->SetInteger(QStringLiteral("fid"), fid);
        QByteArray buffer(PartSize, Qt::Uninitialized);
        qint64 position = 0;
        // Parts are taken until the file ends, not until its size at the start:
        // a file that shrinks meanwhile must not loop for ever.
        for (qint32 part = 0;; ++part) {
            const qint64 n = ReadPart(file, buffer);
            if (n == 0)
                break;
            const double share = size > 0 ? double(position) / double(size) : 0.0;
            Report(onProgress, std::min(qint32(std::floor(share * 98)) + 2, 99));
            q->SetInteger(QStringLiteral("part_no"), part);
            q->SetBlob(QStringLiteral("fdata"), n == buffer.size() ? buffer : buffer.left(int(n)));
            q->ExecSQL();
            position += n;
        }
        file.close();
        q.reset();

        CommitTransaction(*connection);
        CloseConnection(*connection);
        // Only now is the transfer over: a failed commit must not look done.
        Report(onProgress, -1);
        return true;
    } catch (...) {
        errorMessage = FailureText(std::current_exception());
        RollBackAndClose(connection.get());
        return false;
    }
}

bool TFileSerevrManager::DownloadFile(const QString &fileName, const QString &targetOS, QString &errorMessage,
                                      const TTransferProgress &onProgress)
{
    errorMessage.clear();
    std::unique_ptr<TMySQL56Connection> connection;
    try {
        Report(onProgress, 0);
        const QString name = QFileInfo(fileName).fileName();
        connection = NewFileServerConnection(FSettings());
        // The count and the parts come from one snapshot, so an upload that
        // commits meanwhile cannot mix two versions, whatever the server's
        // default isolation.
        connection->AfterConnect = [](TMySQL56Connection &c) {
            c.ExecuteDirect(QStringLiteral("SET SESSION TRANSACTION ISOLATION LEVEL REPEATABLE READ"));
        };
        auto q = NewQuery(*connection);
        StartTransactionReconnecting(*connection);

        q->SetSQL(FileAndCountSql);
        q->SetText(QStringLiteral("fname"), name);
        q->SetText(QStringLiteral("target_os"), targetOS);
        q->Open();
        if (q->Eof())
            throw EAppError(QStringLiteral("文件服务器上没有文件\"%1\"（%2）").arg(name, targetOS));
        const qint32 fid = q->Field(0).toInt();
        const qint32 count = q->Field(1).toInt();
        q->Close();
        Report(onProgress, 100 / (count + 1));

        // The file at fileName is replaced only by a complete download.
        QSaveFile file(fileName);
        if (!file.open(QIODevice::WriteOnly))
            throw EAppError(QStringLiteral("创建文件\"%1\"失败：%2").arg(fileName, file.errorString()));
        q->SetSQL(PartSql);
        q->SetInteger(QStringLiteral("fid"), fid);
        for (qint32 i = 0; i < count; ++i) {
            q->SetInteger(QStringLiteral("part_no"), i);
            q->Open();
            // A gap in the part numbers would silently cut bytes out of the file.
            if (q->Eof())
                throw EAppError(QStringLiteral("文件服务器上的文件\"%1\"缺少第%2部分").arg(name).arg(i));
            const QByteArray bytes = q->Field(0).toByteArray();
            q->Close();
            if (file.write(bytes) != bytes.size())
                throw EAppError(QStringLiteral("写入文件\"%1\"失败：%2").arg(fileName, file.errorString()));
            Report(onProgress, (i + 2) * 100 / (count + 1));
        }
        q.reset();

        CommitTransaction(*connection);
        CloseConnection(*connection);
        if (!file.commit())
            throw EAppError(QStringLiteral("写入文件\"%1\"失败：%2").arg(fileName, file.errorString()));
        Report(onProgress, -1);
        return true;
    } catch (...) {
        errorMessage = FailureText(std::current_exception());
        RollBackAndClose(connection.get());
        return false;
    }
}

// ---------------------------------------------------------------------------
// The one instance

namespace {

TFileSerevrManager *TheManager = nullptr;

void DestroyFileServerManager()
{
    delete TheManager;
    TheManager = nullptr;
}

} // namespace

TFileSerevrManager &FileServerManager()
{
    if (!TheManager) {
        // Both files are read anew for every connection, so an edited
        // config.ini counts without a restart. The paths are taken here, on
        // the user-interface thread.
        const QString config = ConfigFilePath();
        const QString deployment = TDeployment::DefaultPath();
        TheManager = new TFileSerevrManager(
            [config, deployment] { return ReadFileServerSettings(TIniFile(config), TDeployment(deployment)); });
        // Ended with the application object, while Qt SQL still stands: a
        // static's destructor would run after the driver's registry is gone.
        qAddPostRoutine(DestroyFileServerManager);
    }
    return *TheManager;
}
