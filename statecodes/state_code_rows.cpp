/*
 * Sorts rows by group, then by code text, numbers them from 1 in that order and collects group
 * suggestions from non-blank rows.
 */
#include "statecodes/state_code_rows.h"

#include <algorithm>
#include <utility>

namespace {

bool Greater(const TStateCodeRow &a, const TStateCodeRow &b)
{
    const int byGroup = a.Cells[colGroup].compare(b.Cells[colGroup], Qt::CaseSensitive);
    if (byGroup != 0)
        return byGroup > 0;
    // Codes compare as text, so 0x10 sorts before 0x2.
    return a.Cells[colCode].compare(b.Cells[colCode], Qt::CaseSensitive) > 0;
}

} // namespace

void SortRows(QVector<TStateCodeRow> &rows)
{
    // Each pass swaps any smaller later row into position i, leaving the smallest of the rest
    // there.
    for (qsizetype i = 0; i + 1 < rows.size(); ++i)
        for (qsizetype j = i + 1; j < rows.size(); ++j)
            if (Greater(rows[i], rows[j]))
                std::swap(rows[i], rows[j]);
}

void NumberRows(QVector<TStateCodeRow> &rows)
{
    for (qsizetype i = 0; i < rows.size(); ++i)
        rows[i].Cells[colNumber] = QString::number(i + 1);
}

QStringList GroupSuggestions(const QStringList &present, const QVector<TStateCodeRow> &rows)
{
    QStringList entries = present;
    for (const TStateCodeRow &row : rows) {
        const QString &group = row.Cells[colGroup];
        if (!row.IsBlank() && !group.isEmpty() && !entries.contains(group, Qt::CaseInsensitive))
            entries << group;
    }
    std::sort(entries.begin(), entries.end(), [](const QString &a, const QString &b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        // Names equal except for case are then ordered case-sensitively, so the result does not
        // depend on input order.
        return c != 0 ? c < 0 : a < b;
    });
    return entries;
}
