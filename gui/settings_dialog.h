#pragma once

#include "config/editor_config.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QToolButton;
class QWidget;
class TMySQL56Connection;
class TStatementLog;

// Where the settings dialog finds its files. The defaults are those of the
// running client; tests point them into temporary folders.
struct TConfigEditorFiles
{
    QString DeploymentPath;    // default: deployment.ini beside the executable
    QString StatementLogPath;  // default: "db.log" in the current folder
};

// The modal settings dialog: the robot's identity and capabilities, the upload
// folder, the relay directory, the log level and a server address. "保存"
// checks the input, creates the relay folders, writes config.ini and registers
// the robot in robot_reg. Use: TfmConfigEditor dialog; dialog.exec();
class TfmConfigEditor : public QDialog
{
    Q_OBJECT

public:
    explicit TfmConfigEditor(QWidget *parent = nullptr);
    explicit TfmConfigEditor(const TConfigEditorFiles &files, QWidget *parent = nullptr);
    ~TfmConfigEditor() override;

    // The folder chooser of the browse buttons: (parent, title, start folder)
    // -> the chosen folder, empty when cancelled. Replaceable for tests.
    using TFolderChooser = std::function<QString(QWidget *, const QString &, const QString &)>;
    static TFolderChooser SetFolderChooser(TFolderChooser chooser);

    // True once LoadConfig has filled the fields.
    bool Loaded() const { return FLoaded; }
    // Loader threads that have not yet ended (for tests).
    static int PendingLoads();

    TMySQL56Connection &RobotDb() { return *robot_db; }
    const TStatementLog &DbLog() const { return *FDbLog; }

    // Event handlers and operations, named after their components.
    void changeMyType();
    void edUploadBaseDirButtonClick(QLineEdit *field);
    void sbtRestoreDefaultConfigClick();
    void bbtOKClick();
    void sbtOpenLogDirClick();
    void sbtCreateDeskTopForLogDirClick();
    void sbtFaultCodeDefClick();

    void LoadConfig();
    void SetRobotName(const QString &name);
    QString GetCheckedColours() const;
    QString GetCheckedColourCodes() const;
    void SetCheckedColours(const QString &text);

public slots:
    void done(int result) override;

private:
    void BuildComponents();
    void FormCreate();
    // Runs on the loader thread.
    static void DeferredLoad(QPointer<TfmConfigEditor> dialog);
    void LoadConfigIfOpen();
    void LoadShineColours();
    void SetShineColourItems(const QStringList &items);
    void CheckFirstThreeColours();
    void SetClassButtons(bool bx, bool lx);
    void CheckInput();
    [[noreturn]] void RejectInput(const QString &message, const QString &fieldName);
    void SaveConfig();
    QStringList CheckedItems() const;

    // Components.
    QGroupBox *gbNwkCfg = nullptr;
    QLineEdit *edServerAddr = nullptr;
    QLineEdit *edPort = nullptr;
    QGroupBox *gbRobotProp = nullptr;
    QRadioButton *rbBX = nullptr;
    QRadioButton *rbLX = nullptr;
    QCheckBox *chbInTest = nullptr;
    QLabel *leMyNameLabel = nullptr;
    QLineEdit *leMyName = nullptr;
    QLabel *lbMyNameHint = nullptr;
    QCheckBox *chbLeftSideEnabled = nullptr;
    QCheckBox *chbRightSideEnabled = nullptr;
    QListWidget *clbShineColors = nullptr;
    QGroupBox *gbUploadCfg = nullptr;
    QLineEdit *edUploadBaseDir = nullptr;
    QToolButton *edUploadBaseDirButton = nullptr;
    QLineEdit *edReportAndCmdRootDir = nullptr;
    QToolButton *edReportAndCmdRootDirButton = nullptr;
    QComboBox *cbxLogLevel = nullptr;
    QPushButton *sbtOpenLogDir = nullptr;
    QPushButton *sbtCreateDeskTopForLogDir = nullptr;
    QPushButton *sbtFaultCodeDef = nullptr;
    QPushButton *sbtRestoreDefaultConfig = nullptr;
    QPushButton *bbtOK = nullptr;
    QPushButton *bbtClose = nullptr;
    std::unique_ptr<TMySQL56Connection> robot_db;
    std::unique_ptr<TMySQL56Connection> erp_db;

    // Fields.
    TConfigEditorFiles FFiles;
    std::unique_ptr<TStatementLog> FDbLog;
    bool FLoaded = false;
    bool FClosed = false;
    // Cleared by a rejected input: the dialog then stays open.
    bool FCloseAfterSave = false;
};
