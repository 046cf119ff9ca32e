#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;
class QWinEventNotifier;

// Change notification on one folder (not its sub-folders): files created,
// deleted or renamed there, and writes to files there, including a file that
// is still growing. Changed() is emitted on the object's thread, at least once
// after each burst of changes; the owner debounces.
class TDirWatcher : public QObject
{
    Q_OBJECT

public:
    explicit TDirWatcher(QObject *parent = nullptr);
    ~TDirWatcher() override;

    // Starts watching; false when the notification cannot be opened.
    bool Start(const QString &folder);
    void Stop();
    bool Active() const;

signals:
    void Changed();

private:
    void OnActivated();

    QString FFolder;
#ifdef Q_OS_WIN
    void *FHandle = nullptr;
    QWinEventNotifier *FNotifier = nullptr;
#else
    int FFd = -1;
    QSocketNotifier *FNotifier = nullptr;
#endif
};
