#pragma once

class TMySQL56Connection;

// An ordinary transaction: start, commit and roll back reach the server.
// Used by the connections of the settings dialog and the command poller.
class TSQLTransaction
{
public:
    TSQLTransaction() = default;
    // A connection that outlives its transaction forgets it here.
    virtual ~TSQLTransaction();
    TSQLTransaction(const TSQLTransaction &) = delete;
    TSQLTransaction &operator=(const TSQLTransaction &) = delete;

    bool Active() const { return FActive; }

    virtual void Commit();
    virtual void CommitRetaining();
    virtual void Rollback();
    virtual void RollbackRetaining();
    virtual void EndTransaction();
    virtual void StartTransaction();

protected:
    friend class TMySQL56Connection;
    TMySQL56Connection *FConnection = nullptr;
    bool FActive = false;
};
