// The Debian package, unpacked into a throw-away folder: its client starts
// against the test server and ends in order without ever replacing itself,
// and every library it loads comes from a package it depends on.
#include "base/build_version.h"
#include "support/client_process.h"
#include "support/temp_env.h"
#include "support/test_db.h"
#include "support/wait.h"

#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <signal.h>

namespace {

// Standard output of a command that must succeed.
QString Output(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " " << arguments.join(' ').toStdString() << ": "
                      << p.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

struct PackageTest : ::testing::Test
{
    QString deb = qEnvironmentVariable("ZDZ_PACKAGE_DEB");
    QTemporaryDir root;
    QString libDir = root.filePath("usr/lib/zadizariru");

    void SetUp() override
    {
        if (deb.isEmpty())
            GTEST_SKIP() << "ZDZ_PACKAGE_DEB not set: scripts/test.sh builds the package and sets it";
        ASSERT_TRUE(QFileInfo(deb).isFile()) << deb.toStdString();
        Output("dpkg", {"-x", deb, root.path()});
        ASSERT_TRUE(QFileInfo(libDir + "/zadizariru").isExecutable());
    }

    // Package names of the Depends field, alternatives included.
    QSet<QString> Depends()
    {
        QSet<QString> names;
        for (const QString &item : Output("dpkg-deb", {"-f", deb, "Depends"}).split(QRegularExpression("[,|]")))
            names.insert(item.trimmed().section(' ', 0, 0));
        names.remove(QString());
        return names;
    }

    // The package that owns an installed file ("libc6" for libc.so.6). With
    // merged /usr a library may be known under /lib or /usr/lib.
    QString Owner(const QString &path)
    {
        QStringList candidates{path, QFileInfo(path).canonicalFilePath()};
        for (const QString &p : QStringList(candidates)) {
            if (p.startsWith("/usr/"))
                candidates << p.mid(4);
            else
                candidates << "/usr" + p;
        }
        for (const QString &candidate : candidates) {
            QProcess p;
            p.start("dpkg", {"-S", candidate});
            if (p.waitForFinished(60000) && p.exitCode() == 0)
                return QString::fromUtf8(p.readAllStandardOutput()).section(':', 0, 0);
        }
        return {};
    }

    // Where the dynamic loader finds each library the program names itself.
    QStringList DirectLibraries(const QString &program)
    {
        QSet<QString> needed;
        for (const QString &line : Output("objdump", {"-p", program}).split('\n')) {
            const QStringList words = line.simplified().split(' ');
            if (words.size() == 2 && words[0] == "NEEDED")
                needed.insert(words[1]);
        }
        QStringList paths;
        // "libx.so.1 => /path/libx.so.1 (0x...)", or "/path/ld-linux.so.2 (0x...)"
        // for the dynamic loader.
        const QRegularExpression resolved("^\\s*(?:(\\S+) => )?(/\\S+) \\(");
        for (const QString &line : Output("ldd", {program}).split('\n')) {
            const QRegularExpressionMatch m = resolved.match(line);
            if (!m.hasMatch())
                continue;
            const QString name = m.captured(1).isEmpty() ? QFileInfo(m.captured(2)).fileName() : m.captured(1);
            if (needed.remove(name))
                paths << m.captured(2);
        }
        EXPECT_TRUE(needed.isEmpty()) << program.toStdString() << " needs libraries ldd did not find: "
                                      << QStringList(needed.values()).join(' ').toStdString();
        return paths;
    }
};

} // namespace

TEST_F(PackageTest, InstalledClientStartsAgainstTheServerAndExitsInOrder)
{
    REQUIRE_TEST_DB();
    TempLocalAppData appData;
    WriteClientConfig(appData.Path(),
                      {TestDb::UniqueName("PKG"), appData.FilePath("relay"), appData.FilePath("pic/")});
    // Through the link in /usr/bin, as the menu entry starts it.
    auto client = StartClient(root.filePath("usr/bin/zadizariru"), appData.Path(), appData.FilePath("xdg"));
    // The package manager upgrades it: once started, the client says so and
    // leaves itself alone.
    const QString packaged = "[信息] 本程序由软件包安装，自动升级已关闭，请用软件包管理器升级";
    ASSERT_TRUE(WaitUntil([&] { return !ClientLogLines(appData.Path()).filter(packaged).isEmpty(); }))
        << ClientLogLines(appData.Path()).join('\n').toStdString();
    QStringList lines = ClientLogLines(appData.Path());
    EXPECT_EQ(lines.filter(packaged).size(), 1);
    EXPECT_TRUE(lines.first().endsWith("[信息] 启动 zadizariru【版本：" + BuildVersion() + "】"))
        << lines.first().toStdString();
    // The MySQL driver and the client library it loads are there.
    EXPECT_FALSE(lines.filter("连接数据库成功").isEmpty()) << lines.join('\n').toStdString();

    ::kill(pid_t(client->processId()), SIGTERM);
    ASSERT_TRUE(client->waitForFinished(20000));
    EXPECT_EQ(client->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(client->exitCode(), 0);
    lines = ClientLogLines(appData.Path());
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().endsWith(ClientExitLine())) << lines.last().toStdString();
}

TEST_F(PackageTest, EveryLibraryItLoadsComesFromADependency)
{
    const QSet<QString> depends = Depends();
    // Linked: the client and the helper, each library it names itself.
    for (const QString &program : {libDir + "/zadizariru", libDir + "/copy_and_run"}) {
        SCOPED_TRACE(program.toStdString());
        for (const QString &library : DirectLibraries(program)) {
            const QString owner = Owner(library);
            EXPECT_FALSE(owner.isEmpty()) << library.toStdString() << " belongs to no package";
            EXPECT_TRUE(owner.isEmpty() || depends.contains(owner))
                << library.toStdString() << " comes from " << owner.toStdString() << ", not a dependency";
        }
    }
    // Loaded at run time: the MySQL driver, which brings the client library.
    const QString driver = QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/sqldrivers/libqsqlmysql.so";
    EXPECT_TRUE(depends.contains(Owner(driver))) << Owner(driver).toStdString();
}
