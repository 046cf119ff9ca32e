#pragma once

#include <QString>
#include <exception>
#include <stdexcept>

// An error with a message meant for the user (Chinese texts, UTF-8). Handlers of
// buttons, menus and timers let it reach the application's error display.
class EAppError : public std::runtime_error
{
public:
    explicit EAppError(const QString &message)
        : std::runtime_error(message.toStdString()), FMessage(message)
    {
    }
    const QString &Message() const { return FMessage; }

private:
    QString FMessage;
};

// Ends an operation that has already reported its problem (log line or message
// box); the error display shows nothing further.
class EAbort : public std::exception
{
public:
    const char *what() const noexcept override { return "aborted"; }
};

// A missing robot identity or relay directory in the settings.
class EInvalidConfig : public EAppError
{
public:
    using EAppError::EAppError;
};

// The message of any exception, as text for the user or the log.
inline QString ErrorMessage(const std::exception &e)
{
    if (auto *app = dynamic_cast<const EAppError *>(&e))
        return app->Message();
    return QString::fromUtf8(e.what());
}
