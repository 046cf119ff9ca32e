// Lines per second of TRNCILogger::Log into a real file, beside the floor: the
// same bytes written by a bare loop with the same unbuffered one-write-per-line
// calls. Usage: bench_logger [lines per round] [rounds]
#include "log/daza_logger.h"
#include "log/log_event.h"
#include "bench_support.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// A realistic line with Chinese text. The logger encodes it on every call, while the floor encodes
// it once, before its loop.
const QString KMessage = QStringLiteral(
    "[附件发送线程#2] 附件上传完毕：D:\\robot\\pic\\B2071FRT202201171413_03.jpg，大小 523 KB，用时 41 ms");

double LoggerRound(int lines)
{
    // A new temporary folder for each round, deleted when the round ends, so no round appends to
    // an earlier round's file.
    QTemporaryDir dir;
    TLogEvent event;
    // Each line is logged at the same level the logger is created with.
    TRNCILogger logger(dir.path(), &event, 1);
    const auto start = Clock::now();
    for (int i = 0; i < lines; ++i)
        logger.Log(1, KMessage);
    // The rate for this round only; the logger and its folder are torn down after the clock stops,
    // so closing is not timed.
    return lines / Seconds(Clock::now() - start);
}

double FloorRound(int lines)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("floor.log")));
    // Unbuffered, so each write goes to the file at once, one write per line, as the header says
    // the logger does.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(file.fileName()));
        return 0;
    }
    // The same layout as a logger line: a 23-character time stamp, a space, the level name, a
    // space, the message and CRLF, built once.
    const QByteArray line = (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"))
                             + QLatin1Char(' ') + TRNCILogger::LevelName(1) + QLatin1Char(' ') + KMessage)
                                .toUtf8()
                            + "\r\n";
    const auto start = Clock::now();
    for (int i = 0; i < lines; ++i)
        file.write(line);
    return lines / Seconds(Clock::now() - start);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int lines = argc > 1 ? std::max(1, atoi(argv[1])) : 200000;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;

    // The byte count is the message in UTF-8 plus a fixed allowance for the prefix and the line
    // end.
    std::printf("line: %d bytes, %d lines per round, %d rounds (median)\n",
                int(KMessage.toUtf8().size() + 35), lines, rounds);
    std::vector<double> logger, floor;
    for (int r = 0; r < rounds; ++r) {
        // Interleaved, so drift in the machine's load hits both alike.
        logger.push_back(LoggerRound(lines));
        floor.push_back(FloorRound(lines));
    }
    const double l = Median(logger), f = Median(floor);
    std::printf("logger: %12.0f lines/s\n", l);
    std::printf("floor:  %12.0f lines/s\n", f);
    // A zero floor rate prints 0 instead of dividing by it.
    std::printf("ratio logger/floor: %.2f\n", f > 0 ? l / f : 0.0);
    return 0;
}
