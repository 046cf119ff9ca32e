// The relay through database outages and settings reloads: nothing lost,
// nothing stored twice, the interrupted report resumes under its first id.
#include "support/relay_fixture.h"
#include "support/table_lock.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <thread>

namespace {

const QString AttachmentInsert = QStringLiteral("INSERT IGNORE INTO `raw_report_attachments`");

struct RelayOutage : RelayFixture
{
    QList<QByteArray> blobs;

    // A report naming count attachments of size bytes each, distinct content.
    QString DropBigReport(const QString &name, const QString &title, int count, int size)
    {
        QString text = QString("[@title:%1@title]\r\n").arg(title);
        for (int i = 0; i < count; ++i) {
            QByteArray blob(size, char('A' + i));
            blob[0] = char(i);
            blobs << blob;
            WriteUpload(QString("big%1.bin").arg(i, 2, 10, QChar('0')), blob);
            text += QString("[@fn:big%1.bin@fn]\r\n").arg(i, 2, 10, QChar('0'));
        }
        return DropReport(name, text);
    }

    int RetryLines(const QString &pattern) const
    {
        return LogLines().filter(QRegularExpression(pattern)).size();
    }

    void ExpectStoredOnceAndComplete(const QString &sentName)
    {
        ASSERT_TRUE(WaitUntil([&] { return QFile::exists(Sent(sentName)); }, 120000)) << [&] {
            QStringList lines;
            FLogger->CopyLinesTo(lines);
            // What the server is doing, for a stuck statement.
            for (const QVariantList &row : TestDb::Query("robots", "SHOW FULL PROCESSLIST")) {
                QStringList cells;
                for (const QVariant &v : row)
                    cells << v.toString().left(160);
                lines << cells.join(" | ");
            }
            return lines.join('\n').toStdString();
        }();
        const auto rows = Reports();
        ASSERT_EQ(rows.size(), 1);
        EXPECT_FALSE(rows[0][2].isNull());
        EXPECT_EQ(rows[0][3].toInt(), blobs.size());
        const auto atts = Attachments(rows[0][0].toLongLong());
        ASSERT_EQ(atts.size(), blobs.size());
        for (int i = 0; i < blobs.size(); ++i) {
            EXPECT_EQ(atts[i][0].toString(), QString("big%1.bin").arg(i, 2, 10, QChar('0')));
            EXPECT_TRUE(atts[i][2].toByteArray() == blobs[i]) << i;
        }
    }
};

const char *const ReportRetryLine = "^\\[错误\\] \\[报告发送线程\\] 上传报告发生数据库错误，等待5秒钟后重新尝试：";
const char *const AttachmentRetryLine = "^\\[错误\\] \\[附件发送线程#\\d\\] 上传附件\"big\\d+\\.bin\"时遇到数据库错误，"
                                        "等待5秒钟后重新尝试发送：";

} // namespace

// The real intervals: five seconds between tries, and a stop that does not
// wait for them.
TEST_F(RelayOutage, RetriesFiveSecondsApartAndAStopEndsTheWaitAtOnce)
{
    REQUIRE_TEST_DB();
    DatabaseCtl("stop");
    DropBigReport("O1.dck", "outage", 2, 1000);
    StartRelay();
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(WaitUntil([&] { return RetryLines(ReportRetryLine) >= 1; }));
    const qint64 first = clock.elapsed();
    ASSERT_TRUE(WaitUntil([&] { return RetryLines(ReportRetryLine) >= 2; }));
    EXPECT_GE(clock.elapsed() - first, 4000) << "tries without the pause between them";

    // A settings load in the middle of the pause.
    clock.restart();
    StopRelay();
    EXPECT_LT(clock.elapsed(), 2500) << "the stop waited for the pause";
    EXPECT_TRUE(LogLines().contains("[信息] 传输线程已停止"));
    DatabaseCtl("start");
    StartRelay();
    ExpectStoredOnceAndComplete("O1.dck");
}

// The server goes while the attachment inserts wait (held by a table lock of
// the test): each sender retries, and after the server returns each
// attachment is stored once.
TEST_F(RelayOutage, DatabaseDownDuringTheAttachmentInserts)
{
    REQUIRE_TEST_DB();
    SetTimings([](TRelayTimings &t) { t.RetryPauseMs = 200; });
    DropBigReport("O2.dck", "outage during the batch", 6, 100000);
    TableReadLock lock("robots", "raw_report_attachments");
    ASSERT_TRUE(lock.Held());
    StartRelay();
    ASSERT_TRUE(WaitUntil([] { return TableReadLock::StatementsWaiting(AttachmentInsert) == 4; }))
        << LogLines().join('\n').toStdString();
    DatabaseCtl("stop");
    lock.Release();
    ASSERT_TRUE(WaitUntil([&] { return RetryLines(AttachmentRetryLine) >= 4; })) << LogLines().join('\n').toStdString();
    DatabaseCtl("start");
    ExpectStoredOnceAndComplete("O2.dck");
}

// A settings load while four inserts wait: they finish, nothing more is
// sent, and the next sender resumes under the first id without reading the
// stored attachments again.
TEST_F(RelayOutage, SettingsReloadMidReportResumesWithTheNewSender)
{
    REQUIRE_TEST_DB();
    DropBigReport("S1.dck", "reload", 10, 100000);
    {
        TableReadLock lock("robots", "raw_report_attachments");
        ASSERT_TRUE(lock.Held());
        StartRelay();
        ASSERT_TRUE(WaitUntil([] { return TableReadLock::StatementsWaiting(AttachmentInsert) == 4; }))
            << LogLines().join('\n').toStdString();
        // The sender lives until its attachment senders end, which is after
        // the lock goes.
        TReportSender *sender = FRelay->ReportSender();
        std::thread releaser([&] {
            while (!sender->StopRequested())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            lock.Release();
        });
        StopRelay();
        releaser.join();
    }
    EXPECT_TRUE(LogLines().contains("[信息] 传输线程已停止"));
    ASSERT_TRUE(QFile::exists(Pending("S1.dck")));
    const auto rows = Reports();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows[0][2].isNull());
    const qint64 firstId = rows[0][0].toLongLong();
    const QStringList stored = StoredAttachmentNames();
    ASSERT_EQ(stored.size(), 4);

    // Stored attachments must not be read again: their files are gone.
    for (const QString &name : stored)
        QFile::remove(QDir(FUpload).filePath(name));
    StartRelay();
    ExpectStoredOnceAndComplete("S1.dck");
    EXPECT_EQ(Reports()[0][0].toLongLong(), firstId);
    EXPECT_TRUE(LogLines().filter("报告包含的附件不存在").isEmpty()) << LogLines().join('\n').toStdString();
}
