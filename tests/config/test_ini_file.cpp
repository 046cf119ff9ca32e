/*
 * Tests TIniFile and the Base64 helpers. Section and key names are read without regard to case,
 * values are trimmed but keep their quotes, and a missing or dangling file reads as empty. After
 * WriteString calls, UpdateFile saves the file: unrelated lines are kept byte for byte, line ends
 * become CRLF, leading byte-order marks are dropped and only the owner may read or write. A value
 * containing a line break is refused. Base64 encoding always pads, and decoding skips characters
 * outside the alphabet.
 */
#include "base/errors.h"
#include "config/base64.h"
#include "config/ini_file.h"
#include "support/temp_env.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Group and others may neither read nor write the file.
bool OwnerOnly(const QString &path)
{
    const auto p = QFile::permissions(path);
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    return (p & QFileDevice::ReadOwner) && (p & QFileDevice::WriteOwner) && !(p & others);
}

struct IniFixture : ::testing::Test
{
    QTemporaryDir dir;
    // Each test gets a fresh temporary folder, and the file does not exist until a test writes it.
    QString path = dir.filePath("config.ini");
};

} // namespace

// Everything after the first '=' is the value. Lines starting with ';' are not keys, LF-only lines
// read like CRLF lines, and ReadInteger returns the default when the value isn't a number.
TEST_F(IniFixture, ReadsNamesWithoutCaseAndValuesAsWritten)
{
    WriteFileBytes(path, "[Client]\r\n"
                         "My_Name = BXT000 \r\n"
                         "quoted=\"a b\"\r\n"
                         "eq=x=y\r\n"
                         "empty=\r\n"
                         "; note=not a key\r\n"
                         "[DB_SERVER]\n"
                         "port=abc\n"
                         "level=7\n");
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadString("client", "my_name", "-"), "BXT000");
    EXPECT_EQ(ini.ReadString("CLIENT", "QUOTED", "-"), "\"a b\"");
    EXPECT_EQ(ini.ReadString("client", "eq", "-"), "x=y");
    EXPECT_EQ(ini.ReadString("client", "empty", "-"), "");
    EXPECT_EQ(ini.ReadString("client", "missing", "-"), "-");
    EXPECT_EQ(ini.ReadString("client", "; note", "-"), "-");
    EXPECT_EQ(ini.ReadInteger("db_server", "port", 3306), 3306);
    EXPECT_EQ(ini.ReadInteger("db_server", "level", 1), 7);
    EXPECT_EQ(ini.ReadString("nosuch", "my_name", "-"), "-");
}

// Sections appear in the order of their first write, and a later key joins its section's existing
// block. Sections are separated by a blank line, and the file ends without one.
TEST_F(IniFixture, MissingFileReadsEmptyAndFirstWriteOrdersSections)
{
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadString("client", "my_name", "d"), "d");
    ini.WriteString("client", "my_name", "BXT001");
    ini.WriteString("upload", "base_dir", "/tmp/pic/");
    ini.WriteInteger("options", "log_level", 2);
    ini.WriteString("client", "my_type", "包覆巡检机器人");
    ini.UpdateFile();
    EXPECT_EQ(ReadFileBytes(path), QByteArray("[client]\r\nmy_name=BXT001\r\nmy_type=包覆巡检机器人\r\n\r\n"
                                              "[upload]\r\nbase_dir=/tmp/pic/\r\n\r\n"
                                              "[options]\r\nlog_level=2\r\n"));
    EXPECT_TRUE(OwnerOnly(path));
}

TEST_F(IniFixture, ALinkToAMissingFileReadsEmpty)
{
    // The package's deployment.ini is a link to a file the site may not have written.
    ASSERT_TRUE(QFile::link(dir.filePath("not-written.ini"), path));
    // The link's target was never created, yet reading gives defaults instead of an error.
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadString("db_server", "addr", "d"), "d");
}

// The original has a BOM, LF line ends, an upper-case section and a padded key. Only my_name
// changes in place; the new key goes after the last key of its section, and a new section is
// appended after a blank line.
TEST_F(IniFixture, WriteReplacesOnlyTheNamedKeysAndKeepsEverythingElse)
{
    const QByteArray original = "\xEF\xBB\xBF; written by hand\n"
                                "[CLIENT]\n"
                                "My_Name=OLD\n"
                                "extra = keep me \n"
                                "\n"
                                "[erp_db_server]\n"
                                "password=c2VjcmV0\n";
    WriteFileBytes(path, original);
    // Read access for others is set here so that the rewrite has to remove it.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    TIniFile ini(path);
    ini.WriteString("client", "my_name", "BXT002");
    ini.WriteString("client", "enabled_sides", "3");
    ini.WriteString("db_server", "addr", "10.1.2.3");
    ini.UpdateFile();
    EXPECT_EQ(ReadFileBytes(path), QByteArray("; written by hand\r\n"
                                              "[CLIENT]\r\n"
                                              "My_Name=BXT002\r\n"
                                              "extra = keep me \r\n"
                                              "enabled_sides=3\r\n"
                                              "\r\n"
                                              "[erp_db_server]\r\n"
                                              "password=c2VjcmV0\r\n"
                                              "\r\n"
                                              "[db_server]\r\n"
                                              "addr=10.1.2.3\r\n"));
    // The file holds passwords: a rewrite leaves it to its owner alone.
    EXPECT_TRUE(OwnerOnly(path));
}

TEST_F(IniFixture, DamagedFilesReadWhatTheyCanAndKeepTheirBytes)
{
    // Binary junk, a NUL, a half-written last line and a huge value.
    const QByteArray huge(1 << 20, 'x');
    // The file starts with a NUL byte.
    QByteArray bytes(1, '\0');
    bytes += "\xff\xfe junk\r\n[client]\r\nmy_name=BXT003\r\nbig=";
    bytes += huge;
    bytes += "\r\n[transf";
    WriteFileBytes(path, bytes);
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadString("client", "my_name", "-"), "BXT003");
    // The whole 1 MiB value is read back.
    EXPECT_EQ(ini.ReadString("client", "big", "-").size(), huge.size());
    // The unterminated bracket line is not a section.
    EXPECT_FALSE(ini.SectionExists("transf"));
    ini.WriteString("client", "my_name", "BXT004");
    ini.UpdateFile();
    const QByteArray written = ReadFileBytes(path);
    // The first 10 bytes (NUL, FF, FE, " junk", CR, LF) are written back unchanged.
    EXPECT_TRUE(written.startsWith(QByteArray("\x00\xff\xfe junk\r\n", 10)));
    // The half line is kept and gains a CRLF.
    EXPECT_TRUE(written.endsWith("\r\n[transf\r\n"));
    EXPECT_EQ(TIniFile(path).ReadString("client", "my_name", "-"), "BXT004");
}

// A save writes no byte-order mark: a second mark left on the first line
// would make a section of it on the next read (found by fuzz/fuzz_ini).
TEST_F(IniFixture, ByteOrderMarksAtTheStartAreSkippedAndASaveKeepsTheMeaning)
{
    // In the first case the line ends with a lone CR, the section name is empty and key d has an
    // empty value. The save rewrites this as CRLF with no mark.
    const struct
    {
        const char *what;
        QByteArray bytes;
        const char *section;
        const char *key;
        QByteArray saved;
    } cases[] = {
        {"two marks, CR alone", "\xEF\xBB\xBF\xEF\xBB\xBF[]\rd=", "", "d", "[]\r\nd=\r\n"},
        {"three marks, CR LF", "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF[client]\r\nmy_name=A\r\n", "client", "my_name",
         "[client]\r\nmy_name=A\r\n"},
    };
    for (const auto &c : cases) {
        WriteFileBytes(path, c.bytes);
        TIniFile ini(path);
        // All leading marks are skipped, so the key is found after any number of them.
        EXPECT_TRUE(ini.ValueExists(c.section, c.key)) << c.what;
        ini.UpdateFile();
        EXPECT_EQ(ReadFileBytes(path), c.saved) << c.what;
        // Reading the saved file again must still find the same key.
        EXPECT_TRUE(TIniFile(path).ValueExists(c.section, c.key)) << c.what;
    }
}

TEST_F(IniFixture, ValueWithLineBreakIsRefused)
{
    TIniFile ini(path);
    // Without the refusal this value would add a db_server section. Instead WriteString throws and
    // no section appears.
    EXPECT_THROW(ini.WriteString("client", "my_name", "a\r\n[db_server]\r\naddr=evil"), EAppError);
    EXPECT_FALSE(ini.SectionExists("db_server"));
}

TEST(Base64, EncodesAndDecodesLeniently)
{
    struct Case
    {
        QString encoded;
        QString decoded;
    };
    const Case decodeCases[] = {
        {"", ""},
        {"YWJj", "abc"},
        {"YWI=", "ab"},
        {"YWI", "ab"},         // padded before decoding
        {"YQ", "a"},
        {"Y W\tJ*j", "abc"},   // characters outside the alphabet are skipped
        {"YWI=YWJj", "ab"},    // the first "=" ends the data
        {"5a+G56CB", "密码"},
    };
    for (const Case &c : decodeCases)
        EXPECT_EQ(DecodeBase64(c.encoded), c.decoded) << c.encoded.toStdString();

    // Encoding pads to a multiple of 4; "ab" becomes "YWI=".
    EXPECT_EQ(EncodeBase64(""), "");
    EXPECT_EQ(EncodeBase64("abc"), "YWJj");
    EXPECT_EQ(EncodeBase64("ab"), "YWI=");
    // Three hundred 'z' bytes encode to 400 characters in one line, so the output is never
    // wrapped. The UTF-8 text also round-trips.
    for (const QString &text : {QString("p@ss:w0rd'\""), QString("密码 with spaces"), QString(300, 'z')}) {
        const QString encoded = EncodeBase64(text);
        EXPECT_FALSE(encoded.contains('\n'));
        EXPECT_EQ(encoded.size() % 4, 0);
        EXPECT_EQ(DecodeBase64(encoded), text);
    }
}
