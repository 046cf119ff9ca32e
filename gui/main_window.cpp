/*
 * The program's main window, a tray-resident client that builds its widgets in code and then, in
 * FormCreate, wires session-end handling, the logger, the log-file list, the relay controller,
 * settings, the self-updater and the server command poller, in that order. Every event handler
 * runs through Guarded, which counts nesting so that a close arriving inside a dialog's own event
 * loop only marks the window and deletes it once the outermost handler has returned. Closing
 * merely hides the window until FQuitting is set (by exit, session end or an upgrade); then the
 * window deletes itself and the destructor's FormDestroy stops the poller, the relay and the
 * logger in a fixed order. The log pane shows the file chosen in the list, and follows the running
 * log only while the first row is current. Log uploads hand a snapshot of the list to
 * TLogUploader.
 */
#include "gui/main_window.h"

#include "base/build_version.h"
#include "base/errors.h"
#include "base/handler_guard.h"
#include "base/message_seam.h"
#include "base/packaged_build.h"
#include "commands/command_poller.h"
#include "config/autostart_switch.h"
#include "config/deployment.h"
#include "config/system_folder.h"
#include "db/client_library.h"
#include "db/db_helpers.h"
#include "gui/client_font.h"
#include "gui/live_log_follower.h"
#include "gui/log_view.h"
#include "gui/settings_dialog.h"
#include "gui/tray_presence.h"
#include "log/daza_logger.h"
#include "log/log_event.h"
#include "log/log_file_list.h"
#include "platform/autostart_entry.h"
#include "platform/exit_watchdog.h"
#include "platform/local_paths.h"
#include "platform/shutdown_signals.h"
#include "relay/relay_controller.h"
#include "relay/test_report_writer.h"
#include "update/build_signature.h"
#include "update/copy_and_run_launcher.h"
#include "update/file_server.h"
#include "update/self_updater.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QScreen>
#include <QSessionManager>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

// The window library is static: its resources must be pulled in by name.
static void InitResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace {

// Value name given to TAutostartEntry, under which the autostart switch reads and writes its
// entry.
const QString AutostartValueName = QStringLiteral("Morvathzadizariru");

// The title label of the log view takes the caption colours of the Windows
// defaults: the active file in the active-caption colour, others in the
// inactive one.
const QColor ActiveCaptionColor(153, 180, 209);
const QColor InactiveCaptionColor(191, 205, 219);

} // namespace

// FormCreate runs guarded so a thrown error is handled there instead of leaving the constructor;
// it may also set FQuitting (exit chosen while an error was shown), in which case the window is
// not shown here.
TfmMain::TfmMain(bool adminMode, QWidget *parent) : QMainWindow(parent), FAdminMode(adminMode)
{
    InitResources();
    BuildComponents();
    Guarded([this] { FormCreate(); });
    // Without a notification area a hidden window could not be reached.
    if (!FQuitting && !TrayAvailable())
        miShowAppClick();
}

TfmMain::~TfmMain()
{
    // FormDestroy sets FDestroyed first, so a second call returns at once.
    FormDestroy();
}

void TfmMain::BuildComponents()
{
    setObjectName(QStringLiteral("fmMain"));
    ApplyClientFont(this);
    // Starts at a fixed size centred in the primary screen's free area; with no primary screen it
    // keeps the default position.
    resize(1110, 614);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    setWindowIcon(QIcon(QStringLiteral(":/icons/zadizariru.png")));

    auto *central = new QWidget(this);
    auto *outer = new QVBoxLayout(central);
    outer->setContentsMargins(4, 4, 4, 4);

    Panel2 = new QWidget(central);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFixedHeight(40);
    auto *tools = new QHBoxLayout(Panel2);
    tools->setContentsMargins(4, 0, 4, 0);
    chbAutoStart = new QCheckBox(QStringLiteral("开机启动(仅当前用户登录Windows后才能启动)"), Panel2);
    chbAutoStart->setObjectName(QStringLiteral("chbAutoStart"));
    sbtSelectActiveLog = new QPushButton(QStringLiteral("查看当前活动的日志文件"), Panel2);
    sbtSelectActiveLog->setObjectName(QStringLiteral("sbtSelectActiveLog"));
    sbtConfig = new QPushButton(QStringLiteral("参数配置"), Panel2);
    sbtConfig->setObjectName(QStringLiteral("sbtConfig"));
    sbtUpgradeSelf = new QPushButton(QStringLiteral("升级"), Panel2);
    sbtUpgradeSelf->setObjectName(QStringLiteral("sbtUpgradeSelf"));
    sbtUpgradeSelf->setToolTip(QStringLiteral("已经是最新版本"));
    // Stays disabled until tmNewVersionTimer finds a newer build.
    sbtUpgradeSelf->setVisible(false);
    sbtUpgradeSelf->setEnabled(false);
    sbtUploadSelf = new QPushButton(QStringLiteral("上传"), Panel2);
    sbtUploadSelf->setObjectName(QStringLiteral("sbtUploadSelf"));
    // Its visibility is set in showEvent from the admin flag.
    sbtUploadSelf->setVisible(false);
    sbtTest = new QPushButton(QStringLiteral("定时发送测试"), Panel2);
    sbtTest->setObjectName(QStringLiteral("sbtTest"));
    sbtTest->setVisible(false);
    for (QPushButton *button : {sbtSelectActiveLog, sbtConfig, sbtUpgradeSelf, sbtUploadSelf, sbtTest})
        button->setFlat(true);
    tools->addWidget(chbAutoStart);
    tools->addStretch(1);
    // The order here differs from the styling loop above: the config button goes last, at the
    // right edge.
    for (QPushButton *button : {sbtSelectActiveLog, sbtUpgradeSelf, sbtUploadSelf, sbtTest, sbtConfig})
        tools->addWidget(button);
    outer->addWidget(Panel2);

    auto *middle = new QHBoxLayout();
    GroupBox1 = new QGroupBox(QStringLiteral("日志文件"), central);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setFixedWidth(216);
    auto *left = new QVBoxLayout(GroupBox1);
    Label1 = new QLabel(QStringLiteral("每次启动自动产生新日志文件，\n仅保留最近100个日志文件"), GroupBox1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    {
        // The two-line note fits the 216 px column only a little smaller.
        QFont noteFont = Label1->font();
        noteFont.setPixelSize(13);
        Label1->setFont(noteFont);
    }
    lbxLogFiles = new QListWidget(GroupBox1);
    lbxLogFiles->setObjectName(QStringLiteral("lbxLogFiles"));
    // Extended selection feeds the per-item Selected flags that CurrentLogList passes to the
    // uploader.
    lbxLogFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lbxLogFiles->setToolTip(QStringLiteral("按住SHIFT或CTRL可以多选"));
    left->addWidget(Label1);
    left->addWidget(lbxLogFiles, 1);
    middle->addWidget(GroupBox1);

    Panel1 = new QWidget(central);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto *right = new QVBoxLayout(Panel1);
    right->setContentsMargins(0, 0, 0, 0);
    lbLogFileName = new QLabel(Panel1);
    lbLogFileName->setObjectName(QStringLiteral("lbLogFileName"));
    lbLogFileName->setAlignment(Qt::AlignCenter);
    lbLogFileName->setAutoFillBackground(true);
    seLog = new TLogView(Panel1);
    seLog->setObjectName(QStringLiteral("seLog"));
    // The follower keeps a reference to seLog, so it must be created after the view and is owned
    // by the window.
    FLogFollower = std::make_unique<TLiveLogFollower>(*seLog);
    right->addWidget(lbLogFileName);
    right->addWidget(seLog, 1);
    middle->addWidget(Panel1, 1);
    outer->addLayout(middle, 1);

    pb = new QProgressBar(central);
    pb->setObjectName(QStringLiteral("pb"));
    // Percent range used by ShowProgress; BeginUploadProgress switches it to a file count and
    // EndUploadProgress sets it back.
    pb->setRange(0, 100);
    pb->setVisible(false);
    outer->addWidget(pb);
    setCentralWidget(central);

    sb = new QStatusBar(this);
    sb->setObjectName(QStringLiteral("sb"));
    sbPanel0 = new QLabel(sb);
    sbPanel0->setFixedWidth(200);
    sbPanel1 = new QLabel(sb);
    sbPanel1->setObjectName(QStringLiteral("sbPanel1"));
    // The last panel takes the rest of the bar, so the upload texts fit.
    sbPanel1->setMinimumWidth(50);
    sb->addWidget(sbPanel0);
    sb->addWidget(sbPanel1, 1);
    setStatusBar(sb);

    pmLogFiles = new QMenu(this);
    miUploadLogFile = pmLogFiles->addAction(QStringLiteral("上传选中的日志文件"));
    miUploadLogFile->setObjectName(QStringLiteral("miUploadLogFile"));
    miUploadAllLogs = pmLogFiles->addAction(QStringLiteral("上传所有的日志文件"));
    miUploadAllLogs->setObjectName(QStringLiteral("miUploadAllLogs"));
    lbxLogFiles->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scroll area the requested position is in viewport coordinates, hence the mapping from
    // the viewport.
    connect(lbxLogFiles, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { pmLogFiles->popup(lbxLogFiles->viewport()->mapToGlobal(pos)); });

    pmTrayIcon = new QMenu(this);
    miShowApp = pmTrayIcon->addAction(QStringLiteral("打开"));
    miShowApp->setObjectName(QStringLiteral("miShowApp"));
    miExit = pmTrayIcon->addAction(QStringLiteral("退出"));
    miExit->setObjectName(QStringLiteral("miExit"));

    tmTest = new QTimer(this);
    tmTest->setObjectName(QStringLiteral("tmTest"));
    // 150,000 ms, so one test report every 2.5 minutes while the test runs.
    tmTest->setInterval(150000);
    connect(tmTest, &QTimer::timeout, this, [this] { Guarded([this] { tmTestTimer(); }); });
    tmNewVersion = new QTimer(this);
    tmNewVersion->setObjectName(QStringLiteral("tmNewVersion"));
    // The tick stops this timer during the check and restarts it afterwards, so checks never
    // overlap and the next one comes a second after the previous one ends.
    tmNewVersion->setInterval(1000);
    connect(tmNewVersion, &QTimer::timeout, this, [this] { Guarded([this] { tmNewVersionTimer(); }); });

    imlTrayIcons << QIcon(QStringLiteral(":/icons/zadizariru.png"));
    TrayIcon1 = new QSystemTrayIcon(QIcon(QStringLiteral(":/icons/zadizariru.png")), this);
    TrayIcon1->setObjectName(QStringLiteral("TrayIcon1"));
    TrayIcon1->setContextMenu(pmTrayIcon);
    // Shown from the start, so "退出" stays reachable even when start-up fails.
    TrayIcon1->setVisible(true);

    connect(miShowApp, &QAction::triggered, this, [this] { Guarded([this] { miShowAppClick(); }); });
    connect(miExit, &QAction::triggered, this, [this] { Guarded([this] { miExitClick(); }); });
    connect(TrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            Guarded([this] { TrayIcon1DblClick(); });
    });
    connect(sbtConfig, &QPushButton::clicked, this, [this] { Guarded([this] { sbtConfigClick(); }); });
    connect(sbtUpgradeSelf, &QPushButton::clicked, this, [this] { Guarded([this] { sbtUpgradeSelfClick(); }); });
    connect(sbtUploadSelf, &QPushButton::clicked, this, [this] { Guarded([this] { sbtUploadSelfClick(); }); });
    connect(sbtTest, &QPushButton::clicked, this, [this] { Guarded([this] { sbtTestClick(); }); });
    // No Guarded here: chbAutoStartClick wraps its own body.
    connect(chbAutoStart, &QCheckBox::clicked, this, [this] { chbAutoStartClick(); });
    // A changed row (mouse or keys) shows its file; a click on the row shown
    // already shows it again (read afresh from disk).
    lbxLogFiles->viewport()->installEventFilter(this);
    connect(lbxLogFiles, &QListWidget::currentRowChanged, this,
            [this] { Guarded([this] { lbxLogFilesClick(); }); });
    connect(lbxLogFiles, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        if (lbxLogFiles->row(item) == FPressRow)
            Guarded([this] { lbxLogFilesClick(); });
    });
    connect(sbtSelectActiveLog, &QPushButton::clicked, this,
            [this] { Guarded([this] { sbtSelectActiveLogClick(); }); });
    connect(miUploadAllLogs, &QAction::triggered, this, [this] { Guarded([this] { miUploadAllLogsClick(); }); });
    connect(miUploadLogFile, &QAction::triggered, this, [this] { Guarded([this] { miUploadLogFileClick(); }); });
}

void TfmMain::FormCreate()
{
    // Only reads the state; showEvent copies it into the check box.
    ReadAutostartState();

    // The session-end question is answered before anything else hears it.
    connect(qApp, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager &) {
                bool cancel = false;
                // cancel is ignored: the session end is never refused, the window just starts
                // quitting.
                OnQueryShutdown(cancel);
            },
            Qt::DirectConnection);
    FShutdownSignals = new TShutdownSignals(this);
    connect(FShutdownSignals, &TShutdownSignals::ShutdownRequested, this, [this] {
        bool cancel = false;
        OnQueryShutdown(cancel);
    });
    // Installed after the connect, so the handler is in place before any request can arrive.
    FShutdownSignals->Install();

    PrepareClientLibrary();

    setWindowTitle(QStringLiteral("%1【版本：%2】").arg(ApplicationTitle(), BuildVersion()));

    FLogDir = JoinPath(SystemFolder(), QStringLiteral("zadizariru运行日志"));
    // The result is not checked; a folder that cannot be made surfaces later when files are listed
    // or written.
    QDir().mkpath(FLogDir);

    FRobotDbTransaction = std::make_unique<TFakeTransaction>();
    // The fake transaction is owned by the window and outlives the connection's use of it;
    // FormDestroy detaches it before it is freed.
    robot_db.SetTransaction(FRobotDbTransaction.get());
    robot_db.AfterConnect = [this](TMySQL56Connection &) { robot_dbAfterConnect(); };
    robot_db.AfterDisconnect = [this](TMySQL56Connection &) { robot_dbAfterDisconnect(); };

    FLogEvent = std::make_unique<TLogEvent>();
    // The logger writes into FLogDir and signals FLogEvent when lines are written; OnLogEvent
    // turns that into a view refresh.
    FLogger = std::make_unique<TRNCILogger>(FLogDir, FLogEvent.get(), 1);
    connect(FLogEvent.get(), &TLogEvent::Signalled, this, [this] { OnLogEvent(); });
    // Records that the connection exists, so FormDestroy disconnects exactly once.
    FLogEventHandler = true;

    FLogger->Info(QStringLiteral("启动 %1").arg(windowTitle()));
    // An exit that cannot finish in time (a frozen server holding a thread)
    // still ends with the exit line.
    ExitWatchdog::SetLastWords([logger = FLogger.get(), line = ExitLine()] {
        try {
            logger->Info(line);
        } catch (const std::exception &) {
        }
    });

    ListLogFiles();
    // Selected with signals blocked, so no handler fires; the file is shown explicitly on the next
    // line.
    if (lbxLogFiles->count() > 0)
        SelectLogRow(0);
    // A file that cannot be read is reported; start-up goes on.
    Guarded([this] { ShowSelectedLog(); });

    FQuitting = false;
    // The database is marked not ready before the relay controller, which reads these settings, is
    // created.
    FSettings.Update([](TRobotSettingsValues &v) { v.DbReady = false; });
    FRelay = std::make_unique<TRelayController>(*FLogger, robot_db, FSettings);

    TrayIcon1->setToolTip(ApplicationTitle());

    try {
        LoadSettings();
    } catch (const std::exception &) {
        if (FQuitting)
            return; // asked to exit while the error was shown
        // The user edits the settings; the load runs once more at the end.
        bool loaded = false;
        // sbtConfigClick ends by calling LoadSettings again, so loaded becomes true only when the
        // edited settings load; any throw leaves it false and start-up stops without updater or
        // poller.
        RunGuarded([&] {
            sbtConfigClick();
            loaded = true;
        });
        if (!loaded)
            return;
    }
    if (FQuitting)
        return;
    // Reached only after settings loaded and no exit was requested, so the updater and poller
    // never run on unloaded settings.
    CreateSelfUpdater();
    tmNewVersion->start();
    FCmdPoller = std::make_unique<TCommandPoller>(
        robot_db, FSettings, [this](int code, const QString &data) { RunServerCommand(code, data); });
    FCmdPoller->start();
}

void TfmMain::FormDestroy()
{
    if (FDestroyed)
        return;
    FDestroyed = true;
    // The timer stops before the updater is freed, so no tick reaches a freed updater.
    tmNewVersion->stop();
    FUpdater.reset();
    // The poller may be waiting for this thread to run an upload: it is
    // served while awaited.
    if (FCmdPoller) {
        FCmdPoller->StopAndWait();
        FCmdPoller.reset();
    }
    // Watching and transfers stop before the relay controller that owns them is destroyed.
    StopWatching();
    StopTransferThread();
    FRelay.reset();
    // From here the exit line is ours to write; the watchdog writes it only
    // if the steps above did not finish in time.
    ExitWatchdog::ClearLastWords();
    if (FLogger) {
        try {
            FLogger->Info(ExitLine());
        } catch (const std::exception &) {
            // A failed continuation marker must not stop the shut-down.
        }
    }
    if (FLogEventHandler && FLogEvent) {
        // Disconnected before FLogEvent is freed, so no late signal reaches a window being torn
        // down.
        disconnect(FLogEvent.get(), nullptr, this, nullptr);
        FLogEventHandler = false;
    }
    // Callbacks are cleared first, so closing the connection no longer updates the status bar of a
    // dying window.
    robot_db.AfterConnect = nullptr;
    robot_db.AfterDisconnect = nullptr;
    CloseConnection(robot_db);
    robot_db.SetTransaction(nullptr);
    // The logger goes before FLogEvent because it was handed a raw pointer to it.
    FLogger.reset();
    FLogEvent.reset();
    // The watchdog stays armed: what is torn down after the window (the
    // file-server catalogue thread among it) is bounded too.
}

QString TfmMain::ExitLine() const
{
    // Uses the window title, so the line carries the same name and version as the start line.
    return QStringLiteral("退出 %1").arg(windowTitle());
}

void TfmMain::ReadAutostartState()
{
    FAutostartEntry = std::make_unique<TAutostartEntry>(AutostartValueName);
    // The switch works with the system folder and the running executable's path as well as the
    // entry.
    FAutostart = std::make_unique<TAutostartSwitch>(*FAutostartEntry, SystemFolder(), RunningExecutablePath());
    FAutoStart = FAutostart->ReadState();
}

void TfmMain::SetAutostart(bool enable)
{
    // The box shows the real state afterwards, also after a failure.
    struct ShowState
    {
        TfmMain *w;
        ~ShowState()
        {
            w->FAutoStart = w->FAutostart->AutoStart();
            w->chbAutoStart->setChecked(w->FAutoStart);
        }
    } showState{this};
    FAutostart->Set(enable);
}

void TfmMain::chbAutoStartClick()
{
    Guarded([this] {
        // Null while FormCreate has not reached ReadAutostartState.
        if (FAutostart)
            SetAutostart(chbAutoStart->isChecked());
    });
}

void TfmMain::showEvent(QShowEvent *event)
{
    // Applied on every show, so the admin-only upload button follows the mode given at
    // construction.
    sbtUploadSelf->setVisible(FAdminMode);
    sbtTest->setVisible(false);
    chbAutoStart->setChecked(FAutoStart);
    QMainWindow::showEvent(event);
}

void TfmMain::Guarded(const std::function<void()> &body)
{
    ++FHandlerDepth;
    RunGuarded(body);
    // Deletion is deferred to the outermost handler. Example: the config dialog is open (depth 1)
    // and exit is chosen in the tray (depth 2); closeEvent sets the flag and closes the dialog;
    // the exit handler returns (depth 1); sbtConfigClick throws EAbort because FQuitting is set;
    // at depth 0 deleteLater runs.
    if (--FHandlerDepth == 0 && FDeleteWhenUnwound) {
        FDeleteWhenUnwound = false;
        deleteLater();
    }
}

void TfmMain::closeEvent(QCloseEvent *event)
{
    if (!FQuitting) {
        // Closing only hides: the client goes on in the tray, or, without a
        // notification area, in the task bar.
        event->ignore();
        if (TrayAvailable())
            hide();
        else
            showMinimized();
        return;
    }
    TrayIcon1->hide();
    hide();
    event->accept();
    if (FHandlerDepth > 0) {
        // A handler of this window is still running, perhaps inside a
        // dialog's or message box's own event loop: close those, let the
        // handler unwind, and free the window only then.
        FDeleteWhenUnwound = true;
        // activeModalWidget gives the topmost modal each time, so nested dialogs close from the
        // inside out; the loop ends when none are left or after 16.
        for (int i = 0; i < 16; ++i) {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal)
                break;
            modal->close();
        }
        return;
    }
    // deleteLater later runs the destructor and thus FormDestroy.
    deleteLater();
}

void TfmMain::miShowAppClick()
{
    // A visible window is left as it is; it is not raised.
    if (isVisible())
        return;
    show();
    // Painted at once, before raising and activating, so the window does not appear empty.
    repaint();
    raise();
    activateWindow();
}

void TfmMain::TrayIcon1DblClick()
{
    miShowAppClick();
}

void TfmMain::miExitClick()
{
    // Armed before closing so a teardown that hangs is still bounded.
    ExitWatchdog::Arm();
    FQuitting = true;
    close();
}

void TfmMain::OnQueryShutdown(bool &cancel)
{
    cancel = false;
    ExitWatchdog::Arm();
    FQuitting = true;
    close();
}

void TfmMain::sbtConfigClick()
{
    if (!FLogger || FQuitting)
        throw EAbort(); // start-up stopped early and has reported why, or the program is ending
    // The relay is stopped while the settings are edited; LoadSettings below reads them again.
    StopTransferThread();
    StopWatching();
    FLogger->Info(QStringLiteral("开始输入参数配置..."));
    {
        // Modal, without owner; its result is not looked at: the settings are
        // read again whatever happened.
        TfmConfigEditor dialog;
        dialog.exec();
    }
    FLogger->Info(QStringLiteral("...输入参数配置完毕"));
    if (FQuitting)
        throw EAbort(); // the program is ending: no new relay
    LoadSettings();
}

void TfmMain::LoadSettings()
{
    if (!FLogger)
        throw EAbort();
    // The loader gets the window itself as a reference and the database connection it may
    // reconnect.
    TSettingsLoader loader(ConfigFilePath(), TDeployment::DefaultPath(), *FLogger, robot_db, FSettings, *this);
    loader.Load();
}

void TfmMain::robot_dbAfterConnect()
{
    sbPanel0->setText(QStringLiteral("数据库已经连接"));
}

void TfmMain::robot_dbAfterDisconnect()
{
    sbPanel0->setText(QStringLiteral("数据库已经断开"));
}

void TfmMain::ShowProgress(int percent)
{
    // Negative hides; 0 to 99 show the value; 100 or more shows a full bar for half a second,
    // blocking the GUI thread, then hides it.
    if (percent < 0) {
        pb->setVisible(false);
        return;
    }
    if (percent < 100) {
        pb->setValue(percent);
        pb->setVisible(true);
        repaint();
        return;
    }
    pb->setValue(100);
    repaint();
    QThread::msleep(500);
    pb->setVisible(false);
}

void TfmMain::ListLogFiles()
{
    // Blocked so that clearing and refilling do not fire currentRowChanged and reload a file.
    const QSignalBlocker blocker(lbxLogFiles);
    lbxLogFiles->clear();
    lbxLogFiles->addItems(PruneLogFiles(FLogDir));
}

void TfmMain::SelectLogRow(int row)
{
    const QSignalBlocker blocker(lbxLogFiles);
    // Blocked so the caller decides whether and when to show the file.
    lbxLogFiles->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
}

void TfmMain::ShowSelectedLog()
{
    QListWidgetItem *item = lbxLogFiles->currentItem();
    if (!item) {
        lbLogFileName->setText(QStringLiteral("<没有选择日志文件>"));
        seLog->Clear();
        return;
    }
    const QString name = item->text();
    const QString path = QDir(FLogDir).filePath(name);
    // The name is compared with the logger's current file, ignoring case; without a logger no file
    // counts as active.
    const bool active = FLogger && name.compare(FLogger->FileName(), Qt::CaseInsensitive) == 0;
    lbLogFileName->setText(active ? QStringLiteral("%1<活动>").arg(name) : name);
    QPalette palette = lbLogFileName->palette();
    palette.setColor(QPalette::Window, active ? ActiveCaptionColor : InactiveCaptionColor);
    palette.setColor(QPalette::WindowText, Qt::black);
    lbLogFileName->setPalette(palette);

    const QString missing = QStringLiteral("日志文件不存在，可能已经被删除");
    if (!QFileInfo::exists(path)) {
        seLog->SetText(missing);
        return;
    }
    QString text;
    try {
        text = ReadFileText(path);
    } catch (const EAppError &) {
        // Gone between the look and the read: the same as gone before.
        if (!QFileInfo::exists(path)) {
            seLog->SetText(missing);
            return;
        }
        seLog->Clear(); // the view never shows another file under this label
        // Rethrown so the Guarded caller reports the read failure.
        throw;
    }
    seLog->SetText(text);
}

void TfmMain::OnLogEvent()
{
    // Only while the first row is current does the view follow the logger; any other row keeps the
    // text read from disk.
    if (!FLogger || lbxLogFiles->currentRow() != 0)
        return;
    FLogFollower->Refresh(*FLogger);
}

void TfmMain::lbxLogFilesClick()
{
    ShowSelectedLog();
}

void TfmMain::sbtSelectActiveLogClick()
{
    // Does nothing on an empty list or when the first row is already current; the row is set with
    // signals blocked, so the file is shown here.
    if (lbxLogFiles->count() > 0 && lbxLogFiles->currentRow() != 0) {
        SelectLogRow(0);
        ShowSelectedLog();
    }
}

bool TfmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (lbxLogFiles && watched == lbxLogFiles->viewport() && event->type() == QEvent::MouseButtonPress)
        FPressRow = lbxLogFiles->currentRow();
    return QMainWindow::eventFilter(watched, event);
}

TLogFileList TfmMain::CurrentLogList() const
{
    TLogFileList list;
    list.Dir = FLogDir;
    // Names and Selected are filled in step, so index i in both refers to the same row.
    for (int i = 0; i < lbxLogFiles->count(); ++i) {
        const QListWidgetItem *item = lbxLogFiles->item(i);
        list.Names << item->text();
        list.Selected << item->isSelected();
    }
    return list;
}

bool TfmMain::UploadLogFile(int index)
{
    // index is into the snapshot built by CurrentLogList, in list order.
    return TLogUploader(robot_db, *this).UploadLogFile(CurrentLogList(), FSettings.Snapshot().RobotName, index);
}

void TfmMain::UploadLogFiles(bool all)
{
    TLogUploader(robot_db, *this).UploadLogFiles(CurrentLogList(), FSettings.Snapshot().RobotName, all);
}

void TfmMain::miUploadAllLogsClick()
{
    UploadLogFiles(true);
}

void TfmMain::miUploadLogFileClick()
{
    UploadLogFiles(false);
}

void TfmMain::RunUploadAllLogsCommand()
{
    TLogUploader(robot_db, *this)
        .RunUploadAllLogsCommand(CurrentLogList(), FSettings.Snapshot().RobotName, FCmdData);
}

void TfmMain::RunUploadLatestLogCommand()
{
    TLogUploader(robot_db, *this).RunUploadLatestLogCommand(CurrentLogList(), FSettings.Snapshot().RobotName);
}

void TfmMain::RunServerCommand(int code, const QString &data)
{
    // Kept in a field because RunUploadAllLogsCommand reads it; codes other than 0 and 1 are
    // ignored.
    FCmdData = data;
    if (code == 0)
        RunUploadAllLogsCommand();
    else if (code == 1)
        RunUploadLatestLogCommand();
}

void TfmMain::SetUploadStatus(const QString &text)
{
    sbPanel1->setText(text);
}

void TfmMain::BeginUploadProgress(int maximum)
{
    // The flag keeps the override cursor from being pushed twice when uploads begin again before
    // ending.
    if (!FBusyCursor) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        FBusyCursor = true;
    }
    pb->setVisible(true);
    pb->setRange(0, maximum);
    pb->setValue(0);
}

void TfmMain::StepUploadProgress()
{
    // One step per file; the range set in BeginUploadProgress is the file count.
    pb->setValue(pb->value() + 1);
}

void TfmMain::EndUploadProgress()
{
    pb->setVisible(false);
    // File transfers show percentages on the same bar.
    pb->setRange(0, 100);
    if (FBusyCursor) {
        QApplication::restoreOverrideCursor();
        FBusyCursor = false;
    }
}

void TfmMain::RepaintNow()
{
    repaint();
}

void TfmMain::StopTransferThread()
{
    if (FRelay)
        FRelay->StopTransferThread();
}

void TfmMain::StopWatching()
{
    if (FRelay)
        FRelay->StopWatching();
}

void TfmMain::StartRelay()
{
    // FRelay must exist here: unlike the stop methods, this one does not check it.
    FRelay->CreateTransferThread();
    FRelay->ScanPendingReports(false);
    FRelay->StartWatching();
}

void TfmMain::CreateSelfUpdater()
{
    const TDeployment deployment(TDeployment::DefaultPath());
    TSelfUpdateSettings settings;
    settings.ExecutablePath = RunningExecutablePath();
    settings.TargetTag = TSelfUpdater::TargetTag();
    settings.BuildVersion = BuildVersion();
    settings.TempFolder = TempFolder();
    const QString publicKey = deployment.Value(QStringLiteral("update"), QStringLiteral("public_key"));
    QString keyError;
    // With no key configured PublicKey keeps its default; a decode error is logged and start-up
    // goes on.
    if (!publicKey.isEmpty())
        settings.PublicKey = BuildSignature::DecodePublicKey(publicKey, &keyError);
    if (!keyError.isEmpty())
        FLogger->Error(QStringLiteral("deployment.ini [update] public_key：%1").arg(keyError));
    settings.SigningKeyFile = deployment.Value(QStringLiteral("update"), QStringLiteral("signing_key_file"));
    settings.Packaged = PackagedBuild();
    // The file server is fetched through the callback each time the updater needs it.
    FUpdater = std::make_unique<TSelfUpdater>([]() -> IFileServer & { return FileServerManager(); }, *FLogger, settings);
}

void TfmMain::Blink(QPushButton *button)
{
    QPalette palette = button->palette();
    // Red text marks the "on" half of the blink, so each call toggles; with the one-second timer a
    // full blink takes two seconds.
    const bool red = palette.color(QPalette::ButtonText) == Qt::red;
    QFont font = this->font();
    if (red) {
        NormalLook(button);
        return;
    }
    palette.setColor(QPalette::ButtonText, Qt::red);
    font.setBold(true);
    button->setPalette(palette);
    button->setFont(font);
}

void TfmMain::NormalLook(QPushButton *button)
{
    // The window's own palette and font undo the red bold look.
    button->setPalette(palette());
    button->setFont(font());
}

void TfmMain::tmNewVersionTimer()
{
    tmNewVersion->stop();
    if (FUpdater) {
        FUpdater->CheckVersion();
        sbtUpgradeSelf->setEnabled(FUpdater->NewVersionFound());
        if (FUpdater->NewVersionFound()) {
            // A silent upgrade that succeeds starts the copy-and-run and closes the window; on
            // failure it returns and the button blinks.
            UpgradeSelf(true);
            Blink(sbtUpgradeSelf);
        }
    }
    if (tmTest->isActive())
        Blink(sbtTest);
    if (!FQuitting)
        tmNewVersion->start();
}

void TfmMain::UpgradeSelf(bool silent)
{
    if (!FUpdater || FQuitting)
        return;
    if (!silent)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    QString error;
    // The download reports percent values that drive the progress bar through ShowProgress.
    const bool ok = FUpdater->DownloadVerified([this](int percent) { ShowProgress(percent); }, &error);
    if (!silent)
        QApplication::restoreOverrideCursor();
    sbtUpgradeSelf->setEnabled(FUpdater->NewVersionFound());
    if (!ok) {
        if (!silent && !error.isEmpty())
            ShowMessageBox({ApplicationTitle(), error, TMessageKind::Error, TMessageButtons::Ok});
        return;
    }
    // Watching stops before the new build is started, then the watchdog is armed and FQuitting set
    // so that close really exits.
    StopWatching();
    if (!silent)
        ShowMessageBox({ApplicationTitle(),
                        QStringLiteral("下载成功，现在开始升级。\r\n升级大约需要10秒钟左右， 请耐心等待..."),
                        TMessageKind::Information, TMessageButtons::Ok});
    StartCopyAndRun(FUpdater->DownloadedPath());
    ExitWatchdog::Arm();
    FQuitting = true;
    close();
}

void TfmMain::sbtUpgradeSelfClick()
{
    UpgradeSelf(false);
}

void TfmMain::sbtUploadSelfClick()
{
    // Version checks pause while publishing; the guard below restarts them on every way out,
    // including the throw, unless the program is quitting.
    tmNewVersion->stop();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct Restore
    {
        TfmMain *w;
        ~Restore()
        {
            QApplication::restoreOverrideCursor();
            if (!w->FQuitting)
                w->tmNewVersion->start();
        }
    } restore{this};
    if (!FUpdater)
        throw EAbort();
    QString error;
    if (!FUpdater->Publish(QStringLiteral("用于包覆巡线车的独立的通信程序"), [this](int percent) { ShowProgress(percent); },
                           &error)) {
        ShowMessageBox({ApplicationTitle(), error, TMessageKind::Error, TMessageButtons::Ok});
        return;
    }
    sbtUploadSelf->setVisible(false);
    NormalLook(sbtUpgradeSelf);
    sbtUpgradeSelf->setEnabled(false);
    ShowMessageBox({ApplicationTitle(), QStringLiteral("上传成功"), TMessageKind::Information, TMessageButtons::Ok});
}

void TfmMain::sbtTestClick()
{
    // A second click stops the test and restores the button's text and look.
    if (tmTest->isActive()) {
        tmTest->stop();
        sbtTest->setText(QStringLiteral("定时发送测试"));
        NormalLook(sbtTest);
        return;
    }
    tmTest->start();
    sbtTest->setText(QStringLiteral("测试中，点击停止"));
    // The first report goes out at once, then one per timer interval.
    tmTestTimer();
}

void TfmMain::tmTestTimer()
{
    // The settings are read afresh on each tick, so a changed report folder applies to the next
    // report.
    WriteTestReport(FSettings.Snapshot().PendingReportDir);
}
