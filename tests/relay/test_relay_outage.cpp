// The relay through database outages and settings reloads: nothing lost,
// nothing stored twice, the interrupted report resumes under its first id.
#include "support/relay_fixture.h"

#include <QFile>
#include <QRegularExpression>

namespace {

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

    bool AttachmentRowExists()
    {
        return !TestDb::Query("robots",
                              "SELECT 1 FROM raw_report_attachments A JOIN raw_report R USING(raw_report_id) "
                              "WHERE R.robot_name=:n LIMIT 1",
                              {{"n", FRobotName}})
                    .isEmpty();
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

} // namespace

TEST_F(RelayOutage, DatabaseDownBeforeAndDuringTheBatch)
{
    REQUIRE_TEST_DB();
    // Down before: the insert of the report row is retried every five seconds.
    DatabaseCtl("stop");
    DropBigReport("O1.dck", "outage", 10, 12 * 1024 * 1024);
    StartRelay();
    const bool retried = WaitUntil([&] {
        return !LogLines().filter("[错误] [报告发送线程] 上传报告发生数据库错误，等待5秒钟后重新尝试：").isEmpty();
    });
    // A settings load during the retry wait stops the sender at once.
    StopRelay();
    EXPECT_TRUE(LogLines().contains("[信息] 传输线程已停止"));
    StartRelay();
    DatabaseCtl("start");
    ASSERT_TRUE(retried) << LogLines().join('\n').toStdString();

    // Down again while the attachments travel.
    ASSERT_TRUE(WaitUntil([&] { return AttachmentRowExists(); }, 120000)) << LogLines().join('\n').toStdString();
    DatabaseCtl("stop");
    const bool attachmentRetried = WaitUntil([&] {
        return !LogLines().filter(QRegularExpression("时遇到数据库错误，等待5秒钟后重新尝试发送：")).isEmpty()
            || QFile::exists(Sent("O1.dck"));
    });
    DatabaseCtl("start");
    EXPECT_TRUE(attachmentRetried);
    ExpectStoredOnceAndComplete("O1.dck");
}

TEST_F(RelayOutage, SettingsReloadMidReportResumesWithTheNewSender)
{
    REQUIRE_TEST_DB();
    // The stop must land while the attachments travel; a fast machine may
    // finish first, so a bigger report is tried then, as another robot.
    bool interrupted = false;
    qint64 firstId = 0;
    for (int attempt = 0; attempt < 3 && !interrupted; ++attempt) {
        FRobotName = TestDb::UniqueName("BXT");
        FSettings.Update([&](TRobotSettingsValues &v) { v.RobotName = FRobotName; });
        blobs.clear();
        DropBigReport("S1.dck", "reload", 10 * (attempt + 1), 12 * 1024 * 1024);
        StartRelay();
        ASSERT_TRUE(WaitUntil([&] { return AttachmentRowExists(); }, 120000)) << LogLines().join('\n').toStdString();
        firstId = Reports()[0][0].toLongLong();
        // What a settings load does: stop, then start again.
        StopRelay();
        EXPECT_TRUE(LogLines().contains("[信息] 传输线程已停止"));
        interrupted = QFile::exists(Pending("S1.dck"));
        if (!interrupted)
            QFile::remove(Sent("S1.dck"));
    }
    ASSERT_TRUE(interrupted) << "every report was complete before the stop";
    StartRelay();
    ExpectStoredOnceAndComplete("S1.dck");
    EXPECT_EQ(Reports()[0][0].toLongLong(), firstId);
}
