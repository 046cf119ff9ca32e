// The main window's test mode: a report from the sample at once and then on
// every tick of tmTest, the blinking button, and the whole way of such a
// report into the test database.
#include "main_window_fixture.h"
#include "relay/report_file.h"
#include "relay/test_report_writer.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

namespace {

struct TestModeWindowTest : MainWindowFixture
{
    QTemporaryDir here; // the current folder, with or without the sample

    QString Pending(const QString &name = {}) const
    {
        return QDir(JoinPath(AppData.FilePath("relay"), "待发送报告")).filePath(name);
    }
    QString Sent(const QString &name = {}) const
    {
        return QDir(JoinPath(AppData.FilePath("relay"), "已发送报告")).filePath(name);
    }
    QStringList PendingReports() const { return QDir(Pending()).entryList({"*.dck"}, QDir::Files); }

    void WriteSample(const QByteArray &bytes) { WriteFileBytes(QDir(here.path()).filePath(TestSampleFileName), bytes); }

    static QPushButton *Button(TfmMain &w) { return w.findChild<QPushButton *>("sbtTest"); }
    static QTimer *Timer(TfmMain &w) { return w.findChild<QTimer *>("tmTest"); }
    static bool Red(const QPushButton *b) { return b->palette().color(QPalette::ButtonText) == Qt::red; }

    // The button as it is with the mode off: caption, window's colours and font.
    static void ExpectOff(TfmMain &w)
    {
        QPushButton *b = Button(w);
        EXPECT_FALSE(Timer(w)->isActive());
        EXPECT_EQ(b->text(), "定时发送测试");
        EXPECT_FALSE(Red(b));
        EXPECT_EQ(b->font(), w.font());
        EXPECT_FALSE(b->font().bold());
    }
};

TEST_F(TestModeWindowTest, OnWritesAReportAtOnceBlinksOnTheVersionTickAndOffRestores)
{
    // A closed port for the database lets the relay start but deliver nothing, so each report
    // written here stays in the pending folder, where it can be counted and read back.
    WriteConfig(TestDb::ClosedPort()); // the relay runs; nothing leaves the pending folder
    // The sample is a title line followed by a second line of raw bytes; the expected report
    // further down must carry these bytes unchanged.
    WriteSample("[@title:sample@title]\r\n\xd6\xd0\xce\xc4\r\n");
    // The window finds the sample by its bare file name, so the temporary folder has to be current
    // before the window is built.
    ScopedCurrentDir cwd(here.path());
    TfmMain w(false);
    w.miShowAppClick();
    QPushButton *b = Button(w);
    // The button starts hidden, yet the test still drives it through click().
    EXPECT_FALSE(b->isVisible()); // nothing in the window switches it on
    // 150000 ms: on its own timing, tmTest would tick every two and a half minutes.
    EXPECT_EQ(Timer(w)->interval(), 150000);
    ExpectOff(w);

    b->click();
    EXPECT_TRUE(Timer(w)->isActive());
    EXPECT_EQ(b->text(), "测试中，点击停止");
    // Only the report written at switch-on can be here: tmTest has not ticked yet, and nothing
    // leaves the pending folder.
    const QStringList reports = PendingReports();
    ASSERT_EQ(reports.size(), 1);
    // The report's title is its file name without the .dck suffix: 22 characters that begin with
    // B2071FRT. The file holds a title line with that title, then the sample bytes unchanged.
    const QString title = QFileInfo(reports[0]).completeBaseName();
    EXPECT_TRUE(title.startsWith("B2071FRT"));
    EXPECT_EQ(title.size(), 22);
    EXPECT_EQ(ReadFileBytes(Pending(reports[0])), "[@title:" + title.toLatin1() + "@title]\r\n[@title:sample@title]\r\n\xd6\xd0\xce\xc4\r\n");

    // Red and bold, the window's font, red and bold: one step per tick.
    for (bool red : {true, false, true}) {
        // tmNewVersionTimer drives the blinking, not tmTest. Calling it three times in a row gives
        // red, plain, red.
        w.tmNewVersionTimer();
        EXPECT_EQ(Red(b), red);
        EXPECT_EQ(b->font().bold(), red);
    }
    b->click(); // off in the red phase
    ExpectOff(w);
    w.tmNewVersionTimer();
    ExpectOff(w); // no blinking while off
    EXPECT_EQ(PendingReports().size(), 1);
    EXPECT_TRUE(Messages.Shown.isEmpty()) << Messages.Texts().join('\n').toStdString();

    // While on, each tick of tmTest writes a report.
    b->click();
    // Once the file named after the first report is removed, the folder is expected to be empty,
    // so any report that shows up next can only come from a tick of tmTest.
    QFile::remove(Pending(reports[0]));
    EXPECT_TRUE(PendingReports().isEmpty());
    // Restarting at 10 ms brings a tick at once instead of after 150 s.
    Timer(w)->start(10);
    EXPECT_TRUE(WaitUntil([&] { return !PendingReports().isEmpty(); }));
    b->click();
    ExpectOff(w);
}

// A missing sample gives exactly one error, which names the full path in the current folder. No
// report is written, yet the timer keeps running and the caption stays in test mode, so later
// ticks try again.
TEST_F(TestModeWindowTest, AMissingSampleIsReportedWritesNothingAndLeavesTheModeOn)
{
    WriteConfig(TestDb::ClosedPort());
    ScopedCurrentDir cwd(here.path());
    TfmMain w(false);
    Button(w)->click();
    ASSERT_EQ(Messages.Shown.size(), 1);
    EXPECT_EQ(Messages.Shown[0].Kind, TMessageKind::Error);
    EXPECT_TRUE(Messages.Shown[0].Text.contains(QDir(here.path()).filePath(TestSampleFileName)))
        << Messages.Shown[0].Text.toStdString();
    EXPECT_TRUE(PendingReports().isEmpty());
    EXPECT_TRUE(Timer(w)->isActive());
    EXPECT_EQ(Button(w)->text(), "测试中，点击停止");

    // The next tick finds the sample.
    WriteSample("x\r\n");
    Timer(w)->start(10);
    EXPECT_TRUE(WaitUntil([&] { return !PendingReports().isEmpty(); }));
    EXPECT_EQ(Messages.Shown.size(), 1);
}

TEST_F(TestModeWindowTest, TheShippedSampleTravelsIntoTheDatabaseWithItsAttachments)
{
    REQUIRE_TEST_DB();
    // A unique robot name keeps rows left by other runs from matching the query below.
    const QString robot = TestDb::UniqueName("BXT");
    WriteConfig(TestDb::Port(), robot);
    const QString samples = QStringLiteral(ZDZ_SAMPLES_BUILD_DIR);
    QStringList names;
    // The attachment names are read from the shipped sample itself, decoded as CP936, so the test
    // follows whatever the sample lists.
    TReportFile::GetAttachmentNames(TReportFile(QDir(samples).filePath(TestSampleFileName), 0).ReadText("CP936"),
                                    names);
    ASSERT_EQ(names.size(), 2);
    // The samples folder becomes current, so the window finds the sample by its bare name, and
    // ReadFileBytes below finds each attachment by its bare name too.
    ScopedCurrentDir cwd(samples);
    TfmMain w(false);
    ASSERT_TRUE(w.Settings().DbReady());
    Button(w)->click();
    ASSERT_EQ(PendingReports().size(), 1);
    const QString file = PendingReports()[0];
    const QString title = QFileInfo(file).completeBaseName();

    const QString sql = "SELECT raw_report_id, trans_over, att_count FROM raw_report WHERE robot_name=:r AND "
                        "report_title=:t";
    // The row counts as complete once exactly one row matches and trans_over is no longer NULL.
    // Only then are the attachment count and the attachment rows checked.
    ASSERT_TRUE(WaitUntil([&] {
        const QList<QVariantList> rows = TestDb::Query("robots", sql, {{"r", robot}, {"t", title}});
        return rows.size() == 1 && !rows[0][1].isNull();
    })) << "no complete raw_report row for " << title.toStdString();
    const QList<QVariantList> row = TestDb::Query("robots", sql, {{"r", robot}, {"t", title}});
    EXPECT_EQ(row[0][2].toInt(), 2);
    const QList<QVariantList> attachments =
        TestDb::Query("robots",
                      "SELECT file_name, file_size, file_data FROM raw_report_attachments WHERE raw_report_id=:id "
                      "ORDER BY file_name",
                      {{"id", row[0][0]}});
    ASSERT_EQ(attachments.size(), 2);
    // Sorting the names lines them up with the rows, which are ordered by file_name, so the i-th
    // name is compared with the i-th row.
    names.sort();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(names[i].toStdString());
        const QByteArray bytes = ReadFileBytes(names[i]);
        EXPECT_EQ(attachments[i][0].toString(), names[i]);
        EXPECT_EQ(attachments[i][1].toLongLong(), bytes.size());
        EXPECT_EQ(attachments[i][2].toByteArray(), bytes);
    }
    // After delivery the report file turns up in the sent folder under the same name.
    EXPECT_TRUE(WaitUntil([&] { return QFileInfo::exists(Sent(file)); }));
    Button(w)->click();
    EXPECT_TRUE(Messages.Shown.isEmpty()) << Messages.Texts().join('\n').toStdString();
}

} // namespace
