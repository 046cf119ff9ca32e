#include "db/db_helpers.h"

#include "db/connection.h"
#include "db/db_error.h"
#include "db/fake_trans.h"
#include "db/query.h"

std::unique_ptr<TMySQL56Connection> CloneConnection(const TMySQL56Connection &source, TTransactionKind kind)
{
    auto clone = std::make_unique<TMySQL56Connection>();
    if (kind == TTransactionKind::Fake)
        clone->SetOwnedTransaction(std::make_unique<TFakeTransaction>());
    else
        clone->SetOwnedTransaction(std::make_unique<TSQLTransaction>());
    // Settings are taken as one unit: character set, timeouts and server.
    clone->SetSettings(source.Settings());
    return clone;
}

void CopyConnectionSettings(TMySQL56Connection &target, const TMySQL56Connection &source)
{
    if (target.Connected())
        CloseConnection(target);
    const TConnectionSettings s = source.Settings();
    target.SetServer(s.HostName, s.Port, s.DatabaseName, s.UserName, s.Password);
}

std::unique_ptr<TSQLQuery> NewQuery(TMySQL56Connection &connection)
{
    return std::make_unique<TSQLQuery>(connection);
}

void StartTransactionReconnecting(TMySQL56Connection &connection)
{
    TSQLTransaction *tx = connection.Transaction();
    if (!tx)
        throw EDatabaseError(QStringLiteral("connection without transaction"), 0);
    try {
        tx->StartTransaction();
    } catch (const EDatabaseError &e) {
        // The first use of a connection the server dropped reports 2013, later
        // ones 2006; nothing of the transaction has run yet, so both are safe
        // to retry on a new connection.
        if (e.ErrorCode() != EDatabaseError::ServerGoneAway && e.ErrorCode() != EDatabaseError::LostConnection)
            throw;
        connection.Close();
        connection.Open();
        tx->StartTransaction();
    }
}

void CommitTransaction(TMySQL56Connection &connection)
{
    if (TSQLTransaction *tx = connection.Transaction())
        tx->Commit();
}

void CloseConnection(TMySQL56Connection &connection) noexcept
{
    try {
        connection.Close();
    } catch (...) {
        // Close() releases the driver handle before it calls out; a failing
        // handler leaves nothing open.
    }
}

void RegisterWorkerConnection(TMySQL56Connection &connection, const QString &threadName) noexcept
{
    try {
        // A recorded id equal to our own (ids restart with the server) is never
        // killed: that would end this very connection.
        auto q = NewQuery(connection);
        q->SetSQL(QStringLiteral("SELECT R.`thread_id` FROM `daza_thread` R WHERE R.`thread_name`=:th_name "
                                 "AND R.`thread_id`<>CONNECTION_ID() AND EXISTS(SELECT `ID` FROM "
                                 "information_schema.`PROCESSLIST` WHERE `ID`=R.`thread_id`)"));
        q->SetText(QStringLiteral("th_name"), threadName);
        q->Open();
        if (!q->Eof()) {
            const qint64 staleId = q->Field(0).toLongLong();
            q->Close();
            connection.ExecuteDirect(QStringLiteral("KILL ") + QString::number(staleId));
        } else {
            q->Close();
        }
        q->SetSQL(QStringLiteral("REPLACE INTO `daza_thread`(`thread_name`, `thread_id`) "
                                 "VALUES(:th_name, CONNECTION_ID())"));
        q->SetText(QStringLiteral("th_name"), threadName);
        q->ExecSQL();
    } catch (...) {
        // A missing table or a missing right to kill must not stop the worker.
    }
}
