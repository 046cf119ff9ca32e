/*
 * Checks the desktop-entry helpers in both directions. A path is quoted as an Exec argument and
 * then string-escaped as it is written to the file. Unescaping and splitting that text must give
 * back exactly the one original path. Splitting, string escapes and reading a key from the main
 * group are each checked on their own tables.
 */
#include "platform/desktop_entry.h"

#include <gtest/gtest.h>

namespace {

struct QuoteCase
{
    QString path;
    // The expected values are raw strings, so each backslash shown is a real character of the
    // file.
    QString execLine; // the value as it stands in the file after "Exec="
};

} // namespace

// What the file holds must be what a desktop session runs: quoted, with the
// argument escapes inside the quotes and the string escapes on top.
TEST(DesktopEntry, ExecValueQuotesAndEscapesThePath)
{
    // `/tmp/a"b` is quoted to `"/tmp/a\"b"`, and string escaping then doubles that backslash,
    // giving `\\"`. `%` becomes `%%`. The real tab becomes the two-character escape `\t`. Shell
    // characters such as `;`, `&` and `|` pass unchanged inside the quotes.
    const QuoteCase cases[] = {
        {"/opt/zadizariru/zadizariru", R"("/opt/zadizariru/zadizariru")"},
        {"/home/u/My Apps/zadizariru", R"("/home/u/My Apps/zadizariru")"},
        {"/home/u/.local/share/Morvath/Telvin智慧生产系统/机器人子系统/zadizariru",
         R"("/home/u/.local/share/Morvath/Telvin智慧生产系统/机器人子系统/zadizariru")"},
        {R"(/tmp/a"b)", R"("/tmp/a\\"b")"},
        {"/tmp/$HOME/`id`", R"("/tmp/\\$HOME/\\`id\\`")"},
        {R"(/tmp/a\b)", R"("/tmp/a\\\\b")"},
        {"/tmp/100%/x", R"("/tmp/100%%/x")"},
        {"/tmp/tab\there", R"("/tmp/tab\there")"},
        {"/tmp/a;b&c|d>e<f~g*h?i#j(k)l'm", R"("/tmp/a;b&c|d>e<f~g*h?i#j(k)l'm")"},
    };
    for (const QuoteCase &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const QString written = DesktopEntryEscapeString(DesktopEntryQuoteExecArgument(c.path));
        EXPECT_EQ(written, c.execLine);
        // The reverse path must be lossless, so every case is also a round-trip check.
        EXPECT_EQ(DesktopEntrySplitExec(DesktopEntryUnescapeString(written)), QStringList{c.path});
    }
}

TEST(DesktopEntry, SplitExecArguments)
{
    // Quotes join with the text next to them, so `x"y z"w` is one argument. `%%` gives `%`. An
    // empty input gives no arguments at all, while `""` gives one empty argument.
    const struct
    {
        QString exec;
        QStringList args;
    } cases[] = {
        {"foo", {"foo"}},
        {"  foo   bar ", {"foo", "bar"}},
        {R"(foo %U)", {"foo", "%U"}},
        {R"("a b" c)", {"a b", "c"}},
        {R"(x"y z"w)", {"xy zw"}},
        {R"("")", {""}},
        {R"("a\"b\\c\$d")", {R"(a"b\c$d)"}},
        {"50%% \"1%%\"", {"50%", "1%"}},
        {"", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.exec.toStdString());
        EXPECT_EQ(DesktopEntrySplitExec(c.exec), c.args);
    }
}

TEST(DesktopEntry, StringEscapes)
{
    const struct
    {
        QString value;
        QString raw;
    } cases[] = {
        {"plain", "plain"},
        {" lead", R"(\slead)"},
        {"in side", "in side"},
        {"a\nb\tc\rd\\e", R"(a\nb\tc\rd\\e)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        EXPECT_EQ(DesktopEntryEscapeString(c.value), c.raw);
        EXPECT_EQ(DesktopEntryUnescapeString(c.raw), c.value);
    }
    // An unknown escape `\q` and a lone trailing backslash come through unchanged rather than
    // being dropped.
    EXPECT_EQ(DesktopEntryUnescapeString(R"(\q\)"), R"(\q\)");
}

TEST(DesktopEntry, ValueIsReadFromTheMainGroupOnly)
{
    // The content is built to trap a careless reader: `Exec` inside a comment, `Exec` in an
    // earlier group, CRLF line ends, and spaces around `=`.
    const QByteArray content = "# comment Exec=no\r\n"
                               "[Other]\r\n"
                               "Exec=other\r\n"
                               "[Desktop Entry]\r\n"
                               "Name[zh_CN]=客户端\r\n"
                               "Exec = \"/a b/c\" %U\r\n"
                               "Name=x\\sy\r\n";
    EXPECT_EQ(DesktopEntryValue(content, "Exec"), R"("/a b/c" %U)");
    EXPECT_EQ(DesktopEntryValue(content, "Name"), "x y");
    EXPECT_EQ(DesktopEntryValue(content, "Name[zh_CN]"), "客户端");
    EXPECT_EQ(DesktopEntryValue(content, "Icon"), QString());
    // Without a `[Desktop Entry]` header, no key is found, even one at the top of the file.
    EXPECT_EQ(DesktopEntryValue("Exec=top\n", "Exec"), QString());
}
