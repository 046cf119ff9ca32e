#pragma once

#include <QObject>
#include <atomic>

// Auto-reset event of the run logger. Any thread may call Signal(); the object's
// own thread receives Signalled() once for any number of signals given before
// it got round to processing them.
class TLogEvent : public QObject
{
    Q_OBJECT

public:
    explicit TLogEvent(QObject *parent = nullptr);

    // Thread-safe; never blocks.
    void Signal();

    Q_SIGNAL void Signalled();

private:
    void Deliver();

    std::atomic<bool> FPending{false};
};
