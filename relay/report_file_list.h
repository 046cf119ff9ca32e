#pragma once

#include "relay/report_file.h"

#include <QtGlobal>

#include <QHash>
#include <QMutex>
#include <memory>
#include <vector>

// The pending queue: report files oldest first, owning its entries.
// Used on the user-interface thread; Lock/Unlock guard it against any other.
class TReportFileList
{
public:
    // Whether the file system takes names that differ only in the case of
    // ASCII letters for one file: Windows does, POSIX file systems do not.
#ifdef Q_OS_WIN
    static constexpr bool FileNamesFoldCase = true;
#else
    static constexpr bool FileNamesFoldCase = false;
#endif
    explicit TReportFileList(bool foldCase = FileNamesFoldCase);
    ~TReportFileList();
    TReportFileList(const TReportFileList &) = delete;
    TReportFileList &operator=(const TReportFileList &) = delete;

    void Lock() { FLock.lock(); }
    void Unlock() { FLock.unlock(); }

    int Count() const { return int(FItems.size()); }
    const TReportFile &Item(int index) const { return *FItems[size_t(index)]; }
    void Add(std::unique_ptr<TReportFile> item);
    void Delete(int index);
    void Clear();

    // Index of the first entry whose path equals path (ASCII letters folded,
    // no other characters, where names fold case), or -1.
    int IndexOfFile(const QString &path) const;
    // The same test without walking the list: a hash look-up.
    bool ContainsFile(const QString &path) const;

    // Oldest first; equal times in no particular order.
    void SortByTime();

    // The key IndexOfFile compares by: the path, folded where names fold case.
    QString Key(const QString &path) const;
    // ASCII a-z folded to A-Z.
    static QString FoldAscii(const QString &path);

private:
    QMutex FLock;
    std::vector<std::unique_ptr<TReportFile>> FItems;
    const bool FFoldCase;
    QHash<QString, int> FKeys; // key -> number of entries with it
};
