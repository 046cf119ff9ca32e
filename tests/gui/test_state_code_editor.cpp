/*
 * Tests the state-code editor form against a live test database. It covers grid layout, edit modes
 * and button enabling, input validation, saving, moving and deleting rows, database errors, group
 * suggestions and CSV import. Each test seeds robot-state and production-state definitions through
 * StateCodeTables, then Open() creates the editor with the CP936 codepage and loads from the
 * robots connection. Widgets are found by object name, and helpers read the grid and the input
 * panel back as string lists for comparison. The constructor replaces the file chooser and the
 * destructor resets it, so import tests pick the file and record how the dialog was asked.
 */
#include "config/robot_registration.h"
#include "db/connection.h"
#include "db/db_helpers.h"
#include "gui/state_code_editor.h"
#include "platform/ansi_codepage.h"
#include "statecodes/state_code_number.h"
#include "support/message_recorder.h"
#include "support/state_code_tables.h"
#include "support/temp_env.h"
#include "support/test_db.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTableWidget>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// The two source names; the source radio buttons carry them as tooltips.
const QString Robot = RobotStatesName();
const QString Producing = ProducingStatesName();
// The order of this list fixes the order of the names that Enabled() returns.
const QStringList Buttons{"sbtNewState", "sbtEditState", "sbtDelState", "sbtDiscard",
                          "sbtSave",     "sbtGotoPrev",  "sbtGotoNext", "sbtImport"};

struct StateCodeEditorTest : ::testing::Test
{
    TempLocalAppData dir;
    StateCodeTables tables{{Robot, Producing}};
    // Connection to the robots schema on the test server; each Open() loads the editor from it.
    std::unique_ptr<TMySQL56Connection> db =
        NewRobotsConnection({TestDb::Host(), TestDb::Port(), "robots", TestDb::User(), TestDb::Password()});
    MessageRecorder messages;
    std::unique_ptr<TfmStateCodeEditor> editor;
    // What the import's file dialog was asked and answers.
    QStringList fileDialogs;
    // What the file chooser stub returns; tests set it before clicking import.
    QString chosenFile;

    StateCodeEditorTest()
    {
        // The chooser is static, so it affects every editor; the lambda captures this and records
        // each request as "title|filter".
        TfmStateCodeEditor::SetFileChooser([this](QWidget *, const QString &title, const QString &filter) {
            fileDialogs << title + "|" + filter;
            return chosenFile;
        });
    }
    // Reset so no later test calls into a destroyed fixture through the captured this.
    ~StateCodeEditorTest() override { TfmStateCodeEditor::SetFileChooser({}); }

    void SetUp() override { REQUIRE_TEST_DB(); }

    void Open()
    {
        editor = std::make_unique<TfmStateCodeEditor>();
        // Set before Open(), so the load from the server already uses this codepage.
        editor->SetAnsiCodepage("CP936");
        editor->Open(*db);
        editor->show();
    }

    template <typename T = QWidget>
    T *W(const char *name) const
    {
        T *w = editor->findChild<T *>(name);
        // A missing widget is logged by name; the null that comes back then fails wherever the
        // caller uses it.
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QTableWidget *Grid() const { return W<QTableWidget>("sgStates"); }
    TEditMode Mode() const { return editor->Model()->Mode(); }
    void Click(const char *name) { W<QToolButton>(name)->click(); }

    // Names of the enabled tool buttons, in the order of Buttons, so whole sets of states can be
    // compared at once.
    QStringList Enabled() const
    {
        QStringList enabled;
        for (const QString &name : Buttons)
            if (W<QToolButton>(name.toLatin1().constData())->isEnabled())
                enabled << name;
        return enabled;
    }

    // Cell texts of one column from top to bottom; every cell in the range must have an item.
    QStringList Column(int column) const
    {
        QStringList texts;
        for (int r = 0; r < Grid()->rowCount(); ++r)
            texts << Grid()->item(r, column)->text();
        return texts;
    }

    // The input fields as the user sees them.
    QStringList Fields() const
    {
        // The checked notified names, joined with '|' as the seventh field.
        QStringList checked;
        auto *notified = W<QListWidget>("clbNotified");
        for (int i = 0; i < notified->count(); ++i)
            if (notified->item(i)->checkState() == Qt::Checked)
                checked << notified->item(i)->text();
        // Order: group, code, title, description format, fault class, handler, notified.
        return {W<QComboBox>("cbxStateGroup")->currentText(), W<QLineEdit>("leStateCode")->text(),
                W<QLineEdit>("leStateTitle")->text(),         W<QLineEdit>("leStateDescFmt")->text(),
                W<QComboBox>("cbxFaultClassName")->currentText(), W<QComboBox>("cbxHandler")->currentText(),
                checked.join('|')};
    }

    // Types a definition into the input panel; a fault class or handler of
    // -1 leaves the list as it is.
    void Fill(const QString &group, const QString &code, const QString &title, int faultClass = -1,
              int handler = -1, const QStringList &notified = {})
    {
        W<QComboBox>("cbxStateGroup")->setEditText(group);
        W<QLineEdit>("leStateCode")->setText(code);
        W<QLineEdit>("leStateTitle")->setText(title);
        // The format is derived from the trimmed title, e.g. "  sixteen  " gives "sixteen %d".
        W<QLineEdit>("leStateDescFmt")->setText(title.trimmed() + " %d");
        if (faultClass >= 0)
            W<QComboBox>("cbxFaultClassName")->setCurrentIndex(faultClass);
        if (handler >= 0)
            W<QComboBox>("cbxHandler")->setCurrentIndex(handler);
        auto *list = W<QListWidget>("clbNotified");
        // Only checks boxes and never unchecks them, so entries checked before stay checked.
        for (int i = 0; i < list->count(); ++i)
            if (notified.contains(list->item(i)->text()))
                list->item(i)->setCheckState(Qt::Checked);
    }

    void SelectRow(int row) { Grid()->setCurrentCell(row, 1); }

    // group:code:title of the stored definitions of a source.
    static QStringList Stored(const QString &source = Robot)
    {
        QStringList rows;
        // The stored code is the decimal number, e.g. 0x1F is stored as 31.
        for (const QStringList &row : StateCodeTables::Rows(source))
            rows << row[0] + ":" + row[1] + ":" + row[2];
        return rows;
    }

    // Makes every later statement fail to connect.
    void BreakConnection()
    {
        // Closing first, then pointing at a port with nothing listening, makes every reconnect
        // fail.
        CloseConnection(*db);
        db->SetServer(TestDb::Host(), TestDb::ClosedPort(), "robots", TestDb::User(), TestDb::Password());
    }
};

} // namespace

TEST_F(StateCodeEditorTest, ShowsTheRobotStatesWithTheirLookups)
{
    // The notified list holds a role missing from the role list and a quoted name with a space;
    // both are checked at the end of this test.
    StateCodeTables::Add(Robot, "电机", 0x1F, "过热", 2, "设备部经理,离职人员 \"值班 员\"");
    // -1 is read back in 32 bits and shown as 0xFFFFFFFF.
    StateCodeTables::Add(Robot, "", -1, "负数", 5);
    // A production row that must not appear while robot states are shown.
    StateCodeTables::Add(Producing, "", 7, "生产");
    Open();

    EXPECT_EQ(editor->windowTitle(), "状态代码定义");
    EXPECT_TRUE(W<QRadioButton>("rbBXRobotStates")->isChecked());
    EXPECT_EQ(W<QRadioButton>("rbBXRobotStates")->text(), "包覆巡检机器人状态代码");
    EXPECT_EQ(W<QRadioButton>("rbBFProducingStates")->text(), "包覆生产状态代码");
    EXPECT_EQ(W<QRadioButton>("rbBXRobotStates")->toolTip(), Robot);
    EXPECT_EQ(W<QRadioButton>("rbBFProducingStates")->toolTip(), Producing);
    EXPECT_EQ(W<QLineEdit>("leStateCode")->toolTip(), "可输入10进制整数或0x开始的16进制数");
    EXPECT_EQ(W<QComboBox>("cbxHandler")->maxVisibleItems(), 20);
    EXPECT_TRUE(W<QComboBox>("cbxStateGroup")->isEditable());
    EXPECT_FALSE(W<QComboBox>("cbxFaultClassName")->isEditable());
    EXPECT_FALSE(W<QComboBox>("cbxHandler")->isEditable());

    const struct
    {
        const char *name, *caption, *hint;
    } buttons[] = {
        {"sbtNewState", "+", "添加新的状态代码"},
        {"sbtEditState", "◎", "修改当前的状态代码"},
        {"sbtDelState", "-", "删除当前的状态代码"},
        {"sbtDiscard", "✗", "放弃修改并退出编辑模式"},
        {"sbtSave", "✓", "保存修改"},
        {"sbtGotoPrev", "<", "保存修改并移到前一个状态代码"},
        {"sbtGotoNext", ">", "保存修改并移到下一个状态代码"},
        {"sbtImport", "֍", "导入代码文件"},
    };
    for (const auto &b : buttons) {
        EXPECT_EQ(W<QToolButton>(b.name)->text(), QString::fromUtf8(b.caption)) << b.name;
        EXPECT_EQ(W<QToolButton>(b.name)->toolTip(), QString::fromUtf8(b.hint)) << b.name;
    }

    const struct
    {
        const char *title;
        int width;
        Qt::Alignment alignment;
    } columns[] = {
        {"序号", 56, Qt::AlignRight},  {"状态分组", 96, Qt::AlignLeft},   {"状态代码", 160, Qt::AlignHCenter},
        {"状态概述", 200, Qt::AlignLeft}, {"状态详述格式化字符串", 200, Qt::AlignLeft},
        {"故障类别", 200, Qt::AlignLeft}, {"处理人", 96, Qt::AlignLeft}, {"通知人", 360, Qt::AlignLeft},
    };
    // Widths are checked for the first seven columns only.
    ASSERT_EQ(Grid()->columnCount(), 8);
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(Grid()->horizontalHeaderItem(c)->text(), QString::fromUtf8(columns[c].title));
        if (c < 7) {
            EXPECT_EQ(Grid()->columnWidth(c), columns[c].width) << c;
        }
        // Only the horizontal part of the first row's alignment is compared.
        EXPECT_EQ(Qt::Alignment(Grid()->item(0, c)->textAlignment()) & Qt::AlignHorizontal_Mask, columns[c].alignment) << c;
    }
    EXPECT_EQ(Grid()->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(Grid()->selectionBehavior(), QAbstractItemView::SelectRows);

    // The server's rows, the codes as read in 32 bits; only this source.
    ASSERT_EQ(Grid()->rowCount(), 2);
    EXPECT_EQ(Column(0), (QStringList{"1", "2"}));
    QStringList codes = Column(2);
    // Sorted, so the check does not depend on the grid's row order.
    codes.sort();
    EXPECT_EQ(codes, (QStringList{"0x1F", "0xFFFFFFFF"}));
    for (int r = 0; r < 2; ++r) {
        EXPECT_EQ(Grid()->item(r, 2)->toolTip(), StateCodeHint(Grid()->item(r, 2)->text()));
        EXPECT_EQ(editor->sgStatesGetCellHint(r, 2), StateCodeHint(Grid()->item(r, 2)->text()));
        EXPECT_EQ(Grid()->item(r, 1)->toolTip(), "");
    }
    EXPECT_TRUE(Grid()->item(0, 2)->toolTip().startsWith("十进制："));

    QStringList classes, handlers, notified;
    for (int i = 0; i < W<QComboBox>("cbxFaultClassName")->count(); ++i) {
        classes << W<QComboBox>("cbxFaultClassName")->itemText(i);
        // Each fault class item carries its index as data, and the index is the class number.
        EXPECT_EQ(W<QComboBox>("cbxFaultClassName")->itemData(i).toInt(), i);  // the class number
    }
    for (int i = 0; i < W<QComboBox>("cbxHandler")->count(); ++i)
        handlers << W<QComboBox>("cbxHandler")->itemText(i);
    for (int i = 0; i < W<QListWidget>("clbNotified")->count(); ++i)
        notified << W<QListWidget>("clbNotified")->item(i)->text();
    EXPECT_EQ(classes, StateCodeTables::FaultClassTexts());
    EXPECT_EQ(handlers, StateCodeTables::Roles());
    EXPECT_EQ(notified, StateCodeTables::Roles());

    // The first row is shown; a role no longer in the list is not.
    EXPECT_EQ(Grid()->currentRow(), 0);
    EXPECT_EQ(Mode(), TEditMode::Viewing);
    // Finds the row holding 0x1F, because the row order is not assumed.
    const int first = Column(2)[0] == "0x1F" ? 0 : 1;
    SelectRow(first);
    // Class 2 shows its text; the unknown role is dropped and the quoted name appears without
    // quotes.
    EXPECT_EQ(Fields(), (QStringList{"电机", "0x1F", "过热", "过热 %d", "工艺异常", "生产部经理", "设备部经理|值班 员"}));
    SelectRow(1 - first);
    EXPECT_EQ(Fields(), (QStringList{"", "0xFFFFFFFF", "负数", "负数 %d", "严重故障", "生产部经理", ""}));
    EXPECT_TRUE(messages.Shown.isEmpty()) << messages.Texts().join('\n').toStdString();
}

TEST_F(StateCodeEditorTest, SourceWithoutDefinitionsShowsOneBlankRow)
{
    StateCodeTables::Add(Producing, "", 7, "生产");
    Open();
    ASSERT_EQ(Grid()->rowCount(), 1);
    // No definitions: one blank row, Empty mode, only New and Import usable, and the input panel
    // off.
    EXPECT_EQ(Column(0), QStringList{""});
    EXPECT_EQ(Mode(), TEditMode::Empty);
    EXPECT_EQ(Enabled(), (QStringList{"sbtNewState", "sbtImport"}));
    EXPECT_TRUE(W("pnStates")->isEnabled());
    EXPECT_FALSE(W("pnStateFields")->isEnabled());
    EXPECT_EQ(Fields(), (QStringList{"", "", "", "", "", "", ""}));

    // The other source: no import; its row shown.
    W<QRadioButton>("rbBFProducingStates")->setChecked(true);
    EXPECT_EQ(editor->Model()->StateName(), Producing);
    EXPECT_EQ(Column(3), QStringList{"生产"});
    EXPECT_EQ(Mode(), TEditMode::Viewing);
    // The production source offers no Import; its single row leaves Previous and Next off.
    EXPECT_EQ(Enabled(), (QStringList{"sbtNewState", "sbtEditState", "sbtDelState"}));

    // New there starts with the second to last fault class and the first
    // handler; switching the source drops the input.
    Click("sbtNewState");
    EXPECT_EQ(Mode(), TEditMode::Adding);
    EXPECT_EQ(Fields(), (QStringList{"", "", "", "", "提示信息", "生产部经理", ""}));
    Fill("g", "12", "typed");
    // Switching source drops the typed input without saving, as the empty store below shows.
    W<QRadioButton>("rbBXRobotStates")->setChecked(true);
    EXPECT_EQ(Mode(), TEditMode::Empty);
    EXPECT_EQ(Fields(), (QStringList{"", "", "", "", "", "", ""}));
    EXPECT_EQ(Enabled(), (QStringList{"sbtNewState", "sbtImport"}));
    // New for the robot states selects no fault class.
    Click("sbtNewState");
    EXPECT_EQ(Fields(), (QStringList{"", "", "", "", "", "生产部经理", ""}));
    EXPECT_EQ(Stored(), QStringList{});
    EXPECT_TRUE(messages.Shown.isEmpty());
}

TEST_F(StateCodeEditorTest, ModesDecideWhatCanBeUsed)
{
    for (int code : {1, 2, 3})
        StateCodeTables::Add(Robot, "", code, QString("t%1").arg(code));
    Open();
    ASSERT_EQ(Grid()->rowCount(), 3);
    const QString firstTitle = Grid()->item(0, 3)->text();
    EXPECT_EQ(Mode(), TEditMode::Viewing);
    // On the first of three rows Next is on and Previous is off; the last row reverses this.
    EXPECT_EQ(Enabled(), (QStringList{"sbtNewState", "sbtEditState", "sbtDelState", "sbtGotoNext", "sbtImport"}));

    // Another row shows itself while viewing.
    SelectRow(1);
    EXPECT_EQ(Fields()[2], Grid()->item(1, 3)->text());
    EXPECT_EQ(Enabled(), (QStringList{"sbtNewState", "sbtEditState", "sbtDelState", "sbtGotoPrev", "sbtGotoNext",
                                      "sbtImport"}));
    SelectRow(2);
    EXPECT_EQ(Enabled(), (QStringList{"sbtNewState", "sbtEditState", "sbtDelState", "sbtGotoPrev", "sbtImport"}));
    SelectRow(0);

    Click("sbtEditState");
    EXPECT_EQ(Mode(), TEditMode::Editing);
    EXPECT_FALSE(W("pnStates")->isEnabled());
    EXPECT_TRUE(W("pnStateFields")->isEnabled());
    // Editing turns the grid and New and Edit off; Save stays off until a field changes.
    EXPECT_EQ(Enabled(), (QStringList{"sbtDelState", "sbtDiscard", "sbtGotoNext", "sbtImport"}));
    // Every field counts as a change.
    const std::function<void()> changes[] = {
        [&] { W<QLineEdit>("leStateTitle")->setText("x"); },
        [&] { W<QLineEdit>("leStateDescFmt")->setText("x"); },
        [&] { W<QLineEdit>("leStateCode")->setText("9"); },
        [&] { W<QComboBox>("cbxStateGroup")->setEditText("x"); },
        [&] { W<QComboBox>("cbxFaultClassName")->setCurrentIndex(3); },
        [&] { W<QComboBox>("cbxHandler")->setCurrentIndex(2); },
        [&] { W<QListWidget>("clbNotified")->item(1)->setCheckState(Qt::Checked); },
    };
    // Each pass discards the previous change, enters Editing again, checks Save is off, makes one
    // change and checks Save is on.
    for (const auto &change : changes) {
        Click("sbtDiscard");
        EXPECT_EQ(Mode(), TEditMode::Viewing);
        EXPECT_EQ(Fields()[2], firstTitle);
        Click("sbtEditState");
        EXPECT_FALSE(W<QToolButton>("sbtSave")->isEnabled());
        change();
        EXPECT_TRUE(W<QToolButton>("sbtSave")->isEnabled());
    }
    Click("sbtDiscard");
    // Discard restores the shown code as well as the title.
    EXPECT_EQ(Fields()[1], Grid()->item(0, 2)->text());
    EXPECT_EQ(Mode(), TEditMode::Viewing);

    Click("sbtNewState");
    EXPECT_EQ(Mode(), TEditMode::Adding);
    // Adding offers neither Previous nor Next.
    EXPECT_EQ(Enabled(), (QStringList{"sbtDelState", "sbtDiscard", "sbtImport"}));
    Click("sbtDiscard");
    EXPECT_EQ(Mode(), TEditMode::Viewing);
    EXPECT_EQ(Fields()[2], firstTitle);

    // The code field turns red while it holds no number.
    Click("sbtEditState");
    auto *code = W<QLineEdit>("leStateCode");
    const QColor normal = editor->palette().color(QPalette::Base);
    const struct
    {
        const char *text;
        bool red;
    } colours[] = {{"abc", true}, {" 0x1F ", false}, {"0x", true}, {"-12", false}, {"", true}};
    for (const auto &c : colours) {
        code->setText(c.text);
        EXPECT_EQ(code->palette().color(QPalette::Base), c.red ? QColor(Qt::red) : normal) << c.text;
    }
    // None of the edits above reached the server.
    EXPECT_EQ(Stored().size(), 3);
    EXPECT_TRUE(messages.Shown.isEmpty());
}

TEST_F(StateCodeEditorTest, ValidationMessagesAndDuplicates)
{
    StateCodeTables::Add(Robot, "A", 31, "existing");
    StateCodeTables::Add(Robot, "A", 40, "forty");
    Open();

    const struct
    {
        const char *group, *code;
        int faultClass;
        // An empty message means the save is accepted.
        const char *caption, *message;  // empty: accepted
    } cases[] = {
        {"A", "abc", 1, "错误", "状态代码不是整数"},
        {"A", "", 1, "错误", "状态代码不是整数"},
        {"A", "12 x", 1, "错误", "状态代码不是整数"},
        {"A", "12", -1, "提示", "请选择一个故障类别"},
        {"A", "0x1F", 1, "提示", "同一个状态组内状态代码不能重复"},
        {" A ", "31", 1, "提示", "同一个状态组内状态代码不能重复"},
        {"B", "31", 1, "", ""},    // the same code in another group
        {"a", "0x1F", 2, "", ""},  // groups are compared exactly
        {"", " 0x1f ", 3, "", ""},
        {"", "31", 3, "提示", "同一个状态组内状态代码不能重复"},
    };
    // Each case starts New, fills and saves; after the save the editor stays in Adding whether or
    // not it was refused, and Discard ends the case.
    for (const auto &c : cases) {
        messages.Shown.clear();
        Click("sbtNewState");
        Fill(c.group, c.code, "new", c.faultClass);
        const QStringList typed = Fields();
        const int rows = Grid()->rowCount();
        Click("sbtSave");
        if (*c.message) {
            ASSERT_EQ(messages.Shown.size(), 1) << c.code;
            EXPECT_EQ(messages.Shown[0].Caption, QString::fromUtf8(c.caption));
            EXPECT_EQ(messages.Shown[0].Text, QString::fromUtf8(c.message));
            EXPECT_EQ(messages.Shown[0].Kind, TMessageKind::Information);
            // The input stays as typed after a refused save, and no row is added.
            EXPECT_EQ(Fields(), typed) << c.code;  // the input stays as typed
            EXPECT_EQ(Grid()->rowCount(), rows);
        } else {
            EXPECT_TRUE(messages.Shown.isEmpty()) << c.code << ": " << messages.Texts().join('\n').toStdString();
            EXPECT_EQ(Grid()->rowCount(), rows + 1);
        }
        EXPECT_EQ(Mode(), TEditMode::Adding);
        Click("sbtDiscard");
    }
    // 0x1F, 0x1f and 31 are one stored value, shown as 0x1F.
    EXPECT_EQ(Stored(), (QStringList{":31:new", "A:31:existing", "A:40:forty", "B:31:new", "a:31:new"}));
    // Every saved "new" row shows its code as uppercase hex, however it was typed.
    for (int r = 0; r < Grid()->rowCount(); ++r)
        if (Grid()->item(r, 3)->text() == "new") {
            EXPECT_EQ(Grid()->item(r, 2)->text(), "0x1F");
        }

    // Its own row does not count as a duplicate; another row of the group does.
    const int existing = Column(3).indexOf("existing");
    SelectRow(existing);
    ASSERT_EQ(Fields()[2], "existing") << Column(3).join(',').toStdString() << " current " << Grid()->currentRow();
    messages.Shown.clear();
    Click("sbtEditState");
    // The title is trimmed when saved, so the save passes the duplicate check against its own row
    // and returns to Viewing without a message.
    W<QLineEdit>("leStateTitle")->setText("existing ");  // saved trimmed: unchanged
    Click("sbtSave");
    EXPECT_TRUE(messages.Shown.isEmpty());
    EXPECT_EQ(Mode(), TEditMode::Viewing);
    Click("sbtEditState");
    // 40 belongs to another row of group A.
    W<QLineEdit>("leStateCode")->setText("40");
    Click("sbtSave");
    EXPECT_EQ(messages.Texts(), QStringList{"同一个状态组内状态代码不能重复"});
    // A refused edit stays in Editing and leaves the store at five rows.
    EXPECT_EQ(Mode(), TEditMode::Editing);
    EXPECT_EQ(Stored().size(), 5);
}

TEST_F(StateCodeEditorTest, SavedNewDefinitionIsSortedInAndTheFieldsAreReadyForTheNext)
{
    StateCodeTables::Add(Robot, "", 0x9, "nine");
    StateCodeTables::Add(Robot, "", 0x20, "thirty-two");
    Open();
    Click("sbtNewState");
    // The group " " trims to empty; class index 4, handler index 1 and two notified names.
    Fill(" ", "0x10", "  sixteen  ", 4, 1, {"值班 员", "开发人员"});
    Click("sbtSave");
    EXPECT_TRUE(messages.Shown.isEmpty()) << messages.Texts().join('\n').toStdString();

    // New rows are sorted in by code text, so "0x9" follows "0x20"; the new row lands at the top
    // and becomes current.
    EXPECT_EQ(Column(2), (QStringList{"0x10", "0x20", "0x9"}));  // as texts
    // Sequence numbers follow the display order.
    EXPECT_EQ(Column(0), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(Grid()->currentRow(), 0);
    EXPECT_EQ(Column(3)[0], "sixteen");
    EXPECT_EQ(Column(5)[0], "提示信息");
    EXPECT_EQ(Column(6)[0], "设备部经理");
    // Stored comma-joined in the list's order, not the order passed to Fill, with the name
    // containing a space quoted.
    EXPECT_EQ(Column(7)[0], "开发人员,\"值班 员\"");
    // After a saved New the editor stays in Adding, with the fields reset to their New defaults
    // and Save off.
    EXPECT_EQ(Mode(), TEditMode::Adding);
    EXPECT_EQ(Fields(), (QStringList{"", "", "", "", "", "生产部经理", ""}));
    EXPECT_FALSE(W<QToolButton>("sbtSave")->isEnabled());

    const QList<QStringList> rows = StateCodeTables::Rows(Robot);
    ASSERT_EQ(rows.size(), 3);
    // Rows come in code order, so 16 is at index 1; the columns are group, code, title, format,
    // class id, class name, handler, notified.
    EXPECT_EQ(rows[1], (QStringList{"", "16", "sixteen", "sixteen %d", "4", "提示信息", "设备部经理", "开发人员,\"值班 员\""}));

    // A second one in a row, then the grid is left with Discard.
    Fill("", "1", "one", 0);
    Click("sbtSave");
    EXPECT_EQ(Column(2), (QStringList{"0x1", "0x10", "0x20", "0x9"}));
    EXPECT_EQ(Grid()->currentRow(), 0);
    Click("sbtDiscard");
    EXPECT_EQ(Mode(), TEditMode::Viewing);
    // Discard returns to Viewing on the current row, the one just saved.
    EXPECT_EQ(Fields()[2], "one");
}

TEST_F(StateCodeEditorTest, ChangingGroupOrCodeMovesTheStoredRow)
{
    StateCodeTables::Add(Robot, "A", 5, "five");
    StateCodeTables::Add(Robot, "A", 6, "six");
    Open();
    SelectRow(Column(3).indexOf("five"));
    Click("sbtEditState");
    W<QLineEdit>("leStateCode")->setText("0x50");
    Click("sbtSave");
    // Changing the code updates the stored row instead of adding one; 0x50 is stored as 80.
    EXPECT_EQ(Stored(), (QStringList{"A:6:six", "A:80:five"}));
    Click("sbtEditState");
    W<QComboBox>("cbxStateGroup")->setEditText("B");
    Click("sbtSave");
    EXPECT_EQ(Stored(), (QStringList{"A:6:six", "B:80:five"}));
    // Rows are ordered by group first, so B's row follows A's even though "0x50" sorts before
    // "0x6" as text; the moved row stays current.
    EXPECT_EQ(Column(2), (QStringList{"0x6", "0x50"}));
    EXPECT_EQ(Column(1), (QStringList{"A", "B"}));
    EXPECT_EQ(Grid()->currentRow(), 1);
    EXPECT_TRUE(messages.Shown.isEmpty());
}

TEST_F(StateCodeEditorTest, PreviousAndNextSaveAndMoveOnlyWhenTheSaveSucceeded)
{
    for (int code : {1, 2, 3})
        StateCodeTables::Add(Robot, "", code, QString("t%1").arg(code));
    Open();
    // Viewing: Next saves the shown row unchanged and edits the next one.
    SelectRow(0);
    const QString first = Column(3)[0], second = Column(3)[1], third = Column(3)[2];
    // Next in Viewing saves the shown row unchanged, moves down and enters Editing.
    Click("sbtGotoNext");
    EXPECT_EQ(Grid()->currentRow(), 1);
    EXPECT_EQ(Mode(), TEditMode::Editing);
    EXPECT_EQ(Fields()[2], second);
    EXPECT_EQ(Stored().size(), 3);

    W<QLineEdit>("leStateTitle")->setText("changed");
    Click("sbtGotoNext");
    EXPECT_EQ(Column(3), (QStringList{first, "changed", third}));
    EXPECT_EQ(Grid()->currentRow(), 2);
    EXPECT_EQ(Mode(), TEditMode::Editing);
    // At the last row Next is off.
    EXPECT_FALSE(W<QToolButton>("sbtGotoNext")->isEnabled());

    // A refused save keeps the row and the typed input.
    W<QLineEdit>("leStateCode")->setText("not a number");
    // The refused save shows one message; the row, the mode and the typed input stay.
    Click("sbtGotoPrev");
    EXPECT_EQ(messages.Texts(), QStringList{"状态代码不是整数"});
    EXPECT_EQ(Grid()->currentRow(), 2);
    EXPECT_EQ(Mode(), TEditMode::Editing);
    EXPECT_EQ(Fields()[1], "not a number");
    EXPECT_EQ(Column(3), (QStringList{first, "changed", third}));

    // The grid's code text brings the field back to a valid number.
    W<QLineEdit>("leStateCode")->setText(Column(2)[2]);
    Click("sbtGotoPrev");
    EXPECT_EQ(Grid()->currentRow(), 1);
    EXPECT_EQ(Fields()[2], "changed");
    EXPECT_EQ(Mode(), TEditMode::Editing);
    QStringList titles;
    for (const QString &row : Stored())
        titles << row.section(':', 2);
    titles.sort();
    QStringList expected{first, "changed", third};
    expected.sort();
    // Sorted on both sides, so the store's row order is not relied on.
    EXPECT_EQ(titles, expected);
}

TEST_F(StateCodeEditorTest, DeleteRemovesTheCurrentDefinition)
{
    for (int code : {1, 2, 3})
        StateCodeTables::Add(Robot, "", code, QString("t%1").arg(code));
    Open();
    const QStringList titles = Column(3);
    SelectRow(1);
    Click("sbtDelState");
    EXPECT_EQ(Column(3), (QStringList{titles[0], titles[2]}));
    // Sequence numbers keep their values after a delete.
    EXPECT_EQ(Column(0), (QStringList{"1", "3"}));  // not renumbered
    // The current index stays at 1, which now holds the former third row.
    EXPECT_EQ(Grid()->currentRow(), 1);
    EXPECT_EQ(Fields()[2], titles[2]);
    EXPECT_EQ(Mode(), TEditMode::Viewing);
    EXPECT_EQ(Stored().size(), 2);

    // The last row: the new last one becomes current.
    Click("sbtDelState");
    EXPECT_EQ(Column(3), QStringList{titles[0]});
    EXPECT_EQ(Grid()->currentRow(), 0);

    // While adding, the row that was current is the one deleted.
    Click("sbtNewState");
    Fill("", "77", "never saved", 1);
    // While adding, Delete removes the row that was current before New; the typed definition is
    // never stored.
    Click("sbtDelState");
    EXPECT_EQ(Stored(), QStringList{});
    ASSERT_EQ(Grid()->rowCount(), 1);
    EXPECT_EQ(Column(0), QStringList{""});
    EXPECT_EQ(Mode(), TEditMode::Empty);
    EXPECT_EQ(Enabled(), (QStringList{"sbtNewState", "sbtImport"}));

    // Adding with no definition left: there is nothing to delete.
    Click("sbtNewState");
    // Adding with no stored definition left: Delete shows an error and the editor stays in Adding.
    Click("sbtDelState");
    ASSERT_EQ(messages.Shown.size(), 1);
    EXPECT_EQ(messages.Shown[0].Kind, TMessageKind::Error);
    EXPECT_EQ(Mode(), TEditMode::Adding);
}

TEST_F(StateCodeEditorTest, DatabaseErrorsAreShownAndLeaveTheEditorAsItWas)
{
    StateCodeTables::Add(Robot, "", 1, "one");
    Open();

    // Rejected by the server (group longer than the column).
    Click("sbtNewState");
    // 300 characters exceed the column; the server's error text names it.
    Fill(QString(300, 'G'), "2", "two", 1);
    Click("sbtSave");
    ASSERT_EQ(messages.Shown.size(), 1);
    EXPECT_EQ(messages.Shown[0].Kind, TMessageKind::Error);
    EXPECT_TRUE(messages.Shown[0].Text.contains("state_group")) << messages.Shown[0].Text.toStdString();
    EXPECT_EQ(Mode(), TEditMode::Adding);
    EXPECT_EQ(Fields()[2], "two");
    EXPECT_EQ(Column(3), QStringList{"one"});
    Click("sbtDiscard");

    // The server cannot be reached.
    BreakConnection();
    messages.Shown.clear();
    // With the server unreachable, one message appears and the grid and mode are unchanged.
    Click("sbtDelState");
    EXPECT_EQ(messages.Shown.size(), 1);
    EXPECT_EQ(Column(3), QStringList{"one"});
    EXPECT_EQ(Mode(), TEditMode::Viewing);

    // A source that cannot be loaded shows nothing of the one before.
    messages.Shown.clear();
    // The failed load clears the grid to one blank row and sets Empty mode, yet the model still
    // switches to the production source.
    W<QRadioButton>("rbBFProducingStates")->setChecked(true);
    EXPECT_EQ(messages.Shown.size(), 1);
    EXPECT_EQ(Column(0), QStringList{""});
    EXPECT_EQ(Mode(), TEditMode::Empty);
    EXPECT_EQ(editor->Model()->StateName(), Producing);
    // Nothing was deleted on the server.
    EXPECT_EQ(Stored(), QStringList{":1:one"});
}

TEST_F(StateCodeEditorTest, GroupDropDownSuggestsTheGridsGroups)
{
    StateCodeTables::Add(Robot, "电机", 1);
    StateCodeTables::Add(Robot, "Arm", 2);
    StateCodeTables::Add(Robot, "ARM", 3);
    StateCodeTables::Add(Robot, "", 4);
    Open();
    Click("sbtEditState");
    auto *group = W<QComboBox>("cbxStateGroup");
    const QString shown = group->currentText();
    // Called directly to refill the items from the grid's groups: "Arm" and "ARM" become one entry
    // and the empty group is left out.
    editor->cbxStateGroupGetItems();
    QStringList items;
    for (int i = 0; i < group->count(); ++i)
        items << group->itemText(i);
    EXPECT_EQ(items.size(), 2);
    EXPECT_EQ(items.filter("arm", Qt::CaseInsensitive).size(), 1);
    EXPECT_TRUE(items.contains("电机"));
    EXPECT_EQ(group->currentText(), shown);
    // Refilling keeps the shown text and does not count as a change.
    EXPECT_FALSE(W<QToolButton>("sbtSave")->isEnabled());
}

// ---------------------------------------------------------------- import

namespace {

struct ImportCase
{
    // Label for SCOPED_TRACE.
    const char *what;
    QByteArray file;
    // code:desc:class id:class name of the stored rows, in code order; empty:
    // the definitions before the import stay.
    QStringList stored;
    // Whether the second message must report success rather than an error.
    bool succeeds;
};

// Encodes in the same codepage that Open() sets, so the file's bytes decode to the intended text.
QByteArray Gbk(const QString &text)
{
    return EncodeAnsi(text, "CP936");
}

} // namespace

TEST_F(StateCodeEditorTest, ImportReplacesTheRobotStatesFromACsvFile)
{
    // The expected rows show the header and the four-field line left out, " 19" accepted, "21 "
    // and "\"22\"" rejected, and an empty or unknown class stored as 0. They also show a quoted
    // field with a comma and doubled quotes unescaped, and \r\n, \n and \r all ending lines.
    const ImportCase cases[] = {
        {"the line rules",
         Gbk("序号,代码,描述,备注,类别\r\n") + "1,0x10,four fields,\r\n" + "2,0x11,five fields,,\r\n"
             + "3,0x12,six is four,x,6,ignored\n" + "4, 19,\"%d, %s and \"\"q\"\"\",x,1\r"
             + Gbk("5,20,电机过热,,3\r\n") + "6,21 ,trailing blank,,1\r\n" + "7,\"22\",quoted code,,1\r\n"
             + "8,23,unknown class,,99",
         {"17:five fields:0:未分类", "18:six is four:4:提示信息", "19:%d, %s and \"q\":1:设备故障",
          "20:电机过热:3:质量异常", "23:unknown class:0:未分类"},
         true},
        {"one code twice: the server refuses, nothing changes", "1,0x1A,a,,1\r\n2,26,b,,1\r\n", {}, false},
        {"no usable line", "code,desc\r\n1,2,3,4\r\n", {}, true},
    };
    for (const ImportCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears both sources, so every case starts from the same two rows.
        TestDb::Exec("robots", "DELETE FROM report_state_code_def WHERE state_name IN (:r, :p)",
                     {{"r", Robot}, {"p", Producing}});
        StateCodeTables::Add(Robot, "old", 1, "before");
        StateCodeTables::Add(Producing, "", 1, "other source");
        chosenFile = dir.FilePath("codes.csv");
        WriteFileBytes(chosenFile, c.file);
        // A new editor for each case replaces the one before.
        Open();
        messages.Shown.clear();
        fileDialogs.clear();
        Click("sbtImport");

        ASSERT_FALSE(messages.Shown.isEmpty());
        EXPECT_EQ(messages.Shown[0].Caption, "确认");
        EXPECT_EQ(messages.Shown[0].Text,
                  "即将导入\"包覆巡检机器人.自身状态\"文件，这会删除服务器上现有的代码定义。\r\n确定导入吗？");
        EXPECT_EQ(messages.Shown[0].Buttons, TMessageButtons::OkCancel);
        // The file dialog is asked once, after the confirmation.
        EXPECT_EQ(fileDialogs, QStringList{"打开\"包覆巡检机器人.自身状态\"定义文件|CSV文件 (*.csv)"});
        // Exactly two messages: the confirmation and the result.
        ASSERT_EQ(messages.Shown.size(), 2);
        if (c.succeeds) {
            EXPECT_EQ(messages.Shown[1].Text, "成功导入\"包覆巡检机器人.自身状态\"定义文件");
            EXPECT_EQ(messages.Shown[1].Kind, TMessageKind::Information);
        } else {
            EXPECT_EQ(messages.Shown[1].Kind, TMessageKind::Error);
            EXPECT_TRUE(messages.Shown[1].Text.contains("Duplicate")) << messages.Shown[1].Text.toStdString();
        }

        const QList<QStringList> rows = StateCodeTables::Rows(Robot);
        if (c.stored.isEmpty()) {
            // After a refused import or a file with no usable line, the earlier definition stays,
            // although the latter still reports success.
            EXPECT_EQ(Stored(), QStringList{"old:1:before"});
        } else {
            QStringList stored;
            for (const QStringList &row : rows) {
                stored << row[1] + ":" + row[3] + ":" + row[4] + ":" + row[5];
                // Imported rows get an empty group and title, a fixed handler and a fixed notified
                // list.
                EXPECT_EQ(row[0], "");
                EXPECT_EQ(row[2], "");
                EXPECT_EQ(row[6], "生产部经理");
                EXPECT_EQ(row[7], "生产部经理,设备部经理,系统维护员,开发人员");
            }
            EXPECT_EQ(stored, c.stored);
        }
        // The grid shows what the server holds.
        EXPECT_EQ(Grid()->rowCount(), c.stored.isEmpty() ? 1 : c.stored.size());
        // The production source is never touched by the import.
        EXPECT_EQ(Stored(Producing), QStringList{":1:other source"});
    }
}

TEST_F(StateCodeEditorTest, ImportStopsWhenCancelledOrTheFileCannotBeRead)
{
    StateCodeTables::Add(Robot, "", 1, "before");
    chosenFile = dir.FilePath("codes.csv");
    WriteFileBytes(chosenFile, "1,5,x,,1\r\n");
    Open();
    {
        // While this recorder answers Cancel, the confirmation is declined and the file dialog is
        // never asked.
        MessageRecorder cancel(TMessageResult::Cancel);
        Click("sbtImport");
        EXPECT_EQ(cancel.Shown.size(), 1);
    }
    EXPECT_TRUE(fileDialogs.isEmpty());

    // With an empty path the dialog is asked once and only the confirmation is shown.
    chosenFile.clear();  // the file dialog cancelled
    Click("sbtImport");
    EXPECT_EQ(fileDialogs.size(), 1);
    EXPECT_EQ(messages.Shown.size(), 1);

    // A folder is no file to read.
    chosenFile = dir.Path();
    messages.Shown.clear();
    Click("sbtImport");
    ASSERT_EQ(messages.Shown.size(), 2);
    EXPECT_EQ(messages.Shown[1].Kind, TMessageKind::Error);
    EXPECT_EQ(Stored(), QStringList{":1:before"});
    EXPECT_EQ(Column(3), QStringList{"before"});

    // Not offered for the production states.
    W<QRadioButton>("rbBFProducingStates")->setChecked(true);
    // The import button is off for the production source.
    EXPECT_FALSE(W<QToolButton>("sbtImport")->isEnabled());
}
