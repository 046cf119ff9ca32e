// The log view widget: the colour rule, what it paints, scrolling, the
// at-end rule and selection.
#include "gui/log_line_colors.h"
#include "gui/log_view.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Colours the view paints: Back is the view background, and the others are used for line
// foregrounds and backgrounds.
const QColor Back(51, 51, 51);
const QColor Grey(204, 204, 204);
const QColor Red(255, 0, 0);
const QColor DarkCyan(0, 51, 51);
const QColor Yellow(255, 255, 0);
const QColor Cyan(0, 255, 255);

// Numbering starts at 1, and text must contain %1.
QStringList Numbered(int count, const QString &text = "2022-04-06 09:42:37.123 [信息] line %1")
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << text.arg(i);
    return lines;
}

// A shown view whose window holds exactly `rows` whole lines.
struct ShownView
{
    TLogView View;
    explicit ShownView(int rows = 10)
    {
        View.resize(600, 100);
        View.show();
        const int frame = View.height() - View.viewport()->height();
        // The window gets room for `rows` whole lines plus half a line, so the partial line does
        // not count. With rows 10, line height 16 and a frame of 2, the height is 2 + 160 + 8 =
        // 170.
        View.resize(600, frame + rows * View.LineHeight() + View.LineHeight() / 2);
        QApplication::processEvents();
    }
};

int Distance(QColor a, QColor b)
{
    // This is a sum of channel differences. RowHas accepts up to 24 so that smoothed text edges
    // still match.
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
}

// Whether some pixel of the row band is (nearly) the colour.
bool RowHas(const QImage &image, int top, int height, int left, QColor color)
{
    for (int y = top; y < top + height && y < image.height(); ++y)
        for (int x = left; x < image.width(); ++x)
            if (Distance(image.pixelColor(x, y), color) <= 24)
                return true;
    return false;
}

} // namespace

TEST(LogLineColors, ChosenByTheFirstLevelNameFoundInErrorWarningDebugOrder)
{
    struct Case
    {
        QString Line;
        QColor Fore;
        QColor Backg;
    };
    // Order decides, not position. "[错误]" anywhere wins over a leading "[信息]" or "[警告]", and
    // "[警告]" wins over "[调试]". Only error lines get the DarkCyan background. Lines without a
    // complete bracketed level name, including the empty one and "[错误" without its closing
    // bracket, stay grey.
    const Case cases[] = {
        {"2022-04-06 09:42:37.123 [错误] 连接失败", Red, DarkCyan},
        {"2022-04-06 09:42:37.123 [信息] 收到 \"[错误]\" 字样", Red, DarkCyan},
        {"2022-04-06 09:42:37.123 [警告] 又见 [错误]", Red, DarkCyan},
        {"2022-04-06 09:42:37.123 [警告] 磁盘快满了", Yellow, Back},
        {"2022-04-06 09:42:37.123 [调试] [警告]", Yellow, Back},
        {"2022-04-06 09:42:37.123 [调试] 开始运行", Cyan, Back},
        {"2022-04-06 09:42:37.123 [信息] 启动", Grey, Back},
        {"-- 承 20220406_094237.log --", Grey, Back},
        {"创建日志文件\"/x/y.log\"失败：Permission denied", Grey, Back},
        {"", Grey, Back},
        {"[错误", Grey, Back},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Line.toStdString());
        const TLogLineColors colors = LogLineColors(c.Line);
        EXPECT_EQ(colors.Foreground, c.Fore);
        EXPECT_EQ(colors.Background, c.Backg);
    }
    TLogView view;
    // LineColors takes 1-based line numbers.
    view.SetLines({cases[0].Line, cases[3].Line});
    EXPECT_EQ(view.LineColors(1).Foreground, Red);
    EXPECT_EQ(view.LineColors(2).Foreground, Yellow);
}

TEST(LogView, PaintsLevelColoursGutterAndNumbers)
{
    // Six rows but only four lines, so rows 5 and 6 show what lies below the content.
    ShownView shown(6);
    TLogView &view = shown.View;
    const QStringList lines = {
        "2022-04-06 09:42:37.123 [错误] EEEEEEEE",
        "2022-04-06 09:42:37.123 [警告] WWWWWWWW",
        "2022-04-06 09:42:37.123 [调试] DDDDDDDD",
        "2022-04-06 09:42:37.123 [信息] IIIIIIII",
    };
    view.SetLines(lines);
    const QImage image = view.viewport()->grab().toImage();
    const int h = view.LineHeight();
    const int gutter = view.GutterWidth();
    EXPECT_GE(gutter, TLogView::MinGutterWidth);

    const QColor fores[] = {Red, Yellow, Cyan, Grey};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // The line's background reaches the right edge of the view.
        const QColor back = i == 0 ? DarkCyan : Back;
        EXPECT_EQ(image.pixelColor(image.width() - 2, i * h + h / 2), back);
        // The search starts at the gutter's width, so numbers drawn in the gutter cannot satisfy
        // it.
        EXPECT_TRUE(RowHas(image, i * h, h, gutter, fores[i]));
        for (int j = 0; j < 4; ++j) {
            if (j != i && fores[j] != Grey)
                EXPECT_FALSE(RowHas(image, i * h, h, gutter, fores[j])) << "colour of line " << j + 1;
        }
    }
    // Below the last line: the view's background.
    EXPECT_EQ(image.pixelColor(image.width() - 2, 5 * h + h / 2), Back);
    // Gutter: grey number part, navy edge, numbers drawn in it.
    EXPECT_EQ(image.pixelColor(1, 1), QColor(102, 102, 102));
    // The last gutter column is the navy edge.
    EXPECT_EQ(image.pixelColor(gutter - 1, 1), QColor(0, 0, 128));
    // The crop ends three pixels short of the navy edge, so the grey found in the first row comes
    // from the line number. The empty sixth row has none.
    EXPECT_TRUE(RowHas(image.copy(0, 0, gutter - 3, image.height()), 0, h, 0, Grey));
    EXPECT_FALSE(RowHas(image.copy(0, 0, gutter - 3, image.height()), 5 * h, h, 0, Grey));
}

TEST(LogView, GutterWidensForNumbersOfMoreThanFiveDigits)
{
    TLogView view;
    // 99999 lines need five digits and fit the minimum width. The line appended next makes 100000,
    // which needs six digits.
    view.SetLines(Numbered(99999));
    const int five = view.GutterWidth();
    EXPECT_GE(five, TLogView::MinGutterWidth);
    view.AppendLines({"x"});
    EXPECT_GT(view.GutterWidth(), five);
}

TEST(LogView, AppendKeepsContentAndReplaceKeepsPosition)
{
    ShownView shown(10);
    TLogView &view = shown.View;
    view.SetLines(Numbered(100));
    // Appending keeps ContentVersion, while SetLines changes it. This is how a follower can tell
    // added lines from replaced ones.
    const quint64 version = view.ContentVersion();
    view.SetTopLine(40);
    view.AppendLines(Numbered(3, "new %1"));
    EXPECT_EQ(view.LineCount(), 103);
    EXPECT_EQ(view.Line(100), "new 1");
    EXPECT_EQ(view.TopLine(), 40);
    EXPECT_EQ(view.ContentVersion(), version);

    view.SetLines(Numbered(60, "other %1"));
    EXPECT_NE(view.ContentVersion(), version);
    // 60 lines allow a top of at most 51, so 40 is kept. With 20 lines the maximum is 11.
    EXPECT_EQ(view.TopLine(), 40);
    view.SetLines(Numbered(20));
    EXPECT_EQ(view.TopLine(), 11); // as far as the content reaches
    // CRLF, a lone CR and a lone LF all end a line, and a trailing break adds no empty line.
    view.SetText("a\r\nb\rc\n");
    EXPECT_EQ(view.Lines(), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(view.TopLine(), 1);
    view.Clear();
    EXPECT_EQ(view.LineCount(), 0);
}

TEST(LogView, AtEndWhenTopLinePlusLinesInWindowReachTheLastLine)
{
    ShownView shown(10);
    TLogView &view = shown.View;
    ASSERT_EQ(view.LinesInWindow(), 10);
    view.SetLines(Numbered(100));
    struct Case
    {
        int Top;
        bool AtEnd;
    };
    // The view is at its end once top + 10 reaches 100. For 89 that gives 99, which is short, and
    // for 90 it gives 100, which is enough.
    for (const Case c : {Case{1, false}, Case{89, false}, Case{90, true}, Case{91, true}}) {
        view.SetTopLine(c.Top);
        EXPECT_EQ(view.TopLine(), c.Top);
        EXPECT_EQ(view.AtEnd(), c.AtEnd) << c.Top;
    }
    view.SetTopLine(1);
    view.ScrollToBottom();
    // ScrollToBottom puts the last line fully on screen: 100 - 10 + 1 = 91.
    EXPECT_EQ(view.TopLine(), 91);
    view.SetLines(Numbered(5));
    // Five lines fit in the window, so the view is at its end whatever its position.
    EXPECT_TRUE(view.AtEnd());
}

TEST(LogView, SelectsWithTheMouseAndCopies)
{
    ShownView shown(10);
    TLogView &view = shown.View;
    view.SetLines({"first line", "第二行 second", "third"});
    EXPECT_FALSE(view.HasSelection());

    QWidget *port = view.viewport();
    const int h = view.LineHeight();
    const int left = view.GutterWidth() + 1;
    // The press is just right of the gutter in the first row. The drag ends near the right edge of
    // the second row, so both whole lines are selected and joined by "\n".
    QTest::mousePress(port, Qt::LeftButton, {}, QPoint(left, h / 2));
    // Sent as a move event with the left button held, so the view treats it as a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(port->width() - 5, h + h / 2), port->mapToGlobal(QPointF(port->width() - 5, h + h / 2)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(port, &move);
    QTest::mouseRelease(port, Qt::LeftButton, {}, QPoint(port->width() - 5, h + h / 2));
    EXPECT_EQ(view.SelectedText(), "first line\n第二行 second");

    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "first line\n第二行 second");

    // The double-click in the third row selects "third", the word under the pointer, which is that
    // whole line.
    QTest::mouseDClick(port, Qt::LeftButton, {}, QPoint(left + 3, 2 * h + h / 2));
    EXPECT_EQ(view.SelectedText(), "third");

    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(view.SelectedText(), "first line\n第二行 second\nthird");
    view.AppendLines({"fourth"});
    EXPECT_EQ(view.SelectedText(), "first line\n第二行 second\nthird"); // appending leaves the selection
    // Replacing the lines drops the selection.
    view.SetLines({"x"});
    EXPECT_FALSE(view.HasSelection());
}
