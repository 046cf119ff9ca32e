#pragma once

#include "db/transaction.h"

// A transaction that never talks to the server: start and end only switch the
// active mark. A connection using it stays in auto-commit mode, so every
// statement takes effect on its own, a roll back undoes nothing, and no
// server-side transaction is ever left open on a long-lived worker connection.
class TFakeTransaction : public TSQLTransaction
{
public:
    void Commit() override;
    void CommitRetaining() override;
    void Rollback() override;
    void RollbackRetaining() override;
    void EndTransaction() override;
    void StartTransaction() override;
};
