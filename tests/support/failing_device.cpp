/*
 * Implements the device declared beside it. Open can be refused with ErrorText, reads always fail,
 * and writes are counted against the shared budget, landing in the shared Data.
 */
#include "failing_device.h"

#include <algorithm>

TFailingDevice::TFailingDevice(std::shared_ptr<TFailingDeviceState> state, QObject *parent)
    : QIODevice(parent), FState(std::move(state))
{
}

TFailingDevice::~TFailingDevice()
{
    if (isOpen())
        close();
}

bool TFailingDevice::open(OpenMode mode)
{
    if (FState->RefuseOpen) {
        setErrorString(FState->ErrorText);
        return false;
    }
    return QIODevice::open(mode);
}

void TFailingDevice::close()
{
    FState->Closed = true;
    QIODevice::close();
}

qint64 TFailingDevice::readData(char *, qint64)
{
    return -1;
}

qint64 TFailingDevice::writeData(const char *data, qint64 size)
{
    qint64 accepted = size;
    if (FState->Budget >= 0) {
        // An exhausted budget fails the next non-empty write. For example, with Budget 3, a write
        // of 5 accepts 3 and leaves 0, so the following write returns -1.
        if (FState->Budget == 0 && size > 0) {
            setErrorString(FState->ErrorText);
            return -1;
        }
        accepted = std::min(size, FState->Budget);
        FState->Budget -= accepted;
    }
    FState->Data.append(data, accepted);
    return accepted;
}
