/*
 * Checks the state code editor model. StateCodeButtons is a plain function of mode, modified flag,
 * current row and row count, so its table runs without a server. The fixture stores three codes in
 * group G of its own source and loads them into the model in Viewing mode. Each test then picks a
 * row by title, acts through the model and reads the table back. Together they show that delete,
 * save and the duplicate check go by the stored 64-bit code, while the grid shows only its low 32
 * bits.
 */
#include "config/robot_registration.h"
#include "db/connection.h"
#include "statecodes/notified_text.h"
#include "statecodes/state_code_editor_model.h"
#include "support/message_recorder.h"
#include "support/state_code_tables.h"
#include "support/test_db.h"

#include <gtest/gtest.h>

namespace {

TEST(StateCodeButtons, EnabledPartsFollowTheMode)
{
    using M = TEditMode;
    // One case per line; each character of enabled is one flag, in the order of the flags array
    // below. In every case Save is lit exactly when modified is true. In Viewing, row 0 of 3
    // lights only Next and row 2 of 3 only Previous, while Adding keeps both off even at row 1 of
    // 3.
    const struct
    {
        M mode;
        bool modified;
        int current;
        int rows;
        // grid, input, new, edit, delete, discard, save, previous, next
        const char *enabled;
    } cases[] = {
        {M::Empty, false, 0, 1, "101000000"},
        {M::Viewing, false, 0, 1, "101110000"},
        {M::Viewing, false, 0, 3, "101110001"},
        {M::Viewing, true, 1, 3, "101110111"},
        {M::Viewing, false, 2, 3, "101110010"},
        {M::Adding, false, 1, 3, "010011000"},
        {M::Adding, true, 1, 3, "010011100"},
        {M::Editing, true, 1, 3, "010011111"},
        {M::Editing, false, 0, 1, "010011000"},
    };
    for (const auto &c : cases) {
        const TStateCodeButtons b = StateCodeButtons(c.mode, c.modified, c.current, c.rows);
        const bool flags[] = {b.GridPanel, b.InputPanel, b.NewState, b.EditState, b.DelState,
                              b.Discard,   b.Save,       b.GotoPrev, b.GotoNext};
        QString text;
        for (const bool flag : flags)
            text += flag ? '1' : '0';
        EXPECT_EQ(text, QString::fromLatin1(c.enabled)) << int(c.mode) << " modified " << c.modified << " row " << c.current;
    }
}

// A loaded code is shown in 32 bits; the editor still acts on the row the
// server holds.
struct StoredCodeTest : ::testing::Test
{
    // Members are built in declaration order: the source name, the tables helper for it, the
    // connection, and then the model from *db, which therefore has to come after db.
    QString source = TestDb::UniqueName("源");
    StateCodeTables tables{{source}};
    std::unique_ptr<TMySQL56Connection> db =
        NewRobotsConnection({TestDb::Host(), TestDb::Port(), "robots", TestDb::User(), TestDb::Password()});
    TStateCodeEditorModel model{*db};
    MessageRecorder messages;

    void SetUp() override
    {
        REQUIRE_TEST_DB();
        // The low 32 bits of -1 and 0x100000001 are 0xFFFFFFFF and 0x1, so the grid shows the wide
        // code with the same text as code 1. The titles stay distinct so that RowOf can tell the
        // rows apart.
        StateCodeTables::Add(source, "G", -1, "minus one", 1, "开发人员");
        StateCodeTables::Add(source, "G", 1, "one");
        StateCodeTables::Add(source, "G", 0x100000001LL, "wide");
        // Lookups are loaded before the states; InputOf later reads the roles from them.
        model.LoadLookups();
        model.LoadStates(source);
        model.SetMode(TEditMode::Viewing);
    }

    int RowOf(const QString &title) const
    {
        for (int i = 0; i < model.Rows().size(); ++i)
            if (model.Rows()[i].Cells[colTitle] == title)
                return i;
        return -1;
    }

    // The input as the window shows the row.
    TStateCodeInput InputOf(int row) const
    {
        // The fault class becomes its position in FaultClassTexts, or -1 if the text is not there.
        // Notified goes through SetNotified and back, so names missing from the loaded roles are
        // dropped.
        const TStateCodeRow &r = model.Rows()[row];
        return {r.Cells[colGroup], r.Cells[colCode], r.Cells[colTitle], r.Cells[colDescFmt],
                int(StateCodeTables::FaultClassTexts().indexOf(r.Cells[colFaultClass])), r.Cells[colHandler],
                GetNotified(model.Lookups().Roles, SetNotified(model.Lookups().Roles, r.Cells[colNotified]))};
    }

    // Column 1 is the stored code in decimal and column 2 the title, giving for example
    // "4294967297:wide".
    QStringList Stored() const
    {
        QStringList rows;
        for (const QStringList &row : StateCodeTables::Rows(source))
            rows << row[1] + ":" + row[2];
        return rows;
    }
};

} // namespace

TEST_F(StoredCodeTest, DeleteRemovesTheStoredRowNotOneWithTheShownCode)
{
    // "0x1" is shown for 0x100000001; code 1 of the same group stays.
    model.SetCurrent(RowOf("wide"));
    ASSERT_EQ(model.CurrentRow().Cells[colCode], "0x1");
    model.DeleteCurrent();
    model.SetCurrent(RowOf("minus one"));
    ASSERT_EQ(model.CurrentRow().Cells[colCode], "0xFFFFFFFF");
    model.DeleteCurrent();
    EXPECT_EQ(Stored(), QStringList{"1:one"});
}

// The shown text 0xFFFFFFFF would parse as 4294967295, yet after the save the table holds -1 and
// the grid shows 0xFFFFFFFF as before.
TEST_F(StoredCodeTest, SavingAnUnchangedCodeKeepsTheStoredValue)
{
    const int row = RowOf("minus one");
    model.SetCurrent(row);
    model.SetMode(TEditMode::Editing);
    TStateCodeInput input = InputOf(row);
    input.StateTitle = "still minus one";
    ASSERT_TRUE(model.Save(input));
    EXPECT_EQ(Stored(), (QStringList{"-1:still minus one", "1:one", "4294967297:wide"}));
    EXPECT_EQ(model.CurrentRow().Cells[colCode], "0xFFFFFFFF");
    EXPECT_EQ(model.CurrentRow().Cells[colTitle], "still minus one");
    EXPECT_EQ(model.Mode(), TEditMode::Viewing);
    EXPECT_TRUE(messages.Shown.isEmpty());
}

// Both -1 and its shown form 0xFFFFFFFF collide with the stored -1. Each refusal records one
// message, and the table keeps its three rows.
TEST_F(StoredCodeTest, ANewCodeEqualToAStoredOneIsADuplicate)
{
    model.SetMode(TEditMode::Adding);
    TStateCodeInput input{"G", "-1", "new", "", 0, "生产部经理", ""};
    EXPECT_FALSE(model.Save(input));
    input.StateCode = "0xFFFFFFFF";  // the text shown counts as well
    EXPECT_FALSE(model.Save(input));
    EXPECT_EQ(messages.Texts(), (QStringList{"同一个状态组内状态代码不能重复", "同一个状态组内状态代码不能重复"}));
    EXPECT_EQ(Stored().size(), 3);
}
