/*
 * Copies run-log files into the `robot_log` table. UploadLogFile is the single step: it reads one
 * listed file and writes it in a transaction of its own. The user-started batch and the two server
 * commands loop over UploadLogFile, and each ends by closing the shared connection. Errors reach
 * the user through the view's status text, and the batch also shows a closing message.
 */
#include "commands/log_uploader.h"

#include "base/errors.h"
#include "base/message_seam.h"
#include "db/connection.h"
#include "db/db_error.h"
#include "db/db_helpers.h"
#include "db/query.h"
#include "log/log_file_list.h"

#include <QDir>

// When the insert hits an existing key, only the row's text is replaced, so uploading the same
// file again refreshes it instead of failing.
const QString TLogUploader::InsertSql = QStringLiteral(
    "INSERT INTO `robot_log`(`robot_name`, `log_name`, `log_text`) VALUES(:robot_name, :log_name, :log_text) "
    "ON DUPLICATE KEY UPDATE `log_text` = VALUES(`log_text`)");

TLogUploader::TLogUploader(TMySQL56Connection &db, ILogUploadView &view) : FDb(db), FView(view) {}

bool TLogUploader::UploadLogFile(const TLogFileList &list, const QString &robotName, int index)
{
    // An index outside the list returns false without touching the status or the connection.
    if (index < 0 || index >= list.Names.size())
        return false;
    const QString name = list.Names.at(index);
    std::unique_ptr<TSQLQuery> q;
    try {
        // Rows without a robot name would mix the logs of every robot.
        if (robotName.isEmpty())
            throw EAppError(QStringLiteral("机器人编号没有设置"));
        // Only a file inside the log folder is ever read.
        if (!IsBareFileName(name))
            throw EAppError(QStringLiteral("日志文件名\"%1\"无效").arg(name));
        const QString path = QDir(list.Dir).filePath(name);
        q = NewQuery(FDb);
        q->SetSQL(InsertSql);
        q->SetText(QStringLiteral("robot_name"), robotName);
        q->SetText(QStringLiteral("log_name"), name);
        // The file is read before the transaction starts, so a file that cannot be read never
        // opens one.
        q->SetText(QStringLiteral("log_text"), ReadFileText(path));
        StartTransactionReconnecting(FDb);
        q->ExecSQL();
        CommitTransaction(FDb);
        return true;
    } catch (const std::exception &e) {
        // The query is released before the connection closes, so no query is left on a closed
        // connection.
        q.reset();
        FView.SetUploadStatus(QStringLiteral("上传日志遇到意外错误：%1").arg(ErrorMessage(e)));
        CloseConnection(FDb);
        return false;
    }
}

void TLogUploader::UploadLogFiles(const TLogFileList &list, const QString &robotName, bool all)
{
    // Opening first means a connection failure shows a single message and uploads nothing.
    try {
        FDb.Open();
    } catch (const EDatabaseError &e) {
        ShowMessage(QStringLiteral("数据库连接失败，现在无法上传:%1    %2").arg(QStringLiteral("\r\n"), e.Message()));
        return;
    }

    const int total = int(list.Names.size());
    // With all, every index is taken; otherwise an index past Selected counts as unselected, e.g.
    // three names with Selected {true} take only index 0.
    auto taken = [&](int i) { return all || (i < list.Selected.size() && list.Selected.at(i)); };
    int count = 0;
    for (int i = 0; i < total; ++i)
        count += taken(i) ? 1 : 0;

    bool ok = true;
    {
        // The bar and the busy cursor go away also when something throws.
        struct Progress
        {
            ILogUploadView &View;
            ~Progress()
            {
                View.EndUploadProgress();
                View.RepaintNow();
            }
        };
        FView.BeginUploadProgress(count);
        Progress progress{FView};
        FView.SetUploadStatus(QStringLiteral("正在上传日志文件 %1/%2").arg(0).arg(count));
        FView.RepaintNow();
        // Walking from the last index to the first uploads oldest first, because Names lists the
        // newest first. The first failure ends the batch, and its error text is already in the
        // status.
        for (int i = total - 1; i >= 0; --i) {
            if (!taken(i))
                continue;
            FView.StepUploadProgress();
            FView.RepaintNow();
            if (!UploadLogFile(list, robotName, i)) {
                ok = false;
                break;
            }
        }
    }
    CloseConnection(FDb);
    ShowMessage(ok ? QStringLiteral("指定的日志已经上传完毕") : QStringLiteral("上传日志遇到意外错误"));
}

bool TLogUploader::AdmittedByCommand(const QString &name, const QString &cmdData)
{
    // An empty cmdData admits every name, since any byte array sorts at or above an empty one;
    // with cmdData "b", "a.log" is skipped and "c.log" is admitted.
    return name.toUtf8() >= cmdData.toUtf8();
}

void TLogUploader::RunUploadAllLogsCommand(const TLogFileList &list, const QString &robotName,
                                           const QString &cmdData)
{
    FView.SetUploadStatus(QStringLiteral("正在执行服务器命令：上传所有的日志文件"));
    const int total = int(list.Names.size());
    // The count total - n covers every index passed, admitted or not: with total 5, the first pass
    // (n = 4) shows 1/5.
    for (int n = total - 1; n >= 0; --n) {
        // Breaking before the status update keeps UploadLogFile's error text on screen.
        if (AdmittedByCommand(list.Names.at(n), cmdData) && !UploadLogFile(list, robotName, n))
            break; // the status keeps the error text
        FView.SetUploadStatus(
            QStringLiteral("正在执行服务器命令：上传所有的日志文件。已上传 %1/%2").arg(total - n).arg(total));
        FView.RepaintNow();
    }
    CloseConnection(FDb);
}

void TLogUploader::RunUploadLatestLogCommand(const TLogFileList &list, const QString &robotName)
{
    FView.SetUploadStatus(QStringLiteral("正在执行服务器命令：上传最新的日志文件"));
    // With an empty list nothing is uploaded and no result is shown, but the connection is still
    // closed.
    if (!list.Names.isEmpty()) {
        // Index 0 is the newest file.
        const bool ok = UploadLogFile(list, robotName, 0);
        FView.SetUploadStatus(ok ? QStringLiteral("正在执行服务器命令：上传最新的日志文件。成功")
                                 : QStringLiteral("正在执行服务器命令：上传最新的日志文件。失败"));
    }
    CloseConnection(FDb);
}
