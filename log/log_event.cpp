#include "log/log_event.h"

#include <QMetaObject>

TLogEvent::TLogEvent(QObject *parent) : QObject(parent) {}

void TLogEvent::Signal()
{
    // Only the first signal after a delivery posts a call; the rest ride on it.
    if (!FPending.exchange(true))
        QMetaObject::invokeMethod(this, &TLogEvent::Deliver, Qt::QueuedConnection);
}

void TLogEvent::Deliver()
{
    // Reset before emitting, so a signal raised by a handler is not swallowed.
    FPending.store(false);
    emit Signalled();
}
