#pragma once

#include "commands/log_uploader.h"
#include "config/robot_settings.h"
#include "config/settings_loader.h"
#include "db/connection.h"
#include "db/fake_trans.h"

#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QSystemTrayIcon;
class QTimer;
class QWidget;
class TAutostartEntry;
class TAutostartSwitch;
class TCommandPoller;
class TLiveLogFollower;
class TLogView;
class TLogEvent;
class TRNCILogger;
class TRelayController;
class TShutdownSignals;

// The one main window. It lives hidden in the notification area, owns every
// long-lived object of the client and fixes the order in which they are made
// at start and freed at exit.
class TSelfUpdater;
class TfmMain : public QMainWindow, private IRelayControl, private ILogUploadView
{
    Q_OBJECT

public:
    explicit TfmMain(bool adminMode, QWidget *parent = nullptr);
    ~TfmMain() override;

    // The objects other parts of the client use.
    TRNCILogger *Logger() const { return FLogger.get(); }
    TMySQL56Connection &RobotDb() { return robot_db; }
    const TRobotSettings &Settings() const { return FSettings; }
    QString LogDir() const { return FLogDir; }
    bool Quitting() const { return FQuitting; }

    // Progress of file transfers: 0..99 shows the bar, 100 or more fills it,
    // waits half a second and hides it; a negative value (the transfer has
    // finished) hides it at once.
    void ShowProgress(int percent);

    // The log-off or shut-down question of the operating system: the session
    // may end, and the client exits in order.
    void OnQueryShutdown(bool &cancel);

    // Reads config.ini and restarts the relay; raises EAbort after it has
    // reported a problem.
    void LoadSettings();

    // Event handlers.
    void miShowAppClick();
    void miExitClick();
    void TrayIcon1DblClick();
    void sbtConfigClick();
    void chbAutoStartClick();
    void lbxLogFilesClick();
    void sbtSelectActiveLogClick();
    void miUploadAllLogsClick();
    void miUploadLogFileClick();
    // Self-update and publishing the running build.
    void tmNewVersionTimer();
    void UpgradeSelf(bool silent);
    void sbtUpgradeSelfClick();
    void sbtUploadSelfClick();
    // Test mode: a test report at once and then every 150 s (tmTest).
    void sbtTestClick();
    void tmTestTimer();

    // Log upload: one list item; all or the selected items with progress and
    // a closing message; the two server commands (data in FCmdData).
    bool UploadLogFile(int index);
    void UploadLogFiles(bool all);
    void RunUploadAllLogsCommand();
    void RunUploadLatestLogCommand();

    // The server command poller; absent when start-up stopped before it.
    TCommandPoller *CmdPoller() const { return FCmdPoller.get(); }

protected:
    void closeEvent(QCloseEvent *event) override;
    // Runs a handler (through RunGuarded); an exit asked for meanwhile frees
    // the window only after the outermost handler has returned.
    void Guarded(const std::function<void()> &body);
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildComponents();
    void FormCreate();
    void FormDestroy();
    void CreateSelfUpdater();
    // Red and bold, then the window's font again: a button that calls.
    void Blink(QPushButton *button);
    // The window's colours and font again: the end of a blink.
    void NormalLook(QPushButton *button);
    QString ExitLine() const;
    void ReadAutostartState();
    void SetAutostart(bool enable);
    void OnLogEvent();
    void ListLogFiles();
    void ShowSelectedLog();
    // Makes row the focused and only selected item without showing it.
    void SelectLogRow(int row);
    TLogFileList CurrentLogList() const;
    void RunServerCommand(int code, const QString &data);
    void robot_dbAfterConnect();
    void robot_dbAfterDisconnect();

    // IRelayControl: the report relay is started and stopped here.
    void StopTransferThread() override;
    void StopWatching() override;
    void StartRelay() override;

    // ILogUploadView: status panel 1, progress bar and busy cursor.
    void SetUploadStatus(const QString &text) override;
    void BeginUploadProgress(int maximum) override;
    void StepUploadProgress() override;
    void EndUploadProgress() override;
    void RepaintNow() override;

    // Components.
    QCheckBox *chbAutoStart = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QList<QIcon> imlTrayIcons;
    QLabel *Label1 = nullptr;
    QLabel *lbLogFileName = nullptr;
    QListWidget *lbxLogFiles = nullptr;
    QAction *miUploadAllLogs = nullptr;
    QAction *miUploadLogFile = nullptr;
    QAction *miShowApp = nullptr;
    QAction *miExit = nullptr;
    QWidget *Panel1 = nullptr;
    QWidget *Panel2 = nullptr;
    QMenu *pmTrayIcon = nullptr;
    QMenu *pmLogFiles = nullptr;
    QProgressBar *pb = nullptr;
    // Declared before robot_db so that it outlives the connection using it.
    std::unique_ptr<TFakeTransaction> FRobotDbTransaction;
    TMySQL56Connection robot_db;
    QStatusBar *sb = nullptr;
    QLabel *sbPanel0 = nullptr;
    QLabel *sbPanel1 = nullptr;
    QPushButton *sbtConfig = nullptr;
    QPushButton *sbtSelectActiveLog = nullptr;
    QPushButton *sbtUpgradeSelf = nullptr;
    QPushButton *sbtUploadSelf = nullptr;
    QPushButton *sbtTest = nullptr;
    TLogView *seLog = nullptr;
    QTimer *tmTest = nullptr;
    QTimer *tmNewVersion = nullptr;
    QSystemTrayIcon *TrayIcon1 = nullptr;

    // Fields.
    const bool FAdminMode;
    bool FQuitting = false;
    TRobotSettings FSettings;
    QString FLogDir;
    std::unique_ptr<TRNCILogger> FLogger;
    std::unique_ptr<TLogEvent> FLogEvent;
    bool FLogEventHandler = false;
    std::unique_ptr<TLiveLogFollower> FLogFollower;
    // The focused list row when the mouse went down, to tell a click on the
    // shown item (shown again) from one that changed the row (shown already).
    int FPressRow = -1;
    std::unique_ptr<TCommandPoller> FCmdPoller;
    std::unique_ptr<TSelfUpdater> FUpdater;
    QString FCmdData;
    bool FBusyCursor = false;
    // The pending queue, the folder watch and the report sender.
    std::unique_ptr<TRelayController> FRelay;
    std::unique_ptr<TAutostartEntry> FAutostartEntry;
    std::unique_ptr<TAutostartSwitch> FAutostart;
    TShutdownSignals *FShutdownSignals = nullptr;
    bool FAutoStart = false;
    bool FDestroyed = false;
    int FHandlerDepth = 0;
    bool FDeleteWhenUnwound = false;
};
