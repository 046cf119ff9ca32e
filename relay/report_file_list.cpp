/*
 * Holds the pending queue as owned entries in a vector, plus a hash counting the entries under
 * each path key, so that a membership test needs no walk. Add and Delete keep the counts in step
 * with the vector. A key is the path itself or, with folding on, the path with ASCII a-z raised to
 * A-Z.
 */
#include "relay/report_file_list.h"

#include <algorithm>

TReportFileList::TReportFileList(bool foldCase) : FFoldCase(foldCase) {}
TReportFileList::~TReportFileList() = default;

QString TReportFileList::FoldAscii(const QString &path)
{
    QString key = path;
    for (QChar &c : key)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - ('a' - 'A'));
    return key;
}

QString TReportFileList::Key(const QString &path) const
{
    return FFoldCase ? FoldAscii(path) : path;
}

void TReportFileList::Add(std::unique_ptr<TReportFile> item)
{
    ++FKeys[Key(item->FilePath())];
    FItems.push_back(std::move(item));
}

void TReportFileList::Delete(int index)
{
    const QString key = Key(FItems[size_t(index)]->FilePath());
    // A count rather than a set: with two entries under one key, deleting one of them keeps the
    // key.
    if (--FKeys[key] <= 0)
        FKeys.remove(key);
    FItems.erase(FItems.begin() + index);
}

void TReportFileList::Clear()
{
    FItems.clear();
    FKeys.clear();
}

int TReportFileList::IndexOfFile(const QString &path) const
{
    const QString key = Key(path);
    if (!FKeys.contains(key))
        return -1;
    for (size_t i = 0; i < FItems.size(); ++i)
        if (Key(FItems[i]->FilePath()) == key)
            return int(i);
    return -1;
}

bool TReportFileList::ContainsFile(const QString &path) const
{
    return FKeys.contains(Key(path));
}

void TReportFileList::SortByTime()
{
    std::sort(FItems.begin(), FItems.end(),
              [](const auto &a, const auto &b) { return a->FileTime() < b->FileTime(); });
}
