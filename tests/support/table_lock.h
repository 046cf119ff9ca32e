#pragma once

#include <QString>
#include <condition_variable>
#include <mutex>
#include <thread>

// Holds LOCK TABLES ... READ on a test-server connection of its own (on a
// thread of its own, as the driver wants), so that the client's writes to
// that table wait until Release(). Lets a test stop a statement half-way.
class TableReadLock
{
public:
    // Returns once the lock is held.
    TableReadLock(const QString &database, const QString &table);
    ~TableReadLock();
    TableReadLock(const TableReadLock &) = delete;
    TableReadLock &operator=(const TableReadLock &) = delete;

    bool Held() const { return FHeld; }
    // Unlocks (quietly, also when the server has gone) and closes.
    void Release();

    // How many statements beginning with prefix wait for a table lock now.
    static int StatementsWaiting(const QString &prefix);

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FHeld = false;
    bool FStarted = false;
    bool FReleased = false;
    std::thread FThread;
};
