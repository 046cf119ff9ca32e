/*
 * Runs TStateCodeStore against the test database. Each test gets two sources of its own, works on
 * one through the store, and reads the table back with StateCodeTables; the other source checks
 * that nothing outside the named source changes. Save and Import replace rows as one step: when
 * the server refuses an insert, the deletion made with it is rolled back and the old rows remain.
 * Codes are stored in 64 bits but loaded for the grid in 32.
 */
#include "config/robot_registration.h"
#include "db/connection.h"
#include "db/db_error.h"
#include "statecodes/state_code_store.h"
#include "support/state_code_tables.h"
#include "support/test_db.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The port can be changed so that a test can aim the same account at a port where no server
// listens.
std::unique_ptr<TMySQL56Connection> RobotsConnection(int port = TestDb::Port())
{
    return NewRobotsConnection({TestDb::Host(), port, "robots", TestDb::User(), TestDb::Password()});
}

// The fields follow the column order that StateCodeTables::Rows reads back: group, code, title,
// description, class code and name, handler, notified.
TStateCodeDef Def(const QString &group, qint64 code, const QString &title)
{
    return {group, code, title, title + " %s", 4, "提示信息", "值班 员", "\"值班 员\",开发人员"};
}

struct StateCodeStoreTest : ::testing::Test
{
    QString source = TestDb::UniqueName("源");
    QString other = TestDb::UniqueName("源");
    StateCodeTables tables{{source, other}};
    std::unique_ptr<TMySQL56Connection> db = RobotsConnection();
    // Built from *db, so db has to be declared before it.
    TStateCodeStore store{*db};

    void SetUp() override { REQUIRE_TEST_DB(); }
};

} // namespace

TEST_F(StateCodeStoreTest, LookupsAreTheFaultClassesAndRolesInOrder)
{
    const TStateCodeLookups lookups = store.LoadLookups();
    QStringList texts;
    for (const TFaultClass &c : lookups.FaultClasses)
        texts << QString::number(c.Code) + ":" + c.Text;
    // Six classes in code order, 0 to 5.
    EXPECT_EQ(texts, (QStringList{"0:未分类", "1:设备故障", "2:工艺异常", "3:质量异常", "4:提示信息", "5:严重故障"}));
    EXPECT_EQ(lookups.Roles, StateCodeTables::Roles());
}

TEST_F(StateCodeStoreTest, LoadedCodesAreReadIn32Bits)
{
    StateCodeTables::Add(source, "A", 31, "t31");
    StateCodeTables::Add(source, "A", -1, "minus one");
    StateCodeTables::Add(source, "", 0x100000001LL, "wide");
    StateCodeTables::Add(other, "A", 7, "other source");
    // Setting title and notified to NULL shows how loading treats missing values; the title cell
    // comes out empty.
    TestDb::Exec("robots", "UPDATE report_state_code_def SET state_title=NULL, notified=NULL WHERE state_name=:n AND state_code=31",
                 {{"n", source}});

    QVector<TStateCodeRow> rows = store.LoadStates(source);
    ASSERT_EQ(rows.size(), 3);
    // Sorted by StoredCode, since only the loaded set is compared here, not its order.
    std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.StoredCode < b.StoredCode; });
    EXPECT_EQ(rows[0].Cells[colCode], "0xFFFFFFFF");
    EXPECT_EQ(rows[0].StoredCode, -1);
    EXPECT_EQ(rows[1].Cells[colCode], "0x1F");
    EXPECT_EQ(rows[1].Cells[colTitle], "");
    EXPECT_EQ(rows[1].Cells[colDescFmt], "t31 %d");
    EXPECT_EQ(rows[1].Cells[colFaultClass], "设备故障");
    EXPECT_EQ(rows[1].Cells[colHandler], "生产部经理");
    EXPECT_EQ(rows[2].Cells[colCode], "0x1");
    EXPECT_EQ(rows[2].StoredCode, 0x100000001LL);
    QStringList numbers;
    for (const TStateCodeRow &row : store.LoadStates(source))
        numbers << row.Cells[colNumber];
    // The number cells run 1 to 3 in load order.
    EXPECT_EQ(numbers, (QStringList{"1", "2", "3"}));
    EXPECT_TRUE(store.LoadStates(TestDb::UniqueName("none")).isEmpty());
}

TEST_F(StateCodeStoreTest, SaveReplacesByIdentityAndMovesAChangedOne)
{
    // Two saves of group A code 9 leave one row, while the same code in group B becomes a second
    // row, so within a source a definition is named by group and code.
    store.Save(source, Def("A", 9, "nine"));
    store.Save(source, Def("A", 9, "nine again"));
    store.Save(source, Def("B", 9, "other group"));
    ASSERT_EQ(StateCodeTables::Rows(source),
              (QList<QStringList>{{"A", "9", "nine again", "nine again %s", "4", "提示信息", "值班 员", "\"值班 员\",开发人员"},
                                  {"B", "9", "other group", "other group %s", "4", "提示信息", "值班 员", "\"值班 员\",开发人员"}}));

    // Group and code changed: the row under the old identity goes.
    store.Save(source, Def("C", -1, "moved"), TStateCodeKey{"A", 9});
    const QList<QStringList> rows = StateCodeTables::Rows(source);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].mid(0, 3), (QStringList{"B", "9", "other group"}));
    EXPECT_EQ(rows[1].mid(0, 3), (QStringList{"C", "-1", "moved"}));
    // The same identity as replaced: nothing is deleted.
    store.Save(source, Def("C", -1, "kept"), TStateCodeKey{"C", -1});
    EXPECT_EQ(StateCodeTables::Rows(source)[1].mid(0, 3), (QStringList{"C", "-1", "kept"}));
}

TEST_F(StateCodeStoreTest, AFailedSaveLeavesTheOldRow)
{
    store.Save(source, Def("A", 9, "nine"));
    // Longer than the column: the server rejects the new row, and the
    // deletion of the old one is rolled back with it.
    EXPECT_THROW(store.Save(source, Def(QString(300, 'G'), 9, "too long"), TStateCodeKey{"A", 9}), EDatabaseError);
    ASSERT_EQ(StateCodeTables::Rows(source).size(), 1);
    EXPECT_EQ(StateCodeTables::Rows(source)[0].mid(0, 3), (QStringList{"A", "9", "nine"}));
    // The connection goes on.
    store.Save(source, Def("A", 10, "ten"));
    EXPECT_EQ(StateCodeTables::Rows(source).size(), 2);
}

TEST_F(StateCodeStoreTest, DeleteTakesOnlyTheNamedDefinition)
{
    StateCodeTables::Add(source, "A", 1);
    StateCodeTables::Add(source, "A", 2);
    StateCodeTables::Add(source, "B", 1);
    StateCodeTables::Add(other, "A", 1);
    // Only source, group A and code 1 match here; A2, B1 and the other source's row stay.
    store.DeleteDefinition(source, "A", 1);
    store.DeleteDefinition(source, "a", 2);  // groups are compared exactly
    QStringList left;
    for (const QStringList &row : StateCodeTables::Rows(source))
        left << row[0] + row[1];
    EXPECT_EQ(left, (QStringList{"A2", "B1"}));
    EXPECT_EQ(StateCodeTables::Rows(other).size(), 1);
}

TEST_F(StateCodeStoreTest, ImportReplacesTheSourceOrNothing)
{
    StateCodeTables::Add(source, "A", 1, "old");
    StateCodeTables::Add(other, "A", 1, "other");
    // Import first clears the source: the old A1 row is gone and only 26 and 27 remain, while the
    // other source keeps its row.
    store.Import(source, {Def("", 26, "a"), Def("", 27, "b")});
    QStringList codes;
    for (const QStringList &row : StateCodeTables::Rows(source))
        codes << row[1];
    EXPECT_EQ(codes, (QStringList{"26", "27"}));

    // The same code twice: the key rejects the second, and the deletion is
    // rolled back with the first insertion.
    try {
        store.Import(source, {Def("", 5, "x"), Def("", 5, "y")});
        ADD_FAILURE() << "duplicate accepted";
    } catch (const EDatabaseError &e) {
        // The message comes from the server's key error and is checked for the word Duplicate.
        EXPECT_TRUE(e.Message().contains("Duplicate")) << e.Message().toStdString();
    }
    codes.clear();
    for (const QStringList &row : StateCodeTables::Rows(source))
        codes << row[1];
    EXPECT_EQ(codes, (QStringList{"26", "27"}));
    EXPECT_EQ(StateCodeTables::Rows(other).size(), 1);
}

TEST_F(StateCodeStoreTest, UnreachableServerRaisesADatabaseError)
{
    auto closed = RobotsConnection(TestDb::ClosedPort());
    TStateCodeStore unreachable(*closed);
    // Both a read and a write fail with EDatabaseError when no server answers on the port.
    EXPECT_THROW(unreachable.LoadLookups(), EDatabaseError);
    EXPECT_THROW(unreachable.Save(source, Def("A", 1, "x")), EDatabaseError);
}
