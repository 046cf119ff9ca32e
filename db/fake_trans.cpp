/*
 * Only switches the active mark: starting sets it, commit and roll back clear it, and the
 * retaining variants leave it as it is.
 */
#include "db/fake_trans.h"

void TFakeTransaction::Commit()
{
    EndTransaction();
}

void TFakeTransaction::CommitRetaining() {}

void TFakeTransaction::Rollback()
{
    EndTransaction();
}

void TFakeTransaction::RollbackRetaining() {}

void TFakeTransaction::EndTransaction()
{
    FActive = false;
}

void TFakeTransaction::StartTransaction()
{
    FActive = true;
}
