/*
 * Carries out the state-code editor's reads and writes against report_state_code_def and two
 * lookup tables, each as one transaction through InTransaction. The public methods only pick the
 * SQL and bind values. BindKey and BindDefinition fill the named parameters that DeleteOneSql and
 * ColumnList expect, so a parameter added to one must also be bound in the other. LoadStates turns
 * server rows into numbered grid rows, Save writes or moves one definition, DeleteDefinition
 * removes one, and Import swaps a source's whole set.
 */
#include "statecodes/state_code_store.h"

#include "db/connection.h"
#include "db/db_helpers.h"
#include "db/query.h"
#include "db/transaction.h"
#include "statecodes/state_code_number.h"

#include <functional>

namespace {

// Runs body on a new query inside one transaction of the connection: the
// transaction is committed when body returns and rolled back when anything
// fails, the failure passed on.
void InTransaction(TMySQL56Connection &connection, const std::function<void(TSQLQuery &)> &body)
{
    // The start sits outside the try, so a failure to start leaves directly, with no rollback
    // attempted.
    StartTransactionReconnecting(connection);
    try {
        {
            auto q = NewQuery(connection);
            body(*q);
        }
        CommitTransaction(connection);
    } catch (...) {
        try {
            // Rollback runs only when the connection still reports an open transaction.
            if (TSQLTransaction *tx = connection.Transaction())
                tx->Rollback();
        } catch (...) {
            // The first failure is the one to report; a connection that broke
            // takes its open transaction with it.
        }
        // Rethrows the caught failure, not one from the rollback, so the caller sees the error
        // that broke the operation.
        throw;
    }
}

// The code is bound as a 64-bit value, so a stored code wider than 32 bits still matches its row.
void BindKey(TSQLQuery &q, const QString &stateName, const QString &stateGroup, qint64 stateCode)
{
    q.SetText(QStringLiteral("state_name"), stateName);
    q.SetText(QStringLiteral("state_group"), stateGroup);
    q.SetLargeInt(QStringLiteral("state_code"), stateCode);
}

void BindDefinition(TSQLQuery &q, const QString &stateName, const TStateCodeDef &def)
{
    BindKey(q, stateName, def.StateGroup, def.StateCode);
    q.SetText(QStringLiteral("state_title"), def.StateTitle);
    q.SetText(QStringLiteral("state_desc_fmt"), def.StateDescFmt);
    q.SetInteger(QStringLiteral("fault_class_id"), def.FaultClassId);
    q.SetText(QStringLiteral("fault_class_name"), def.FaultClassName);
    q.SetText(QStringLiteral("handler"), def.Handler);
    q.SetText(QStringLiteral("notified"), def.Notified);
}

// Matches on the same three key columns that BindKey binds, so one key deletes one definition's
// row.
const QString DeleteOneSql = QStringLiteral(
    "DELETE FROM report_state_code_def WHERE state_name=:state_name AND state_group=:state_group "
    "AND state_code=:state_code");

// Shared tail of the REPLACE INTO in Save and the INSERT INTO in Import, so both write the same
// nine columns. Each :name here has its setter in BindDefinition.
const QString ColumnList = QStringLiteral(
    "report_state_code_def(state_name, state_group, state_code, state_title, state_desc_fmt, fault_class_id, "
    "fault_class_name, handler, notified) values(:state_name, :state_group, :state_code, :state_title, "
    ":state_desc_fmt, :fault_class_id, :fault_class_name, :handler, :notified)");

} // namespace

TStateCodeLookups TStateCodeStore::LoadLookups()
{
    TStateCodeLookups lookups;
    // Both lookups are read in one transaction on one query, closed between the two statements.
    InTransaction(FConnection, [&](TSQLQuery &q) {
        q.SetSQL(QStringLiteral(
            "SELECT `code`, `code_text` FROM sys_code WHERE code_class='FaultClassEnum' ORDER BY code"));
        for (q.Open(); !q.Eof(); q.Next())
            lookups.FaultClasses.append({qint32(q.Field(0).toLongLong()), q.Field(1).toString()});
        q.Close();
        q.SetSQL(QStringLiteral("SELECT role_name FROM robot_fault_responder_role ORDER BY role_id"));
        for (q.Open(); !q.Eof(); q.Next())
            lookups.Roles << q.Field(0).toString();
        q.Close();
    });
    return lookups;
}

QVector<TStateCodeRow> TStateCodeStore::LoadStates(const QString &stateName)
{
    QVector<TStateCodeRow> rows;
    InTransaction(FConnection, [&](TSQLQuery &q) {
        q.SetSQL(QStringLiteral("SELECT * FROM report_state_code_def WHERE state_name=:state_name"));
        q.SetText(QStringLiteral("state_name"), stateName);
        for (q.Open(); !q.Eof(); q.Next()) {
            TStateCodeRow row;
            // StoredCode keeps the full value while the code cell shows it narrowed to 32 bits.
            // The key needed to find the row again for a delete or move is this stored value, not
            // the shown text.
            row.StoredCode = q.FieldByName(QStringLiteral("state_code")).toLongLong();
            // Numbers follow the server's row order from 1: the third row read gets "3".
            row.Cells[colNumber] = QString::number(rows.size() + 1);
            row.Cells[colGroup] = q.FieldByName(QStringLiteral("state_group")).toString();
            row.Cells[colCode] = FormatLoadedStateCode(qint32(row.StoredCode));
            row.Cells[colTitle] = q.FieldByName(QStringLiteral("state_title")).toString();
            row.Cells[colDescFmt] = q.FieldByName(QStringLiteral("state_desc_fmt")).toString();
            row.Cells[colFaultClass] = q.FieldByName(QStringLiteral("fault_class_name")).toString();
            row.Cells[colHandler] = q.FieldByName(QStringLiteral("handler")).toString();
            row.Cells[colNotified] = q.FieldByName(QStringLiteral("notified")).toString();
            rows << row;
        }
        q.Close();
    });
    return rows;
}

void TStateCodeStore::Save(const QString &stateName, const TStateCodeDef &def,
                           const std::optional<TStateCodeKey> &replaced)
{
    InTransaction(FConnection, [&](TSQLQuery &q) {
        // The delete runs only when the key changed. Example: moving group A code 5 to group B
        // code 5 deletes (A, 5), then writes (B, 5), and both commit together. With no replaced
        // key, or the same one, REPLACE INTO alone rewrites the row.
        if (replaced && (replaced->StateGroup != def.StateGroup || replaced->StateCode != def.StateCode)) {
            q.SetSQL(DeleteOneSql);
            BindKey(q, stateName, replaced->StateGroup, replaced->StateCode);
            q.ExecSQL();
        }
        // REPLACE INTO replaces a row that clashes on a unique key instead of failing.
        q.SetSQL(QStringLiteral("REPLACE INTO ") + ColumnList);
        BindDefinition(q, stateName, def);
        q.ExecSQL();
    });
}

void TStateCodeStore::DeleteDefinition(const QString &stateName, const QString &stateGroup, qint64 stateCode)
{
    InTransaction(FConnection, [&](TSQLQuery &q) {
        q.SetSQL(DeleteOneSql);
        BindKey(q, stateName, stateGroup, stateCode);
        q.ExecSQL();
    });
}

void TStateCodeStore::Import(const QString &stateName, const QVector<TStateCodeDef> &defs)
{
    InTransaction(FConnection, [&](TSQLQuery &q) {
        // Clearing the source inside the same transaction means a failed insert rolls back to the
        // old set, not to an empty or partial one.
        q.SetSQL(QStringLiteral("DELETE FROM report_state_code_def WHERE state_name=:state_name"));
        q.SetText(QStringLiteral("state_name"), stateName);
        q.ExecSQL();
        q.SetSQL(QStringLiteral("INSERT INTO ") + ColumnList);
        // The statement is set once. Only the values are rebound and run for each def, in the
        // order given.
        for (const TStateCodeDef &def : defs) {
            BindDefinition(q, stateName, def);
            q.ExecSQL();
        }
    });
}
