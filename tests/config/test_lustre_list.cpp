/*
 * Tests shine-colour item lists whose items take the form "code|name". The items are packed into
 * comma text that quotes only when needed, reduced to a list of single-quoted codes, and split
 * from multi-line text. LoadShineColours reads the list from the ct_config row material_tx on the
 * ERP database and rewrites a local cache file with the items. It logs its statement and leaves
 * the connection closed. It falls back to the cache when the server can't be reached or has no
 * address. The tests that need a server go through REQUIRE_TEST_DB.
 */
#include "config/lustre_list.h"
#include "config/statement_log.h"
#include "config/system_folder.h"
#include "db/connection.h"
#include "db/query.h"
#include "support/temp_env.h"
#include "support/test_db.h"

#include <gtest/gtest.h>

namespace {

const QStringList FirstThree = {"1|全消光", "2|半消光", "3|有光"};

} // namespace

// An item is quoted when it holds a comma, space, tab or double quote, or has blanks at either
// end, and quotes inside are doubled. A lone empty item becomes "" because empty text reads back
// as no items, whereas "a,,b" needs no quotes.
TEST(LustreList, CommaTextQuotesOnlyWhatNeedsItAndRoundTrips)
{
    const struct
    {
        QStringList items;
        const char *text;
    } cases[] = {
        {FirstThree, "1|全消光,2|半消光,3|有光"},
        {{}, ""},
        {{""}, "\"\""},
        {{"9|a,b"}, "\"9|a,b\""},
        {{"10|say \"hi\""}, "\"10|say \"\"hi\"\"\""},
        {{"11|x y", "12|z"}, "\"11|x y\",12|z"},
        {{" 13|lead", "14|trail "}, "\" 13|lead\",\"14|trail \""},
        {{"15|tab\there"}, "\"15|tab\there\""},
        {{"16|'single'", "17|a=b;c"}, "16|'single',17|a=b;c"},
        {{"a", "", "b"}, "a,,b"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ToCommaText(c.items), QString::fromUtf8(c.text));
        EXPECT_EQ(FromCommaText(QString::fromUtf8(c.text)), c.items);
    }
}

// Outside quotes blanks also separate items, and blanks around commas are dropped. A trailing
// comma adds an empty item, and an unterminated quote takes the rest of the text.
TEST(LustreList, CommaTextReaderSeparatesAtBlanksOutsideQuotes)
{
    const struct
    {
        const char *text;
        QStringList items;
    } cases[] = {
        {"a b", {"a", "b"}},
        {" \"x\" , y ", {"x", "y"}},
        {"a,", {"a", ""}},
        {"\"unterminated", {"unterminated"}},
        {"\"in\"\"side\"", {"in\"side"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FromCommaText(QString::fromUtf8(c.text)), c.items);
    }
}

// The code is the text before the first '|' (the whole item when there is none), put in single
// quotes with inner ones doubled. The codes are then joined as comma text, so 'a b' gains double
// quotes because of its space.
TEST(LustreList, CodesAreTheTextBeforeTheBarInSingleQuotes)
{
    const struct
    {
        QStringList items;
        const char *text;
    } cases[] = {
        {FirstThree, "'1','2','3'"},
        {{}, ""},
        {{"abc"}, "'abc'"},
        {{"O'Brien|x"}, "'O''Brien'"},
        {{"a b|x", "7|y|z"}, "\"'a b'\",'7'"},
        {{"|empty code"}, "''"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ShineColourCodesText(c.items), QString::fromUtf8(c.text));
    }
    EXPECT_EQ(ShineColourCode("5|咖啡色"), "5");
}

TEST(LustreList, LinesSplitAtEveryLineEndWithoutBlankItems)
{
    // CRLF, lone CR and LF all end lines; items are trimmed and blank lines dropped.
    EXPECT_EQ(SplitShineColourLines("1|a\r\n\r\n2|b\r\n"), (QStringList{"1|a", "2|b"}));
    EXPECT_EQ(SplitShineColourLines("\n  3|c  \r4|d\n \n"), (QStringList{"3|c", "4|d"}));
    EXPECT_EQ(SplitShineColourLines(""), QStringList{});
    EXPECT_EQ(DesignedShineColours(),
              (QStringList{"1|全消光", "2|半消光", "3|有光", "4|黑色", "5|咖啡色", "6|灰色", "7|复合纱", "8|色纱"}));
}

namespace {

struct ErpTest : ::testing::Test
{
    TempLocalAppData appData;
    // appData is declared first, so the cache path already lies inside the temporary folder.
    QString cache = ShineColourCachePath();
    TStatementLog log{appData.FilePath("db.log")};

    // Every ERP connection here targets the newcrm database on the test server.
    TDbServer Server(int port) const
    {
        return {TestDb::Host(), port, "newcrm", TestDb::User(), TestDb::Password()};
    }
};

} // namespace

TEST_F(ErpTest, RowGivesOneItemPerLineAndRefreshesTheCache)
{
    REQUIRE_TEST_DB();
    EXPECT_EQ(cache, SystemFolder() + "material_tx.txt");
    WriteFileBytes(cache, "old|item\r\n");
    // The stored value mixes a blank line and padding with an item containing a comma.
    TestDb::Exec("newcrm", "REPLACE INTO ct_config(`code`, `value`) VALUES('material_tx', :v)",
                 {{"v", "1|全消光\r\n2|半消光\r\n\r\n  3|有光  \r\n9|a,b\r\n"}});
    auto db = NewErpConnection(Server(TestDb::Port()));
    const std::optional<QStringList> items = LoadShineColours(*db, cache, &log);
    ASSERT_TRUE(items.has_value());
    // Items come back trimmed, with blanks dropped, and the comma item stays whole.
    EXPECT_EQ(*items, (QStringList{"1|全消光", "2|半消光", "3|有光", "9|a,b"}));
    // The cache is rewritten with one CRLF-terminated item per line, replacing the old content.
    EXPECT_EQ(ReadFileBytes(cache), QString("1|全消光\r\n2|半消光\r\n3|有光\r\n9|a,b\r\n").toUtf8());
    EXPECT_FALSE(db->Connected());
    // Exactly one statement is logged, both in memory and in the log file, with CRLF after it.
    EXPECT_EQ(log.Lines(), QStringList{"SELECT `value` FROM ct_config WHERE `code`='material_tx'"});
    EXPECT_EQ(ReadFileBytes(log.FilePath()), "SELECT `value` FROM ct_config WHERE `code`='material_tx'\r\n");
}

TEST_F(ErpTest, NoRowKeepsTheItemsAndTheCache)
{
    REQUIRE_TEST_DB();
    WriteFileBytes(cache, "old|item\r\n");
    TestDb::Exec("newcrm", "DELETE FROM ct_config WHERE `code`='material_tx'");
    auto db = NewErpConnection(Server(TestDb::Port()));
    // A missing row gives no items and leaves the old cache as it was.
    EXPECT_FALSE(LoadShineColours(*db, cache, &log).has_value());
    EXPECT_EQ(ReadFileBytes(cache), "old|item\r\n");
}

TEST_F(ErpTest, UnreachableServerOrNoAddressFallsBackToTheCache)
{
    for (const bool noAddress : {false, true}) {
        SCOPED_TRACE(noAddress ? "no address" : "closed port");
        TDbServer server = Server(TestDb::ClosedPort());
        if (noAddress)
            server.Host = " ";
        QFile::remove(cache);
        auto db = NewErpConnection(server);
        // With the server unreachable and no cache file, there are no items at all.
        EXPECT_FALSE(LoadShineColours(*db, cache, &log).has_value());

        // The cache is read with its BOM skipped, mixed line ends split and the blank line
        // dropped.
        WriteFileBytes(cache, "\xEF\xBB\xBF" "a|x\r\n\r\nb|y\n");
        EXPECT_EQ(LoadShineColours(*db, cache, &log).value_or(QStringList{"none"}), (QStringList{"a|x", "b|y"}));
        EXPECT_FALSE(db->Connected());
    }
}

TEST_F(ErpTest, ConnectionSpeaksUtf8)
{
    REQUIRE_TEST_DB();
    auto db = NewErpConnection(Server(TestDb::Port()));
    TSQLQuery q(*db);
    // The query reads back the client and result character sets and the current database.
    q.SetSQL("SELECT @@character_set_client, @@character_set_results, DATABASE()");
    q.Open();
    // MariaDB names the three-byte utf8 "utf8mb3".
    EXPECT_TRUE(q.Field(0).toString() == "utf8" || q.Field(0).toString() == "utf8mb3")
        << q.Field(0).toString().toStdString();
    // Results use the same character set as the client.
    EXPECT_EQ(q.Field(1).toString(), q.Field(0).toString());
    EXPECT_EQ(q.Field(2).toString(), "newcrm");
}
