#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// The MariaDB server that scripts/test.sh starts for the tests. Its address and
// account arrive in ZDZ_DB_HOST, ZDZ_DB_PORT, ZDZ_DB_USER and ZDZ_DB_PASSWORD.
// This helper talks to it directly (not through the client's own database
// layer), so tests can check what the client wrote.
namespace TestDb {

QString Host();
int Port();
QString User();
QString Password();
// True when the environment names a test server; tests that need one fail
// with a clear message otherwise.
bool Configured();

// A port on 127.0.0.1 where nothing listens (connections are refused).
int ClosedPort();

// A name that no other test run uses, for rows that must not collide.
QString UniqueName(const QString &prefix);

// Runs one statement on the given database ("robots", "newcrm", "file_lib")
// with named parameters; fails the current test on error. Returns the rows of
// a SELECT, each as a list of column values.
QList<QVariantList> Query(const QString &database, const QString &sql,
                          const QVariantMap &params = {});
void Exec(const QString &database, const QString &sql, const QVariantMap &params = {});
// As Exec, but returns the server's error instead of failing the test.
QString TryExec(const QString &database, const QString &sql, const QVariantMap &params = {});

// Runs scripts/mariadb.sh (ZDZ_DB_CTL) with the arguments, e.g. {"stop"},
// {"start"} or {"sql", "-e", statement} (as the server's root).
void ServerCtl(const QStringList &arguments);

// The server's max_allowed_packet for connections opened while it lives
// (16M otherwise, as on real servers).
class ScopedMaxAllowedPacket
{
public:
    explicit ScopedMaxAllowedPacket(qint64 bytes);
    ~ScopedMaxAllowedPacket();
    ScopedMaxAllowedPacket(const ScopedMaxAllowedPacket &) = delete;
    ScopedMaxAllowedPacket &operator=(const ScopedMaxAllowedPacket &) = delete;
};

} // namespace TestDb

// Fails the current test when no test server is configured.
#define REQUIRE_TEST_DB()                                                                        \
    do {                                                                                         \
        if (!TestDb::Configured())                                                               \
            GTEST_FAIL() << "ZDZ_DB_HOST/ZDZ_DB_PORT not set: run the tests through scripts/test.sh"; \
    } while (0)
