#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QSocketNotifier;
class QWinEventNotifier;

// Change notification on one folder (not its sub-folders): files created,
// deleted or renamed there, and writes to files there, including a file that
// is still growing. Changed() is emitted on the object's thread, at least once
// after each burst of changes; the owner debounces. Lost() is emitted (the
// watch has ended) when the folder itself is deleted or moved away.
class TDirWatcher : public QObject
{
    Q_OBJECT

public:
    using TNameFilter = std::function<bool(const QString &name)>;

    explicit TDirWatcher(QObject *parent = nullptr);
    ~TDirWatcher() override;

    // Changes of entries whose name fails the filter are passed over, where
    // the platform names them (a rename counts if either name passes).
    void SetNameFilter(TNameFilter filter) { FFilter = std::move(filter); }

    // Starts watching; false when the notification cannot be opened.
    bool Start(const QString &folder);
    void Stop();
    bool Active() const;
    // True while the folder at the watched path is still the folder watched
    // (not deleted, not replaced by another one).
    bool StillAt() const;

signals:
    void Changed();
    void Lost();

private:
    void OnActivated();

    QString FFolder;
    TNameFilter FFilter;
#ifdef Q_OS_WIN
    void *FHandle = nullptr;
    QWinEventNotifier *FNotifier = nullptr;
#else
    int FFd = -1;
    quint64 FDevice = 0;
    quint64 FInode = 0;
    QSocketNotifier *FNotifier = nullptr;
#endif
};
