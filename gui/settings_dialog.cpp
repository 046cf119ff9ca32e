/*
 * Builds and runs the configuration dialog: a fixed-size form for the server, the robot's class,
 * number, sides and shine colours, two folders and the log level. A short-lived thread asks the
 * user-interface thread for the first fill, after which saving is allowed. FClosed and FLoaded
 * decide whether that fill still runs. Saving checks the input, writes the file and registers the
 * robot, and FCloseAfterSave decides whether the dialog then closes. A process-wide folder
 * chooser, behind a mutex, can replace the file dialog.
 */
#include "gui/settings_dialog.h"

#include "base/errors.h"
#include "base/handler_guard.h"
#include "base/message_seam.h"
#include "config/config_input.h"
#include "config/deployment.h"
#include "config/ini_file.h"
#include "config/lustre_list.h"
#include "config/robot_registration.h"
#include "config/statement_log.h"
#include "config/system_folder.h"
#include "db/connection.h"
#include "gui/client_font.h"
#include "gui/shell.h"
#include "gui/state_code_editor.h"

#include <QApplication>
#include <QAtomicInt>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMutex>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Counts deferred fills still running: FormCreate raises it before starting the thread,
// DeferredLoad lowers it after the blocking call returns, and PendingLoads reads it.
QAtomicInt pendingLoads;

// Guards folderChooser, which SetFolderChooser replaces and the browse buttons read; while it is
// empty, ChooseFolder's file dialog is used.
QMutex hooksLock;
TfmConfigEditor::TFolderChooser folderChooser;

QString ChooseFolder(QWidget *parent, const QString &title, const QString &start)
{
    return QFileDialog::getExistingDirectory(parent, title, start, QFileDialog::ShowDirsOnly);
}

// The statement log goes to db.log in the working directory as it is when the dialog is built.
TConfigEditorFiles DefaultFiles()
{
    return {TDeployment::DefaultPath(), QDir::current().filePath(QStringLiteral("db.log"))};
}

// Used both as the shortcut's file name and as its description.
const QString LogFolderName = QStringLiteral("巡线车通信模块日志");

// A check list in two columns: items flow left to right in cells of half the
// visible width, so the columns follow the list's real size.
class TTwoColumnList : public QListWidget
{
public:
    explicit TTwoColumnList(QWidget *parent) : QListWidget(parent)
    {
        setFlow(QListView::LeftToRight);
        setWrapping(true);
        setResizeMode(QListView::Adjust);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }

protected:
    // Example: a width of 300, a frame of 1 and a bar hint of 17 give 300 - 2 - 17 = 281, so each
    // cell is 140 wide and two fit in a row.
    void resizeEvent(QResizeEvent *event) override
    {
        // Room for a vertical scroll bar is kept, so a long list does not
        // fall back to one column when the bar appears.
        const int width = event->size().width() - 2 * frameWidth() - verticalScrollBar()->sizeHint().width();
        setGridSize(QSize(width / 2, fontMetrics().height() + 10));
        QListWidget::resizeEvent(event);
    }
};

} // namespace

TfmConfigEditor::TfmConfigEditor(QWidget *parent) : TfmConfigEditor(DefaultFiles(), parent) {}

// BuildComponents must come first: FormCreate starts the fill, and the fill writes into these
// widgets.
TfmConfigEditor::TfmConfigEditor(const TConfigEditorFiles &files, QWidget *parent)
    : QDialog(parent), FFiles(files)
{
    BuildComponents();
    FormCreate();
}

TfmConfigEditor::~TfmConfigEditor()
{
    // The loader may still hand over a LoadConfig: it finds the dialog gone.
    FClosed = true;
}

// Returns the previous chooser so the caller can put it back; passing an empty one brings back the
// file dialog.
TfmConfigEditor::TFolderChooser TfmConfigEditor::SetFolderChooser(TFolderChooser chooser)
{
    QMutexLocker lock(&hooksLock);
    TFolderChooser previous = std::move(folderChooser);
    folderChooser = std::move(chooser);
    return previous;
}

int TfmConfigEditor::PendingLoads()
{
    return pendingLoads.loadAcquire();
}

// The object names given here are what RejectInput looks up with findChild, so renaming a field
// breaks focusing it after rejected input.
void TfmConfigEditor::BuildComponents()
{
    setObjectName(QStringLiteral("fmConfigEditor"));
    ApplyClientFont(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(789, 622);
    // Without a primary screen the dialog keeps its default position.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // Returns the plain QWidget pointer, which is why each field is cast back to its own type.
    const auto named = [](QWidget *w, const char *name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    const auto note = [this](const QString &text) {
        auto *label = new QLabel(text, this);
        label->setStyleSheet(QStringLiteral("color: #666666;"));
        return label;
    };
    const auto header = [this](const QString &text) {
        auto *label = new QLabel(text, this);
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        return label;
    };

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *page = named(new QWidget(this), "Page1");
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(12, 10, 12, 6);
    pageLayout->setSpacing(10);

    // Network.
    gbNwkCfg = static_cast<QGroupBox *>(named(new QGroupBox(QStringLiteral("网络配置"), page), "gbNwkCfg"));
    auto *net = new QGridLayout(gbNwkCfg);
    net->setHorizontalSpacing(10);
    edServerAddr = static_cast<QLineEdit *>(named(new QLineEdit(gbNwkCfg), "edServerAddr"));
    edServerAddr->setFixedWidth(260);
    edPort = static_cast<QLineEdit *>(named(new QLineEdit(gbNwkCfg), "edPort"));
    edPort->setFixedWidth(260);
    net->addWidget(new QLabel(QStringLiteral("服务器地址"), gbNwkCfg), 0, 0);
    net->addWidget(edServerAddr, 0, 1);
    net->addWidget(note(QStringLiteral("不检查输入，请务必保持正确")), 0, 2);
    net->addWidget(new QLabel(QStringLiteral("端口"), gbNwkCfg), 1, 0);
    net->addWidget(edPort, 1, 1);
    net->addWidget(note(QStringLiteral("1~65534之间的整数")), 1, 2);
    net->setColumnStretch(2, 1);
    pageLayout->addWidget(gbNwkCfg);

    // Robot properties, in four columns.
    gbRobotProp = static_cast<QGroupBox *>(named(new QGroupBox(QStringLiteral("机器人属性"), page), "gbRobotProp"));
    auto *robot = new QGridLayout(gbRobotProp);
    robot->setHorizontalSpacing(24);
    robot->setVerticalSpacing(6);
    robot->addWidget(header(QStringLiteral("类别")), 0, 0);
    robot->addWidget(header(QStringLiteral("编号")), 0, 1);
    robot->addWidget(header(QStringLiteral("巡检能力")), 0, 2);
    robot->addWidget(header(QStringLiteral("可检的锦纶色泽")), 0, 3);

    auto *classColumn = new QVBoxLayout();
    rbBX = static_cast<QRadioButton *>(named(new QRadioButton(QStringLiteral("包覆巡检"), gbRobotProp), "rbBX"));
    rbLX = static_cast<QRadioButton *>(named(new QRadioButton(QStringLiteral("络筒巡检"), gbRobotProp), "rbLX"));
    chbInTest = static_cast<QCheckBox *>(named(new QCheckBox(QStringLiteral("测试用机"), gbRobotProp), "chbInTest"));
    // These defaults stand until LoadConfig sets the saved class and test flag.
    rbBX->setChecked(true);
    chbInTest->setChecked(true);
    classColumn->addWidget(rbBX);
    classColumn->addWidget(rbLX);
    classColumn->addSpacing(8);
    classColumn->addWidget(chbInTest);
    classColumn->addStretch(1);
    robot->addLayout(classColumn, 1, 0);

    auto *numberColumn = new QVBoxLayout();
    auto *numberRow = new QHBoxLayout();
    // Holds the name's prefix; SaveConfig joins it to the number, and changeMyType rewrites it
    // whenever the class or test flag changes.
    leMyNameLabel = static_cast<QLabel *>(named(new QLabel(QStringLiteral("BX"), gbRobotProp), "leMyNameLabel"));
    leMyNameLabel->setMinimumWidth(40);
    leMyNameLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    leMyNameLabel->setContentsMargins(0, 0, 4, 0);
    leMyName = static_cast<QLineEdit *>(named(new QLineEdit(gbRobotProp), "leMyName"));
    leMyName->setFixedWidth(90);
    leMyNameLabel->setBuddy(leMyName);
    numberRow->addWidget(leMyNameLabel);
    numberRow->addWidget(leMyName);
    numberRow->addStretch(1);
    lbMyNameHint = static_cast<QLabel *>(named(new QLabel(QStringLiteral("ASCII字符，最多4个"), gbRobotProp), "lbMyNameHint"));
    lbMyNameHint->setStyleSheet(QStringLiteral("color: #666666;"));
    numberColumn->addLayout(numberRow);
    numberColumn->addWidget(lbMyNameHint);
    numberColumn->addStretch(1);
    robot->addLayout(numberColumn, 1, 1);

    auto *sidesColumn = new QVBoxLayout();
    chbLeftSideEnabled = static_cast<QCheckBox *>(named(new QCheckBox(QStringLiteral("左侧可检"), gbRobotProp), "chbLeftSideEnabled"));
    chbRightSideEnabled = static_cast<QCheckBox *>(named(new QCheckBox(QStringLiteral("右侧可检"), gbRobotProp), "chbRightSideEnabled"));
    chbLeftSideEnabled->setChecked(true);
    sidesColumn->addWidget(chbLeftSideEnabled);
    sidesColumn->addWidget(chbRightSideEnabled);
    sidesColumn->addStretch(1);
    robot->addLayout(sidesColumn, 1, 2);

    clbShineColors = static_cast<QListWidget *>(named(new TTwoColumnList(gbRobotProp), "clbShineColors"));
    clbShineColors->setSelectionMode(QAbstractItemView::SingleSelection);
    // The height fits four rows of the list's cells (font height + 10): with a font height of 16,
    // 4 * 26 + 2 * 1 + 4 = 110 for a one-pixel frame.
    clbShineColors->setFixedSize(280, 4 * (clbShineColors->fontMetrics().height() + 10) + 2 * clbShineColors->frameWidth() + 4);
    SetShineColourItems(DesignedShineColours());
    for (int i = 0; i < clbShineColors->count(); ++i)
        clbShineColors->item(i)->setCheckState(Qt::Unchecked);
    robot->addWidget(clbShineColors, 1, 3);
    robot->setColumnStretch(3, 1);
    pageLayout->addWidget(gbRobotProp);

    // Upload folder, relay directory and log level.
    const auto browseButton = [&](QWidget *parent, const char *name) {
        auto *button = static_cast<QToolButton *>(named(new QToolButton(parent), name));
        button->setText(QStringLiteral("..."));
        button->setToolTip(QStringLiteral("浏览..."));
        return button;
    };
    gbUploadCfg = static_cast<QGroupBox *>(named(new QGroupBox(QStringLiteral("上传文件"), page), "gbUploadCfg"));
    auto *upload = new QGridLayout(gbUploadCfg);
    upload->setHorizontalSpacing(10);
    edUploadBaseDir = static_cast<QLineEdit *>(named(new QLineEdit(gbUploadCfg), "edUploadBaseDir"));
    edUploadBaseDirButton = browseButton(gbUploadCfg, "edUploadBaseDirButton");
    upload->addWidget(new QLabel(QStringLiteral("根目录"), gbUploadCfg), 0, 0);
    upload->addWidget(edUploadBaseDir, 0, 1);
    upload->addWidget(edUploadBaseDirButton, 0, 2);
    upload->setColumnStretch(1, 1);
    pageLayout->addWidget(gbUploadCfg);

    auto *other = new QGridLayout();
    other->setContentsMargins(10, 0, 10, 0);
    other->setHorizontalSpacing(10);
    edReportAndCmdRootDir = static_cast<QLineEdit *>(named(new QLineEdit(page), "edReportAndCmdRootDir"));
    edReportAndCmdRootDirButton = browseButton(page, "edReportAndCmdRootDirButton");
    cbxLogLevel = static_cast<QComboBox *>(named(new QComboBox(page), "cbxLogLevel"));
    // The selected index is stored as the log level, so the order of these items is the order of
    // the saved values 0 to 3.
    cbxLogLevel->addItems({QStringLiteral("调试信息"), QStringLiteral("一般信息"), QStringLiteral("警告信息"),
                           QStringLiteral("错误信息")});
    cbxLogLevel->setCurrentIndex(0);
    cbxLogLevel->setFixedWidth(160);
    other->addWidget(new QLabel(QStringLiteral("报告及命令中转根目录"), page), 0, 0);
    other->addWidget(edReportAndCmdRootDir, 0, 1);
    other->addWidget(edReportAndCmdRootDirButton, 0, 2);
    other->addWidget(new QLabel(QStringLiteral("通信模块日志等级"), page), 1, 0);
    other->addWidget(cbxLogLevel, 1, 1, Qt::AlignLeft);
    other->setColumnStretch(1, 1);
    pageLayout->addLayout(other);

    // Hidden in the design; nothing shows them.
    auto *hidden = new QHBoxLayout();
    sbtOpenLogDir = static_cast<QPushButton *>(named(new QPushButton(QStringLiteral("打开日志所在的目录"), page), "sbtOpenLogDir"));
    sbtCreateDeskTopForLogDir = static_cast<QPushButton *>(
        named(new QPushButton(QStringLiteral("在桌面上创建日志目录的快捷方式"), page), "sbtCreateDeskTopForLogDir"));
    sbtFaultCodeDef = static_cast<QPushButton *>(named(new QPushButton(QStringLiteral("状态代码定义..."), page), "sbtFaultCodeDef"));
    for (QPushButton *button : {sbtOpenLogDir, sbtCreateDeskTopForLogDir, sbtFaultCodeDef}) {
        button->setFlat(true);
        button->setVisible(false);
        hidden->addWidget(button);
    }
    hidden->addStretch(1);
    pageLayout->addLayout(hidden);
    pageLayout->addStretch(1);
    outer->addWidget(page, 1);

    // Button panel.
    auto *panel = named(new QWidget(this), "Panel1");
    panel->setAutoFillBackground(true);
    panel->setBackgroundRole(QPalette::Button);
    auto *buttons = new QHBoxLayout(panel);
    buttons->setContentsMargins(12, 8, 12, 8);
    sbtRestoreDefaultConfig = static_cast<QPushButton *>(
        named(new QPushButton(QStringLiteral("恢复默认值"), panel), "sbtRestoreDefaultConfig"));
    bbtOK = static_cast<QPushButton *>(named(new QPushButton(QStringLiteral("保存"), panel), "bbtOK"));
    bbtOK->setDefault(true);
    bbtOK->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    bbtClose = static_cast<QPushButton *>(named(new QPushButton(QStringLiteral("关闭"), panel), "bbtClose"));
    bbtClose->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    for (QPushButton *button : {sbtRestoreDefaultConfig, bbtOK, bbtClose}) {
        button->setAutoDefault(false);
        button->setMinimumWidth(110);
    }
    bbtOK->setDefault(true);
    buttons->addWidget(sbtRestoreDefaultConfig);
    buttons->addStretch(1);
    buttons->addWidget(bbtOK);
    buttons->addWidget(bbtClose);
    outer->addWidget(panel);

    // Saving waits for the first fill: before it, the robots-database settings
    // that a save writes back are not yet known.
    bbtOK->setEnabled(false);

    // All three buttons recompute the name prefix and hint.
    for (QAbstractButton *button : std::initializer_list<QAbstractButton *>{rbBX, rbLX, chbInTest})
        connect(button, &QAbstractButton::toggled, this, [this] { changeMyType(); });
    connect(edUploadBaseDirButton, &QToolButton::clicked, this,
            [this] { RunGuarded([this] { edUploadBaseDirButtonClick(edUploadBaseDir); }); });
    connect(edReportAndCmdRootDirButton, &QToolButton::clicked, this,
            [this] { RunGuarded([this] { edUploadBaseDirButtonClick(edReportAndCmdRootDir); }); });
    connect(sbtRestoreDefaultConfig, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { sbtRestoreDefaultConfigClick(); }); });
    // Not wrapped like the others: bbtOKClick runs its own RunGuarded and must read
    // FCloseAfterSave after it.
    connect(bbtOK, &QPushButton::clicked, this, [this] { bbtOKClick(); });
    // Rejecting goes through done, which sets FClosed.
    connect(bbtClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(sbtOpenLogDir, &QPushButton::clicked, this, [this] { RunGuarded([this] { sbtOpenLogDirClick(); }); });
    connect(sbtCreateDeskTopForLogDir, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { sbtCreateDeskTopForLogDirClick(); }); });
    connect(sbtFaultCodeDef, &QPushButton::clicked, this, [this] { RunGuarded([this] { sbtFaultCodeDefClick(); }); });

    // Both connections exist from construction with an empty host; LoadConfig rebuilds erp_db from
    // the configuration and applies the saved robots server to robot_db, which SaveConfig and the
    // state-code editor then use.
    robot_db = NewRobotsConnection(TDbServer{QString(), 3306, QStringLiteral("robots"), QString(), QString()});
    erp_db = NewErpConnection(TDbServer{QString(), 33066, QStringLiteral("newcrm"), QString(), QString()});
}

void TfmConfigEditor::FormCreate()
{
    setWindowTitle(ApplicationTitle());
    // Made before the fill thread starts, because LoadShineColours passes this log on.
    FDbLog = std::make_unique<TStatementLog>(FFiles.StatementLogPath);

    // A short-lived thread hands the first fill to the user-interface thread
    // and waits for it, so the fields fill just after the dialog appears.
    pendingLoads.ref();
    // The thread object frees itself through deleteLater once it has finished.
    QThread *thread = QThread::create(&TfmConfigEditor::DeferredLoad, QPointer<TfmConfigEditor>(this));
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

// The worker blocks until the lambda has run on the user-interface thread, so when the count drops
// the fill has either run or been skipped.
void TfmConfigEditor::DeferredLoad(QPointer<TfmConfigEditor> dialog)
{
    // The guarded pointer is only read on the user-interface thread, so a
    // dialog closed or freed meanwhile is never touched.
    QMetaObject::invokeMethod(
        qApp,
        [dialog] {
            if (dialog)
                dialog->LoadConfigIfOpen();
        },
        Qt::BlockingQueuedConnection);
    pendingLoads.deref();
}

// FLoaded stops a second fill; FClosed skips the fill for a dialog already accepted, rejected or
// destroyed.
void TfmConfigEditor::LoadConfigIfOpen()
{
    if (FClosed || FLoaded)
        return;
    RunGuarded([this] { LoadConfig(); });
}

// Every accept and reject ends here, so FClosed is set however the dialog closes.
void TfmConfigEditor::done(int result)
{
    FClosed = true;
    QDialog::done(result);
}

// erp_db is rebuilt before the colours load because LoadShineColours queries it, and the saved
// checks are applied only after the new items are in place. If anything before the end throws,
// FLoaded stays false and saving stays disabled.
void TfmConfigEditor::LoadConfig()
{
    QDir().mkpath(SystemFolder());
    const TIniFile ini(ConfigFilePath());
    const TDeployment deployment(FFiles.DeploymentPath);
    erp_db = NewErpConnection(ReadErpServer(ini, deployment));

    const TEditorConfig v = ReadEditorConfig(ini, deployment);
    edServerAddr->setText(v.ServerAddr);
    edPort->setText(v.Port);
    SetRobotName(v.RobotName);
    // Bit 1 is the left side and bit 2 the right: 3 checks both, 2 only the right.
    chbLeftSideEnabled->setChecked((v.EnabledSides & 1) != 0);
    chbRightSideEnabled->setChecked((v.EnabledSides & 2) != 0);
    try {
        LoadShineColours();
    } catch (const std::exception &) {
        // The designed or cached items stay; the rest of the fill goes on, so
        // the dialog can still be saved.
    }
    // With no saved choice the first three items are checked.
    if (!v.CheckedShineColours.isEmpty())
        SetCheckedColours(v.CheckedShineColours);
    else
        CheckFirstThreeColours();
    edUploadBaseDir->setText(v.UploadBaseDir);
    cbxLogLevel->setCurrentIndex(v.LogLevel);
    edReportAndCmdRootDir->setText(v.RootDir);
    SetRobotsServer(*robot_db, v.RobotDb);
    FLoaded = true;
    bbtOK->setEnabled(true);
}

// The dialog is painted first and then disabled while the query runs; EnableAtEnd enables it again
// even when the load throws. An empty result keeps the items already shown.
void TfmConfigEditor::LoadShineColours()
{
    repaint();
    setEnabled(false);
    struct EnableAtEnd
    {
        TfmConfigEditor *Dialog;
        ~EnableAtEnd() { Dialog->setEnabled(true); }
    } enableAtEnd{this};
    const std::optional<QStringList> items = ::LoadShineColours(*erp_db, ShineColourCachePath(), FDbLog.get());
    if (items)
        SetShineColourItems(*items);
}

// Clearing drops every check mark, so callers set the checks again afterwards.
void TfmConfigEditor::SetShineColourItems(const QStringList &items)
{
    clbShineColors->clear();
    for (const QString &text : items) {
        auto *item = new QListWidgetItem(text, clbShineColors);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        item->setToolTip(text);
    }
}

// A list with fewer than three items ends up fully checked.
void TfmConfigEditor::CheckFirstThreeColours()
{
    for (int i = 0; i < clbShineColors->count(); ++i)
        clbShineColors->item(i)->setCheckState(i < 3 ? Qt::Checked : Qt::Unchecked);
}

QStringList TfmConfigEditor::CheckedItems() const
{
    QStringList checked;
    for (int i = 0; i < clbShineColors->count(); ++i)
        if (clbShineColors->item(i)->checkState() == Qt::Checked)
            checked << clbShineColors->item(i)->text();
    return checked;
}

QString TfmConfigEditor::GetCheckedColours() const
{
    return ToCommaText(CheckedItems());
}

QString TfmConfigEditor::GetCheckedColourCodes() const
{
    return ShineColourCodesText(CheckedItems());
}

// Names are matched without regard to case; saved names missing from the list are ignored.
void TfmConfigEditor::SetCheckedColours(const QString &text)
{
    const QStringList wanted = FromCommaText(text);
    for (int i = 0; i < clbShineColors->count(); ++i) {
        QListWidgetItem *item = clbShineColors->item(i);
        item->setCheckState(wanted.contains(item->text(), Qt::CaseInsensitive) ? Qt::Checked : Qt::Unchecked);
    }
}

// When both flags are set only BX is checked, since lx && !bx is false.
void TfmConfigEditor::SetClassButtons(bool bx, bool lx)
{
    // An exclusive pair refuses to clear its checked button; a name with
    // neither class code must show both cleared.
    rbBX->setAutoExclusive(false);
    rbLX->setAutoExclusive(false);
    rbBX->setChecked(bx);
    rbLX->setChecked(lx && !bx);
    rbBX->setAutoExclusive(true);
    rbLX->setAutoExclusive(true);
}

// The prefix taken from the name is overwritten at once by changeMyType, which derives it from the
// class buttons and the test flag.
void TfmConfigEditor::SetRobotName(const QString &name)
{
    const TRobotNameParts parts = SplitRobotName(name);
    chbInTest->setChecked(parts.InTest);
    leMyNameLabel->setText(parts.Prefix);
    leMyName->setText(parts.Number);
    SetClassButtons(parts.IsBX, parts.IsLX);
    changeMyType();
}

void TfmConfigEditor::changeMyType()
{
    const bool inTest = chbInTest->isChecked();
    leMyNameLabel->setText(RobotNamePrefix(rbBX->isChecked(), rbLX->isChecked(), inTest));
    lbMyNameHint->setText(RobotNumberHint(inTest));
}

// The chooser is copied under the lock and called outside it, so a modal chooser does not hold the
// lock. An empty result, as from a cancelled dialog, leaves the field as it was.
void TfmConfigEditor::edUploadBaseDirButtonClick(QLineEdit *field)
{
    TFolderChooser chooser;
    {
        QMutexLocker lock(&hooksLock);
        chooser = folderChooser;
    }
    if (!chooser)
        chooser = ChooseFolder;
    const QString chosen = chooser(this, QStringLiteral("请选择目录"), field->text());
    if (!chosen.isEmpty())
        field->setText(QDir::toNativeSeparators(chosen));
}

// Only the form changes; nothing is written until Save. The log level and the relay directory keep
// their values.
void TfmConfigEditor::sbtRestoreDefaultConfigClick()
{
    edServerAddr->setText(TDeployment(FFiles.DeploymentPath).DefaultDbAddress());
    edPort->setText(QStringLiteral("65502"));
    SetRobotName(QStringLiteral("BXT000"));
    edUploadBaseDir->setText(DefaultUploadBaseDir());
    chbLeftSideEnabled->setChecked(true);
    chbRightSideEnabled->setChecked(false);
    CheckFirstThreeColours();
}

// Set before the guarded steps; RejectInput or a failed write clears it, and an EAbort from
// CheckInput keeps SaveConfig from running.
void TfmConfigEditor::bbtOKClick()
{
    FCloseAfterSave = true;
    RunGuarded([this] {
        CheckInput();
        SaveConfig();
    });
    if (FCloseAfterSave)
        accept();
}

// Port, number, test flag and both folders are checked; the server address is not.
void TfmConfigEditor::CheckInput()
{
    const TConfigInput input{edPort->text(), leMyName->text(), chbInTest->isChecked(), edUploadBaseDir->text(),
                             edReportAndCmdRootDir->text()};
    if (const std::optional<TInputRejection> rejection = CheckConfigInput(input))
        RejectInput(rejection->Message, rejection->Field);
}

// The message is shown first; if no line edit has the given object name, only the message appears.
// The EAbort ends the guarded save.
void TfmConfigEditor::RejectInput(const QString &message, const QString &fieldName)
{
    ShowMessageBox({ApplicationTitle(), message, TMessageKind::Error, TMessageButtons::Ok});
    if (auto *field = findChild<QLineEdit *>(fieldName)) {
        field->setFocus();
        field->selectAll();
    }
    FCloseAfterSave = false;
    throw EAbort();
}

// Example of the saved name: prefix "BX" and number " 12 " give "BX12". The robots-database
// settings are read back from robot_db, which LoadConfig filled.
void TfmConfigEditor::SaveConfig()
{
    TEditorConfig v;
    v.ServerAddr = edServerAddr->text().trimmed();
    v.Port = edPort->text().trimmed();
    v.RobotClass = RobotClassName(rbBX->isChecked(), rbLX->isChecked());
    v.RobotName = leMyNameLabel->text() + leMyName->text().trimmed();
    v.EnabledSides = (chbLeftSideEnabled->isChecked() ? 1 : 0) + (chbRightSideEnabled->isChecked() ? 2 : 0);
    v.CheckedShineColours = GetCheckedColours();
    v.UploadBaseDir = edUploadBaseDir->text().trimmed();
    v.LogLevel = cbxLogLevel->currentIndex();
    v.RootDir = edReportAndCmdRootDir->text().trimmed();
    const TConnectionSettings db = robot_db->Settings();
    v.RobotDb = TDbServer{db.HostName, db.Port, db.DatabaseName, db.UserName, db.Password};
    try {
        WriteEditorConfig(ConfigFilePath(), v);
    } catch (...) {
        // Nothing was saved: the dialog stays open with the user's input.
        FCloseAfterSave = false;
        throw;
    }

    // The settings are written; a failed registration is reported and the
    // dialog still closes.
    RegisterRobot(*robot_db, {v.RobotClass, v.RobotName, v.EnabledSides, GetCheckedColourCodes()}, FDbLog.get());
    ShowMessageBox({QStringLiteral("提示"), QStringLiteral("配置已保存"), TMessageKind::Information,
                    TMessageButtons::Ok});
}

void TfmConfigEditor::sbtOpenLogDirClick()
{
    ShellOpenFolder(ModuleLogFolder());
}

void TfmConfigEditor::sbtCreateDeskTopForLogDirClick()
{
    const QString desktop = ShellDesktopFolder();
    // A failure is shown as a message and the success message is skipped.
    try {
        // Without a desktop the link would land at the root of the drive.
        if (desktop.isEmpty())
            throw EAppError(QStringLiteral("无法取得桌面目录"));
        const QString link = JoinPath(desktop, ShellLinkFileName(LogFolderName));
        CreateShellLink(link, ModuleLogFolder(), LogFolderName);
    } catch (const std::exception &e) {
        ShowMessage(QStringLiteral("在桌面上创建快捷方式失败：%1").arg(ErrorMessage(e)));
        return;
    }
    ShowMessage(QStringLiteral("在桌面上创建快捷方式成功：%1").arg(LogFolderName));
}

// Gets the deployment's ANSI code page before editing.
void TfmConfigEditor::sbtFaultCodeDefClick()
{
    // The editor runs every statement on this dialog's connection.
    TfmStateCodeEditor editor(this);
    editor.SetAnsiCodepage(TDeployment(FFiles.DeploymentPath).AnsiCodepage());
    editor.EditStateCodes(*robot_db);
}
