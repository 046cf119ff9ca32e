/*
 * Holds a table read lock from a worker thread with its own uniquely named connection. A mutex and
 * condition variable hand control back and forth: the constructor waits for FStarted, while
 * Release sets FReleased and joins. The worker unlocks, closes and removes the connection itself,
 * because that connection belongs to its thread.
 */
#include "support/table_lock.h"

#include "support/test_db.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

TableReadLock::TableReadLock(const QString &database, const QString &table)
{
    FThread = std::thread([this, database, table] {
        // A fresh UUID in the connection name keeps two locks, or two runs, from sharing one
        // registered connection.
        const QString name = QStringLiteral("table-lock-") + QUuid::createUuid().toString();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QMYSQL", name);
            db.setHostName(TestDb::Host());
            db.setPort(TestDb::Port());
            db.setDatabaseName(database);
            db.setUserName(TestDb::User());
            db.setPassword(TestDb::Password());
            bool held = false;
            if (db.open()) {
                QSqlQuery q(db);
                held = q.exec(QStringLiteral("LOCK TABLES `%1` READ").arg(table));
            }
            std::unique_lock<std::mutex> lock(FLock);
            FHeld = held;
            FStarted = true;
            FChanged.notify_all();
            // The table lock stays held while this waits for Release. FStarted is reported even
            // after a failed open or LOCK, so the constructor still returns, with Held() false.
            FChanged.wait(lock, [this] { return FReleased; });
            lock.unlock();
            if (held) {
                QSqlQuery q(db);
                q.exec(QStringLiteral("UNLOCK TABLES"));
            }
            db.close();
        }
        // Removed only after the inner scope has dropped db, its last handle in this thread.
        QSqlDatabase::removeDatabase(name);
    });
    std::unique_lock<std::mutex> lock(FLock);
    FChanged.wait(lock, [this] { return FStarted; });
}

TableReadLock::~TableReadLock()
{
    Release();
}

void TableReadLock::Release()
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        FReleased = true;
    }
    FChanged.notify_all();
    if (FThread.joinable())
        FThread.join();
}

int TableReadLock::StatementsWaiting(const QString &prefix)
{
    const auto rows = TestDb::Query("robots",
                                    "SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                                    "WHERE STATE LIKE 'Waiting for table%' AND INFO LIKE :p",
                                    {{"p", prefix + "%"}});
    return rows.isEmpty() ? 0 : rows[0][0].toInt();
}
