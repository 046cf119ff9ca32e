/*
 * Tests of TfmConfigEditor, the settings dialog, driven through its widgets the way a user would
 * drive them: keystrokes, input-method commits, space on list items and clicks near a widget's
 * left edge. Each test gets temporary local app data, a recorder of shown messages and a
 * deployment.ini that gives only a server address. WriteConfig can add a config.ini whose robots
 * and ERP sections point at the test database server. Open shows the dialog and waits until its
 * background load has filled it. Tests then check the widgets, the config.ini that was written,
 * the robot_reg rows and the statement log. Tests that need a live database begin with
 * REQUIRE_TEST_DB; the others give the database a closed port so its work fails.
 */
#include "config/base64.h"
#include "config/ini_file.h"
#include "config/system_folder.h"
#include "db/connection.h"
#include "gui/settings_dialog.h"
#include "gui/state_code_editor.h"
#include "support/config_input_rejections.h"
#include "support/message_recorder.h"
#include "support/robot_reg_rows.h"
#include "support/state_code_tables.h"
#include "support/temp_env.h"
#include "support/test_db.h"
#include "support/wait.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// The ERP list as it sits in ct_config. It has a blank line, and items holding a comma, quotes and
// a space. The dialog is expected to drop the blank line and keep the rest in order, both in the
// list and in the cache file.
const QString ErpItems = "1|全消光\r\n2|半消光\r\n\r\n3|有光\r\n4|黑色\r\n9|a,b\r\n10|say \"hi\"\r\n11|x y\r\n";

// The lines of one section of an INI text, without blank lines.
QStringList SectionLines(const QString &path, const QString &section)
{
    QStringList lines;
    bool inside = false;
    // Lines are split on CRLF only. A '[' line turns 'inside' on or off, and header names are
    // compared without regard to case. Lines before the first header are skipped.
    for (const QString &line : QString::fromUtf8(ReadFileBytes(path)).split("\r\n")) {
        if (line.startsWith('['))
            inside = line.compare('[' + section + ']', Qt::CaseInsensitive) == 0;
        else if (inside && !line.isEmpty())
            lines << line;
    }
    return lines;
}

// Each test gets fresh temporary app data. The deployment file lives under program/ and the
// statement log under cwd/. upload and root are paths under the same folder; root is never created
// by the fixture.
struct ConfigEditorTest : ::testing::Test
{
    TempLocalAppData appData;
    MessageRecorder messages;
    TConfigEditorFiles files{appData.FilePath("program/deployment.ini"), appData.FilePath("cwd/db.log")};
    QString upload = appData.FilePath("pic");
    QString root = appData.FilePath("relay");

    ConfigEditorTest()
    {
        QDir().mkpath(upload);
        QDir().mkpath(appData.FilePath("cwd"));
        WriteFileBytes(files.DeploymentPath, "[db_server]\r\naddr=10.9.8.7\r\n");
    }

    // A config.ini whose robots and ERP sections point at the test server;
    // client keys as given.
    void WriteConfig(const QByteArray &clientKeys, int robotsPort = 0, int erpPort = 0)
    {
        // The password is stored base64-encoded. The save test checks that neither the plain nor
        // the encoded form reaches the statement log.
        const QByteArray password = EncodeBase64(TestDb::Password()).toUtf8();
        // A port of 0 means TestDb::Port(); passing ClosedPort() makes that database unreachable.
        // The key "custom=keep me" checks that a key the dialog does not know survives a save in
        // its place.
        WriteFileBytes(ConfigFilePath(),
                       "[client]\r\n" + clientKeys + "custom=keep me\r\n\r\n[db_server]\r\naddr="
                           + TestDb::Host().toUtf8() + "\r\nport="
                           + QByteArray::number(robotsPort ? robotsPort : TestDb::Port()) + "\r\nuser="
                           + TestDb::User().toUtf8() + "\r\npassword=" + password
                           + "\r\n\r\n[erp_db_server]\r\naddr=" + TestDb::Host().toUtf8() + "\r\nport="
                           + QByteArray::number(erpPort ? erpPort : TestDb::Port()) + "\r\nuser="
                           + TestDb::User().toUtf8() + "\r\npassword=" + password + "\r\n");
    }

    void SetErpItems(const QString &value)
    {
        // REPLACE overwrites any earlier material_tx row, so each call leaves exactly the given
        // value.
        TestDb::Exec("newcrm", "REPLACE INTO ct_config(`code`, `value`) VALUES('material_tx', :v)", {{"v", value}});
    }

    // The dialog loads in the background, so this waits for Loaded(). EXPECT rather than ASSERT
    // means a timeout is recorded, but the dialog is still returned.
    std::unique_ptr<TfmConfigEditor> Open()
    {
        auto dialog = std::make_unique<TfmConfigEditor>(files);
        dialog->show();
        EXPECT_TRUE(WaitUntil([&] { return dialog->Loaded(); }));
        return dialog;
    }

    template <typename T>
    static T *W(TfmConfigEditor &d, const char *name)
    {
        // A missing name is recorded as a failure with that name. The null that comes back then
        // crashes the caller rather than letting it pass.
        T *w = d.findChild<T *>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    static void Type(QLineEdit *field, const QString &text)
    {
        // Select-all and Delete clear the field first, so the typed text replaces it. Spaces are
        // typed as given, and the save tests rely on the dialog trimming them.
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        for (const QChar c : text) {
            // keyClick takes a Latin-1 char, so ASCII goes in as keys while every other character
            // is committed through the input method, one character per event.
            if (c.unicode() < 0x80) {
                QTest::keyClick(field, c.toLatin1());
            } else {
                // Chinese arrives through the input method.
                QInputMethodEvent commit;
                commit.setCommitString(QString(c));
                QApplication::sendEvent(field, &commit);
            }
        }
    }

    static QStringList Items(TfmConfigEditor &d)
    {
        QStringList items;
        // The texts in list order, checked or not. They are compared with the lustre items the
        // dialog loaded.
        auto *list = W<QListWidget>(d, "clbShineColors");
        for (int i = 0; i < list->count(); ++i)
            items << list->item(i)->text();
        return items;
    }

    static QStringList Checked(TfmConfigEditor &d)
    {
        // Only checked items, in list order, so expected lists must follow list order, not the
        // order in the file.
        QStringList checked;
        auto *list = W<QListWidget>(d, "clbShineColors");
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->checkState() == Qt::Checked)
                checked << list->item(i)->text();
        return checked;
    }

    // Toggles an item's check box with the keyboard, as a user does.
    static void ToggleItem(TfmConfigEditor &d, const QString &text)
    {
        auto *list = W<QListWidget>(d, "clbShineColors");
        const QList<QListWidgetItem *> found = list->findItems(text, Qt::MatchExactly);
        // An ASSERT here leaves only this helper; the test goes on without the toggle.
        ASSERT_EQ(found.size(), 1) << text.toStdString();
        list->setFocus();
        list->setCurrentItem(found.first());
        QTest::keyClick(list, Qt::Key_Space);
    }

    // Near the left edge, where check boxes and radio buttons take clicks
    // however wide their column is.
    static void Click(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(10, w->height() / 2)); }
};

} // namespace

TEST_F(ConfigEditorTest, DesignedStateBeforeTheFirstFillAndAFreedDialogIsNeverFilled)
{
    // The dialog is built but neither shown nor given events, so every check below sees the
    // designed state before any load.
    auto dialog = std::make_unique<TfmConfigEditor>(files);
    TfmConfigEditor &d = *dialog;
    EXPECT_EQ(d.windowTitle(), "zadizariru");
    EXPECT_EQ(d.size(), QSize(789, 622));
    // Minimum equals maximum: the dialog cannot be resized.
    EXPECT_EQ(d.minimumSize(), d.maximumSize());
    EXPECT_EQ(d.font().pixelSize(), 16);
    EXPECT_FALSE(d.Loaded());

    // Each widget's caption is read from its "title" property when it has one (group boxes),
    // otherwise from "text".
    const struct
    {
        const char *name, *text;
    } captions[] = {
        {"gbNwkCfg", "网络配置"},       {"gbRobotProp", "机器人属性"},   {"gbUploadCfg", "上传文件"},
        {"rbBX", "包覆巡检"},           {"rbLX", "络筒巡检"},            {"chbInTest", "测试用机"},
        {"leMyNameLabel", "BX"},        {"lbMyNameHint", "ASCII字符，最多4个"},
        {"chbLeftSideEnabled", "左侧可检"}, {"chbRightSideEnabled", "右侧可检"},
        {"sbtOpenLogDir", "打开日志所在的目录"}, {"sbtCreateDeskTopForLogDir", "在桌面上创建日志目录的快捷方式"},
        {"sbtFaultCodeDef", "状态代码定义..."}, {"sbtRestoreDefaultConfig", "恢复默认值"},
        {"bbtOK", "保存"},              {"bbtClose", "关闭"},
        {"edUploadBaseDirButton", "..."}, {"edReportAndCmdRootDirButton", "..."},
    };
    for (const auto &c : captions) {
        QWidget *w = d.findChild<QWidget *>(c.name);
        ASSERT_NE(w, nullptr) << c.name;
        QString text = w->property("title").toString();
        if (text.isEmpty())
            text = w->property("text").toString();
        EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.name;
    }
    QStringList labels;
    for (QLabel *label : d.findChildren<QLabel *>())
        labels << label->text();
    for (const char *text : {"服务器地址", "不检查输入，请务必保持正确", "端口", "1~65534之间的整数", "类别", "编号",
                             "巡检能力", "可检的锦纶色泽", "根目录", "报告及命令中转根目录", "通信模块日志等级"})
        EXPECT_TRUE(labels.contains(QString::fromUtf8(text))) << text;
    EXPECT_EQ(W<QToolButton>(d, "edUploadBaseDirButton")->toolTip(), "浏览...");
    EXPECT_EQ(W<QToolButton>(d, "edReportAndCmdRootDirButton")->toolTip(), "浏览...");

    EXPECT_TRUE(W<QRadioButton>(d, "rbBX")->isChecked());
    EXPECT_FALSE(W<QRadioButton>(d, "rbLX")->isChecked());
    EXPECT_TRUE(W<QCheckBox>(d, "chbInTest")->isChecked());
    EXPECT_TRUE(W<QCheckBox>(d, "chbLeftSideEnabled")->isChecked());
    EXPECT_FALSE(W<QCheckBox>(d, "chbRightSideEnabled")->isChecked());
    // Before the first fill, the list holds eight designed items.
    EXPECT_EQ(Items(d), (QStringList{"1|全消光", "2|半消光", "3|有光", "4|黑色", "5|咖啡色", "6|灰色", "7|复合纱", "8|色纱"}));
    auto *level = W<QComboBox>(d, "cbxLogLevel");
    ASSERT_EQ(level->count(), 4);
    EXPECT_EQ(level->itemText(0), "调试信息");
    EXPECT_EQ(level->itemText(1), "一般信息");
    EXPECT_EQ(level->itemText(2), "警告信息");
    EXPECT_EQ(level->itemText(3), "错误信息");
    EXPECT_EQ(level->currentIndex(), 0);
    for (const char *hidden : {"sbtOpenLogDir", "sbtCreateDeskTopForLogDir", "sbtFaultCodeDef"})
        EXPECT_TRUE(W<QPushButton>(d, hidden)->isHidden()) << hidden;
    EXPECT_TRUE(W<QPushButton>(d, "bbtOK")->isDefault());
    // Saving waits for the first fill.
    EXPECT_FALSE(W<QPushButton>(d, "bbtOK")->isEnabled());

    // Freed before its loader handed over: the loader finds it gone.
    dialog.reset();
    // PendingLoads reaching zero means the loader has finished. processEvents then delivers any
    // queued hand-over, which has to find the dialog gone: no message, and no system folder
    // created.
    EXPECT_TRUE(WaitUntil([] { return TfmConfigEditor::PendingLoads() == 0; }));
    QApplication::processEvents();
    EXPECT_TRUE(messages.Shown.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(SystemFolder())); // LoadConfig would have created it
}

// Closed before any event runs: the result is Rejected. After the loader finishes, nothing is
// filled, edPort stays empty and no config.ini is created.
TEST_F(ConfigEditorTest, ClosedBeforeTheFirstFillStaysUnfilled)
{
    TfmConfigEditor d(files);
    d.show();
    W<QPushButton>(d, "bbtClose")->click(); // before any event is processed
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_TRUE(WaitUntil([] { return TfmConfigEditor::PendingLoads() == 0; }));
    QApplication::processEvents();
    EXPECT_FALSE(d.Loaded());
    EXPECT_EQ(W<QLineEdit>(d, "edPort")->text(), "");
    EXPECT_FALSE(QFileInfo::exists(ConfigFilePath()));
}

TEST_F(ConfigEditorTest, FillShowsTheNameSidesAndLustresOfTheFile)
{
    REQUIRE_TEST_DB();
    SetErpItems(ErpItems);
    const struct
    {
        const char *name;
        bool bx, lx, inTest;
        const char *prefix, *number, *hint;
    } names[] = {
        {"LX12", false, true, false, "LX", "12", "最多4个ASCII字符"},
        {"BXT000", true, false, true, "BXT", "000", "最多3个ASCII字符"},
        {"LXT7", false, true, true, "LXT", "7", "最多3个ASCII字符"},
        {"QQ9", false, false, false, "??", "9", "最多4个ASCII字符"},
    };
    // The lustre key below is quoted text with doubled quotes. "9|A,B" matches "9|a,b" because
    // case is ignored, and "nothing" matches no item, so it is dropped.
    const struct
    {
        int sides;
        bool left, right;
    } sides[] = {{3, true, true}, {2, false, true}, {0, false, false}, {1, true, false}};
    // Each pass rewrites config.ini and opens a new dialog; the dialog from the pass before is
    // freed when `dialog` is reassigned.
    for (int i = 0; i < 4; ++i) {
        const auto &n = names[i];
        SCOPED_TRACE(n.name);
        WriteConfig(QByteArray("my_name=") + n.name + "\r\nenabled_sides=" + QByteArray::number(sides[i].sides)
                    + "\r\ncheckable_shine_colors=\"9|A,B\",4|黑色,\"10|say \"\"hi\"\"\",nothing\r\n"
                      "server=srv.lan\r\nport=8080\r\n[upload]\r\nbase_dir=/pics/\r\n[options]\r\nlog_level=2\r\n"
                      "[transfer]\r\nroot_dir=/relay/root\r\n");
        auto dialog = Open();
        TfmConfigEditor &d = *dialog;
        EXPECT_EQ(W<QRadioButton>(d, "rbBX")->isChecked(), n.bx);
        EXPECT_EQ(W<QRadioButton>(d, "rbLX")->isChecked(), n.lx);
        EXPECT_EQ(W<QCheckBox>(d, "chbInTest")->isChecked(), n.inTest);
        EXPECT_EQ(W<QLabel>(d, "leMyNameLabel")->text(), n.prefix);
        EXPECT_EQ(W<QLineEdit>(d, "leMyName")->text(), n.number);
        EXPECT_EQ(W<QLabel>(d, "lbMyNameHint")->text(), QString::fromUtf8(n.hint));
        EXPECT_EQ(W<QCheckBox>(d, "chbLeftSideEnabled")->isChecked(), sides[i].left);
        EXPECT_EQ(W<QCheckBox>(d, "chbRightSideEnabled")->isChecked(), sides[i].right);
        EXPECT_EQ(W<QLineEdit>(d, "edServerAddr")->text(), "srv.lan");
        EXPECT_EQ(W<QLineEdit>(d, "edPort")->text(), "8080");
        EXPECT_EQ(W<QLineEdit>(d, "edUploadBaseDir")->text(), "/pics/");
        EXPECT_EQ(W<QLineEdit>(d, "edReportAndCmdRootDir")->text(), "/relay/root");
        EXPECT_EQ(W<QComboBox>(d, "cbxLogLevel")->currentIndex(), 2);
        EXPECT_EQ(Items(d), (QStringList{"1|全消光", "2|半消光", "3|有光", "4|黑色", "9|a,b", "10|say \"hi\"", "11|x y"}));
        // Whole texts match without regard to letter case.
        EXPECT_EQ(Checked(d), (QStringList{"4|黑色", "9|a,b", "10|say \"hi\""}));
        EXPECT_TRUE(W<QPushButton>(d, "bbtOK")->isEnabled());
        EXPECT_TRUE(d.isEnabled());
    }
    // Filling from the reachable ERP database also writes material_tx.txt in the system folder,
    // with the blank line dropped.
    EXPECT_EQ(ReadFileBytes(SystemFolder() + "material_tx.txt"),
              QString("1|全消光\r\n2|半消光\r\n3|有光\r\n4|黑色\r\n9|a,b\r\n10|say \"hi\"\r\n11|x y\r\n").toUtf8());
    EXPECT_TRUE(messages.Shown.isEmpty()) << messages.Texts().join('\n').toStdString();
}

// There is no config.ini, and the ERP database sits on a closed port. So the dialog shows
// defaults: the deployment address, port 65502, BXT000, the first three lustres checked, and
// folders under the system folder.
TEST_F(ConfigEditorTest, MissingFileShowsTheDefaults)
{
    const int closed = TestDb::ClosedPort();
    WriteFileBytes(files.DeploymentPath, "[db_server]\r\naddr=10.9.8.7\r\n[erp_db_server]\r\naddr=127.0.0.1\r\nport="
                                             + QByteArray::number(closed) + "\r\n");
    auto dialog = Open();
    TfmConfigEditor &d = *dialog;
    EXPECT_TRUE(QFileInfo(SystemFolder()).isDir());
    EXPECT_EQ(W<QLineEdit>(d, "edServerAddr")->text(), "10.9.8.7");
    EXPECT_EQ(W<QLineEdit>(d, "edPort")->text(), "65502");
    EXPECT_EQ(W<QLabel>(d, "leMyNameLabel")->text(), "BXT");
    EXPECT_EQ(W<QLineEdit>(d, "leMyName")->text(), "000");
    EXPECT_EQ(W<QLabel>(d, "lbMyNameHint")->text(), "最多3个ASCII字符");
    EXPECT_EQ(W<QLineEdit>(d, "edUploadBaseDir")->text(), SystemFolder() + "pic/");
    EXPECT_EQ(W<QLineEdit>(d, "edReportAndCmdRootDir")->text(), SystemFolder() + "报告及命令中转目录");
    EXPECT_EQ(W<QComboBox>(d, "cbxLogLevel")->currentIndex(), 0);
    EXPECT_EQ(Checked(d), (QStringList{"1|全消光", "2|半消光", "3|有光"}));
    // RobotDb falls back to port 3306, database robots and user root, with the host taken from the
    // deployment file.
    const TConnectionSettings db = d.RobotDb().Settings();
    EXPECT_EQ(db.HostName, "10.9.8.7");
    EXPECT_EQ(db.Port, 3306);
    EXPECT_EQ(db.DatabaseName, "robots");
    EXPECT_EQ(db.UserName, "root");
    EXPECT_TRUE(messages.Shown.isEmpty());
}

TEST_F(ConfigEditorTest, UnreadableSettingsFileAtOpenIsReportedAndSavingStaysOff)
{
    // With a folder where the file should be, config.ini exists but cannot be read as a file.
    QDir().mkpath(ConfigFilePath()); // a folder in the file's place
    TfmConfigEditor d(files);
    d.show();
    ASSERT_TRUE(WaitUntil([&] { return !messages.Shown.isEmpty(); }));
    EXPECT_EQ(messages.Shown[0].Kind, TMessageKind::Error);
    EXPECT_TRUE(messages.Shown[0].Text.contains("config.ini")) << messages.Shown[0].Text.toStdString();
    // Saving now would overwrite the robots-database settings it could not read.
    EXPECT_FALSE(d.Loaded());
    EXPECT_FALSE(W<QPushButton>(d, "bbtOK")->isEnabled());
    EXPECT_TRUE(W<QPushButton>(d, "bbtClose")->isEnabled());
    EXPECT_TRUE(d.isEnabled());
}

// The ERP database is unreachable. Without a cache the eight designed items stay; with a cache,
// its lines are shown with the blank line dropped. Either way three items are checked, and no
// message is shown.
TEST_F(ConfigEditorTest, UnreachableErpDatabaseTakesTheCacheOrKeepsTheDesignedItems)
{
    for (const bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "cache" : "no cache");
        WriteConfig("my_name=BXT001\r\n", 0, TestDb::ClosedPort());
        QFile::remove(SystemFolder() + "material_tx.txt");
        if (cached)
            WriteFileBytes(SystemFolder() + "material_tx.txt", "a|x\r\n\r\nb|y\r\nc|z\r\nd|w\r\n");
        auto dialog = Open();
        if (cached)
            EXPECT_EQ(Items(*dialog), (QStringList{"a|x", "b|y", "c|z", "d|w"}));
        else
            EXPECT_EQ(Items(*dialog).size(), 8);
        EXPECT_EQ(Checked(*dialog).size(), 3);
        EXPECT_TRUE(messages.Shown.isEmpty());
    }
}

// The prefix is the class (BX or LX) with a T added while the test box is checked. The hint allows
// 3 characters in test mode and 4 otherwise. Steps start from BXT and each applies to the state
// the step before left.
TEST_F(ConfigEditorTest, ClassButtonsAndTestBoxChangeThePrefixAndHint)
{
    WriteConfig("my_name=BXT000\r\n", 0, TestDb::ClosedPort());
    auto dialog = Open();
    TfmConfigEditor &d = *dialog;
    const struct
    {
        const char *click, *prefix, *hint;
    } steps[] = {
        {"rbLX", "LXT", "最多3个ASCII字符"},
        {"chbInTest", "LX", "最多4个ASCII字符"},
        {"rbBX", "BX", "最多4个ASCII字符"},
        {"chbInTest", "BXT", "最多3个ASCII字符"},
    };
    for (const auto &s : steps) {
        Click(d.findChild<QWidget *>(s.click));
        EXPECT_EQ(W<QLabel>(d, "leMyNameLabel")->text(), s.prefix) << s.click;
        EXPECT_EQ(W<QLabel>(d, "lbMyNameHint")->text(), QString::fromUtf8(s.hint)) << s.click;
    }
}

// Typed values with spaces are trimmed. LX with the test box cleared and 12 gives LX12. Adding the
// right side gives enabled_sides=3. Toggling 2 off and 9 on leaves 1, 3 and 9. A slash is added to
// the upload folder.
TEST_F(ConfigEditorTest, SaveWritesTheKeysInOrderRegistersAndClosesAndASecondSaveUpdates)
{
    REQUIRE_TEST_DB();
    SetErpItems(ErpItems);
    TestDb::Exec("robots", "DELETE FROM robot_reg WHERE robot_name='LX12'");
    WriteConfig("my_name=BXT000\r\n");
    {
        auto dialog = Open();
        TfmConfigEditor &d = *dialog;
        Type(W<QLineEdit>(d, "edServerAddr"), " 192.168.7.7 ");
        Type(W<QLineEdit>(d, "edPort"), " 80 ");
        Click(W<QRadioButton>(d, "rbLX"));
        Click(W<QCheckBox>(d, "chbInTest"));
        Type(W<QLineEdit>(d, "leMyName"), " 12 ");
        Click(W<QCheckBox>(d, "chbRightSideEnabled"));
        ToggleItem(d, "2|半消光");
        ToggleItem(d, "9|a,b");
        Type(W<QLineEdit>(d, "edUploadBaseDir"), upload + " ");
        Type(W<QLineEdit>(d, "edReportAndCmdRootDir"), " " + root + " ");
        W<QComboBox>(d, "cbxLogLevel")->setCurrentIndex(3);
        Click(W<QPushButton>(d, "bbtOK"));

        ASSERT_EQ(messages.Shown.size(), 1) << messages.Texts().join('\n').toStdString();
        EXPECT_EQ(messages.Shown[0].Caption, "提示");
        EXPECT_EQ(messages.Shown[0].Text, "配置已保存");
        EXPECT_EQ(messages.Shown[0].Kind, TMessageKind::Information);
        EXPECT_EQ(messages.Shown[0].Buttons, TMessageButtons::Ok);
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_FALSE(d.isVisible());

        // The statement log: both statements, values shown, no password.
        const QString dbLog = QString::fromUtf8(ReadFileBytes(files.StatementLogPath));
        // Exactly two statements are logged: the ERP lookup and the insert into robot_reg. The
        // insert's values are shown inline as :name="value".
        const QStringList lines = dbLog.split("\r\n", Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 2) << dbLog.toStdString();
        EXPECT_EQ(lines[0], "SELECT `value` FROM ct_config WHERE `code`='material_tx'");
        EXPECT_TRUE(lines[1].startsWith("INSERT INTO robot_reg("));
        EXPECT_TRUE(lines[1].contains(":my_name=\"LX12\""));
        EXPECT_FALSE(dbLog.contains(TestDb::Password()));
        EXPECT_FALSE(dbLog.contains(EncodeBase64(TestDb::Password())));
    }
    // Known keys keep their places, the unknown "custom" key stays where it was, and new keys are
    // added after it. A lustre holding a comma is written in quotes.
    EXPECT_EQ(SectionLines(ConfigFilePath(), "client"),
              (QStringList{"my_name=LX12", "custom=keep me", "server=192.168.7.7", "port=80",
                           "my_type=络筒巡检机器人", "enabled_sides=3",
                           "checkable_shine_colors=1|全消光,3|有光,\"9|a,b\""}));
    EXPECT_EQ(SectionLines(ConfigFilePath(), "upload"), QStringList{"base_dir=" + upload + "/"});
    EXPECT_EQ(SectionLines(ConfigFilePath(), "options"), QStringList{"log_level=3"});
    EXPECT_EQ(SectionLines(ConfigFilePath(), "transfer"), QStringList{"root_dir=" + root});
    EXPECT_EQ(SectionLines(ConfigFilePath(), "db_server"),
              (QStringList{"addr=" + TestDb::Host(), "port=" + QString::number(TestDb::Port()),
                           "user=" + TestDb::User(), "password=" + EncodeBase64(TestDb::Password()),
                           "database=robots"}));
    EXPECT_EQ(SectionLines(ConfigFilePath(), "erp_db_server").size(), 4);
    // Owner, group and others (the "user" bits repeat the owner's for us).
    EXPECT_EQ(QFileInfo(ConfigFilePath()).permissions() & QFileDevice::Permissions(0x7077),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Saving creates the four relay subfolders under the root folder.
    for (const char *sub : {"待发送报告", "已发送报告", "待执行命令", "已执行命令"})
        EXPECT_TRUE(QFileInfo(JoinPath(root, QString::fromUtf8(sub))).isDir()) << sub;
    // A robot_reg row holds the type, the sides value and the chosen codes. A code is the text
    // before "|", each quoted, joined by commas.
    EXPECT_EQ(RobotRegRows("LX12"), (QList<QStringList>{{"络筒巡检机器人", "3", "'1','3','9'"}}));

    // Opened again: the saved state, and a second save updates the row.
    messages.Shown.clear();
    // Reopening shows what was saved. Then left off gives sides 2, and toggling 10 on and 1 off
    // leaves 3, 9 and 10. The row is updated in place, and the quotes in "say "hi"" are doubled
    // when written.
    auto dialog = Open();
    TfmConfigEditor &d = *dialog;
    EXPECT_EQ(W<QLabel>(d, "leMyNameLabel")->text(), "LX");
    EXPECT_EQ(W<QLineEdit>(d, "leMyName")->text(), "12");
    EXPECT_EQ(Checked(d), (QStringList{"1|全消光", "3|有光", "9|a,b"}));
    Click(W<QCheckBox>(d, "chbLeftSideEnabled"));
    ToggleItem(d, "10|say \"hi\"");
    ToggleItem(d, "1|全消光");
    Click(W<QPushButton>(d, "bbtOK"));
    EXPECT_EQ(messages.Texts(), QStringList{"配置已保存"});
    EXPECT_EQ(RobotRegRows("LX12"), (QList<QStringList>{{"络筒巡检机器人", "2", "'3','9','10'"}}));
    EXPECT_EQ(TIniFile(ConfigFilePath()).ReadString("client", "checkable_shine_colors", ""),
              "3|有光,\"9|a,b\",\"10|say \"\"hi\"\"\"");
    // A new dialog starts a new statement log.
    EXPECT_EQ(QString::fromUtf8(ReadFileBytes(files.StatementLogPath)).count("\r\n"), 2);
}

TEST_F(ConfigEditorTest, RejectedInputKeepsTheDialogOpenAndFocusesTheField)
{
    WriteConfig("my_name=BXT000\r\n", 0, TestDb::ClosedPort());
    const QByteArray before = ReadFileBytes(ConfigFilePath());
    // Each case first enters valid folders, sets the test box as the case needs, types the
    // rejected text and moves focus away. Saving must then show the case's earlier messages plus
    // one error, keep the dialog open, give focus back to the field with all its text selected,
    // and write nothing.
    for (const ConfigInputRejection &c : ConfigInputRejections()) {
        SCOPED_TRACE(c.what);
        auto dialog = Open();
        TfmConfigEditor &d = *dialog;
        Type(W<QLineEdit>(d, "edUploadBaseDir"), upload);
        Type(W<QLineEdit>(d, "edReportAndCmdRootDir"), root);
        if (W<QCheckBox>(d, "chbInTest")->isChecked() != c.inTest)
            Click(W<QCheckBox>(d, "chbInTest"));
        auto *field = W<QLineEdit>(d, c.field);
        Type(field, QString::fromUtf8(c.text));
        W<QLineEdit>(d, "edServerAddr")->setFocus();
        messages.Shown.clear();
        Click(W<QPushButton>(d, "bbtOK"));

        EXPECT_EQ(messages.Texts(), c.shownBefore + QStringList{QString::fromUtf8(c.message)});
        ASSERT_FALSE(messages.Shown.isEmpty());
        EXPECT_EQ(messages.Shown.last().Kind, TMessageKind::Error);
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(d.result(), 0);
        EXPECT_EQ(d.focusWidget(), field);
        EXPECT_EQ(field->selectedText(), field->text());
        EXPECT_EQ(ReadFileBytes(ConfigFilePath()), before);
        EXPECT_FALSE(QFileInfo::exists(root));
    }
}

TEST_F(ConfigEditorTest, FourCharactersPassOnceTheTestMachineBoxIsCleared)
{
    REQUIRE_TEST_DB();
    TestDb::Exec("robots", "DELETE FROM robot_reg WHERE robot_name='BX1234'");
    WriteConfig("my_name=BXT123\r\n", 0, TestDb::ClosedPort());
    auto dialog = Open();
    TfmConfigEditor &d = *dialog;
    Type(W<QLineEdit>(d, "edUploadBaseDir"), upload);
    Type(W<QLineEdit>(d, "edReportAndCmdRootDir"), root);
    // Four characters break the three-character limit of test mode. Clearing the box turns the
    // prefix into BX, so BX1234 is saved and registered.
    Type(W<QLineEdit>(d, "leMyName"), "1234");
    Click(W<QPushButton>(d, "bbtOK"));
    EXPECT_EQ(messages.Texts(), QStringList{"我的编号太长，测试用机最多允许3个ASCII字符"});
    Click(W<QCheckBox>(d, "chbInTest"));
    Click(W<QPushButton>(d, "bbtOK"));
    EXPECT_EQ(messages.Texts().last(), "配置已保存");
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(RobotRegRows("BX1234").size(), 1);
}

TEST_F(ConfigEditorTest, NeitherClassWritesAnEmptyTypeAndQuestionMarks)
{
    REQUIRE_TEST_DB();
    TestDb::Exec("robots", "DELETE FROM robot_reg WHERE robot_name='??9'");
    WriteConfig("my_name=QQ9\r\n", 0, TestDb::ClosedPort());
    auto dialog = Open();
    TfmConfigEditor &d = *dialog;
    Type(W<QLineEdit>(d, "edUploadBaseDir"), upload);
    Type(W<QLineEdit>(d, "edReportAndCmdRootDir"), root);
    Click(W<QPushButton>(d, "bbtOK"));
    EXPECT_EQ(messages.Texts(), QStringList{"配置已保存"});
    const TIniFile ini(ConfigFilePath());
    EXPECT_EQ(ini.ReadString("client", "my_type", "missing"), "");
    EXPECT_EQ(ini.ReadString("client", "my_name", ""), "??9");
    EXPECT_EQ(RobotRegRows("??9"), (QList<QStringList>{{"", "1", "'1','2','3'"}}));
}

TEST_F(ConfigEditorTest, NoCheckedLustreIsWrittenEmptyAndTheNextOpeningChecksTheFirstThree)
{
    REQUIRE_TEST_DB();
    SetErpItems(ErpItems);
    TestDb::Exec("robots", "DELETE FROM robot_reg WHERE robot_name='BXT002'");
    // Only 4 is checked, so toggling it leaves none checked.
    WriteConfig("my_name=BXT002\r\ncheckable_shine_colors=4|黑色\r\n");
    {
        auto dialog = Open();
        TfmConfigEditor &d = *dialog;
        ToggleItem(d, "4|黑色");
        EXPECT_TRUE(Checked(d).isEmpty());
        Type(W<QLineEdit>(d, "edUploadBaseDir"), upload);
        Type(W<QLineEdit>(d, "edReportAndCmdRootDir"), root);
        Click(W<QPushButton>(d, "bbtOK"));
        EXPECT_EQ(messages.Texts(), QStringList{"配置已保存"});
    }
    // The key is written with an empty value, and the registered codes are empty. On the next
    // opening this empty value checks the first three items, the same as a missing key.
    EXPECT_TRUE(SectionLines(ConfigFilePath(), "client").contains("checkable_shine_colors="));
    EXPECT_EQ(RobotRegRows("BXT002"), (QList<QStringList>{{"包覆巡检机器人", "1", ""}}));
    auto dialog = Open();
    EXPECT_EQ(Checked(*dialog), (QStringList{"1|全消光", "2|半消光", "3|有光"}));
}

TEST_F(ConfigEditorTest, UnreachableRobotsDatabaseStillWritesTheFileAndCloses)
{
    // With both databases unreachable, saving shows exactly one error and no success message, yet
    // config.ini is written and the dialog closes as Accepted.
    WriteConfig("my_name=BXT003\r\n", TestDb::ClosedPort(), TestDb::ClosedPort());
    auto dialog = Open();
    TfmConfigEditor &d = *dialog;
    Type(W<QLineEdit>(d, "edUploadBaseDir"), upload);
    Type(W<QLineEdit>(d, "edReportAndCmdRootDir"), root);
    Click(W<QCheckBox>(d, "chbRightSideEnabled"));
    Click(W<QPushButton>(d, "bbtOK"));
    ASSERT_EQ(messages.Shown.size(), 1);
    EXPECT_EQ(messages.Shown[0].Kind, TMessageKind::Error);
    EXPECT_FALSE(messages.Shown[0].Text.isEmpty());
    EXPECT_FALSE(messages.Texts().contains("配置已保存"));
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_FALSE(d.isVisible());
    const TIniFile ini(ConfigFilePath());
    EXPECT_EQ(ini.ReadInteger("client", "enabled_sides", 0), 3);
    EXPECT_EQ(ini.ReadString("transfer", "root_dir", ""), root);
}

TEST_F(ConfigEditorTest, UnreadableSettingsFileAtSaveKeepsTheDialogOpenAndRegistersNothing)
{
    REQUIRE_TEST_DB();
    TestDb::Exec("robots", "DELETE FROM robot_reg WHERE robot_name='BXT004'");
    WriteConfig("my_name=BXT004\r\n", 0, TestDb::ClosedPort());
    auto dialog = Open();
    TfmConfigEditor &d = *dialog;
    Type(W<QLineEdit>(d, "edUploadBaseDir"), upload);
    Type(W<QLineEdit>(d, "edReportAndCmdRootDir"), root);
    // A folder in the file's place: it can be neither read nor replaced.
    QFile::remove(ConfigFilePath());
    // The folder goes in after the dialog has loaded, so only the save meets it. The error names
    // config.ini, the dialog stays open, and robot_reg gets no row.
    QDir().mkpath(ConfigFilePath());
    Click(W<QPushButton>(d, "bbtOK"));
    ASSERT_EQ(messages.Shown.size(), 1);
    EXPECT_EQ(messages.Shown[0].Kind, TMessageKind::Error);
    EXPECT_TRUE(messages.Shown[0].Text.contains("config.ini")) << messages.Shown[0].Text.toStdString();
    EXPECT_TRUE(d.isVisible());
    EXPECT_NE(d.result(), QDialog::Accepted);
    EXPECT_TRUE(RobotRegRows("BXT004").isEmpty());
}

TEST_F(ConfigEditorTest, RestoreDefaultsThenSavePassesWhenTheUploadFolderExists)
{
    REQUIRE_TEST_DB();
    TestDb::Exec("robots", "DELETE FROM robot_reg WHERE robot_name='BXT000'");
    WriteConfig("my_name=LX77\r\nserver=old\r\nport=1\r\nenabled_sides=2\r\n[options]\r\nlog_level=3\r\n"
                "[transfer]\r\nroot_dir="
                    + root.toUtf8() + "\r\n",
                0, TestDb::ClosedPort());
    // The default upload folder exists, so once the defaults are restored the save is not rejected
    // over it.
    QDir().mkpath(SystemFolder() + "pic");
    auto dialog = Open();
    TfmConfigEditor &d = *dialog;
    ToggleItem(d, "5|咖啡色");
    // Restore resets the server, port, class, test box, name, upload folder, sides and lustres;
    // the relay root and the log level are kept. Nothing is written until OK is clicked.
    Click(W<QPushButton>(d, "sbtRestoreDefaultConfig"));
    EXPECT_EQ(W<QLineEdit>(d, "edServerAddr")->text(), "10.9.8.7");
    EXPECT_EQ(W<QLineEdit>(d, "edPort")->text(), "65502");
    EXPECT_TRUE(W<QRadioButton>(d, "rbBX")->isChecked());
    EXPECT_TRUE(W<QCheckBox>(d, "chbInTest")->isChecked());
    EXPECT_EQ(W<QLabel>(d, "leMyNameLabel")->text(), "BXT");
    EXPECT_EQ(W<QLineEdit>(d, "leMyName")->text(), "000");
    EXPECT_EQ(W<QLineEdit>(d, "edUploadBaseDir")->text(), SystemFolder() + "pic/");
    EXPECT_TRUE(W<QCheckBox>(d, "chbLeftSideEnabled")->isChecked());
    EXPECT_FALSE(W<QCheckBox>(d, "chbRightSideEnabled")->isChecked());
    EXPECT_EQ(Checked(d).size(), 3);
    EXPECT_EQ(Checked(d), Items(d).mid(0, 3));
    // Left as they are.
    EXPECT_EQ(W<QLineEdit>(d, "edReportAndCmdRootDir")->text(), root);
    EXPECT_EQ(W<QComboBox>(d, "cbxLogLevel")->currentIndex(), 3);
    EXPECT_FALSE(TIniFile(ConfigFilePath()).ReadString("client", "my_name", "").startsWith("BX")); // nothing saved

    Click(W<QPushButton>(d, "bbtOK"));
    EXPECT_EQ(messages.Texts(), QStringList{"配置已保存"});
    const TIniFile ini(ConfigFilePath());
    EXPECT_EQ(ini.ReadString("client", "my_name", ""), "BXT000");
    EXPECT_EQ(ini.ReadString("client", "my_type", ""), "包覆巡检机器人");
    EXPECT_EQ(RobotRegRows("BXT000").size(), 1);
}

TEST_F(ConfigEditorTest, BrowseButtonsAskForAFolderTitledAndStartingAtTheField)
{
    WriteConfig("my_name=BXT000\r\n", 0, TestDb::ClosedPort());
    auto dialog = Open();
    TfmConfigEditor &d = *dialog;
    QStringList asked;
    QString answer = appData.FilePath("chosen");
    // SetFolderChooser returns the chooser it replaces, which is put back at the end. An empty
    // answer counts as cancelled, and the field keeps its text.
    const auto previous = TfmConfigEditor::SetFolderChooser([&](QWidget *parent, const QString &title, const QString &start) {
        EXPECT_EQ(parent, &d);
        asked << title + "|" + start;
        return answer;
    });
    Type(W<QLineEdit>(d, "edUploadBaseDir"), "/start/one");
    Click(W<QToolButton>(d, "edUploadBaseDirButton"));
    EXPECT_EQ(W<QLineEdit>(d, "edUploadBaseDir")->text(), answer);
    Type(W<QLineEdit>(d, "edReportAndCmdRootDir"), "/start/two");
    answer.clear(); // cancelled: the field stays
    Click(W<QToolButton>(d, "edReportAndCmdRootDirButton"));
    EXPECT_EQ(W<QLineEdit>(d, "edReportAndCmdRootDir")->text(), "/start/two");
    EXPECT_EQ(asked, (QStringList{"请选择目录|/start/one", "请选择目录|/start/two"}));
    TfmConfigEditor::SetFolderChooser(previous);

    // The real chooser carries the title; cancelling it changes nothing.
    QString seenTitle;
    // The single shot is queued before the click. It runs inside the modal chooser's event loop,
    // waits for the chooser and rejects it, so the click can return.
    QTimer::singleShot(0, [&] {
        WaitUntil([] { return QApplication::activeModalWidget() != nullptr; });
        if (auto *chooser = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            seenTitle = chooser->windowTitle();
            chooser->reject();
        }
    });
    Click(W<QToolButton>(d, "edReportAndCmdRootDirButton"));
    EXPECT_EQ(seenTitle, "请选择目录");
    EXPECT_EQ(W<QLineEdit>(d, "edReportAndCmdRootDir")->text(), "/start/two");
}

TEST_F(ConfigEditorTest, ExecReturnsAcceptedAfterSaveAndRejectedAfterClose)
{
    REQUIRE_TEST_DB();
    WriteConfig("my_name=BXT005\r\n", 0, TestDb::ClosedPort());
    TestDb::Exec("robots", "DELETE FROM robot_reg WHERE robot_name='BXT005'");
    for (const char *button : {"bbtClose", "bbtOK"}) {
        SCOPED_TRACE(button);
        const QByteArray before = ReadFileBytes(ConfigFilePath());
        TfmConfigEditor d(files);
        // exec() runs the modal loop, so the queued lambda fires inside it. It waits for the load,
        // fills the folders and clicks the button, which ends exec with that button's result.
        QTimer::singleShot(0, [&] {
            WaitUntil([&] { return d.Loaded(); });
            Type(W<QLineEdit>(d, "edUploadBaseDir"), upload);
            Type(W<QLineEdit>(d, "edReportAndCmdRootDir"), root);
            Click(W<QPushButton>(d, button));
        });
        const int result = d.exec();
        if (QByteArray(button) == "bbtClose") {
            EXPECT_EQ(result, QDialog::Rejected);
            EXPECT_EQ(ReadFileBytes(ConfigFilePath()), before);
            EXPECT_TRUE(RobotRegRows("BXT005").isEmpty());
        } else {
            EXPECT_EQ(result, QDialog::Accepted);
            EXPECT_EQ(RobotRegRows("BXT005").size(), 1);
        }
    }
}

TEST_F(ConfigEditorTest, StateCodeButtonOpensTheEditorOnTheDialogsConnection)
{
    REQUIRE_TEST_DB();
    StateCodeTables tables{{RobotStatesName(), ProducingStatesName()}};
    StateCodeTables::Add(RobotStatesName(), "", 26, "seen through robot_db");
    WriteConfig("my_name=BXT000\r\n", 0, TestDb::ClosedPort());
    auto dialog = Open();
    TfmConfigEditor &d = *dialog;

    int seen = 0;
    QTimer poll;
    poll.setInterval(20);
    // The editor runs modally inside click(), so this timer polls for it every 20 ms. Each time it
    // counts the editor, checks the row added above in column 3 of the grid and rejects it; seen
    // is expected to be 1.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *editor = qobject_cast<TfmStateCodeEditor *>(QApplication::activeModalWidget());
        if (!editor)
            return;
        ++seen;
        EXPECT_EQ(editor->windowTitle(), "状态代码定义");
        EXPECT_TRUE(editor->windowState() & Qt::WindowMaximized);
        auto *grid = editor->findChild<QTableWidget *>("sgStates");
        EXPECT_EQ(grid->item(0, 3)->text(), "seen through robot_db");
        editor->reject();
    });
    poll.start();
    W<QPushButton>(d, "sbtFaultCodeDef")->click();
    poll.stop();
    EXPECT_EQ(seen, 1);
    EXPECT_TRUE(messages.Shown.isEmpty()) << messages.Texts().join('\n').toStdString();
    // The dialog's connection is still its own and usable.
    EXPECT_EQ(d.RobotDb().Settings().Port, TestDb::Port());
}
