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
    Close();
    if (FConnection)
        FConnection->Detach(this);
}

void TSQLQuery::SetSQL(const QString &sql)
{
    Close();
    FSQL = sql;
    FParams.clear();
}

namespace {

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
    Assign(FParams, name, QVariant(value.isNull() ? QByteArray("") : value));
}

void TSQLQuery::SetNull(const QString &name)
{
    Assign(FParams, name, QVariant());
}

void TSQLQuery::Run(bool withRows)
{
    if (!FConnection)
        throw EDatabaseError(QStringLiteral("query without connection"), 0);
    Close();
    FConnection->Open();
    // A statement on an inactive transaction starts it (for the fake one this
    // only sets its active mark).
    if (TSQLTransaction *tx = FConnection->Transaction(); tx && !tx->Active())
        tx->StartTransaction();

    FQuery.emplace(FConnection->Handle());
    QSqlQuery &q = *FQuery;
    q.setForwardOnly(true);
    bool ok;
    if (FParams.isEmpty()) {
        ok = q.exec(FSQL);
    } else {
        ok = q.prepare(FSQL);
        if (ok) {
            for (const auto &param : std::as_const(FParams))
                q.bindValue(QLatin1Char(':') + param.first, param.second);
            ok = q.exec();
        }
    }
    if (!ok) {
        const QSqlError error = q.lastError();
        FQuery.reset();
        throw EDatabaseError(error);
    }
    if (withRows) {
        FOnRow = q.next();
    } else {
        FRowsAffected = q.numRowsAffected();
        FLastInsertId = q.lastInsertId();
        FQuery.reset();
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
    FOnRow = FQuery && FQuery->next();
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
    FQuery.reset();
    FOnRow = false;
}
