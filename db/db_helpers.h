#pragma once

#include <QString>
#include <memory>

class TMySQL56Connection;
class TSQLQuery;

// Which transaction a cloned connection gets.
enum class TTransactionKind { Fake, Ordinary };

// A new, unconnected connection with the source's server settings and a new
// transaction of the given kind that it owns. Handlers are not copied.
std::unique_ptr<TMySQL56Connection> CloneConnection(const TMySQL56Connection &source,
                                                    TTransactionKind kind = TTransactionKind::Fake);

// Closes target if it is connected, then copies host, port, database, user
// and password from source.
void CopyConnectionSettings(TMySQL56Connection &target, const TMySQL56Connection &source);

std::unique_ptr<TSQLQuery> NewQuery(TMySQL56Connection &connection);

// Starts the connection's transaction; when the server has gone away (client
// error 2006, or 2013 at the first use after the server dropped the
// connection) the connection is reopened once and the start tried again.
void StartTransactionReconnecting(TMySQL56Connection &connection);

void CommitTransaction(TMySQL56Connection &connection);

// Closes the connection's queries and the connection; never fails.
void CloseConnection(TMySQL56Connection &connection) noexcept;

// Records the connection's server id under threadName in `daza_thread` and
// kills the server connection last recorded under that name if it is still
// alive. Silent on every failure: the worker goes on with its connection.
void RegisterWorkerConnection(TMySQL56Connection &connection, const QString &threadName) noexcept;
