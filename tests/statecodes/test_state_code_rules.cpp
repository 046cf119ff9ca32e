/*
 * Tests the state code rules on their own, with no database. Codes are parsed from decimal or
 * hexadecimal text into 64 bits and formatted back, in 64 bits as entered or in 32 bits as loaded.
 * Notified role lists are written and read as comma-separated names, and grid rows are sorted,
 * numbered and turned into group suggestions. The remaining tests cover each stage of a CSV
 * import: reading and decoding the file into lines, splitting and reading one line, mapping its
 * fault class, and building definitions from the lines and the lookups.
 */
#include "base/errors.h"
#include "platform/ansi_codepage.h"
#include "statecodes/notified_text.h"
#include "statecodes/state_code_csv.h"
#include "statecodes/state_code_file.h"
#include "statecodes/state_code_import.h"
#include "statecodes/state_code_number.h"
#include "statecodes/state_code_rows.h"
#include "support/temp_env.h"

#include <QDir>
#include <gtest/gtest.h>

#include <optional>

#include <sys/stat.h>

namespace {

// Code page name handed to the decoder; GBK text is used so that its bytes differ from UTF-8.
const QString Gbk = QStringLiteral("CP936");

// ---------------------------------------------------------------- numbers

struct NumberCase
{
    const char *text;
    std::optional<qint64> value;
};

// Read off the table: blanks before the number are allowed and nothing may follow it. A sign is
// taken only on decimal text. Hexadecimal needs 0x or 0X and at most 16 significant digits, which
// fill the 64 bits as two's complement, so 0xFFFFFFFFFFFFFFFF is -1 and 0x8000000000000000 is the
// minimum. Decimal text must lie in the qint64 range.
const NumberCase NumberCases[] = {
    {"31", 31},
    {"0x1F", 31},
    {"0x1f", 31},
    {"0X1F", 31},
    {"+7", 7},
    {"-1", -1},
    {"0", 0},
    {"0x0", 0},
    {"  42", 42},  // blanks before the number are skipped
    {"\t0x10", 16},
    {"0xFFFFFFFFFFFFFFFF", -1},
    {"0x8000000000000000", std::numeric_limits<qint64>::min()},
    {"0x0000000000000000001", 1},  // leading zeros do not count
    {"9223372036854775807", std::numeric_limits<qint64>::max()},
    {"-9223372036854775808", std::numeric_limits<qint64>::min()},
    {"9223372036854775808", std::nullopt},
    {"-9223372036854775809", std::nullopt},
    {"0x10000000000000000", std::nullopt},  // 17 significant digits
    {"", std::nullopt},
    {" ", std::nullopt},
    {"0x", std::nullopt},
    {"-", std::nullopt},
    {"42 ", std::nullopt},  // nothing may follow
    {"0x1F ", std::nullopt},
    {"\"42\"", std::nullopt},
    {"-0x1F", std::nullopt},
    {"$1F", std::nullopt},
    {"1F", std::nullopt},
    {"1.0", std::nullopt},
    {"0xG", std::nullopt},
    {"１２", std::nullopt},  // full-width digits are not digits here
};

TEST(StateCodeNumber, ParsesDecimalAndHexadecimalCodes)
{
    for (const NumberCase &c : NumberCases) {
        // value is only compared when the parse succeeds, so nothing here depends on what a failed
        // parse leaves in it.
        qint64 value = 12345;
        const bool ok = TryParseStateCode(QString::fromUtf8(c.text), &value);
        EXPECT_EQ(ok, c.value.has_value()) << c.text;
        if (ok && c.value) {
            EXPECT_EQ(value, *c.value) << c.text;
        }
    }
}

TEST(StateCodeNumber, ThirtyTwoBitNumbers)
{
    // The same rules as the 64-bit parse, narrowed to 32 bits: hexadecimal fills the 32 bits, so
    // 0xFFFFFFFF is -1, while decimal 2147483648 and 0x100000000 are out of range.
    const struct
    {
        const char *text;
        std::optional<qint32> value;
    } cases[] = {
        {"4", 4},
        {" 6", 6},
        {"-2147483648", std::numeric_limits<qint32>::min()},
        {"2147483647", std::numeric_limits<qint32>::max()},
        {"2147483648", std::nullopt},
        {"0xFFFFFFFF", -1},
        {"0x100000000", std::nullopt},
        {"", std::nullopt},
        {"4 ", std::nullopt},
        {"abc", std::nullopt},
    };
    for (const auto &c : cases) {
        qint32 value = 0;
        const bool ok = TryParseInt32(QString::fromUtf8(c.text), &value);
        EXPECT_EQ(ok, c.value.has_value()) << c.text;
        if (ok && c.value) {
            EXPECT_EQ(value, *c.value) << c.text;
        }
        // CsvFaultClassNumber gives the same number as TryParseInt32, and 0 for every text that
        // TryParseInt32 rejects, such as abc or 2147483648.
        EXPECT_EQ(CsvFaultClassNumber(QString::fromUtf8(c.text)), c.value.value_or(0)) << c.text;
    }
}

TEST(StateCodeNumber, FormatsEnteredCodesIn64AndLoadedCodesIn32Bits)
{
    // FormatStateCode writes all 64 bits as upper-case hexadecimal without leading zeros, so -1
    // has sixteen F. FormatLoadedStateCode writes 32 bits, so -1 becomes 0xFFFFFFFF.
    EXPECT_EQ(FormatStateCode(31), "0x1F");
    EXPECT_EQ(FormatStateCode(0), "0x0");
    EXPECT_EQ(FormatStateCode(-1), "0xFFFFFFFFFFFFFFFF");
    EXPECT_EQ(FormatStateCode(0x100000000LL), "0x100000000");
    EXPECT_EQ(FormatLoadedStateCode(31), "0x1F");
    EXPECT_EQ(FormatLoadedStateCode(-1), "0xFFFFFFFF");
    EXPECT_EQ(FormatLoadedStateCode(std::numeric_limits<qint32>::max()), "0x7FFFFFFF");
    // Every code the editor shows reads back as the value it came from.
    for (const qint64 code : {qint64(0), qint64(9), qint64(-1), std::numeric_limits<qint64>::min()}) {
        qint64 back = 1;
        // The minimum checks that 0x8000000000000000 reads back through the two's complement rule
        // instead of being out of range.
        ASSERT_TRUE(TryParseStateCode(FormatStateCode(code), &back));
        EXPECT_EQ(back, code);
    }
}

TEST(StateCodeNumber, BinaryTextAndCellHint)
{
    EXPECT_EQ(FormatBinaryCode(0x1F),
              "0000-0000-0000-0000-0000-0000-0000-0000-0000-0000-0000-0000-0000-0000-0001-1111");
    EXPECT_EQ(FormatBinaryCode(-1),
              "1111-1111-1111-1111-1111-1111-1111-1111-1111-1111-1111-1111-1111-1111-1111-1111");
    // Sixteen groups of four digits joined by fifteen hyphens: 64 + 15 = 79 characters.
    EXPECT_EQ(FormatBinaryCode(std::numeric_limits<qint64>::min()).size(), 79);
    EXPECT_TRUE(FormatBinaryCode(std::numeric_limits<qint64>::min()).startsWith("1000-0000-"));

    // The hint is three lines joined by CRLF, giving the decimal, hexadecimal and binary forms of
    // the 64-bit parse. As a result, 0xFFFFFFFF shows as 4294967295 here rather than the -1 of
    // TryParseInt32, and text that does not parse gives an empty hint.
    EXPECT_EQ(StateCodeHint("0x1F"),
              "十进制：31\r\n十六进制：0x1F\r\n二进制："
              "0000-0000-0000-0000-0000-0000-0000-0000-0000-0000-0000-0000-0000-0000-0001-1111");
    // The decimal value is printed without sign.
    EXPECT_TRUE(StateCodeHint("0xFFFFFFFFFFFFFFFF").startsWith("十进制：18446744073709551615\r\n十六进制：0xFFFFFFFFFFFFFFFF\r\n"));
    EXPECT_TRUE(StateCodeHint("0xFFFFFFFF").startsWith("十进制：4294967295\r\n"));
    EXPECT_EQ(StateCodeHint(""), "");
    EXPECT_EQ(StateCodeHint("abc"), "");
}

// ---------------------------------------------------------------- notified roles

TEST(NotifiedText, CheckedRolesRoundTrip)
{
    // Names holding a blank, a comma or a quote are written in quotes with inner quotes doubled;
    // the others are written bare. All are joined by commas in the order of roles, and reading the
    // text back checks every role.
    const QStringList roles{"生产部经理", "设备部经理", "值班 员", "a,b", "say \"hi\"", "开发人员"};
    const QVector<bool> all(roles.size(), true);
    const QString text = GetNotified(roles, all);
    EXPECT_EQ(text, "生产部经理,设备部经理,\"值班 员\",\"a,b\",\"say \"\"hi\"\"\",开发人员");
    EXPECT_EQ(SetNotified(roles, text), all);

    EXPECT_EQ(GetNotified(roles, {false, true, false, false, false, true}), "设备部经理,开发人员");
    EXPECT_EQ(GetNotified(roles, QVector<bool>(roles.size(), false)), "");
    EXPECT_EQ(SetNotified(roles, ""), QVector<bool>(roles.size(), false));
}

TEST(NotifiedText, ReadingIgnoresCaseAndDropsUnknownNames)
{
    // Role names match without regard to case, so admin checks Admin.
    const QStringList roles{"Admin", "设备部经理", "值班 员"};
    // Unquoted blanks separate names: "值班 员" unquoted is two unknown names.
    EXPECT_EQ(SetNotified(roles, "admin,离职人员 值班 员"), (QVector<bool>{true, false, false}));
    // Blanks around commas and a trailing comma are skipped, and a quoted name may hold a blank.
    EXPECT_EQ(SetNotified(roles, " \"值班 员\" , 设备部经理,"), (QVector<bool>{false, true, true}));
    // What a save writes back holds only the roles that are still known.
    EXPECT_EQ(GetNotified(roles, SetNotified(roles, "离职人员,ADMIN")), "Admin");
}

// ---------------------------------------------------------------- grid rows

TStateCodeRow Row(const QString &group, const QString &code)
{
    // The number cell starts as 9 so that NumberRows has to overwrite it. The title joins group
    // and code so that the expected order reads directly.
    TStateCodeRow row;
    row.Cells[colNumber] = "9";
    row.Cells[colGroup] = group;
    row.Cells[colCode] = code;
    row.Cells[colTitle] = group + "/" + code;
    return row;
}

TEST(StateCodeRows, SortByGroupThenCodeTextOrdinal)
{
    QVector<TStateCodeRow> rows{Row("b", "0x1"), Row("", "0x9"), Row("a", "0x9"), Row("a", "0x10"),
                                Row("B", "0x2"), Row("a", "0xA"), Row("", "0x1F")};
    // Rows are ordered by group, then by code text, each compared by character value. That gives
    // the empty group, then B, a and b; within a, 0x10 < 0x9 < 0xA because '1' < '9' < 'A'.
    SortRows(rows);
    // Numbers start at 1 and follow the sorted order.
    NumberRows(rows);
    QStringList order;
    for (const TStateCodeRow &row : rows)
        order << row.Cells[colNumber] + ":" + row.Cells[colTitle];
    // Texts, not numbers: 0x10 before 0x9, 0x1F before 0x9, upper case before lower.
    EXPECT_EQ(order, (QStringList{"1:/0x1F", "2:/0x9", "3:B/0x2", "4:a/0x10", "5:a/0x9", "6:a/0xA", "7:b/0x1"}));
}

TEST(StateCodeRows, GroupSuggestionsAddTheGridsGroupsOnce)
{
    QVector<TStateCodeRow> rows{Row("电机", "0x1"), Row("", "0x2"), Row("Arm", "0x3"), Row("ARM", "0x4"),
                                Row("电机", "0x5"), TStateCodeRow()};
    // The result holds the given names plus each non-empty grid group not already present when
    // case is ignored, in sorted order; Arm and ARM add nothing beside arm.
    EXPECT_EQ(GroupSuggestions({"beta", "arm"}, rows), (QStringList{"arm", "beta", "电机"}));
    // With no given names, the first spelling seen, Arm, is kept and ARM is dropped.
    EXPECT_EQ(GroupSuggestions({}, rows), (QStringList{"Arm", "电机"}));
}

// ---------------------------------------------------------------- CSV lines

TEST(StateCodeCsv, SplitKeepsQuotesAndCountsEmptyFields)
{
    // Commas inside quotes do not split, and quote characters stay in the field. A quote in
    // mid-field still opens a quoted stretch, and n commas give n+1 fields, so the empty line is
    // one empty field.
    const struct
    {
        const char *line;
        QStringList fields;
    } cases[] = {
        {"", {""}},
        {",,,,", {"", "", "", "", ""}},
        {"a,\"b,c\",d", {"a", "\"b,c\"", "d"}},
        {"a,x\"b,c\"y,d", {"a", "x\"b,c\"y", "d"}},
        {"a,\"\"\"q\"\",r\",d", {"a", "\"\"\"q\"\",r\"", "d"}},
        {"a,\"open,b,c", {"a", "\"open,b,c"}},  // an unclosed quote runs to the end
    };
    for (const auto &c : cases) {
        EXPECT_EQ(SplitCsvLine(QString::fromUtf8(c.line)), c.fields) << c.line;
    }
}

TEST(StateCodeCsv, DescriptionFieldIsUnquoted)
{
    // A field is unquoted only when it starts with a quote. The text up to the closing quote is
    // kept with doubled quotes made single, and anything after the closing quote is dropped. A
    // field of exactly two quotes comes back as it is, while four quotes give one.
    const struct
    {
        const char *field;
        const char *text;
    } cases[] = {
        {"plain", "plain"},
        {"x\"y\"", "x\"y\""},
        {"\"a,b\"", "a,b"},
        {"\"say \"\"hi\"\"\"", "say \"hi\""},
        {"\"a\"tail", "a"},
        {"\"\"", "\"\""},
        {"\"\"\"\"", "\""},
        {"\"open", "open"},
        {"", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(UnquoteCsvField(QString::fromUtf8(c.field)), QString::fromUtf8(c.text)) << c.field;
    }
}

// A line is usable when it has at least five fields and field 1 parses as a code. Blanks before
// the code pass, but blanks after it or quotes fail, which also drops the header and a line of
// empty fields. Field 2 is unquoted into the description, field 4 goes through CsvFaultClassNumber
// so that x gives 0, and further fields are ignored.
TEST(StateCodeCsv, UsableLines)
{
    const struct
    {
        const char *line;
        bool usable;
        qint64 code;
        const char *desc;
        qint32 faultClass;
    } cases[] = {
        {"序号,代码,描述,备注,类别", false, 0, "", 0},
        {"1,0x1A,电机过热,,2", true, 26, "电机过热", 2},
        {"1,26,d,,2,extra,more", true, 26, "d", 2},
        {"1,  26,d,,2", true, 26, "d", 2},  // blanks before the code are fine
        {"1,26 ,d,,2", false, 0, "", 0},     // blanks after it are not
        {"1,\"26\",d,,2", false, 0, "", 0},
        {"1,26,d,", false, 0, "", 0},        // four fields
        {"1,26,d,,", true, 26, "d", 0},      // five, the last empty
        {"1,26,d,,x", true, 26, "d", 0},
        {"1,-5,d,,6", true, -5, "d", 6},     // the 6 is mapped later, not here
        {"1,0xFFFFFFFFFFFFFFFF,d,,1", true, -1, "d", 1},
        {"1,7,\"温度%d,超过%d\",x,3", true, 7, "温度%d,超过%d", 3},
        {"1,7,\"a,b\"c,x,3", true, 7, "a,b", 3},
        {"1,7,,,3", true, 7, "", 3},
        {",,,,", false, 0, "", 0},
    };
    for (const auto &c : cases) {
        const std::optional<TCsvStateCode> parsed = ParseCsvStateCodeLine(QString::fromUtf8(c.line));
        ASSERT_EQ(parsed.has_value(), c.usable) << c.line;
        if (!parsed)
            continue;
        EXPECT_EQ(parsed->Code, c.code) << c.line;
        EXPECT_EQ(parsed->DescFmt, QString::fromUtf8(c.desc)) << c.line;
        EXPECT_EQ(parsed->FaultClass, c.faultClass) << c.line;
    }
}

// ---------------------------------------------------------------- files

TEST(StateCodeFile, LinesEndInAnyFormAndAreDecodedOneByOne)
{
    // If the code page gave the same bytes as UTF-8, the GBK line would not exercise decoding.
    const QByteArray gbk = EncodeAnsi(QStringLiteral("1,2,电机过热,,3"), Gbk);
    ASSERT_NE(gbk, QByteArray("1,2,电机过热,,3"));
    const QByteArray bytes = "a,1\r\n" + gbk + "\nb\rc\r\n\r\nlast";
    // Lines end at CRLF, LF or a lone CR. An empty line between two ends is kept, but a final CRLF
    // starts no further line. Each line is decoded by itself, so ASCII and GBK lines can be mixed.
    EXPECT_EQ(DecodeStateCodeLines(bytes, Gbk),
              (QStringList{"a,1", QStringLiteral("1,2,电机过热,,3"), "b", "c", "", "last"}));
    EXPECT_EQ(DecodeStateCodeLines("x\r\n", Gbk), QStringList{"x"});
    EXPECT_EQ(DecodeStateCodeLines("", Gbk), QStringList{});
    // An ASCII line never needs the code page.
    EXPECT_EQ(DecodeStateCodeLines("1,2,x,,3", "NO-SUCH-CODEPAGE"), QStringList{"1,2,x,,3"});
    // A spreadsheet's UTF-8 export.
    EXPECT_EQ(DecodeStateCodeLines("\xEF\xBB\xBF" + QStringLiteral("h,代码\r\n1,2,温度,,3").toUtf8(), Gbk),
              (QStringList{QStringLiteral("h,代码"), QStringLiteral("1,2,温度,,3")}));
}

TEST(StateCodeFile, OnlyReadableRegularFilesAreRead)
{
    // Only a readable regular file yields lines; a missing path, a folder and a FIFO each throw
    // EAppError.
    TempLocalAppData dir;
    const QString file = dir.FilePath("codes.csv");
    WriteFileBytes(file, "1,2,x,,3\r\n");
    EXPECT_EQ(ReadStateCodeFile(file, Gbk), QStringList{"1,2,x,,3"});

    EXPECT_THROW(ReadStateCodeFile(dir.FilePath("missing.csv"), Gbk), EAppError);
    QDir().mkpath(dir.FilePath("folder.csv"));
    EXPECT_THROW(ReadStateCodeFile(dir.FilePath("folder.csv"), Gbk), EAppError);
    // A FIFO without a writer would block an ordinary open for ever.
    const QString fifo = dir.FilePath("fifo.csv");
    // mkfifo returns 0 on success; mode 0600 gives this user read and write.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_THROW(ReadStateCodeFile(fifo, Gbk), EAppError);
}

// ---------------------------------------------------------------- import rows

TStateCodeLookups Lookups()
{
    // Classes 2, 3 and 6 are absent, so the mapping tests see both the 6-to-4 rule and the
    // fallback to class 0.
    TStateCodeLookups lookups;
    lookups.FaultClasses = {{0, "未分类"}, {1, "设备故障"}, {4, "提示信息"}, {5, "严重故障"}};
    lookups.Roles = {"值班员", "设备部经理"};
    return lookups;
}

TEST(StateCodeImport, FaultClassMapping)
{
    const TStateCodeLookups lookups = Lookups();
    // The result is a position in the list, not a class code: code 4 sits at index 2. Code 6 is
    // looked up as 4, a code not in the list falls back to the index of class 0, and without class
    // 0 the result is -1.
    EXPECT_EQ(ImportedFaultClassIndex(1, lookups.FaultClasses), 1);
    EXPECT_EQ(ImportedFaultClassIndex(6, lookups.FaultClasses), 2);  // 6 counts as 4
    EXPECT_EQ(ImportedFaultClassIndex(4, lookups.FaultClasses), 2);
    EXPECT_EQ(ImportedFaultClassIndex(3, lookups.FaultClasses), 0);  // unknown: class 0
    EXPECT_EQ(ImportedFaultClassIndex(0, lookups.FaultClasses), 0);
    EXPECT_EQ(ImportedFaultClassIndex(3, {{1, "x"}}), -1);
}

TEST(StateCodeImport, RowsOfTheUsableLines)
{
    // The header and the four-field line are dropped, leaving three rows. Each row gets an empty
    // group and title, handler 值班员 (the first of the roles), and a fixed notified list that names
    // roles absent from these lookups. The fault class name comes from the lookups after 6 becomes
    // 4.
    const QVector<TStateCodeDef> rows =
        StateCodeImportRows({"序号,代码,描述,备注,类别", "1,0x10,\"a,b\",,6", "2,3,c,", "3,3,c,,", "4, 5,d,,5"}, Lookups());
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].StateCode, 16);
    EXPECT_EQ(rows[0].StateDescFmt, "a,b");
    EXPECT_EQ(rows[0].FaultClassId, 4);
    EXPECT_EQ(rows[0].FaultClassName, "提示信息");
    EXPECT_EQ(rows[1].StateCode, 3);
    EXPECT_EQ(rows[1].FaultClassId, 0);
    EXPECT_EQ(rows[1].FaultClassName, "未分类");
    EXPECT_EQ(rows[2].FaultClassId, 5);
    for (const TStateCodeDef &row : rows) {
        EXPECT_EQ(row.StateGroup, "");
        EXPECT_EQ(row.StateTitle, "");
        EXPECT_EQ(row.Handler, "值班员");
        EXPECT_EQ(row.Notified, "生产部经理,设备部经理,系统维护员,开发人员");
    }
}

TEST(StateCodeImport, MissingFaultClassOrRoleStopsAtTheFirstUsableLine)
{
    // Dropping class 0 or every role makes the import throw EAppError, even though the lines
    // themselves parse.
    TStateCodeLookups noZero = Lookups();
    noZero.FaultClasses.removeFirst();
    EXPECT_THROW(StateCodeImportRows({"1,2,x,,1", "1,3,x,,3"}, noZero), EAppError);
    TStateCodeLookups noRoles = Lookups();
    noRoles.Roles.clear();
    EXPECT_THROW(StateCodeImportRows({"1,2,x,,1"}, noRoles), EAppError);
    // Without a usable line nothing is looked up.
    EXPECT_TRUE(StateCodeImportRows({"header", "1,2,x,"}, noRoles).isEmpty());
}

} // namespace
