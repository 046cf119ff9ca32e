/*
 * Start, commit and roll back reach the server through the connection's QSqlDatabase handle. Start
 * opens the connection if needed. Commit and Rollback do nothing when inactive, and they clear the
 * mark before calling the driver. The retaining variants end the transaction and start a new one,
 * and EndTransaction rolls back.
 */
#include "db/transaction.h"

#include "db/connection.h"
#include "db/db_error.h"

namespace {

// Turns a missing link into EDatabaseError instead of a null dereference.
TMySQL56Connection &ConnectionOf(TMySQL56Connection *connection)
{
    if (!connection)
        throw EDatabaseError(QStringLiteral("transaction without connection"), 0);
    return *connection;
}

} // namespace

TSQLTransaction::~TSQLTransaction()
{
    // Clears the link only while this is still the current transaction.
    if (FConnection && FConnection->Transaction() == this)
        FConnection->SetTransaction(nullptr);
}

void TSQLTransaction::StartTransaction()
{
    TMySQL56Connection &c = ConnectionOf(FConnection);
    c.Open();
    if (!c.Handle().transaction())
        throw EDatabaseError(c.Handle().lastError());
    FActive = true;
}

void TSQLTransaction::Commit()
{
    if (!FActive)
        return;
    TMySQL56Connection &c = ConnectionOf(FConnection);
    // Cleared first, so a failed commit still counts as ended, and CommitRetaining then does not
    // start a new transaction.
    FActive = false;
    if (!c.Handle().commit())
        throw EDatabaseError(c.Handle().lastError());
}

void TSQLTransaction::CommitRetaining()
{
    Commit();
    StartTransaction();
}

void TSQLTransaction::Rollback()
{
    if (!FActive)
        return;
    TMySQL56Connection &c = ConnectionOf(FConnection);
    FActive = false;
    if (!c.Handle().rollback())
        throw EDatabaseError(c.Handle().lastError());
}

void TSQLTransaction::RollbackRetaining()
{
    Rollback();
    StartTransaction();
}

void TSQLTransaction::EndTransaction()
{
    Rollback();
}
