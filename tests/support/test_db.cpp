/*
 * Talks to the test database server named by the ZDZ_DB_ variables. Connection keeps one
 * connection per thread and database, and TryQuery runs one prepared statement with named
 * parameters. Query retries once after a lost connection before failing the test. Exec and TryExec
 * build on these, ServerCtl runs the control script, and ScopedMaxAllowedPacket changes a server
 * setting for a test's lifetime.
 */
#include "test_db.h"

#include <QAtomicInt>
#include <QDateTime>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTcpServer>
#include <QThread>
#include <QUuid>
#include <gtest/gtest.h>

namespace TestDb {

QString Host() { return qEnvironmentVariable("ZDZ_DB_HOST", "127.0.0.1"); }
int Port() { return qEnvironmentVariable("ZDZ_DB_PORT", "0").toInt(); }
QString User() { return qEnvironmentVariable("ZDZ_DB_USER", "zadizariru"); }
QString Password() { return qEnvironmentVariable("ZDZ_DB_PASSWORD"); }
// Port defaults to 0, so the server counts as configured only when ZDZ_DB_HOST and a positive
// ZDZ_DB_PORT are both set.
bool Configured() { return qEnvironmentVariableIsSet("ZDZ_DB_HOST") && Port() > 0; }

int ClosedPort()
{
    // Bind a free port, then release it: nothing listens there afterwards.
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 1;
    const int port = server.serverPort();
    server.close();
    return port;
}

QString UniqueName(const QString &prefix)
{
    // A random part plus a process-wide counter; for example, prefix BXT gives BXT_ followed by
    // eight hex digits and _0, then _1 on the next call.
    static QAtomicInt counter;
    return QStringLiteral("%1_%2_%3")
        .arg(prefix)
        .arg(QUuid::createUuid().toString(QUuid::Id128).left(8))
        .arg(counter.fetchAndAddOrdered(1));
}

namespace {

QSqlDatabase Connection(const QString &database)
{
    // One connection per thread and database, opened on first use.
    const QString name = QStringLiteral("testdb_%1_%2")
                             .arg(database)
                             .arg(reinterpret_cast<quintptr>(QThread::currentThread()));
    // The thread address in the name gives each thread its own connection, as Qt allows a
    // connection only in the thread that created it. An open one is returned as it is.
    if (QSqlDatabase::contains(name)) {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isOpen())
            return db;
    }
    // A closed connection under this name is reused and reopened rather than added again.
    QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                   : QSqlDatabase::addDatabase("QMYSQL", name);
    db.setHostName(Host());
    db.setPort(Port());
    db.setDatabaseName(database);
    db.setUserName(User());
    db.setPassword(Password());
    db.setConnectOptions("MYSQL_OPT_CONNECT_TIMEOUT=10;MYSQL_OPT_READ_TIMEOUT=120");
    // A failed open fails the test but still returns the handle, and the statement run on it then
    // fails as well.
    if (!db.open())
        ADD_FAILURE() << "test database: " << db.lastError().text().toStdString();
    return db;
}

} // namespace

namespace {

// One attempt; false with the error text when the connection itself failed.
bool TryQuery(const QString &database, const QString &sql, const QVariantMap &params, QList<QVariantList> &rows,
              QString &error, bool &connectionLost)
{
    QSqlDatabase db = Connection(database);
    QSqlQuery q(db);
    bool ok = q.prepare(sql);
    if (ok) {
        for (auto it = params.begin(); it != params.end(); ++it)
            q.bindValue(":" + it.key(), it.value());
        ok = q.exec();
    }
    if (!ok) {
        error = q.lastError().text();
        const QString code = q.lastError().nativeErrorCode();
        // MySQL client errors 2006 and 2013 mean the server has gone away or the connection
        // dropped; only these make Query retry.
        connectionLost = code == "2006" || code == "2013";
        return false;
    }
    while (q.next()) {
        QVariantList row;
        for (int i = 0; i < q.record().count(); ++i)
            row << q.value(i);
        rows << row;
    }
    return true;
}

} // namespace

QList<QVariantList> Query(const QString &database, const QString &sql, const QVariantMap &params)
{
    QList<QVariantList> rows;
    QString error;
    bool connectionLost = false;
    if (TryQuery(database, sql, params, rows, error, connectionLost))
        return rows;
    if (connectionLost) {
        // Tests stop and start the server; reconnect once.
        Connection(database).close();
        // Emptied so the result holds only the second attempt's rows.
        rows.clear();
        if (TryQuery(database, sql, params, rows, error, connectionLost))
            return rows;
    }
    ADD_FAILURE() << "test database: " << error.toStdString() << " in " << sql.toStdString();
    return rows;
}

void Exec(const QString &database, const QString &sql, const QVariantMap &params)
{
    Query(database, sql, params);
}

QString TryExec(const QString &database, const QString &sql, const QVariantMap &params)
{
    QList<QVariantList> rows;
    QString error;
    bool connectionLost = false;
    // No retry and no test failure: a null QString means success, otherwise the error text is
    // returned for the test to check.
    return TryQuery(database, sql, params, rows, error, connectionLost) ? QString() : error;
}

void ServerCtl(const QStringList &arguments)
{
    const QString ctl = qEnvironmentVariable("ZDZ_DB_CTL");
    ASSERT_FALSE(ctl.isEmpty()) << "ZDZ_DB_CTL not set: run through scripts/test.sh";
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start("bash", QStringList{ctl} + arguments);
    // Allows up to two minutes for the script, for example while the server stops or starts.
    ASSERT_TRUE(p.waitForFinished(120000));
    ASSERT_EQ(p.exitCode(), 0) << "mariadb.sh " << arguments.join(' ').toStdString();
}

ScopedMaxAllowedPacket::ScopedMaxAllowedPacket(qint64 bytes)
{
    ServerCtl({"sql", "-e", QString("SET GLOBAL max_allowed_packet=%1").arg(bytes)});
}

ScopedMaxAllowedPacket::~ScopedMaxAllowedPacket()
{
    // The destructor sets 16*1024*1024 bytes, not a value read back at construction.
    ServerCtl({"sql", "-e", "SET GLOBAL max_allowed_packet=16*1024*1024"});
}

} // namespace TestDb
