// The report relay against a real MariaDB: backlog drain and attachment
// throughput beside minimal floors, idle CPU cost, the pending scan, and a
// fleet of client processes on one server.
// Usage: bench_relay <drain|attach|idle|scan|fleet|all> [arguments, see README]
// The server comes from ZDZ_DB_HOST, ZDZ_DB_PORT, ZDZ_DB_USER, ZDZ_DB_PASSWORD.
#include "config/base64.h"
#include "config/ini_file.h"
#include "config/robot_settings.h"
#include "config/system_folder.h"
#include "db/connection.h"
#include "log/daza_logger.h"
#include "platform/ansi_codepage.h"
#include "relay/relay_controller.h"
#include "relay/report_file_list.h"
#include "relay/report_sender.h"
#include "bench_support.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Server access of the bench itself (set-up, checks, clean-up, the floor)

QString DbHost() { return qEnvironmentVariable("ZDZ_DB_HOST", QStringLiteral("127.0.0.1")); }
// An unset or non-numeric port gives 0, which RequireServer takes to mean that no server is given.
int DbPort() { return qEnvironmentVariable("ZDZ_DB_PORT", QStringLiteral("0")).toInt(); }
QString DbUser() { return qEnvironmentVariable("ZDZ_DB_USER", QStringLiteral("zadizariru")); }
// Empty when the variable is unset.
QString DbPassword() { return qEnvironmentVariable("ZDZ_DB_PASSWORD"); }

// Ends the bench before any connection attempt when no port is given. BenchScan does not call it,
// since it never queries the server.
void RequireServer()
{
    if (DbPort() <= 0)
        Die(QStringLiteral("ZDZ_DB_PORT is not set; start a server as bench/README.md shows"));
}

// Opens a QMYSQL connection to "robots" under the given name, in the calling
// thread, with the relay's own timeouts.
QSqlDatabase OpenDb(const QString &name)
{
    // addDatabase with a name already in use replaces that connection, so callers pass distinct
    // names: bench_main, floor_drain and floor_0 to floor_3.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
    db.setHostName(DbHost());
    db.setPort(DbPort());
    db.setDatabaseName(QStringLiteral("robots"));
    db.setUserName(DbUser());
    db.setPassword(DbPassword());
    // Connect within 10 s; a read or write may take up to 120 s, room enough for blobs of several
    // MiB.
    db.setConnectOptions(
        QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=10;MYSQL_OPT_READ_TIMEOUT=120;MYSQL_OPT_WRITE_TIMEOUT=120"));
    if (!db.open())
        Die(QStringLiteral("cannot connect to %1:%2: %3").arg(DbHost()).arg(DbPort()).arg(db.lastError().text()));
    return db;
}

// One shared connection for set-up, checks and clean-up, opened on first use and found again by
// name afterwards. Qt binds a connection to the thread that opened it, so only the main thread
// uses this one; the floor's threads open their own.
QSqlDatabase BenchDb()
{
    const QString name = QStringLiteral("bench_main");
    if (QSqlDatabase::contains(name))
        return QSqlDatabase::database(name);
    return OpenDb(name);
}

// Runs one statement on the shared connection and returns every row as a list of column values; a
// statement with no result set returns an empty list. Any error ends the process.
QList<QVariantList> Query(const QString &sql, const QVariantList &params = {})
{
    QSqlQuery q(BenchDb());
    if (!q.prepare(sql))
        Die(q.lastError().text() + QStringLiteral(" in ") + sql);
    for (int i = 0; i < params.size(); ++i)
        q.bindValue(i, params[i]);
    if (!q.exec())
        Die(q.lastError().text() + QStringLiteral(" in ") + sql);
    QList<QVariantList> rows;
    while (q.next()) {
        QVariantList row;
        // Reads each column of the row by position, so the caller indexes them in SELECT order.
        for (int i = 0; i < q.record().count(); ++i)
            row << q.value(i);
        rows << row;
    }
    return rows;
}

// Deletes a robot's reports and their attachments.
void DeleteRobotRows(const QString &robotName)
{
    // Attachments go first: they are found through the join on raw_report, whose rows the next
    // statement deletes.
    Query(QStringLiteral("DELETE A FROM raw_report_attachments A JOIN raw_report R ON "
                         "A.raw_report_id=R.raw_report_id WHERE R.robot_name=?"),
          {robotName});
    Query(QStringLiteral("DELETE FROM raw_report WHERE robot_name=?"), {robotName});
    // The robot's thread rows carry its name followed by a dot.
    Query(QStringLiteral("DELETE FROM daza_thread WHERE thread_name LIKE ?"), {robotName + QStringLiteral(".%")});
}

// "BENCH_" plus 12 hex digits of a random UUID gives 18 characters.
QString UniqueRobotName()
{
    // robot_name is VARCHAR(64); unique per run so rows never collide.
    return QStringLiteral("BENCH_%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
}

// ---------------------------------------------------------------------------
// Files

void WriteFile(const QString &path, const QByteArray &bytes, const QDateTime &mtime = {})
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        Die(QStringLiteral("cannot write %1: %2").arg(path, f.errorString()));
    // The time is set only when one is given; otherwise the file keeps the time of its write.
    if (mtime.isValid())
        f.setFileTime(mtime, QFileDevice::FileModificationTime);
}

// Writes under another name and renames it in, as a robot does.
void DropFile(const QString &tempDir, const QString &path, const QByteArray &bytes)
{
    // As a robot writes them: the bytes go to drop.tmp in tempDir and are then renamed into place,
    // so the watcher never sees a half-written report. QFile::rename does not replace an existing
    // file, so the target name must be free.
    const QString temp = QDir(tempDir).filePath(QStringLiteral("drop.tmp"));
    WriteFile(temp, bytes);
    if (!QFile::rename(temp, path))
        Die(QStringLiteral("cannot rename into %1").arg(path));
}

int CountFiles(const QString &dir)
{
    // Counts only plain files, not folders, so the relay's subfolders do not count.
    return int(QDir(dir).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort).size());
}

QString ReportTitle(const QString &robotName, int index)
{
    // The index is padded to five digits, so index 7 becomes 第00007号. Each index gives a different
    // title, which the fleet's DISTINCT count relies on.
    return QStringLiteral("包覆生产报告 %1 第%2号").arg(robotName).arg(index, 5, 10, QLatin1Char('0'));
}

// A small production report; attachments named with "[@fn:...@fn]" lines.
QString ReportText(const QString &robotName, int index, const QStringList &attachments = {})
{
    // %1 is the robot name and %2 the title; the title stands in the first line between "[@title:"
    // and "@title]", and every line ends in CRLF.
    QString text = QStringLiteral("[@title:%2@title]\r\n"
                                  "机器人：包覆巡检机器人 %1\r\n"
                                  "开始时间：2024-05-01 08:00:00\r\n"
                                  "结束时间：2024-05-01 08:12:34\r\n"
                                  "检测面：正面、反面；光泽：亮光\r\n"
                                  "卷号：B2071FRT202201171413，长度 1250 米，宽度 1020 毫米\r\n"
                                  "结论：合格，未发现缺陷。\r\n")
                       .arg(robotName, ReportTitle(robotName, index));
    // Each attachment name gets a line of its own between "[@fn:" and "@fn]".
    for (const QString &name : attachments)
        text += QStringLiteral("附件：[@fn:%1@fn]\r\n").arg(name);
    return text;
}

// The same in the ANSI code page, as the robot writes it.
QByteArray ReportBytes(const QString &robotName, int index, const QStringList &attachments = {})
{
    // Encoded in CP936, the same code page the rig puts into the relay's settings.
    return EncodeAnsi(ReportText(robotName, index, attachments), QStringLiteral("CP936"));
}

// ---------------------------------------------------------------------------
// The real relay for one robot of its own, as the main window sets it up.

struct RelayRig
{
    QString Pending, Sent;
    // A new robot name for each rig, so one rig's rows never mix with another's and can be deleted
    // by that name.
    QString RobotName = UniqueRobotName();
    TRobotSettings Settings;
    TMySQL56Connection RobotDb;
    std::unique_ptr<TRNCILogger> Logger;
    std::unique_ptr<TRelayController> Relay;
    // Counted from ReportDone in the main thread through the queued connection made in Start.
    int Moved = 0, LeftBehind = 0;
    // Called after each Moved count; the drain and attach benches use it to stamp their end time.
    std::function<void()> OnMoved;

    // Creates the pending and sent folders under root and fills the settings as a settings load
    // would. Nothing is sent and no folder is watched until Start.
    RelayRig(const QString &root, const QString &uploadDir, int logLevel = 1)
    {
        Pending = JoinPath(root, QStringLiteral("待发送报告"));
        Sent = JoinPath(root, QStringLiteral("已发送报告"));
        QDir().mkpath(Pending);
        QDir().mkpath(Sent);
        // DbReady together with the class, name and folders gives the relay everything it needs to
        // start.
        Settings.Update([&](TRobotSettingsValues &v) {
            v.DbReady = true;
            v.RobotClass = QStringLiteral("包覆巡检机器人");
            v.RobotName = RobotName;
            v.PendingReportDir = Pending;
            v.SentReportDir = Sent;
            v.UploadBaseDir = uploadDir;
            v.AnsiCodepage = QStringLiteral("CP936");
        });
        // Only names the relay's server; nothing is opened here.
        RobotDb.SetServer(DbHost(), DbPort(), QStringLiteral("robots"), DbUser(), DbPassword());
        // Level 1 is what the client logs.
        Logger = std::make_unique<TRNCILogger>(JoinPath(root, QStringLiteral("logs")), nullptr, logLevel);
        // The controller is built on this rig's logger, connection and settings, so the rig must
        // outlive it.
        Relay = std::make_unique<TRelayController>(*Logger, RobotDb, Settings);
    }

    // Watching stops first, so no scan hands work to a stopped sender. The relay is then destroyed
    // before the logger and connection it was built on.
    ~RelayRig()
    {
        Relay->StopWatching();
        Relay->StopTransferThread();
        Relay.reset();
    }

    // What a settings load does, with a count of finished reports.
    void Start()
    {
        // The transfer thread must exist before the connection, since ReportSender() supplies the
        // sender. The connection is queued, so the counters change in the main thread's loop, the
        // one ServeUntil serves, even though the sender signals from its own thread.
        Relay->CreateTransferThread();
        QObject::connect(
            Relay->ReportSender(), &TReportSender::ReportDone, Relay.get(),
            [this](const QString &, TReportOutcome outcome) {
                if (outcome == TReportOutcome::Moved) {
                    ++Moved;
                    if (OnMoved)
                        OnMoved();
                } else if (outcome == TReportOutcome::LeftBehind) {
                    ++LeftBehind;
                }
            },
            Qt::QueuedConnection);
        // false makes a full scan that rebuilds the queue from what is already pending; watching
        // begins only after it.
        Relay->ScanPendingReports(false);
        Relay->StartWatching();
    }

    // Prints the last 15 lines of the logger's memory to stderr, or all of them when there are
    // fewer; used when a bench fails.
    void DumpLogTail() const
    {
        QStringList lines;
        Logger->CopyLinesTo(lines);
        for (qsizetype i = std::max<qsizetype>(0, lines.size() - 15); i < lines.size(); ++i)
            std::fprintf(stderr, "  %s\n", qPrintable(lines[i]));
    }
};

// Serves the event loop until done() holds or the time is up. Sleeps between
// events: the waiting itself costs nothing.
bool ServeUntil(const std::function<bool()> &done, int timeoutMs)
{
    // A single-shot timer sets timedOut; WaitForMoreEvents blocks until some event arrives, so the
    // loop sleeps rather than spins. done() must change in response to events handled in this
    // thread. It is checked once more at the end, so a goal reached right at the deadline still
    // counts.
    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&] { timedOut = true; });
    deadline.start(timeoutMs);
    while (!done() && !timedOut)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

void ServeFor(int ms)
{
    // A nested loop, so queued signals and timers keep being served during the wait.
    QEventLoop loop;
    // A coarse timer may end up to 5 % early.
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// ---------------------------------------------------------------------------
// 1. Backlog drain beside the floor

// The floor: what the server must do for each report of the drain, the
// statements of the sender's cycle (the INSERT IGNORE of the row, the look-up
// of attachments already stored, the final UPDATE), each prepared once on one
// connection and run with the same values; no files, no threads. Seconds for
// all reports.
double FloorDrain(int reports)
{
    // A robot name of its own, so the floor's rows are counted and deleted apart from the relay's.
    const QString robot = UniqueRobotName();
    const QString connName = QStringLiteral("floor_drain");
    double s = 0;
    {
        // The scope ends the QSqlDatabase and QSqlQuery objects before removeDatabase runs, which
        // Qt otherwise warns about as a connection still in use.
        QSqlDatabase db = OpenDb(connName);
        QSqlQuery insert(db), select(db), update(db);
        const auto prepare = [](QSqlQuery &q, const QString &sql) {
            if (!q.prepare(sql))
                Die(QStringLiteral("floor: ") + q.lastError().text());
        };
        const auto exec = [](QSqlQuery &q) {
            if (!q.exec())
                Die(QStringLiteral("floor: ") + q.lastError().text());
        };
        // INSERT IGNORE, as in the sender's statement. With a new robot name no row is ignored, so
        // lastInsertId gives a new id every time.
        prepare(insert, QStringLiteral("INSERT IGNORE INTO raw_report(robot_class, robot_name, report_type, "
                                       "report_title, report_ctime, trans_begin, raw_text) VALUES(?, ?, ?, ?, ?, ?, ?)"));
        prepare(select, QStringLiteral("SELECT file_name FROM raw_report_attachments WHERE raw_report_id=?"));
        prepare(update, QStringLiteral("UPDATE raw_report R SET trans_over=?, att_count=(SELECT COUNT(*) FROM "
                                       "raw_report_attachments A1 WHERE A1.raw_report_id=R.raw_report_id), "
                                       "total_size=(SELECT SUM(file_size) FROM raw_report_attachments A2 WHERE "
                                       "A2.raw_report_id=R.raw_report_id) WHERE R.raw_report_id=?"));
        // Texts and titles are built before the clock starts, so only the server's work is timed.
        QStringList texts, titles;
        for (int i = 0; i < reports; ++i) {
            texts << ReportText(robot, i);
            titles << ReportTitle(robot, i);
        }
        const QDateTime created = QDateTime::currentDateTime();
        const auto start = Clock::now();
        for (int i = 0; i < reports; ++i) {
            insert.bindValue(0, QStringLiteral("包覆巡检机器人"));
            insert.bindValue(1, robot);
            insert.bindValue(2, QStringLiteral("包覆生产报告"));
            insert.bindValue(3, titles[i]);
            insert.bindValue(4, created);
            insert.bindValue(5, QDateTime::currentDateTime());
            insert.bindValue(6, texts[i]);
            exec(insert);
            // The new row's id ties the look-up and the UPDATE to it.
            const qint64 id = insert.lastInsertId().toLongLong();
            select.bindValue(0, id);
            exec(select);
            // A new report has no attachments yet, so the look-up returns nothing; the loop still
            // reads the result to the end, as the sender would.
            while (select.next()) {
            }
            // This closes the report: with no attachments att_count becomes 0 and total_size NULL,
            // since SUM over no rows is NULL.
            update.bindValue(0, QDateTime::currentDateTime());
            update.bindValue(1, id);
            exec(update);
        }
        s = Seconds(Clock::now() - start);
        // Every report must be inserted and closed, or the floor would measure less work than the
        // relay.
        const auto rows = Query(QStringLiteral("SELECT COUNT(*), SUM(trans_over IS NOT NULL) FROM raw_report "
                                               "WHERE robot_name=?"),
                                {robot});
        if (rows[0][0].toInt() != reports || rows[0][1].toInt() != reports)
            Die(QStringLiteral("floor: %1 rows, %2 closed").arg(rows[0][0].toInt()).arg(rows[0][1].toInt()));
    }
    // Closed and removed after the scope above, when no object uses the connection any longer.
    QSqlDatabase::database(connName, false).close();
    QSqlDatabase::removeDatabase(connName);
    DeleteRobotRows(robot);
    return s;
}

// Writes all reports to the pending folder before the relay starts, times from Start to the last
// move, then runs the floor on the same number of reports and prints both.
int BenchDrain(int reports)
{
    RequireServer();
    QTemporaryDir base;
    const QString upload = QDir(base.path()).filePath(QStringLiteral("upload"));
    QDir().mkpath(upload);
    RelayRig rig(QDir(base.path()).filePath(QStringLiteral("relay")), upload);

    // Two seconds apart (the queue's time resolution), oldest first.
    const QDateTime first = QDateTime::currentDateTime().addSecs(-2 * reports - 10);
    for (int i = 0; i < reports; ++i)
        WriteFile(JoinPath(rig.Pending, QStringLiteral("BXT%1.dck").arg(i, 5, 10, QLatin1Char('0'))),
                  ReportBytes(rig.RobotName, i), first.addSecs(2 * i));
    std::printf("drain: %d reports of %d bytes pending, robot %s\n", reports,
                int(ReportBytes(rig.RobotName, 0).size()), qPrintable(rig.RobotName));
    std::fflush(stdout);

    const auto start = Clock::now();
    Clock::time_point end;
    // The end is stamped exactly at the reports-th move.
    rig.OnMoved = [&] {
        if (rig.Moved == reports)
            end = Clock::now();
    };
    rig.Start();
    // Stops at the last move or at the first report left behind; 600000 ms is ten minutes.
    const bool ok = ServeUntil([&] { return rig.Moved >= reports || rig.LeftBehind > 0; }, 600000);
    if (!ok || rig.LeftBehind > 0) {
        std::fprintf(stderr, "drain: only %d of %d moved (%d left behind); log tail:\n", rig.Moved, reports,
                     rig.LeftBehind);
        rig.DumpLogTail();
        return 1;
    }
    // end was stamped by OnMoved when Moved reached reports, which the check above ensures.
    const double s = Seconds(end - start);
    const int sent = CountFiles(rig.Sent);
    const auto rows = Query(QStringLiteral("SELECT COUNT(*), SUM(trans_over IS NOT NULL) FROM raw_report "
                                           "WHERE robot_name=?"),
                            {rig.RobotName});
    std::printf("drain: %d in sent, %d rows, %d closed, %.2f s\n", sent, rows[0][0].toInt(), rows[0][1].toInt(), s);
    // For example, 1000 reports in 12.5 s gives 80 reports/s.
    std::printf("drain: %.1f reports/s (target >= 50)\n", reports / s);
    std::fflush(stdout);
    // Stopped here rather than in the rig's destructor, so the floor below runs alone on the
    // server.
    rig.Relay->StopWatching();
    rig.Relay->StopTransferThread();

    // After the relay has stopped, so the two never share the server, and
    // before the relay's rows go, so no purge of them runs beside it.
    const double floorS = FloorDrain(reports);
    std::printf("drain: floor %.1f reports/s (%.2f s)\n", reports / floorS, floorS);
    // Floor time over drain time, that is drain rate over floor rate: 1.00 means the relay keeps
    // pace with the bare statements.
    std::printf("drain: ratio drain/floor %.2f\n", floorS / s);
    DeleteRobotRows(rig.RobotName);
    // The status depends only on the sent folder's count; the row counts are printed, not checked.
    return sent == reports ? 0 : 1;
}

// ---------------------------------------------------------------------------
// 2. Attachment throughput beside the floor

// Time of the first log line that holds marker, from its time stamp.
QDateTime LineTime(const QStringList &lines, const QString &marker)
{
    // The first 23 characters of a line are its stamp in the format below; a line without a
    // readable stamp gives an invalid time, and so does a marker that is never found.
    for (const QString &line : lines)
        if (line.contains(marker))
            return QDateTime::fromString(line.left(23), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    return {};
}

// One relay round: a report naming all the files; seconds from start until it
// is in the sent folder, and of those the seconds after the last attachment
// (final update and move).
double RelayAttachRound(const QString &base, const QString &upload, const QStringList &names, qint64 totalBytes,
                        QStringList &robots, double &tailSeconds)
{
    // Debug level for "所有附件发送完毕", the end of the batch: a few more
    // lines per report, nothing measurable.
    RelayRig rig(base, upload, 0);
    // Every rig's robot goes on the list, so BenchAttach deletes all their rows once the rounds
    // are over.
    robots << rig.RobotName;
    // Dropped before Start, so the first scan finds it waiting.
    DropFile(base, JoinPath(rig.Pending, QStringLiteral("BXT-attach.dck")), ReportBytes(rig.RobotName, 1, names));
    const auto start = Clock::now();
    Clock::time_point end;
    // There is one report only, so its move ends the round.
    rig.OnMoved = [&] { end = Clock::now(); };
    rig.Start();
    // On failure the whole process ends, since nothing in the round can be measured.
    if (!ServeUntil([&] { return rig.Moved > 0 || rig.LeftBehind > 0; }, 600000) || rig.LeftBehind > 0) {
        std::fprintf(stderr, "attach: the report was not sent; log tail:\n");
        rig.DumpLogTail();
        std::exit(1);
    }
    const double s = Seconds(end - start);
    // Where the time goes, from the relay's own time-stamped lines.
    QStringList lines;
    rig.Logger->CopyLinesTo(lines);
    const QDateTime batchEnd = LineTime(lines, QStringLiteral("所有附件发送完毕"));
    const QDateTime reportEnd = LineTime(lines, QStringLiteral("报告上传完毕"));
    // Seconds from the batch-end line to the report-end line, with the log's millisecond
    // resolution: 12:00:01.250 to 12:00:01.730 gives 0.48. It is −1 when either line is missing.
    tailSeconds = batchEnd.isValid() && reportEnd.isValid() ? batchEnd.msecsTo(reportEnd) / 1000.0 : -1;
    // With ZDZ_BENCH_LOG set, every log line of the round is printed.
    if (qEnvironmentVariableIsSet("ZDZ_BENCH_LOG"))
        for (const QString &line : std::as_const(lines))
            std::printf("    %s\n", qPrintable(line));
    const auto rows = Query(QStringLiteral("SELECT att_count, total_size FROM raw_report WHERE robot_name=?"),
                            {rig.RobotName});
    // Exactly one row, with att_count equal to the number of files and total_size equal to their
    // total bytes: every attachment was stored.
    if (rows.size() != 1 || rows[0][0].toInt() != names.size() || rows[0][1].toLongLong() != totalBytes)
        Die(QStringLiteral("attach: the relay's row does not hold all attachments"));
    return s;
}

// The floor: the same files read and inserted by four threads, each with its
// own QMYSQL connection and a prepared INSERT with the blob bound.
double FloorAttachRound(const QStringList &paths, const QStringList &names, qint64 reportId)
{
    // A shared work counter: each thread claims the next file index with fetch_add, so each file
    // is inserted by exactly one thread and a faster thread takes more files.
    std::atomic<int> next{0};
    // Any failure stops every thread at its next claim.
    std::atomic<bool> failed{false};
    std::vector<std::unique_ptr<QThread>> threads;
    const auto start = Clock::now();
    for (int t = 0; t < 4; ++t) {
        // The lambda captures locals by reference, which is sound because all threads are joined
        // before the function returns. t is captured by value, so each thread gets its own
        // connection name.
        threads.emplace_back(QThread::create([&, t] {
            const QString connName = QStringLiteral("floor_%1").arg(t);
            {
                // Opened inside the thread, since Qt requires a connection to be used in the
                // thread that opened it.
                QSqlDatabase db = OpenDb(connName);
                QSqlQuery q(db);
                if (!q.prepare(QStringLiteral("INSERT IGNORE INTO raw_report_attachments(raw_report_id, file_name, "
                                              "file_ctime, file_size, file_data) VALUES(?, ?, ?, ?, ?)")))
                    failed = true;
                // i gets its value in the condition before the body uses it; when failed is
                // already set, no index is claimed.
                for (int i; !failed && (i = next.fetch_add(1)) < paths.size();) {
                    QFile f(paths[i]);
                    if (!f.open(QIODevice::ReadOnly)) {
                        failed = true;
                        break;
                    }
                    // Read whole into memory, so at most four files of mib MiB are held at once.
                    const QByteArray data = f.readAll();
                    // All rows attach to the floor report that BenchAttach created for this round.
                    q.bindValue(0, reportId);
                    q.bindValue(1, names[i]);
                    q.bindValue(2, QDateTime::currentDateTime());
                    q.bindValue(3, qint64(data.size()));
                    q.bindValue(4, data);
                    if (!q.exec()) {
                        std::fprintf(stderr, "floor: %s\n", qPrintable(q.lastError().text()));
                        failed = true;
                    }
                }
            }
            // After the scope, when the query and the database object are gone, so removal raises
            // no warning.
            QSqlDatabase::database(connName, false).close();
            QSqlDatabase::removeDatabase(connName);
        }));
        threads.back()->start();
    }
    // The time runs until the last thread has finished.
    for (auto &t : threads)
        t->wait();
    const double s = Seconds(Clock::now() - start);
    if (failed)
        Die(QStringLiteral("attach: the floor failed"));
    return s;
}

int BenchAttach(int files, int mib, int rounds)
{
    RequireServer();
    // Each blob travels in one packet; with 16 MiB the server must allow at least 17 × 1024 × 1024
    // = 17825792 bytes.
    const auto packet = Query(QStringLiteral("SELECT @@max_allowed_packet"));
    if (packet[0][0].toLongLong() < qint64(mib + 1) * 1024 * 1024)
        Die(QStringLiteral("the server's max_allowed_packet (%1) is too small for %2 MiB blobs")
                .arg(packet[0][0].toLongLong())
                .arg(mib));

    QTemporaryDir base;
    const QString upload = QDir(base.path()).filePath(QStringLiteral("upload"));
    QDir().mkpath(upload);
    QStringList names, paths;
    std::mt19937_64 random(20240501);
    // One buffer is refilled for each file from the same generator, so the files differ from each
    // other while every run writes the same ones.
    QByteArray bytes(qsizetype(mib) * 1024 * 1024, Qt::Uninitialized);
    for (int i = 0; i < files; ++i) {
        // Random bytes: nothing on the way can shrink them.
        auto *words = reinterpret_cast<quint64 *>(bytes.data());
        for (qsizetype w = 0; w < bytes.size() / 8; ++w)
            words[w] = random();
        // The name as the report gives it, with a backslash, beside its path on disk under the
        // upload folder, with a slash.
        names << QStringLiteral("pic\\B2071FRT_%1.bin").arg(i + 1);
        paths << QDir(upload).filePath(QStringLiteral("pic/B2071FRT_%1.bin").arg(i + 1));
        QDir().mkpath(QFileInfo(paths.last()).absolutePath());
        WriteFile(paths.last(), bytes);
    }
    // For the defaults, 8 files of 16 MiB make 128 MiB.
    const qint64 total = qint64(files) * bytes.size();
    const double totalMiB = total / (1024.0 * 1024.0);
    std::printf("attach: %d files of %d MiB (%.0f MiB), %d rounds (median)\n", files, mib, totalMiB, rounds);
    std::fflush(stdout);

    // One floor robot serves all rounds; each round adds its own report row.
    const QString floorRobot = UniqueRobotName();
    QStringList robots{floorRobot};
    std::vector<double> relayRates, batchRates, floorRates;
    for (int r = 0; r < rounds; ++r) {
        // Interleaved, so drift in the machine's load hits both alike.
        const QString root = QDir(base.path()).filePath(QStringLiteral("round%1").arg(r));
        double tailS = 0;
        const double relayS = RelayAttachRound(root, upload, names, total, robots, tailS);
        // A bare report row to hold the floor's attachments; its title, "floor r", differs per
        // round, so the SELECT below finds this row alone.
        Query(QStringLiteral("INSERT INTO raw_report(robot_class, robot_name, report_title) VALUES('floor', ?, ?)"),
              {floorRobot, QStringLiteral("floor %1").arg(r)});
        const qint64 floorId =
            Query(QStringLiteral("SELECT raw_report_id FROM raw_report WHERE robot_name=? AND report_title=?"),
                  {floorRobot, QStringLiteral("floor %1").arg(r)})[0][0]
                .toLongLong();
        const double floorS = FloorAttachRound(paths, names, floorId);
        relayRates.push_back(totalMiB / relayS);
        // The rate without the final update and move: 128 MiB with 4.0 s for the round and 0.5 s
        // after the last attachment gives 128 / 3.5 = 36.6 MiB/s.
        batchRates.push_back(totalMiB / (relayS - tailS));
        floorRates.push_back(totalMiB / floorS);
        std::printf("  round %d: relay %.2f s (%.1f MiB/s; after the last attachment %.2f s), "
                    "floor %.2f s (%.1f MiB/s)\n",
                    r + 1, relayS, totalMiB / relayS, tailS, floorS, totalMiB / floorS);
        std::fflush(stdout);
    }
    // Medians over the rounds, one per list.
    const double relay = Median(relayRates), floor = Median(floorRates);
    std::printf("attach: relay %.1f MiB/s\n", relay);
    std::printf("attach: floor %.1f MiB/s\n", floor);
    std::printf("attach: ratio relay/floor %.2f (target >= 0.7)\n", floor > 0 ? relay / floor : 0.0);
    std::printf("attach: without the time after the last attachment: relay %.1f MiB/s, ratio %.2f\n",
                Median(batchRates), floor > 0 ? Median(batchRates) / floor : 0.0);
    // The floor robot is the first entry, so its rows go as well.
    for (const QString &robot : std::as_const(robots))
        DeleteRobotRows(robot);
    return 0;
}

// ---------------------------------------------------------------------------
// 3. Idle cost

double ProcessCpuSeconds()
{
    // User plus system CPU time used by all threads of the process so far, in seconds.
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU clock ticks of each thread of the process, by thread id, with its name.
std::map<QString, std::pair<QString, long long>> ThreadTicks()
{
    // Keyed by thread id, mapping to the thread's name and its user plus system ticks; threads
    // whose stat file cannot be read are left out.
    std::map<QString, std::pair<QString, long long>> ticks;
    const QStringList tids = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &tid : tids) {
        QFile f(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = f.readAll();
        // The name lies between the first "(" and the last ")", since a thread name may itself
        // hold brackets or spaces.
        const qsizetype open = stat.indexOf('('), close = stat.lastIndexOf(')');
        if (open < 0 || close < 0)
            continue;
        // After the name: state is field 3, utime 14, stime 15.
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        // Fields after the name start at field 3, the state, so utime (14) is index 11 and stime
        // (15) index 12; a shorter line is skipped.
        if (fields.size() < 13)
            continue;
        ticks[tid] = {QString::fromUtf8(stat.mid(open + 1, close - open - 1)),
                      fields[11].toLongLong() + fields[12].toLongLong()};
    }
    return ticks;
}

// Serves the loop for the given seconds and prints the process's CPU time and each thread's ticks
// used meanwhile; a thread born during the wait counts from 0.
void MeasureIdle(const char *label, int seconds)
{
    const auto before = ThreadTicks();
    const double cpu0 = ProcessCpuSeconds();
    const auto start = Clock::now();
    ServeFor(seconds * 1000);
    const double wall = Seconds(Clock::now() - start);
    const double cpu = ProcessCpuSeconds() - cpu0;
    const auto after = ThreadTicks();
    std::printf("idle %s: %.3f CPU s in %.1f s (target < 0.5)\n", label, cpu, wall);
    // Ticks to seconds: at 100 ticks per second, 37 ticks are 0.37 s.
    const double tick = double(sysconf(_SC_CLK_TCK));
    for (const auto &[tid, entry] : after) {
        const auto it = before.find(tid);
        const long long used = entry.second - (it == before.end() ? 0 : it->second.second);
        // Threads that used no ticks are not printed.
        if (used > 0)
            std::printf("  thread %s (%s): %.2f s\n", qPrintable(tid), qPrintable(entry.first), used / tick);
    }
    std::fflush(stdout);
}

int BenchIdle(int seconds)
{
    RequireServer();
    QTemporaryDir base;
    const QString upload = QDir(base.path()).filePath(QStringLiteral("upload"));
    QDir().mkpath(upload);

    {
        // Empty folder: the sender is created but never started.
        RelayRig rig(QDir(base.path()).filePath(QStringLiteral("idle1")), upload);
        rig.Start();
        // One second for start-up work to settle before the measurement begins.
        ServeFor(1000);
        std::printf("idle: sender created, not started (threads running: %s)\n",
                    rig.Relay->ReportSender()->isRunning() ? "yes" : "no");
        MeasureIdle("(sender not started)", seconds);
        rig.Relay->StopWatching();
        rig.Relay->StopTransferThread();
        // Each half stops its own relay and deletes its rows before the next begins.
        DeleteRobotRows(rig.RobotName);
    }
    {
        // One report with an attachment first, so the sender and all four
        // attachment senders have run and hold open connections.
        RelayRig rig(QDir(base.path()).filePath(QStringLiteral("idle2")), upload);
        // A 64 KiB attachment in the upload folder, which the report below names.
        WriteFile(QDir(upload).filePath(QStringLiteral("idle.jpg")), QByteArray(64 * 1024, 'x'));
        rig.Start();
        // A short pause after Start, so the report arrives as a new file rather than in the first
        // scan.
        ServeFor(200);
        DropFile(base.path(), JoinPath(rig.Pending, QStringLiteral("BXT-idle.dck")),
                 ReportBytes(rig.RobotName, 1, {QStringLiteral("idle.jpg")}));
        if (!ServeUntil([&] { return rig.Moved > 0 || rig.LeftBehind > 0; }, 60000) || rig.LeftBehind > 0) {
            std::fprintf(stderr, "idle: the report was not sent; log tail:\n");
            rig.DumpLogTail();
            return 1;
        }
        // Lets the rescan that follows the move (500 ms debounce) pass.
        ServeFor(2000);
        std::printf("idle: one report sent, sender running: %s\n",
                    rig.Relay->ReportSender()->isRunning() ? "yes" : "no");
        MeasureIdle("(sender started)", seconds);
        rig.Relay->StopWatching();
        rig.Relay->StopTransferThread();
        DeleteRobotRows(rig.RobotName);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// 4. Scan

int BenchScan(int files, int runs)
{
    // The server is never queried here, so no RequireServer.
    QTemporaryDir base;
    const QString upload = QDir(base.path()).filePath(QStringLiteral("upload"));
    QDir().mkpath(upload);
    RelayRig rig(QDir(base.path()).filePath(QStringLiteral("scan")), upload);
    // Only the controller: no sender, so nothing is uploaded.
    const QDateTime first = QDateTime::currentDateTime().addSecs(-2 * files - 10);
    for (int i = 0; i < files; ++i)
        WriteFile(JoinPath(rig.Pending, QStringLiteral("BXT%1.dck").arg(i, 6, 10, QLatin1Char('0'))),
                  ReportBytes(rig.RobotName, i), first.addSecs(2 * (i * 7919 % files)));
    std::printf("scan: %d pending reports, %d runs (min / median / max ms)\n", files, runs);

    // Milliseconds one call takes.
    auto timeMs = [](const std::function<void()> &f) {
        const auto start = Clock::now();
        f();
        return Seconds(Clock::now() - start) * 1000;
    };
    // Sorts its own copy, so front and back are the minimum and the maximum.
    auto print = [](const char *label, std::vector<double> v) {
        std::sort(v.begin(), v.end());
        std::printf("scan %-44s %8.1f / %8.1f / %8.1f ms (target < 200)\n", label, v.front(), Median(v), v.back());
    };

    std::vector<double> rebuild, rescan, fresh;
    for (int r = 0; r < runs; ++r) {
        rebuild.push_back(timeMs([&] { rig.Relay->ScanPendingReports(false); }));
        // Each run must queue every file, or the time would cover less work.
        if (rig.Relay->ReportFiles().Count() != files)
            Die(QStringLiteral("scan: the queue holds %1 entries").arg(rig.Relay->ReportFiles().Count()));
        // With the queue already full: what the debounced rescan does.
        rescan.push_back(timeMs([&] { rig.Relay->ScanPendingReports(true); }));
        // With an empty queue: every file is new and logged.
        TRelayController other(*rig.Logger, rig.RobotDb, rig.Settings);
        // A second controller on the same logger, connection and settings starts each run with an
        // empty queue, and is destroyed at the end of the iteration.
        fresh.push_back(timeMs([&] { other.ScanPendingReports(true); }));
        if (other.ReportFiles().Count() != files)
            Die(QStringLiteral("scan: the queue holds %1 entries").arg(other.ReportFiles().Count()));
    }
    print("ScanPendingReports(false), rebuild:", rebuild);
    print("ScanPendingReports(true), all queued:", rescan);
    print("ScanPendingReports(true), all new (logged):", fresh);
    return 0;
}

// ---------------------------------------------------------------------------
// 5. A fleet of client processes on one server

QString AppBinary()
{
    // ZDZ_APP_BINARY overrides the path compiled in as ZDZ_APP_BINARY_DEFAULT.
    const QString binary = qEnvironmentVariable("ZDZ_APP_BINARY");
    return binary.isEmpty() ? QStringLiteral(ZDZ_APP_BINARY_DEFAULT) : binary;
}

// The client's own folder (config.ini, run logs) under a LOCALAPPDATA.
QString SystemFolderUnder(const QString &localAppData)
{
    // SystemFolder reads LOCALAPPDATA, so the variable is set for the call and then restored, or
    // removed when it was unset before; this process's environment ends up as it was.
    const QByteArray old = qgetenv("LOCALAPPDATA");
    const bool had = qEnvironmentVariableIsSet("LOCALAPPDATA");
    qputenv("LOCALAPPDATA", QFile::encodeName(localAppData));
    const QString folder = SystemFolder();
    if (had)
        qputenv("LOCALAPPDATA", old);
    else
        qunsetenv("LOCALAPPDATA");
    return folder;
}

// Server status counters that show one connection ending another. On MariaDB
// 10.11 a KILL moves Com_kill (the killer's statement, counted even for an
// unknown id) and Aborted_clients (the connection it ended); a client that
// goes without closing its connection moves Aborted_clients only.
const QStringList CounterNames{QStringLiteral("COM_KILL"), QStringLiteral("ABORTED_CLIENTS"),
                               QStringLiteral("ABORTED_CONNECTS"),
                               QStringLiteral("CONNECTION_ERRORS_MAX_CONNECTIONS")};

// THREADS_CONNECTED is read as well: a gauge used for the peak, not one of the compared counters.
std::map<QString, qint64> ReadCounters()
{
    std::map<QString, qint64> counters;
    // All five names must come back, since callers look them up with at(), which throws
    // std::out_of_range for a missing one.
    for (const auto &row : Query(QStringLiteral("SELECT VARIABLE_NAME, VARIABLE_VALUE FROM "
                                                "information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME IN "
                                                "('COM_KILL', 'ABORTED_CLIENTS', 'ABORTED_CONNECTS', "
                                                "'CONNECTION_ERRORS_MAX_CONNECTIONS', 'THREADS_CONNECTED')")))
        counters[row[0].toString()] = row[1].toLongLong();
    return counters;
}

// The changes of the counters as text; clean stays true while all are 0.
QString CounterDeltas(const std::map<QString, qint64> &before, const std::map<QString, qint64> &after, bool &clean)
{
    // clean is and-ed, so once false it stays false; RunFleet passes the same flag for both
    // periods.
    QStringList parts;
    for (const QString &name : CounterNames) {
        const qint64 delta = after.at(name) - before.at(name);
        clean = clean && delta == 0;
        // Gives parts such as "com_kill +0, aborted_clients +2".
        parts << QStringLiteral("%1 +%2").arg(name.toLower()).arg(delta);
    }
    return parts.join(QStringLiteral(", "));
}

// One robot's client: a LOCALAPPDATA with config.ini, a relay folder, an
// upload folder, and its reports staged beside the pending folder.
struct FleetClient
{
    QString AppData, Robot, Root, Pending, Sent, Staged, Upload, LogDir;
    std::unique_ptr<QProcess> Process;
    Clock::time_point Dropped, Done;
    bool Finished = false;

    // Lays out one client's folders under dir and writes the config.ini the client reads at start,
    // in the system folder computed with LOCALAPPDATA set to dir.
    FleetClient(const QString &dir, const QString &robot) : AppData(dir), Robot(robot)
    {
        Root = JoinPath(dir, QStringLiteral("relay"));
        Pending = JoinPath(Root, QStringLiteral("待发送报告"));
        Sent = JoinPath(Root, QStringLiteral("已发送报告"));
        Staged = JoinPath(Root, QStringLiteral("staged"));
        // Upload ends in a slash, since Stage joins names onto it by plain concatenation.
        Upload = JoinPath(dir, QStringLiteral("pic/"));
        const QString system = SystemFolderUnder(dir);
        LogDir = JoinPath(system, QStringLiteral("zadizariru运行日志"));
        for (const QString &folder : {Pending, Sent, Staged, Upload, system})
            QDir().mkpath(folder);

        TIniFile ini(JoinPath(system, QStringLiteral("config.ini")));
        ini.WriteString(QStringLiteral("client"), QStringLiteral("my_type"), QStringLiteral("包覆巡检机器人"));
        ini.WriteString(QStringLiteral("client"), QStringLiteral("my_name"), Robot);
        ini.WriteString(QStringLiteral("upload"), QStringLiteral("base_dir"), Upload);
        ini.WriteString(QStringLiteral("options"), QStringLiteral("log_level"), QStringLiteral("1"));
        ini.WriteString(QStringLiteral("transfer"), QStringLiteral("root_dir"), Root);
        ini.WriteString(QStringLiteral("db_server"), QStringLiteral("addr"), DbHost());
        ini.WriteInteger(QStringLiteral("db_server"), QStringLiteral("port"), DbPort());
        ini.WriteString(QStringLiteral("db_server"), QStringLiteral("user"), DbUser());
        ini.WriteString(QStringLiteral("db_server"), QStringLiteral("password"), EncodeBase64(DbPassword()));
        // Nothing reaches the file until this call.
        ini.UpdateFile();
    }

    // Reports numbered from 0, two seconds apart (oldest first), each naming
    // its own attachments.
    void Stage(int reports, int attachments, const QByteArray &blob)
    {
        // Same time spacing as the drain: two seconds apart, oldest first, all in the past.
        const QDateTime first = QDateTime::currentDateTime().addSecs(-2 * reports - 10);
        for (int r = 0; r < reports; ++r) {
            QStringList names;
            for (int a = 0; a < attachments; ++a) {
                // Names such as 图003_1.jpg: the report number padded to three digits, then the
                // attachment index, so no two of a client's attachments share a name.
                names << QStringLiteral("图%1_%2.jpg").arg(r, 3, 10, QLatin1Char('0')).arg(a);
                WriteFile(Upload + names.last(), blob);
            }
            // Written to staged, not pending, so nothing is sent until Drop moves them over.
            WriteFile(JoinPath(Staged, QStringLiteral("R%1.dck").arg(r, 3, 10, QLatin1Char('0'))),
                      ReportBytes(Robot, r, names), first.addSecs(2 * r));
        }
    }

    void Start()
    {
        Process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Each client gets its own LOCALAPPDATA, config home and runtime folder, so the config.ini
        // written above is the one it reads.
        env.insert(QStringLiteral("LOCALAPPDATA"), AppData);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), JoinPath(AppData, QStringLiteral("xdg")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("ZADIZARIRU_MESSAGES"), QStringLiteral("stderr"));
        // Qt wants one of its own (owner only); without it every client warns.
        const QString runtime = JoinPath(AppData, QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        Process->setProcessEnvironment(env);
        // The client's stderr goes straight to the bench's own stderr.
        Process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        Process->start(AppBinary(), {});
        if (!Process->waitForStarted(10000))
            Die(QStringLiteral("fleet: cannot start %1: %2").arg(AppBinary(), Process->errorString()));
    }

    // All *.log files of the client in name order, split on CRLF with empty lines dropped; a file
    // that cannot be opened is skipped.
    QStringList LogLines() const
    {
        QStringList lines;
        const QDir dir(LogDir);
        for (const QString &name : dir.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name)) {
            QFile f(dir.filePath(name));
            if (f.open(QIODevice::ReadOnly))
                lines += QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        }
        return lines;
    }

    // The settings load logs the level last, then starts the relay.
    bool Ready() const { return LogLines().join(QLatin1Char('\n')).contains(QStringLiteral("当前日志记录等级")); }

    void Drop()
    {
        // Stamped before the first rename, so the client's time includes the moves. Renames run in
        // name order, so R000 arrives first.
        Dropped = Clock::now();
        const QStringList names = QDir(Staged).entryList(QDir::Files, QDir::Name);
        for (const QString &name : names)
            if (!QFile::rename(JoinPath(Staged, name), JoinPath(Pending, name)))
                Die(QStringLiteral("fleet: cannot move %1 into %2").arg(name, Pending));
    }
};

struct FleetResult
{
    // Seconds spans the first drop to the last finish; Aggregate is the reports per second over
    // that span.
    double Seconds = 0, Aggregate = 0;
    std::vector<double> PerClient; // reports/s of each client, sorted
    bool Clean = true;             // no counter moved, every client exited in order
};

// Starts the clients, drops every client's reports at once when all of them
// run, and serves until every pending folder is empty. Checks the rows, ends
// the clients with SIGTERM and deletes the rows.
FleetResult RunFleet(const QString &label, int clients, int reports, int attachments, int kib)
{
    QTemporaryDir base;
    const QString fleet = UniqueRobotName();
    // Every attachment holds the same kib KiB of one repeated byte.
    const QByteArray blob(qsizetype(kib) * 1024, 'j');
    std::vector<std::unique_ptr<FleetClient>> fleetClients;
    for (int c = 0; c < clients; ++c) {
        fleetClients.push_back(std::make_unique<FleetClient>(
            QDir(base.path()).filePath(QStringLiteral("client%1").arg(c, 2, 10, QLatin1Char('0'))),
            QStringLiteral("%1_%2").arg(fleet).arg(c, 2, 10, QLatin1Char('0'))));
        // All reports are staged before any client starts, so staging takes no time from the run.
        fleetClients.back()->Stage(reports, attachments, blob);
    }
    const auto started = Clock::now();
    for (auto &client : fleetClients)
        client->Start();
    // Two minutes for all clients together, not for each one.
    const auto readyBy = Clock::now() + std::chrono::minutes(2);
    for (auto &client : fleetClients) {
        // What shows readiness is a file, not an event of this process: poll.
        while (!client->Ready()) {
            // A client that has exited can never become ready, so it ends the bench at once.
            if (Clock::now() > readyBy || client->Process->state() != QProcess::Running)
                Die(QStringLiteral("fleet: %1 did not start").arg(client->Robot));
            // Keeps the QProcess objects' state up to date while polling.
            QCoreApplication::processEvents();
            QThread::msleep(10);
        }
    }
    const double startS = Seconds(Clock::now() - started);
    const qint64 maxConnections = Query(QStringLiteral("SELECT @@max_connections"))[0][0].toLongLong();
    // Read once every client is ready, so start-up connections do not count as changes.
    const auto before = ReadCounters();

    for (auto &client : fleetClients)
        client->Drop();
    // The front client drops first; the others follow within the same loop, so the fleet's clock
    // starts at this stamp.
    const auto first = fleetClients.front()->Dropped;
    qint64 peakConnections = 0;
    auto lastSample = Clock::time_point{};
    int finished = 0;
    const auto deadline = Clock::now() + std::chrono::minutes(10);
    // Polls about every 5 ms; a client is done when its pending folder is empty and sent holds all
    // its reports.
    while (finished < clients) {
        QCoreApplication::processEvents();
        for (auto &client : fleetClients) {
            if (client->Finished)
                continue;
            if (client->Process->state() != QProcess::Running)
                Die(QStringLiteral("fleet: %1 ended while it had reports to send").arg(client->Robot));
            // Both folders are checked, since an empty pending folder alone could mean a report
            // moved away for another reason.
            if (CountFiles(client->Pending) == 0 && CountFiles(client->Sent) == reports) {
                client->Done = Clock::now();
                client->Finished = true;
                ++finished;
            }
        }
        // Connections are sampled at most every 200 ms, so the peak may miss shorter spikes.
        if (Clock::now() - lastSample >= std::chrono::milliseconds(200)) {
            lastSample = Clock::now();
            peakConnections = std::max(peakConnections, ReadCounters().at(QStringLiteral("THREADS_CONNECTED")));
        }
        if (Clock::now() > deadline) {
            for (auto &client : fleetClients)
                if (!client->Finished)
                    std::fprintf(stderr, "fleet: %s has %d pending\n", qPrintable(client->Robot),
                                 CountFiles(client->Pending));
            Die(QStringLiteral("fleet: not drained within 10 minutes"));
        }
        QThread::msleep(5);
    }
    const auto drained = ReadCounters();

    FleetResult result;
    Clock::time_point last = first;
    for (const auto &client : fleetClients) {
        last = std::max(last, client->Done);
        // Each client's rate is over its own span from drop to finish.
        result.PerClient.push_back(reports / Seconds(client->Done - client->Dropped));
    }
    std::sort(result.PerClient.begin(), result.PerClient.end());
    result.Seconds = Seconds(last - first);
    // For example, 20 clients × 50 reports in 25 s give 1000 / 25 = 40 reports/s.
    result.Aggregate = clients * reports / result.Seconds;

    // Every report once and closed with its attachments, every attachment once.
    const QString like = fleet + QStringLiteral("%");
    // One row per report, all titles distinct, none open (trans_over NULL), and none with an
    // attachment count other than attachments.
    const auto rows = Query(QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT robot_name, report_title), "
                                           "SUM(trans_over IS NULL), SUM(att_count<>?) FROM raw_report "
                                           "WHERE robot_name LIKE ?"),
                            {attachments, like});
    // Attachment rows unique per report and name hash, and every stored blob as long as its
    // recorded file_size.
    const auto atts = Query(QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT A.raw_report_id, A.name_hash), "
                                           "SUM(A.file_size<>LENGTH(A.file_data)) FROM raw_report_attachments A "
                                           "JOIN raw_report R USING(raw_report_id) WHERE R.robot_name LIKE ?"),
                            {like});
    const int expected = clients * reports;
    if (rows[0][0].toInt() != expected || rows[0][1].toInt() != expected || rows[0][2].toInt() != 0
        || rows[0][3].toInt() != 0 || atts[0][0].toInt() != expected * attachments
        || atts[0][1].toInt() != expected * attachments || atts[0][2].toInt() != 0)
        Die(QStringLiteral("fleet: stored %1 report rows (%2 distinct, %3 open, %4 with a wrong count), "
                           "%5 attachment rows (%6 distinct, %7 short); expected %8 and %9")
                .arg(rows[0][0].toInt())
                .arg(rows[0][1].toInt())
                .arg(rows[0][2].toInt())
                .arg(rows[0][3].toInt())
                .arg(atts[0][0].toInt())
                .arg(atts[0][1].toInt())
                .arg(atts[0][2].toInt())
                .arg(expected)
                .arg(expected * attachments));

    // SIGTERM goes to every client before any wait, so they shut down side by side.
    for (auto &client : fleetClients)
        ::kill(pid_t(client->Process->processId()), SIGTERM);
    int cleanExits = 0;
    QStringList errors; // each one cost its thread a five-second pause
    for (auto &client : fleetClients) {
        const bool ended = client->Process->waitForFinished(60000);
        const QStringList lines = client->LogLines();
        for (const QString &line : lines)
            if (line.contains(QStringLiteral("[错误]")))
                errors << line.mid(24);
        // An orderly exit needs a normal end within 60 s, exit code 0, and the exit line as the
        // last log line.
        if (ended && client->Process->exitStatus() == QProcess::NormalExit && client->Process->exitCode() == 0
            && !lines.isEmpty() && lines.last().contains(QStringLiteral("退出 zadizariru")))
            ++cleanExits;
        else
            std::fprintf(stderr, "fleet: %s did not exit in order (status %d, last line %s)\n",
                         qPrintable(client->Robot), client->Process->exitCode(),
                         lines.isEmpty() ? "none" : qPrintable(lines.last()));
    }
    // Read after every client has ended, so the second delta covers the shutdown alone.
    const auto stopped = ReadCounters();
    for (const auto &client : fleetClients)
        DeleteRobotRows(client->Robot);

    std::printf("fleet %s: %d client%s x %d reports x %d attachments of %d KiB, started in %.1f s\n",
                qPrintable(label), clients, clients == 1 ? "" : "s", reports, attachments, kib, startS);
    std::printf("fleet %s: %d reports and %d attachments stored once, in %.2f s: %.1f reports/s\n",
                qPrintable(label), expected, expected * attachments, result.Seconds, result.Aggregate);
    if (clients > 1)
        std::printf("fleet %s: per client %.1f / %.1f / %.1f reports/s (min / median / max)\n", qPrintable(label),
                    result.PerClient.front(), Median(result.PerClient), result.PerClient.back());
    // Clean starts from the exits here and is then and-ed with both counter deltas printed below.
    result.Clean = cleanExits == clients;
    std::printf("fleet %s: while draining: %s; peak %lld connections (max_connections %lld)\n",
                qPrintable(label), qPrintable(CounterDeltas(before, drained, result.Clean)), peakConnections,
                maxConnections);
    std::printf("fleet %s: SIGTERM: %d of %d exited with 0, exit line last; %s\n", qPrintable(label), cleanExits,
                clients, qPrintable(CounterDeltas(drained, stopped, result.Clean)));
    std::printf("fleet %s: %lld error lines in the run logs\n", qPrintable(label), qlonglong(errors.size()));
    for (const QString &line : std::as_const(errors))
        std::printf("  %s\n", qPrintable(line));
    std::fflush(stdout);
    return result;
}

int BenchFleet(int clients, int reports, int attachments, int kib)
{
    RequireServer();
    if (!QFileInfo(AppBinary()).isExecutable())
        Die(QStringLiteral("no client executable at %1 (build the target zadizariru or set ZDZ_APP_BINARY)")
                .arg(AppBinary()));
    // The single client gets the same reports, attachments and size, as the baseline the fleet's
    // aggregate is divided by.
    const FleetResult single = RunFleet(QStringLiteral("single"), 1, reports, attachments, kib);
    const FleetResult fleet = RunFleet(QStringLiteral("all"), clients, reports, attachments, kib);
    std::printf("fleet: single client %.1f reports/s; %d clients %.1f reports/s together (%.2fx the single), "
                "%.1f each on average, median client %.1f\n",
                single.Aggregate, clients, fleet.Aggregate, fleet.Aggregate / single.Aggregate,
                fleet.Aggregate / clients, Median(fleet.PerClient));
    // Non-zero when either run had a counter change or a client that did not exit in order.
    return single.Clean && fleet.Clean ? 0 : 1;
}

void Usage()
{
    // Defaults as main passes them.
    std::fprintf(stderr,
                 "usage: bench_relay drain [reports=1000]\n"
                 "       bench_relay attach [files=8] [MiB=16] [rounds=3]\n"
                 "       bench_relay idle [seconds=60]\n"
                 "       bench_relay scan [files=10000] [runs=7]\n"
                 "       bench_relay fleet [clients=20] [reports=50] [attachments=3] [KiB=16]\n"
                 "       bench_relay all\n");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Without a command every bench runs with its defaults.
    const QByteArray command = argc > 1 ? QByteArray(argv[1]) : QByteArray("all");
    if (command == "drain")
        return BenchDrain(Arg(argc, argv, 2, 1000));
    if (command == "attach")
        return BenchAttach(Arg(argc, argv, 2, 8), Arg(argc, argv, 3, 16), Arg(argc, argv, 4, 3));
    if (command == "idle")
        return BenchIdle(Arg(argc, argv, 2, 60));
    if (command == "scan")
        return BenchScan(Arg(argc, argv, 2, 10000), Arg(argc, argv, 3, 7));
    if (command == "fleet")
        return BenchFleet(Arg(argc, argv, 2, 20), Arg(argc, argv, 3, 50), Arg(argc, argv, 4, 3), Arg(argc, argv, 5, 16));
    if (command == "all") {
        // Statuses are or-ed, so any failing part makes the result non-zero; a part that calls Die
        // ends the whole run at once.
        int status = BenchDrain(1000);
        status |= BenchAttach(8, 16, 3);
        status |= BenchIdle(60);
        status |= BenchScan(10000, 7);
        status |= BenchFleet(20, 50, 3, 16);
        return status;
    }
    Usage();
    // 2 marks an unknown command, apart from a bench's own failure status of 1.
    return 2;
}
