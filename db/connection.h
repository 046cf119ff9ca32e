#pragma once

#include <QMutex>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <memory>

class TSQLQuery;
class TSQLTransaction;

// The server settings a connection carries. Copied as one unit, so a thread
// that clones a connection never sees a half-written value.
struct TConnectionSettings
{
    QString CharSet = QStringLiteral("utf8mb4");
    QString HostName;
    int Port = 3306;
    QString DatabaseName;
    QString UserName;
    QString Password;
    // No operation may hang for ever on a dead network.
    int ConnectTimeoutSec = 10;
    int ReadTimeoutSec = 120;
    int WriteTimeoutSec = 120;
};

// A connection to a MySQL/MariaDB server over Qt's QMYSQL driver. It is not
// connected when created and opens on first use, in the thread that uses it;
// it is then used and closed in that same thread (the driver requires it).
// It never asks the user for credentials.
class TMySQL56Connection
{
public:
    using THandler = std::function<void(TMySQL56Connection &)>;

    TMySQL56Connection();
    ~TMySQL56Connection();
    TMySQL56Connection(const TMySQL56Connection &) = delete;
    TMySQL56Connection &operator=(const TMySQL56Connection &) = delete;

    TConnectionSettings Settings() const;
    void SetSettings(const TConnectionSettings &settings);
    // Changes only the server part (host, port, database, user, password).
    void SetServer(const QString &host, int port, const QString &database, const QString &user,
                   const QString &password);

    // The connection does not own the transaction unless given with
    // SetOwnedTransaction.
    void SetTransaction(TSQLTransaction *transaction);
    void SetOwnedTransaction(std::unique_ptr<TSQLTransaction> transaction);
    TSQLTransaction *Transaction() const { return FTransaction; }

    THandler AfterConnect;
    THandler AfterDisconnect;

    bool Connected() const { return FConnected; }
    // Opens the connection if it is not open; raises EDatabaseError.
    void Open();
    // Closes the open queries and the connection. Never fails.
    void Close();
    // Runs a statement without parameters and without rows.
    void ExecuteDirect(const QString &sql);

    // The driver handle, for queries and transactions of this connection.
    QSqlDatabase &Handle() { return FDb; }

private:
    friend class TSQLQuery;
    void Attach(TSQLQuery *query);
    void Detach(TSQLQuery *query);

    mutable QMutex FSettingsLock;
    TConnectionSettings FSettings;
    TSQLTransaction *FTransaction = nullptr;
    std::unique_ptr<TSQLTransaction> FOwnedTransaction;
    QSet<TSQLQuery *> FQueries;
    QSqlDatabase FDb;
    QString FDriverName;
    bool FConnected = false;
};
