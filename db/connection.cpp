/*
 * Each Open registers a new QSqlDatabase under a fresh name, applies a snapshot of the settings
 * with the timeouts, and runs AfterConnect. Close unprepares every attached query, marks the
 * transaction inactive, releases the handle, removes the named entry and runs AfterDisconnect.
 * Queries join through Attach and Detach. Only the settings are locked; everything else belongs to
 * one thread.
 */
#include "db/connection.h"

#include "db/db_error.h"
#include "db/query.h"
#include "db/transaction.h"

#include <QAtomicInteger>
#include <QRegularExpression>
#include <QSqlQuery>

namespace {

// The counter gives the suffixes 0, 1, 2 and so on across the process, so a reopened connection
// never reuses an entry name that is still registered.
QString NewDriverConnectionName()
{
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("zadizariru_%1").arg(counter.fetchAndAddOrdered(1));
}

} // namespace

TMySQL56Connection::TMySQL56Connection() = default;

TMySQL56Connection::~TMySQL56Connection()
{
    // Runs while queries still point here, so their statements are freed before the driver entry
    // goes.
    Close();
    for (TSQLQuery *query : std::as_const(FQueries))
        query->FConnection = nullptr;
    // Cleared here so that an owned transaction, destroyed after this body, sees a null link and
    // does not call back into this dying connection.
    if (FTransaction && FTransaction->FConnection == this)
        FTransaction->FConnection = nullptr;
}

TConnectionSettings TMySQL56Connection::Settings() const
{
    QMutexLocker lock(&FSettingsLock);
    return FSettings;
}

void TMySQL56Connection::SetSettings(const TConnectionSettings &settings)
{
    QMutexLocker lock(&FSettingsLock);
    FSettings = settings;
}

void TMySQL56Connection::SetServer(const QString &host, int port, const QString &database,
                                   const QString &user, const QString &password)
{
    QMutexLocker lock(&FSettingsLock);
    FSettings.HostName = host;
    FSettings.Port = port;
    FSettings.DatabaseName = database;
    FSettings.UserName = user;
    FSettings.Password = password;
}

void TMySQL56Connection::SetTransaction(TSQLTransaction *transaction)
{
    FTransaction = transaction;
    if (transaction)
        transaction->FConnection = this;
}

void TMySQL56Connection::SetOwnedTransaction(std::unique_ptr<TSQLTransaction> transaction)
{
    // Linked before ownership moves, so a replaced owned transaction sees it is no longer current
    // and leaves the new link alone.
    SetTransaction(transaction.get());
    FOwnedTransaction = std::move(transaction);
}

void TMySQL56Connection::Open()
{
    if (FConnected)
        return;
    // One copy under the lock, so a concurrent SetServer cannot produce a mix of old and new
    // fields.
    const TConnectionSettings s = Settings();
    FDriverName = NewDriverConnectionName();
    FDb = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), FDriverName);
    FDb.setHostName(s.HostName);
    FDb.setPort(s.Port);
    FDb.setDatabaseName(s.DatabaseName);
    FDb.setUserName(s.UserName);
    FDb.setPassword(s.Password);
    // With the defaults this gives
    // "MYSQL_OPT_CONNECT_TIMEOUT=10;MYSQL_OPT_READ_TIMEOUT=120;MYSQL_OPT_WRITE_TIMEOUT=120".
    FDb.setConnectOptions(QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=%1;MYSQL_OPT_READ_TIMEOUT=%2;"
                                         "MYSQL_OPT_WRITE_TIMEOUT=%3")
                              .arg(s.ConnectTimeoutSec)
                              .arg(s.ReadTimeoutSec)
                              .arg(s.WriteTimeoutSec));
    if (!FDb.open()) {
        const QSqlError error = FDb.lastError();
        // The handle is dropped before removeDatabase; otherwise Qt warns that the entry is still
        // in use.
        FDb = QSqlDatabase();
        QSqlDatabase::removeDatabase(FDriverName);
        throw EDatabaseError(error);
    }
    // Set before SET NAMES, because ExecuteDirect calls Open and would otherwise open again.
    FConnected = true;
    // The driver picks utf8mb4 itself; any other character set is set here.
    // The name is checked because it is pasted into the statement.
    static const QRegularExpression charsetName(QStringLiteral("^[A-Za-z0-9_]+$"));
    // For example, "latin1" runs "SET NAMES latin1", while "UTF8MB4" is skipped because the
    // comparison ignores case.
    if (!s.CharSet.isEmpty() && s.CharSet.compare(QLatin1String("utf8mb4"), Qt::CaseInsensitive) != 0) {
        try {
            if (!charsetName.match(s.CharSet).hasMatch())
                throw EDatabaseError(QStringLiteral("invalid character set name: %1").arg(s.CharSet), 0);
            ExecuteDirect(QStringLiteral("SET NAMES ") + s.CharSet);
        } catch (...) {
            // A connection with the wrong character set is never left open; AfterDisconnect runs
            // here too.
            Close();
            throw;
        }
    }
    // If this handler throws, the connection stays open.
    if (AfterConnect)
        AfterConnect(*this);
}

void TMySQL56Connection::Close()
{
    for (TSQLQuery *query : std::as_const(FQueries))
        query->Unprepare();
    // The server-side transaction ends with the session, so the mark must not stay set.
    if (FTransaction)
        FTransaction->FActive = false;
    // Lets Close run on a connection that was never opened without calling AfterDisconnect.
    const bool wasConnected = FConnected;
    FConnected = false;
    if (FDb.isValid()) {
        FDb.close();
        FDb = QSqlDatabase();
        QSqlDatabase::removeDatabase(FDriverName);
    }
    if (wasConnected && AfterDisconnect)
        AfterDisconnect(*this);
}

void TMySQL56Connection::ExecuteDirect(const QString &sql)
{
    Open();
    QSqlQuery q(FDb);
    if (!q.exec(sql))
        throw EDatabaseError(q.lastError());
}

void TMySQL56Connection::Attach(TSQLQuery *query)
{
    FQueries.insert(query);
}

void TMySQL56Connection::Detach(TSQLQuery *query)
{
    FQueries.remove(query);
}
