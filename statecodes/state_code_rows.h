#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>
#include <array>

// The editor's grid: one row per definition, as shown.
enum TStateColumn {
    colNumber,       // row number, 1-based; empty in a blank row
    colGroup,
    colCode,         // FormatStateCode / FormatLoadedStateCode
    colTitle,
    colDescFmt,
    colFaultClass,
    colHandler,
    colNotified,
    StateColumnCount
};

struct TStateCodeRow
{
    std::array<QString, StateColumnCount> Cells;
    // The code as the server holds it. A loaded code is shown as 32 bits,
    // which is not always the stored value (a negative or wider code); the
    // row's identity on the server is (group, StoredCode).
    qint64 StoredCode = 0;

    bool IsBlank() const { return Cells[colNumber].isEmpty(); }
};

// Orders the rows by group, then by code text, both compared by character
// codes (so 0x10 comes before 0x9). An exchange sort: the order of rows with
// equal keys is the one the editor has always produced.
void SortRows(QVector<TStateCodeRow> &rows);

// Writes 1, 2, ... into the number column.
void NumberRows(QVector<TStateCodeRow> &rows);

// The group drop-down's entries: those it has plus every non-empty group of
// the rows that is not among them (letter case ignored), sorted without
// regard to case.
QStringList GroupSuggestions(const QStringList &present, const QVector<TStateCodeRow> &rows);
