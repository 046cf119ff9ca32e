/*
 * A read-only, scrollable log view that paints its own lines, a line-number gutter and a mouse or
 * keyboard selection. SetLines, SetText and Clear replace the lines and increase FContentVersion.
 * AppendLines adds to the end without changing that version, so a follower can tell its own
 * appends from a replacement by someone else. Line widths are estimated from character counts when
 * lines arrive and are raised after painting if a shown line measures wider. The vertical scroll
 * bar counts lines, and its value is the zero-based first shown line. The horizontal one counts
 * pixels.
 */
#include "gui/log_view.h"

#include "log/log_file_list.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace {

const QColor GutterColor(0, 0, 128);      // navy
const QColor LineNumberBack(102, 102, 102);
const QColor LineNumberText(204, 204, 204);
constexpr int NavyStripWidth = 3;
constexpr int NumberPadding = 3;
constexpr int TextMargin = 4;

// Code units counted as double width when estimating. A high surrogate counts as wide, and
// EstimatedWidth skips the low one, so a pair adds one wide width.
bool IsWide(char16_t u)
{
    return (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) || (u >= 0xAC00 && u <= 0xD7A3)
           || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60)
           || (u >= 0xFFE0 && u <= 0xFFE6) || (u >= 0xD800 && u <= 0xDBFF); // a pair counts once, as wide
}

// Decimal digits of a non-negative n: 0 gives 1, and 1234 gives 4.
int DigitCount(int n)
{
    int digits = 1;
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    return digits;
}

} // namespace

TLogView::TLogView(QWidget *parent) : QAbstractScrollArea(parent)
{
    QFont f;
    f.setFamilies({QStringLiteral("Courier New"), QStringLiteral("DejaVu Sans Mono"),
                   QStringLiteral("Noto Sans Mono"), QStringLiteral("Liberation Mono")});
    // The hint and fixed pitch steer font fallback towards a monospaced face when none of the
    // listed families exists.
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    f.setPixelSize(13);
    setFont(f);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setCursor(Qt::IBeamCursor);
    // paintEvent fills the whole viewport itself.
    viewport()->setAutoFillBackground(false);
    // Must run before any scrolling or painting, because FLineHeight is a divisor there.
    UpdateMetrics();
}

void TLogView::UpdateMetrics()
{
    const QFontMetrics fm(font());
    // At least 1, so the divisions in LinesInWindow, PosAt and paintEvent never divide by zero.
    FLineHeight = qMax(1, fm.height() + ExtraLineSpacing);
    FAscent = fm.ascent();
    FNarrowWidth = qMax(1, fm.horizontalAdvance(QLatin1Char('0')));
    // Measured on a CJK ideograph, and never narrower than a digit.
    FWideWidth = qMax(FNarrowWidth, fm.horizontalAdvance(QChar(0x4E2D)));
    FDigitWidth = 1;
    // The widest digit, so any line number fits the gutter.
    for (char d = '0'; d <= '9'; ++d)
        FDigitWidth = qMax(FDigitWidth, fm.horizontalAdvance(QLatin1Char(d)));
    // A font change remakes every estimate with the new widths.
    FMaxLineWidth = 0;
    TakeWidths(FLines, 0);
    UpdateGutterWidth();
    UpdateScrollBars();
    viewport()->update();
}

int TLogView::EstimatedWidth(const QString &line) const
{
    // Counting characters instead of measuring them keeps a full load linear
    // and cheap; painting widens the range when a shown line is wider.
    int narrow = 0;
    int wide = 0;
    for (const QChar c : line) {
        const char16_t u = c.unicode();
        if (IsWide(u))
            ++wide;
        else if (u < 0xDC00 || u > 0xDFFF)
            ++narrow;
    }
    // For example, "ab中" with a narrow width of 8 and a wide width of 13 gives 2*8+13 = 29.
    return narrow * FNarrowWidth + wide * FWideWidth;
}

void TLogView::TakeWidths(const QStringList &lines, qsizetype from)
{
    // Only raises FMaxLineWidth. Callers reset it to 0 before a full recompute.
    for (qsizetype i = from; i < lines.size(); ++i)
        FMaxLineWidth = qMax(FMaxLineWidth, EstimatedWidth(lines.at(i)));
}

void TLogView::UpdateGutterWidth()
{
    // For example, 12345 lines and a digit width of 8 give 5*8+2*3+3 = 49, provided GutterDigits
    // is at most 5 and MinGutterWidth is below 49.
    const int digits = qMax(int(GutterDigits), DigitCount(LineCount()));
    const int width = qMax(int(MinGutterWidth), digits * FDigitWidth + 2 * NumberPadding + NavyStripWidth);
    if (width != FGutterWidth) {
        FGutterWidth = width;
        viewport()->update();
    }
}

int TLogView::TextLeft() const
{
    return FGutterWidth + TextMargin;
}

void TLogView::UpdateScrollBars()
{
    const int inWindow = LinesInWindow();
    QScrollBar *v = verticalScrollBar();
    v->setPageStep(qMax(1, inWindow));
    v->setSingleStep(1);
    // The range stops so the last line can sit at the bottom: 100 lines with 20 in the window give
    // a range of 0 to 80.
    v->setRange(0, qMax(0, LineCount() - inWindow));

    const int textWidth = qMax(0, viewport()->width() - TextLeft());
    QScrollBar *h = horizontalScrollBar();
    h->setPageStep(qMax(1, textWidth));
    h->setSingleStep(FNarrowWidth);
    // One narrow width of slack past the widest line lets its end scroll clear of the right edge.
    h->setRange(0, qMax(0, FMaxLineWidth + FNarrowWidth - textWidth));
}

void TLogView::SetLines(const QStringList &lines)
{
    // The old top is restored after the new range is set, which clamps it when the new content is
    // shorter.
    const int top = verticalScrollBar()->value();
    FLines = lines;
    // A changed version tells TLiveLogFollower that its appended lines no longer match.
    ++FContentVersion;
    FMaxLineWidth = 0;
    TakeWidths(FLines, 0);
    // Old selection positions could point past the new lines.
    FHasSelection = false;
    FSelecting = false;
    UpdateGutterWidth();
    UpdateScrollBars();
    verticalScrollBar()->setValue(top);
    viewport()->update();
}

void TLogView::SetText(const QString &text)
{
    SetLines(SplitLines(text));
    // Unlike SetLines, this returns to the top-left corner.
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
}

void TLogView::AppendLines(const QStringList &lines)
{
    if (lines.isEmpty())
        return;
    // The content version and the selection are left as they are, so a follower keeps appending.
    const qsizetype from = FLines.size();
    FLines.append(lines);
    TakeWidths(FLines, from);
    UpdateGutterWidth();
    UpdateScrollBars();
    // Only lines that reach into the window need a repaint.
    const int firstVisible = verticalScrollBar()->value();
    // from is the zero-based index of the first new line, compared with the last row the window
    // can show.
    if (from <= firstVisible + LinesInWindow())
        viewport()->update();
}

void TLogView::Clear()
{
    SetLines({});
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
}

// One-based, while the scroll value is zero-based.
int TLogView::TopLine() const
{
    return verticalScrollBar()->value() + 1;
}

void TLogView::SetTopLine(int line)
{
    verticalScrollBar()->setValue(line - 1);
}

int TLogView::LinesInWindow() const
{
    return qMax(0, viewport()->height() / FLineHeight);
}

bool TLogView::AtEnd() const
{
    // For example, 100 lines and 20 rows per window at scroll value 80 give 81+20 >= 100.
    return TopLine() + LinesInWindow() >= LineCount();
}

void TLogView::ScrollToBottom()
{
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

TLogLineColors TLogView::LineColors(int line) const
{
    // Takes a one-based line. Out-of-range lines get the default colours.
    if (line < 1 || line > LineCount())
        return LogLineColors(TLogLineKind::Other);
    return LogLineColors(FLines.at(line - 1));
}

void TLogView::SelectionRange(TPos &from, TPos &to) const
{
    // Orders the two ends with TPos's own comparison, so the range reads forward whichever way the
    // drag went.
    from = FAnchor < FCursor ? FAnchor : FCursor;
    to = FAnchor < FCursor ? FCursor : FAnchor;
}

bool TLogView::HasSelection() const
{
    // With no lines there is nothing to select, even if the flag is set.
    return FHasSelection && LineCount() > 0;
}

QString TLogView::SelectedText() const
{
    if (!HasSelection())
        return {};
    TPos from;
    TPos to;
    SelectionRange(from, to);
    // Lines are clamped so at() stays in range. mid and left already tolerate columns past the
    // end.
    from.Line = qBound(0, from.Line, LineCount() - 1);
    to.Line = qBound(0, to.Line, LineCount() - 1);
    if (from.Line == to.Line)
        return FLines.at(from.Line).mid(from.Column, to.Column - from.Column);
    QStringList parts;
    parts << FLines.at(from.Line).mid(from.Column);
    for (int i = from.Line + 1; i < to.Line; ++i)
        parts << FLines.at(i);
    parts << FLines.at(to.Line).left(to.Column);
    // Lines are joined with '\n' whatever break the source used.
    return parts.join(QLatin1Char('\n'));
}

void TLogView::SelectAll()
{
    if (FLines.isEmpty())
        return;
    FAnchor = {0, 0};
    // The cursor goes after the last character of the last line.
    FCursor = {LineCount() - 1, int(FLines.last().size())};
    FHasSelection = true;
    viewport()->update();
}

void TLogView::ClearSelection()
{
    FHasSelection = false;
    viewport()->update();
}

void TLogView::CopySelection() const
{
    if (HasSelection())
        QGuiApplication::clipboard()->setText(SelectedText());
}

int TLogView::ColumnAt(const QString &line, qreal x) const
{
    // x is measured from the start of the text, so anything left of it is column 0.
    if (x <= 0 || line.isEmpty())
        return 0;
    const QFontMetricsF fm(font());
    // Prefix widths grow with the prefix: find the last one not past x.
    int lo = 0;
    int hi = int(line.size());
    // Past the whole line, the column is after the last character.
    if (fm.horizontalAdvance(line) <= x)
        return hi;
    // Binary search that keeps advance(left(lo)) <= x < advance(left(hi)).
    while (lo + 1 < hi) {
        const int mid = (lo + hi) / 2;
        if (fm.horizontalAdvance(line.left(mid)) <= x)
            lo = mid;
        else
            hi = mid;
    }
    // Nearer boundary of the character under x.
    const qreal left = fm.horizontalAdvance(line.left(lo));
    const qreal right = fm.horizontalAdvance(line.left(hi));
    // For example, prefix ends at 16 and 24 with x = 19 give lo; x = 21 gives hi, since 5 is not
    // below 3.
    int column = (x - left < right - x) ? lo : hi;
    // Never returns a column between a surrogate pair; it steps back to the high surrogate.
    if (column > 0 && column < line.size() && line.at(column).isLowSurrogate())
        --column;
    return column;
}

TLogView::TPos TLogView::PosAt(const QPoint &point) const
{
    if (FLines.isEmpty())
        return {};
    // A point above the viewport maps to the row before the first shown. At scroll value 0 that
    // gives -1, which becomes the start.
    int line = verticalScrollBar()->value() + (point.y() >= 0 ? point.y() / FLineHeight : -1);
    if (line < 0)
        return {0, 0};
    if (line >= LineCount())
        return {LineCount() - 1, int(FLines.last().size())};
    // Converts to line coordinates: subtracts where the text starts and adds the horizontal
    // scroll.
    const qreal x = point.x() - TextLeft() + horizontalScrollBar()->value();
    return {line, ColumnAt(FLines.at(line), x)};
}

void TLogView::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    const QRect area = viewport()->rect();
    const QColor background = LogViewBackground();
    p.fillRect(area, background);

    const QFontMetricsF fm(font());
    const int first = verticalScrollBar()->value();
    // One more row for a partly shown last line.
    const int rows = area.height() / FLineHeight + 1;
    const int textLeft = TextLeft();
    const int xOffset = textLeft - horizontalScrollBar()->value();
    const QRect textArea(FGutterWidth, 0, qMax(0, area.width() - FGutterWidth), area.height());
    // The baseline sits half the extra spacing plus the ascent below the row top.
    const int baselineOffset = ExtraLineSpacing / 2 + FAscent;
    // RightEdgeColumn narrow columns from the text start. It moves with horizontal scrolling.
    const int edgeX = xOffset + RightEdgeColumn * FNarrowWidth;

    TPos selFrom;
    TPos selTo;
    const bool selection = HasSelection();
    if (selection)
        SelectionRange(selFrom, selTo);
    const QColor highlight = palette().color(QPalette::Active, QPalette::Highlight);
    const QColor highlightText = palette().color(QPalette::Active, QPalette::HighlightedText);

    int widest = 0;
    // Keeps text that is scrolled left out of the gutter.
    p.setClipRect(textArea);
    for (int r = 0; r < rows; ++r) {
        const int index = first + r;
        if (index >= LineCount())
            break;
        const QString &text = FLines.at(index);
        const int y = r * FLineHeight;
        const QRect lineRect(textArea.left(), y, textArea.width(), FLineHeight);
        const TLogLineColors colors = LogLineColors(text);
        if (colors.Background != background)
            p.fillRect(lineRect, colors.Background);
        // The right-edge marker is drawn in the view's background colour.
        if (edgeX >= textArea.left())
            p.fillRect(QRect(edgeX, y, 1, FLineHeight), background);
        p.setPen(colors.Foreground);
        p.drawText(QPointF(xOffset, y + baselineOffset), text);
        // Measured width plus one pixel, compared with the estimate after the loop.
        widest = qMax(widest, int(fm.horizontalAdvance(text)) + 1);

        // The selection is painted by drawing the same text again in highlight colours, clipped to
        // the selected span, so glyphs line up with the unselected part.
        if (selection && index >= selFrom.Line && index <= selTo.Line) {
            const int c0 = index == selFrom.Line ? selFrom.Column : 0;
            const int c1 = index == selTo.Line ? selTo.Column : int(text.size());
            qreal x0 = xOffset + fm.horizontalAdvance(text.left(c0));
            qreal x1 = xOffset + fm.horizontalAdvance(text.left(c1));
            if (index != selTo.Line)
                x1 += FNarrowWidth; // the line break is part of the selection
            if (x1 > x0) {
                const QRectF selRect(x0, y, x1 - x0, FLineHeight);
                p.save();
                // Also intersected with textArea so the highlight never covers the gutter.
                p.setClipRect(selRect.toAlignedRect().intersected(textArea));
                p.fillRect(selRect, highlight);
                p.setPen(highlightText);
                p.drawText(QPointF(xOffset, y + baselineOffset), text);
                p.restore();
            }
        }
    }
    // Clipping is turned off so the gutter can be painted.
    p.setClipping(false);

    // Gutter: navy, with the number part in grey.
    p.fillRect(QRect(0, 0, FGutterWidth, area.height()), GutterColor);
    const int numberWidth = FGutterWidth - NavyStripWidth;
    p.fillRect(QRect(0, 0, numberWidth, area.height()), LineNumberBack);
    p.setPen(LineNumberText);
    for (int r = 0; r < rows; ++r) {
        const int index = first + r;
        if (index >= LineCount())
            break;
        const QString number = QString::number(index + 1);
        // Right-aligns each number NumberPadding pixels before the navy strip.
        const qreal x = numberWidth - NumberPadding - fm.horizontalAdvance(number);
        p.drawText(QPointF(x, r * FLineHeight + baselineOffset), number);
    }

    if (widest > FMaxLineWidth) {
        // A shown line is wider than its estimate: widen the range later, not
        // while painting.
        FMaxLineWidth = widest;
        // Queued so that changing the scroll bars, which can request repaints, happens outside
        // paintEvent.
        QMetaObject::invokeMethod(this, [this] { UpdateScrollBars(); }, Qt::QueuedConnection);
    }
}

void TLogView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // At the end before the resize, at the end after it.
    const bool atEnd = verticalScrollBar()->value() >= verticalScrollBar()->maximum();
    UpdateScrollBars();
    if (atEnd)
        ScrollToBottom();
}

void TLogView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        UpdateMetrics();
    else if (event->type() == QEvent::PaletteChange)
        viewport()->update();
}

// The deltas are ignored because paintEvent reads both scroll values directly.
void TLogView::scrollContentsBy(int, int)
{
    viewport()->update();
}

void TLogView::keyPressEvent(QKeyEvent *event)
{
    // The platform's copy and select-all shortcuts are matched before the plain keys below.
    if (event == QKeySequence::Copy) {
        CopySelection();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        SelectAll();
        return;
    }
    QScrollBar *v = verticalScrollBar();
    QScrollBar *h = horizontalScrollBar();
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Up:
        v->triggerAction(QAbstractSlider::SliderSingleStepSub);
        return;
    case Qt::Key_Down:
        v->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        return;
    case Qt::Key_PageUp:
        v->triggerAction(QAbstractSlider::SliderPageStepSub);
        return;
    case Qt::Key_PageDown:
        v->triggerAction(QAbstractSlider::SliderPageStepAdd);
        return;
    case Qt::Key_Left:
        h->triggerAction(QAbstractSlider::SliderSingleStepSub);
        return;
    case Qt::Key_Right:
        h->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        return;
    case Qt::Key_Home:
        (ctrl ? v : h)->triggerAction(QAbstractSlider::SliderToMinimum);
        return;
    case Qt::Key_End:
        (ctrl ? v : h)->triggerAction(QAbstractSlider::SliderToMaximum);
        return;
    default:
        break;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void TLogView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const TPos pos = PosAt(event->position().toPoint());
    // Shift-click extends an existing selection from its anchor. Otherwise an empty selection
    // starts at pos.
    if ((event->modifiers() & Qt::ShiftModifier) && FHasSelection) {
        FCursor = pos;
    } else {
        FAnchor = pos;
        FCursor = pos;
        FHasSelection = false;
    }
    FSelecting = true;
    viewport()->update();
}

void TLogView::mouseMoveEvent(QMouseEvent *event)
{
    // Moves without a press that began in this view are ignored.
    if (!FSelecting || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint point = event->position().toPoint();
    // Dragging past the top or bottom edge scrolls.
    if (point.y() < 0)
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (point.y() >= viewport()->height())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    FCursor = PosAt(point);
    // A drag that returns to the anchor leaves nothing selected.
    FHasSelection = !(FCursor == FAnchor);
    viewport()->update();
}

void TLogView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    FSelecting = false;
}

void TLogView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || FLines.isEmpty())
        return;
    // A double click takes the whole line.
    const TPos pos = PosAt(event->position().toPoint());
    FAnchor = {pos.Line, 0};
    FCursor = {pos.Line, int(FLines.at(pos.Line).size())};
    // An empty line leaves nothing selected.
    FHasSelection = FCursor.Column > 0;
    FSelecting = false;
    viewport()->update();
}
