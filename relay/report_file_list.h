#pragma once

#include "relay/report_file.h"

#include <QHash>
#include <QMutex>
#include <memory>
#include <vector>

// The pending queue: report files oldest first, owning its entries.
// Used on the user-interface thread; Lock/Unlock guard it against any other.
class TReportFileList
{
public:
    TReportFileList();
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

    // Index of the first entry whose path equals path with ASCII letters
    // folded (no other characters), or -1.
    int IndexOfFile(const QString &path) const;
    // The same test without walking the list: a hash look-up.
    bool ContainsFile(const QString &path) const;

    // Oldest first; equal times in no particular order.
    void SortByTime();

    // The key IndexOfFile compares by: ASCII a-z folded to A-Z.
    static QString FoldAscii(const QString &path);

private:
    QMutex FLock;
    std::vector<std::unique_ptr<TReportFile>> FItems;
    QHash<QString, int> FKeys; // folded path -> number of entries with it
};
