// Cost of one live-view refresh after a few new log lines, beside a full
// reload of the same view, with 100,000 lines already shown. The refresh is
// what the main window does at each log event (copy from the logger, show,
// follow the end); painting is measured apart, since it covers only the
// visible lines either way and Qt paints at most once per event-loop turn.
// Usage: bench_log_view [lines shown] [new lines per refresh] [rounds]
#include "gui/live_log_follower.h"
#include "gui/log_view.h"
#include "log/daza_logger.h"
#include "bench_support.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// The log file goes nowhere: only the view's cost is of interest.
class NullDevice : public QIODevice
{
protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 size) override { return size; }
};

double Micros(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

void LogLines(TRNCILogger &logger, int from, int count)
{
    for (int i = from; i < from + count; ++i)
        logger.Log(i % 17 == 0 ? 3 : 1, QStringLiteral("[报告发送线程] uploaded B2071FRT202201171413.dck id %1").arg(i));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int shown = argc > 1 ? std::max(1, atoi(argv[1])) : 100000;
    const int fresh = argc > 2 ? std::max(1, atoi(argv[2])) : 10;
    const int rounds = argc > 3 ? std::max(3, atoi(argv[3])) : 51;

    TRNCILogger logger(QStringLiteral("unused"), nullptr, 1, [](const QString &) {
        auto device = std::make_unique<NullDevice>();
        device->open(QIODevice::WriteOnly);
        return std::unique_ptr<QIODevice>(std::move(device));
    });
    LogLines(logger, 0, shown);
    if (logger.LineCount() != shown) {
        std::fprintf(stderr, "the logger rolled over; use fewer lines\n");
        return 1;
    }

    TLogView view;
    view.resize(900, 500);
    view.show();
    QApplication::processEvents();
    TLiveLogFollower follower(view);
    follower.Refresh(logger);

    std::vector<double> refresh, refreshPaint, full, fullPaint;
    int next = shown;
    for (int r = 0; r < rounds; ++r) {
        // Interleaved, so drift in the machine's load hits both alike.
        LogLines(logger, next, fresh);
        next += fresh;
        auto t0 = Clock::now();
        follower.Refresh(logger);
        auto t1 = Clock::now();
        view.viewport()->repaint();
        auto t2 = Clock::now();
        if (follower.LastRefreshWasFull()) {
            std::fprintf(stderr, "a refresh took everything\n");
            return 1;
        }
        refresh.push_back(Micros(t1 - t0));
        refreshPaint.push_back(Micros(t2 - t0));

        t0 = Clock::now();
        QStringList lines;
        logger.CopyLinesFrom(0, lines);
        view.SetLines(lines);
        view.ScrollToBottom();
        t1 = Clock::now();
        view.viewport()->repaint();
        t2 = Clock::now();
        full.push_back(Micros(t1 - t0));
        fullPaint.push_back(Micros(t2 - t0));
        // The follower takes everything once after the view was replaced; not timed.
        follower.Refresh(logger);
        QApplication::processEvents();
    }

    const double r = Median(refresh), f = Median(full);
    const double rp = Median(refreshPaint), fp = Median(fullPaint);
    std::printf("%d lines shown, %d new lines per refresh, %d rounds (median)\n", shown, fresh, rounds);
    std::printf("refresh after %d new lines: %10.1f us   (with one paint: %10.1f us)\n", fresh, r, rp);
    std::printf("full reload of the view:    %10.1f us   (with one paint: %10.1f us)\n", f, fp);
    std::printf("full reload / refresh:      %10.1fx  (with one paint: %10.1fx)\n", f / r, fp / rp);

    // For comparison: a plain text edit given the whole text, once.
    QStringList lines;
    logger.CopyLinesTo(lines);
    QPlainTextEdit edit;
    edit.resize(900, 500);
    edit.show();
    const auto t0 = Clock::now();
    edit.setPlainText(lines.join(QLatin1Char('\n')));
    const auto t1 = Clock::now();
    std::printf("QPlainTextEdit::setPlainText of the same lines: %.1f ms\n", Micros(t1 - t0) / 1000);
    return 0;
}
