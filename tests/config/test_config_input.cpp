/*
 * Tests the input checks of the configuration dialog: port parsing, the printable-ASCII name check
 * that reports the first bad position, splitting a robot name into prefix, number, class and test
 * flag, and the class names and hints. CheckConfigInput runs its checks in a fixed order and
 * returns the first failure's message and the name of the field to focus. MessageRecorder collects
 * whatever message boxes the checks show. Only input that passes every check creates the relay
 * root folder and its four subfolders.
 */
#include "config/config_input.h"
#include "config/system_folder.h"
#include "support/config_input_rejections.h"
#include "support/message_recorder.h"
#include "support/temp_env.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

// Surrounding spaces and tabs are trimmed and leading zeros are allowed. Signs, hex, inner blanks,
// full-width digits and values outside 1 to 65534, including overflowing ones, are rejected.
TEST(ConfigInput, PortMustBeADecimalFrom1To65534)
{
    const struct
    {
        const char *text;
        int port; // 0: rejected
    } cases[] = {
        {"1", 1},      {"65534", 65534}, {" 80 ", 80}, {"\t443\t", 443}, {"080", 80},
        {"0", 0},      {"65535", 0},     {"abc", 0},   {"", 0},          {"   ", 0},
        {"12 3", 0},   {"-1", 0},        {"+80", 0},   {"0x50", 0},      {"$50", 0},
        {"99999999999", 0},              {"８０", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Each rejected case must give an empty optional, not 0.
        const std::optional<int> port = ParsePort(QString::fromUtf8(c.text));
        if (c.port == 0)
            EXPECT_FALSE(port.has_value());
        else
            EXPECT_EQ(port.value_or(-1), c.port);
    }
}

// The position counts from 1, and 0 means no illegal byte. For example, in "12 3" the space is
// third, and tabs and control bytes below space count as illegal.
TEST(ConfigInput, IllegalNameBytesAreFoundByPositionAndReported)
{
    const struct
    {
        const char *text;
        int position;
    } cases[] = {
        {"BXT000", 0}, {"a~!\x7f", 0}, {"12 3", 3}, {"1号", 2}, {"\t1", 1}, {"é", 1}, {"ab\x01", 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(FirstIllegalNameByte(text), c.position);
        MessageRecorder messages;
        // A failing name shows exactly one OK-only message, "position:text", for example "3:12 3".
        // A passing name shows nothing.
        EXPECT_EQ(IsAsciiName(text), c.position == 0);
        if (c.position == 0) {
            EXPECT_TRUE(messages.Shown.isEmpty());
        } else {
            ASSERT_EQ(messages.Shown.size(), 1);
            EXPECT_EQ(messages.Shown[0].Text, QString("%1:%2").arg(c.position).arg(text));
            EXPECT_EQ(messages.Shown[0].Buttons, TMessageButtons::Ok);
        }
    }
}

// The number is the trailing digit run and the prefix is everything before it. A trailing
// upper-case T in the prefix sets InTest. The class flags need upper-case BX or LX, so "bxT1"
// belongs to no class.
TEST(ConfigInput, RobotNameSplitsIntoPrefixNumberClassAndTestFlag)
{
    const struct
    {
        const char *name, *prefix, *number;
        bool inTest, bx, lx;
    } cases[] = {
        {"BXT000", "BXT", "000", true, true, false},
        {"LX12", "LX", "12", false, false, true},
        {"LXT", "LXT", "", true, false, true},
        {"QQ9", "QQ", "9", false, false, false},
        {"??T1", "??T", "1", true, false, false},
        {"bxT1", "bxT", "1", true, false, false}, // class codes are upper case
        {"BX", "BX", "", false, true, false},
        {"B", "B", "", false, false, false},
        {"", "", "", false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TRobotNameParts p = SplitRobotName(c.name);
        EXPECT_EQ(p.Prefix, c.prefix);
        EXPECT_EQ(p.Number, c.number);
        EXPECT_EQ(p.InTest, c.inTest);
        EXPECT_EQ(p.IsBX, c.bx);
        EXPECT_EQ(p.IsLX, c.lx);
    }
}

TEST(ConfigInput, ClassCodesNamesPrefixesAndHints)
{
    const struct
    {
        bool bx, lx, inTest;
        const char *prefix, *className, *hint;
    } cases[] = {
        {true, false, true, "BXT", "包覆巡检机器人", "最多3个ASCII字符"},
        {true, false, false, "BX", "包覆巡检机器人", "最多4个ASCII字符"},
        {false, true, false, "LX", "络筒巡检机器人", "最多4个ASCII字符"},
        {false, true, true, "LXT", "络筒巡检机器人", "最多3个ASCII字符"},
        {false, false, false, "??", "", "最多4个ASCII字符"},
        {false, false, true, "??T", "", "最多3个ASCII字符"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.prefix);
        EXPECT_EQ(RobotNamePrefix(c.bx, c.lx, c.inTest), QString::fromUtf8(c.prefix));
        EXPECT_EQ(RobotClassName(c.bx, c.lx), QString::fromUtf8(c.className));
        EXPECT_EQ(RobotNumberHint(c.inTest), QString::fromUtf8(c.hint));
    }
}

TEST(ConfigInput, ChecksRunInOrderAndNameTheFieldToFocus)
{
    TempLocalAppData appData;
    const QString upload = appData.FilePath("pic");
    QDir().mkpath(upload);
    const QString root = appData.FilePath("relay");
    // The padded port and upload folder show that fields are trimmed before they are checked.
    const TConfigInput good{" 65502 ", " 000 ", true, upload + " ", root};

    // Several bad fields: the first check in order wins.
    {
        MessageRecorder messages;
        // Port, number, upload folder and root folder are all bad; the port check runs first, so
        // it decides the result.
        const std::optional<TInputRejection> r = CheckConfigInput({"65535", "", true, "", ""});
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->Message, "端口号非法");
        EXPECT_EQ(r->Field, "edPort");
    }
    // Each table row puts one bad value into an otherwise valid input. Its field name chooses the
    // member, and any name not tested here goes to RootDir.
    for (const ConfigInputRejection &c : ConfigInputRejections()) {
        SCOPED_TRACE(c.what);
        TConfigInput input{"80", "1", c.inTest, upload, root};
        const QString text = QString::fromUtf8(c.text);
        const QString field = QString::fromLatin1(c.field);
        if (field == "edPort")
            input.Port = text;
        else if (field == "leMyName")
            input.Number = text;
        else if (field == "edUploadBaseDir")
            input.UploadBaseDir = text;
        else
            input.RootDir = text;
        MessageRecorder messages;
        const std::optional<TInputRejection> r = CheckConfigInput(input);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->Message, QString::fromUtf8(c.message));
        EXPECT_EQ(r->Field, field);
        // Some checks show messages before returning; their texts must match the row exactly.
        EXPECT_EQ(messages.Texts(), c.shownBefore);
        // A rejected input must not have created the root folder.
        EXPECT_FALSE(QFileInfo::exists(root));
    }

    MessageRecorder messages;
    EXPECT_FALSE(CheckConfigInput(good).has_value());
    EXPECT_TRUE(messages.Shown.isEmpty());
    // Four characters pass once the test-machine box is cleared.
    EXPECT_FALSE(CheckConfigInput({"80", "1234", false, upload, root}).has_value());
    // The empty name checks the root itself; the other four subfolders are created inside it.
    for (const char *sub : {"", "待发送报告", "已发送报告", "待执行命令", "已执行命令"})
        EXPECT_TRUE(QFileInfo(JoinPath(root, QString::fromUtf8(sub))).isDir()) << sub;
}
