#pragma once

#include "gui/log_line_colors.h"

#include <QAbstractScrollArea>
#include <QStringList>

// The read-only run-log view: one colour pair per line (by the level name the
// line holds), line numbers in a gutter, no wrapping, no text cursor; text can
// be selected with the mouse and copied (Ctrl+C, Ctrl+A).
//
// It keeps the lines as a list and paints only the visible ones, so appending
// a few lines to a view of 100,000 costs as much as those few lines, and a
// whole log of 10 MiB shares the strings of the list it was given.
class TLogView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    static constexpr int MinGutterWidth = 41;
    static constexpr int GutterDigits = 5;
    static constexpr int ExtraLineSpacing = 3;
    static constexpr int RightEdgeColumn = 160;

    explicit TLogView(QWidget *parent = nullptr);

    // Replaces the whole content. The scroll position stays where it was (as
    // far as the new content reaches); the selection is dropped.
    void SetLines(const QStringList &lines);
    // Replaces the content with text split at CR LF, CR or LF, shown from the top.
    void SetText(const QString &text);
    void AppendLines(const QStringList &lines);
    void Clear();

    int LineCount() const { return int(FLines.size()); }
    // Line by index, from 0.
    const QString &Line(int index) const { return FLines.at(index); }
    const QStringList &Lines() const { return FLines; }
    // Changes whenever the content is replaced rather than extended.
    quint64 ContentVersion() const { return FContentVersion; }

    // Number of the first visible line, from 1.
    int TopLine() const;
    void SetTopLine(int line);
    // Whole lines that fit in the view.
    int LinesInWindow() const;
    // The top line plus the lines that fit reach the last line: the user is
    // looking at the end.
    bool AtEnd() const;
    void ScrollToBottom();

    // The colours of a line by number, from 1.
    TLogLineColors LineColors(int line) const;

    bool HasSelection() const;
    QString SelectedText() const;
    void SelectAll();
    void ClearSelection();
    void CopySelection() const;

    int GutterWidth() const { return FGutterWidth; }
    int LineHeight() const { return FLineHeight; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct TPos
    {
        int Line = 0;   // index, from 0
        int Column = 0; // UTF-16 position in the line
        bool operator<(const TPos &o) const { return Line != o.Line ? Line < o.Line : Column < o.Column; }
        bool operator==(const TPos &o) const { return Line == o.Line && Column == o.Column; }
    };

    void UpdateMetrics();
    void UpdateGutterWidth();
    void UpdateScrollBars();
    int EstimatedWidth(const QString &line) const;
    void TakeWidths(const QStringList &lines, qsizetype from);
    int TextLeft() const;
    TPos PosAt(const QPoint &point) const;
    int ColumnAt(const QString &line, qreal x) const;
    void SelectionRange(TPos &from, TPos &to) const;

    QStringList FLines;
    quint64 FContentVersion = 1;
    int FMaxLineWidth = 0;
    int FLineHeight = 1;
    int FAscent = 0;
    int FNarrowWidth = 1;
    int FWideWidth = 2;
    int FGutterWidth = MinGutterWidth;
    int FDigitWidth = 1;
    bool FSelecting = false;
    bool FHasSelection = false;
    TPos FAnchor;
    TPos FCursor;
};
