#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <memory>

// What a TFailingDevice has taken in, and how much more it will take. Shared, so
// a test can still look at it (and change the budget) once the code under test
// has closed and dropped the device.
struct TFailingDeviceState
{
    QString Path;       // free for the test's use (e.g. the path it was opened for)
    QByteArray Data;    // every byte accepted so far
    qint64 Budget = -1; // bytes still accepted before writes fail; negative: no limit
    QString ErrorText = QStringLiteral("No space left on device");
    bool RefuseOpen = false; // open() fails with ErrorText
    bool Closed = false;
};

// A write-only in-memory device standing in for a file on a disk that fills up:
// a write that exceeds the budget is accepted in part, the next one fails with
// ErrorText.
class TFailingDevice : public QIODevice
{
public:
    explicit TFailingDevice(std::shared_ptr<TFailingDeviceState> state, QObject *parent = nullptr);
    ~TFailingDevice() override;

    bool isSequential() const override { return true; }
    bool open(OpenMode mode) override;
    void close() override;
    const std::shared_ptr<TFailingDeviceState> &State() const { return FState; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    std::shared_ptr<TFailingDeviceState> FState;
};
