/*
 * A query attaches to its connection when built and detaches when destroyed, unless the connection
 * has already cleared the link. Parameters are kept by name in the order they are first set. Run
 * opens the connection, starts an inactive transaction, then runs plain text or prepares and
 * binds. A prepared statement is reused while the text stays the same.
 */
#include "db/query.h"

#include "db/connection.h"
#include "db/db_error.h"
#include "db/transaction.h"

#include <QSqlRecord>

TSQLQuery::TSQLQuery(TMySQL56Connection &connection) : FConnection(&connection)
{
    connection.Attach(this);
}

TSQLQuery::~TSQLQuery()
{
    Unprepare();
    if (FConnection)
        FConnection->Detach(this);
}

void TSQLQuery::SetSQL(const QString &sql)
{
    Unprepare();
    FSQL = sql;
    FParams.clear();
}

namespace {

// Setting a name again replaces its value in place. For example, SetText("a","x") followed by
// SetInteger("a",1) leaves one entry, a=1.
void Assign(QVector<std::pair<QString, QVariant>> &params, const QString &name, const QVariant &value)
{
    for (auto &param : params) {
        if (param.first == name) {
            param.second = value;
            return;
        }
    }
    params.append({name, value});
}

} // namespace

void TSQLQuery::SetText(const QString &name, const QString &value)
{
    // A null QString would be sent as SQL NULL; text parameters are never null.
    Assign(FParams, name, QVariant(value.isNull() ? QString(QLatin1String("")) : value));
}

void TSQLQuery::SetInteger(const QString &name, qint32 value)
{
    Assign(FParams, name, QVariant(value));
}

void TSQLQuery::SetLargeInt(const QString &name, qint64 value)
{
    Assign(FParams, name, QVariant(value));
}

void TSQLQuery::SetDateTime(const QString &name, const QDateTime &value)
{
    Assign(FParams, name, QVariant(value));
}

void TSQLQuery::SetBlob(const QString &name, const QByteArray &value)
{
    // Same rule as text: an empty blob is bound rather than SQL NULL.
    Assign(FParams, name, QVariant(value.isNull() ? QByteArray("") : value));
}

void TSQLQuery::SetNull(const QString &name)
{
    // An invalid QVariant binds as SQL NULL.
    Assign(FParams, name, QVariant());
}

void TSQLQuery::Run(bool withRows)
{
    // The link is null once its connection has been destroyed.
    if (!FConnection)
        throw EDatabaseError(QStringLiteral("query without connection"), 0);
    // Frees the rows of the previous run before the statement is used again.
    Close();
    FConnection->Open();
    // A statement on an inactive transaction starts it (for the fake one this
    // only sets its active mark).
    if (TSQLTransaction *tx = FConnection->Transaction(); tx && !tx->Active())
        tx->StartTransaction();

    // A statement run part after part (file parts, attachments) costs one
    // round trip each instead of two.
    const bool reuse = FPrepared && FQuery && !FParams.isEmpty();
    // Statements without parameters are run directly on a new QSqlQuery each time and are never
    // prepared.
    if (!reuse) {
        FPrepared = false;
        FQuery.emplace(FConnection->Handle());
        // Rows are read only once through next(), so the driver need not keep them for scrolling
        // back.
        FQuery->setForwardOnly(true);
    }
    QSqlQuery &q = *FQuery;
    bool ok;
    if (FParams.isEmpty()) {
        ok = q.exec(FSQL);
    } else {
        // When the statement is reused, prepare is skipped and only the new values are bound.
        ok = reuse || q.prepare(FSQL);
        if (ok) {
            FPrepared = true;
            for (const auto &param : std::as_const(FParams))
                q.bindValue(QLatin1Char(':') + param.first, param.second);
            ok = q.exec();
        }
    }
    if (!ok) {
        const QSqlError error = q.lastError();
        // Any failure drops the statement, so the next run prepares it afresh.
        Unprepare();
        throw EDatabaseError(error);
    }
    if (withRows) {
        FActive = true;
        // An empty result leaves FOnRow false, so Eof is true at once.
        FOnRow = q.next();
    } else {
        // Read before Close, which finishes or discards the QSqlQuery.
        FRowsAffected = q.numRowsAffected();
        FLastInsertId = q.lastInsertId();
        Close();
    }
}

void TSQLQuery::ExecSQL()
{
    Run(false);
}

void TSQLQuery::Open()
{
    Run(true);
}

void TSQLQuery::Next()
{
    // On a closed query this stays false, so Eof stays true.
    FOnRow = FActive && FQuery && FQuery->next();
}

QVariant TSQLQuery::Field(int index) const
{
    return FOnRow ? FQuery->value(index) : QVariant();
}

QVariant TSQLQuery::FieldByName(const QString &name) const
{
    return FOnRow ? FQuery->value(name) : QVariant();
}

void TSQLQuery::Close()
{
    // Frees the rows; a prepared statement stays for the next run.
    if (FPrepared && FQuery)
        FQuery->finish();
    else
        FQuery.reset();
    FActive = false;
    FOnRow = false;
}

void TSQLQuery::Unprepare()
{
    // Destroys the QSqlQuery while the connection's driver entry still exists.
    FQuery.reset();
    FPrepared = false;
    FActive = false;
    FOnRow = false;
}
