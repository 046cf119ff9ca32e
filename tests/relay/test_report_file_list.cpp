/*
 * Tests TReportFileList, an owning list of TReportFile entries that can be looked up by path.
 * ReferenceIndexOf provides the expected answer by a linear scan that folds only a to z when the
 * list folds case. IndexOfFile and ContainsFile must match that scan, first matching index
 * included, after Add, Delete, SortByTime and Clear. Further cases cover duplicate paths, time
 * order, lists that keep case and emptying.
 */
#include "relay/report_file_list.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Wraps a new TReportFile in the unique_ptr that Add takes; the time defaults to 0 where order
// does not matter.
std::unique_ptr<TReportFile> Entry(const QString &path, qint64 time = 0)
{
    return std::make_unique<TReportFile>(path, time);
}

// The first index whose path equals path (after folding a-z only, if fold),
// by a plain walk.
int ReferenceIndexOf(const TReportFileList &list, const QString &path, bool fold)
{
    for (int i = 0; i < list.Count(); ++i) {
        const QString a = list.Item(i).FilePath();
        // Lengths are compared first, so a prefix or a name with a trailing space never matches.
        if (a.size() != path.size())
            continue;
        bool equal = true;
        for (qsizetype k = 0; k < a.size() && equal; ++k) {
            // Only ASCII a to z are upper-cased, and only when fold is set, so é, ä and ǆ never
            // match É, Ä or ǅ.
            auto key = [fold](QChar c) {
                return fold && c >= QLatin1Char('a') && c <= QLatin1Char('z') ? c.toUpper() : c;
            };
            equal = key(a[k]) == key(path[k]);
        }
        if (equal)
            return i;
    }
    return -1;
}

TEST(ReportFileList, IndexOfFileFoldsAsciiLettersOnly)
{
    TReportFileList list(true);
    list.Add(Entry(QStringLiteral("/relay/Pending/a.DCK")));
    list.Add(Entry(QString::fromUtf8("/relay/pending/ä-報告.dck")));
    list.Add(Entry(QString::fromUtf8("/relay/pending/ǆ.dck")));

    // ASCII case differences anywhere in the path fold together, while a trailing space, a shorter
    // name, a non-ASCII capital or the title-case ǅ and capital Ǆ do not.
    const struct
    {
        const char *path;
        int index;
    } cases[] = {
        {"/relay/Pending/a.DCK", 0},
        {"/RELAY/PENDING/A.dck", 0},
        {"/relay/pending/a.dck", 0},
        {"/relay/pending/a.dck ", -1},
        {"/relay/pending/a.dc", -1},
        {"/relay/pending/b.dck", -1},
        {"/relay/pending/ä-報告.dck", 1},
        {"/RELAY/PENDING/ä-報告.DCK", 1},
        {"/relay/pending/Ä-報告.dck", -1},
        {"/relay/pending/ǅ.dck", -1},
        {"/relay/pending/Ǆ.dck", -1},
        {"", -1},
    };
    for (const auto &c : cases) {
        const QString path = QString::fromUtf8(c.path);
        EXPECT_EQ(list.IndexOfFile(path), c.index) << c.path;
        EXPECT_EQ(list.ContainsFile(path), c.index != -1) << c.path;
    }
}

// With two entries folding to the same path, IndexOfFile gives the earliest. After deleting it,
// the later one is found at its shifted index 1 with time 3; deleting that one too removes the
// path altogether.
TEST(ReportFileList, DuplicatePathsStayFoundUntilTheLastIsDeleted)
{
    TReportFileList list(true);
    list.Add(Entry(QStringLiteral("/p/x.dck"), 1));
    list.Add(Entry(QStringLiteral("/p/y.dck"), 2));
    list.Add(Entry(QStringLiteral("/P/X.DCK"), 3));
    const QString wanted = QStringLiteral("/p/X.dck");

    EXPECT_EQ(list.IndexOfFile(wanted), 0);
    list.Delete(0);
    EXPECT_EQ(list.IndexOfFile(wanted), 1);
    EXPECT_TRUE(list.ContainsFile(wanted));
    EXPECT_EQ(list.Item(1).FileTime(), 3);
    list.Delete(1);
    EXPECT_EQ(list.IndexOfFile(wanted), -1);
    EXPECT_FALSE(list.ContainsFile(wanted));
    EXPECT_EQ(list.IndexOfFile(QStringLiteral("/p/y.dck")), 0);
}

// SortByTime orders by FileTime, oldest first. The test does not fix the order of the tied times
// 10 and 30, so it checks only for non-decreasing times and that each path keeps its own time. The
// oldest, -5, is /p/5.dck, and the newest, 90, is /p/4.dck.
TEST(ReportFileList, SortByTimePutsTheOldestFirstAndKeepsEveryEntry)
{
    TReportFileList list;
    const qint64 times[] = {50, 10, 30, 10, 90, -5, 30};
    for (size_t i = 0; i < std::size(times); ++i)
        list.Add(Entry(QStringLiteral("/p/%1.dck").arg(i), times[i]));

    list.SortByTime();

    ASSERT_EQ(list.Count(), int(std::size(times)));
    for (int i = 1; i < list.Count(); ++i)
        EXPECT_LE(list.Item(i - 1).FileTime(), list.Item(i).FileTime());
    // Each path still carries its own time.
    for (size_t i = 0; i < std::size(times); ++i) {
        const int at = list.IndexOfFile(QStringLiteral("/p/%1.dck").arg(i));
        ASSERT_NE(at, -1) << i;
        EXPECT_EQ(list.Item(at).FileTime(), times[i]) << i;
    }
    EXPECT_EQ(list.Item(0).FilePath(), QStringLiteral("/p/5.dck"));
    EXPECT_EQ(list.Item(list.Count() - 1).FilePath(), QStringLiteral("/p/4.dck"));
}

// A long mixed run of list operations: after each one the hash look-up must
// agree with a plain walk, for every path that was ever used.
TEST(ReportFileList, LookUpsAgreeWithAPlainWalkAfterEveryChange)
{
    // Paths that collide only when folding (a and A, b and B), non-ASCII letters that must not
    // fold (é and É) and a name that shares a prefix with another.
    const QStringList paths = {
        QStringLiteral("/p/a.dck"),          QStringLiteral("/P/A.DCK"), QStringLiteral("/p/b.dck"),
        QStringLiteral("/p/B.dck"),          QString::fromUtf8("/p/é.dck"), QString::fromUtf8("/p/É.dck"),
        QStringLiteral("/p/c.dck"),          QStringLiteral("/p/c.dck.bak"),
    };
    // Folding and case-keeping lists replay the same seeded sequence of operations.
    for (const bool fold : {true, false}) {
        SCOPED_TRACE(fold ? "names fold case" : "names keep case");
        std::mt19937 random(7);
        TReportFileList list(fold);
        for (int step = 0; step < 2000; ++step) {
            // Out of 20: 10 adds, 7 deletes, 2 sorts and 1 clear, so lists build up duplicates and
            // are reordered often.
            const unsigned op = random() % 20;
            if (op < 10) {
                // Times of 0 to 4 give the sort many ties.
                list.Add(Entry(paths[int(random() % paths.size())], qint64(random() % 5)));
            } else if (op < 17) {
                if (list.Count() > 0)
                    list.Delete(int(random() % unsigned(list.Count())));
            } else if (op < 19) {
                list.SortByTime();
            } else {
                list.Clear();
            }
            for (const QString &path : paths) {
                const int expected = ReferenceIndexOf(list, path, fold);
                ASSERT_EQ(list.IndexOfFile(path), expected) << "step " << step << " " << path.toStdString();
                ASSERT_EQ(list.ContainsFile(path), expected != -1) << "step " << step << " " << path.toStdString();
            }
        }
    }
}

// On POSIX "CASE.dck" and "case.dck" are two files, so two reports.
TEST(ReportFileList, NamesDifferingInCaseAreTwoEntriesWhereNamesKeepCase)
{
    TReportFileList list(false);
    list.Add(Entry(QStringLiteral("/p/CASE.dck"), 1));
    list.Add(Entry(QStringLiteral("/p/case.dck"), 2));
    EXPECT_EQ(list.IndexOfFile(QStringLiteral("/p/CASE.dck")), 0);
    EXPECT_EQ(list.IndexOfFile(QStringLiteral("/p/case.dck")), 1);
    EXPECT_EQ(list.IndexOfFile(QStringLiteral("/p/Case.dck")), -1);
    list.Delete(0);
    EXPECT_FALSE(list.ContainsFile(QStringLiteral("/p/CASE.dck")));
    EXPECT_TRUE(list.ContainsFile(QStringLiteral("/p/case.dck")));
    // Key on default-constructed lists treats the two names as equal exactly when
    // FileNamesFoldCase is set.
    EXPECT_EQ(TReportFileList().Key(QStringLiteral("/p/CASE.dck")) == TReportFileList().Key(QStringLiteral("/p/case.dck")),
              TReportFileList::FileNamesFoldCase);
}

// Clear leaves no stale look-up, and a later Add is found again at index 0, also by its upper-case
// path.
TEST(ReportFileList, ClearEmptiesTheListAndItsLookUps)
{
    TReportFileList list(true);
    list.Add(Entry(QStringLiteral("/p/a.dck")));
    list.Add(Entry(QStringLiteral("/p/a.dck")));
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.IndexOfFile(QStringLiteral("/p/a.dck")), -1);
    EXPECT_FALSE(list.ContainsFile(QStringLiteral("/p/a.dck")));
    list.Add(Entry(QStringLiteral("/p/a.dck")));
    EXPECT_EQ(list.IndexOfFile(QStringLiteral("/P/A.DCK")), 0);
}

} // namespace
