#pragma once

#include "base/errors.h"

#include <QSqlError>
#include <QString>

// An error reported by the database client or server. Callers tell it apart
// from every other failure by its type; it carries the server's message and
// the client error code (2006 "server has gone away", 2013 "lost connection"...).
class EDatabaseError : public EAppError
{
public:
    EDatabaseError(const QString &message, int errorCode)
        : EAppError(message), FErrorCode(errorCode)
    {
    }
    explicit EDatabaseError(const QSqlError &error)
        : EDatabaseError(MessageOf(error), error.nativeErrorCode().toInt())
    {
    }

    // The client's or server's numeric error code; 0 when none was given.
    int ErrorCode() const { return FErrorCode; }

    static constexpr int ServerGoneAway = 2006;
    static constexpr int LostConnection = 2013;

private:
    static QString MessageOf(const QSqlError &error)
    {
        const QString server = error.databaseText().trimmed();
        return server.isEmpty() ? error.driverText() : server;
    }

    int FErrorCode;
};
