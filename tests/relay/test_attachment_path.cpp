#include "relay/attachment_path.h"

#include <gtest/gtest.h>

namespace {

struct PathCase
{
    const char *name;
    const char *base;
    const char *windows;
    const char *posix;
};

// Both forms of the rule, whatever platform the tests run on.
const PathCase PathCases[] = {
    // Relative names: one delimiter between base and name.
    {"a.jpg", "D:\\upload", "D:\\upload\\a.jpg", "D:\\upload/a.jpg"},
    {"a.jpg", "/srv/upload", "/srv/upload\\a.jpg", "/srv/upload/a.jpg"},
    {"a.jpg", "D:\\upload\\", "D:\\upload\\a.jpg", "D:\\upload\\/a.jpg"},
    {"a.jpg", "/srv/upload/", "/srv/upload/a.jpg", "/srv/upload/a.jpg"},
    {"sub\\b.png", "/srv/upload", "/srv/upload\\sub\\b.png", "/srv/upload/sub/b.png"},
    {"sub/b.png", "D:\\upload", "D:\\upload\\sub/b.png", "D:\\upload/sub/b.png"},
    // One leading delimiter of the name is dropped, not two.
    {"\\sub\\b.png", "/srv/upload", "/srv/upload\\sub\\b.png", "/srv/upload/sub/b.png"},
    {"/sub/b.png", "D:\\upload\\", "D:\\upload\\sub/b.png", "/sub/b.png"},
    {"\\\\srv\\share\\c.txt", "/up", "/up\\\\srv\\share\\c.txt", "/up//srv/share/c.txt"},
    // Absolute names stay as they are.
    {"C:\\data\\x.bin", "/up", "C:\\data\\x.bin", "/up/C:/data/x.bin"},
    {"c:\\x", "/up", "c:\\x", "/up/c:/x"},
    {"/var/data/x.bin", "D:\\upload", "D:\\upload\\var/data/x.bin", "/var/data/x.bin"},
    // A drive without "\" is no absolute name.
    {"C:/x", "/up", "/up\\C:/x", "/up/C:/x"},
    {"C:x", "D:\\up", "D:\\up\\C:x", "D:\\up/C:x"},
    {"1:\\x", "D:\\up", "D:\\up\\1:\\x", "D:\\up/1:/x"},
    // An empty base folder.
    {"a.jpg", "", "\\a.jpg", "/a.jpg"},
    {"\\a.jpg", "", "\\a.jpg", "/a.jpg"},
    // Names that carry quotes, percent signs and non-ASCII letters.
    {"报告\\图 'q\" %d.jpg", "/up", "/up\\报告\\图 'q\" %d.jpg", "/up/报告/图 'q\" %d.jpg"},
};

TEST(AttachmentPath, BothFormsOfTheJoiningRule)
{
    for (const PathCase &c : PathCases) {
        const QString name = QString::fromUtf8(c.name);
        const QString base = QString::fromUtf8(c.base);
        EXPECT_EQ(ResolveAttachmentPath(name, base, TPathStyle::Windows), QString::fromUtf8(c.windows))
            << c.name << " in " << c.base;
        EXPECT_EQ(ResolveAttachmentPath(name, base, TPathStyle::Posix), QString::fromUtf8(c.posix))
            << c.name << " in " << c.base;
    }
}

TEST(AttachmentPath, NativeStyleIsThePlatformsOwn)
{
#ifdef Q_OS_WIN
    EXPECT_EQ(NativePathStyle(), TPathStyle::Windows);
#else
    EXPECT_EQ(NativePathStyle(), TPathStyle::Posix);
#endif
}

TEST(AttachmentPath, ShortNameIsThePartAfterTheLastDelimiterOrColon)
{
    const struct
    {
        const char *name;
        const char *shortName;
    } cases[] = {
        {"a.jpg", "a.jpg"},
        {"sub\\dir\\a.jpg", "a.jpg"},
        {"sub/dir/a.jpg", "a.jpg"},
        {"sub\\dir/a.jpg", "a.jpg"},
        {"sub/dir\\a.jpg", "a.jpg"},
        {"C:a.jpg", "a.jpg"},
        {"C:\\x\\y:z", "z"},
        {"dir\\", ""},
        {"", ""},
        {"图片\\照片.JPG", "照片.JPG"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AttachmentShortName(QString::fromUtf8(c.name)), QString::fromUtf8(c.shortName)) << c.name;
}

} // namespace
