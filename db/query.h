#pragma once

#include <QDateTime>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVector>
#include <optional>
#include <utility>

class TMySQL56Connection;

// A statement with named parameters (":name") on one connection and that
// connection's transaction. Every value is bound, never pasted into the text.
// A statement with parameters is prepared once and run again with new values
// until the text changes or the connection closes. Failures raise
// EDatabaseError.
class TSQLQuery
{
public:
    explicit TSQLQuery(TMySQL56Connection &connection);
    ~TSQLQuery();
    TSQLQuery(const TSQLQuery &) = delete;
    TSQLQuery &operator=(const TSQLQuery &) = delete;

    // Replaces the statement; closes the query and forgets the parameters.
    void SetSQL(const QString &sql);
    const QString &SQL() const { return FSQL; }

    void SetText(const QString &name, const QString &value);
    void SetInteger(const QString &name, qint32 value);
    void SetLargeInt(const QString &name, qint64 value);
    void SetDateTime(const QString &name, const QDateTime &value);
    void SetBlob(const QString &name, const QByteArray &value);
    void SetNull(const QString &name);

    // Runs a statement that returns no rows.
    void ExecSQL();
    // Runs a statement and positions on its first row.
    void Open();
    bool Active() const { return FActive; }
    bool Eof() const { return !FOnRow; }
    void Next();
    QVariant Field(int index) const;
    QVariant FieldByName(const QString &name) const;
    void Close();

    // Of the last ExecSQL.
    qint64 RowsAffected() const { return FRowsAffected; }
    QVariant LastInsertId() const { return FLastInsertId; }

private:
    friend class TMySQL56Connection;
    void Run(bool withRows);
    // Forgets the prepared statement; its connection is closing.
    void Unprepare();

    TMySQL56Connection *FConnection;
    QString FSQL;
    QVector<std::pair<QString, QVariant>> FParams;
    std::optional<QSqlQuery> FQuery;
    // FQuery holds FSQL prepared on the open connection.
    bool FPrepared = false;
    bool FActive = false;
    bool FOnRow = false;
    qint64 FRowsAffected = -1;
    QVariant FLastInsertId;
};
