#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into ShutdownRequested(), emitted from the
// event loop of the object's thread (once per signal received), so the program
// can take its orderly exit instead of dying. One instance at a time; the
// previous handlers return when it is destroyed. On Windows it does nothing: the
// session-end query arrives through Qt there.
class TShutdownSignals : public QObject
{
    Q_OBJECT

public:
    explicit TShutdownSignals(QObject *parent = nullptr);
    ~TShutdownSignals() override;

    // False when another instance is installed or the handlers cannot be set.
    bool Install();

signals:
    void ShutdownRequested();

private:
    void Uninstall();
    void ReadPending();

    bool FInstalled = false;
    QSocketNotifier *FNotifier = nullptr;
};
