#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

class TMySQL56Connection;

// What a log upload shows while it runs. The main window provides it; all of
// it happens on the user-interface thread.
class ILogUploadView
{
public:
    virtual ~ILogUploadView() = default;
    // The status text of uploads (the status bar's second panel).
    virtual void SetUploadStatus(const QString &text) = 0;
    // Progress bar at 0 of maximum, shown, with the busy cursor.
    virtual void BeginUploadProgress(int maximum) = 0;
    virtual void StepUploadProgress() = 0;
    // Bar hidden, normal cursor.
    virtual void EndUploadProgress() = 0;
    virtual void RepaintNow() = 0;
};

// The log list as an upload sees it.
struct TLogFileList
{
    QString Dir;
    QStringList Names;      // bare file names, newest first
    QVector<bool> Selected; // one flag per name (missing flags: not selected)
};

// Copies run-log files into `robot_log` of the robots database, on the user's
// request or on a server command. Each operation leaves the connection closed.
class TLogUploader
{
public:
    static const QString InsertSql;

    TLogUploader(TMySQL56Connection &db, ILogUploadView &view);

    // Uploads list item index; false (after the error text went to the status
    // and the connection was closed) when it could not.
    bool UploadLogFile(const TLogFileList &list, const QString &robotName, int index);

    // The user-started upload of every listed file (all) or of the selected
    // ones, oldest first, with progress and a closing message.
    void UploadLogFiles(const TLogFileList &list, const QString &robotName, bool all);

    // Command 0: every listed file whose name sorts at or above cmdData (all
    // when it is empty). Command 1: the newest listed file.
    void RunUploadAllLogsCommand(const TLogFileList &list, const QString &robotName, const QString &cmdData);
    void RunUploadLatestLogCommand(const TLogFileList &list, const QString &robotName);

    // The command-0 rule: names compared by their bytes.
    static bool AdmittedByCommand(const QString &name, const QString &cmdData);

private:
    TMySQL56Connection &FDb;
    ILogUploadView &FView;
};
