#pragma once

#include <QDateTime>
#include <QString>

// The test mode's report: the sample report with a fresh title marker in
// front, written into the pending folder as if the robot had dropped it.

// Opened by its bare name, so it is looked for in the current folder.
extern const QString TestSampleFileName;

// "B2071FRT" and the local time as yyyyMMddHHmmss: 22 characters.
QString TestReportTitle(const QDateTime &localTime);

// The bytes of a test report: the title marker as the first line, then the
// sample's lines, each line followed by CR LF. The sample's bytes are copied
// as they are (no code-page conversion); CR LF, LF and a lone CR end a line.
QByteArray TestReportBytes(const QString &title, const QByteArray &sample);

// Reads the sample (a regular file only) and writes title + ".dck" into
// pendingDir, replacing a file of that name, without a moment in which a
// half-written report could be seen. Returns the path written. Raises
// EAppError with the file system's message when the sample cannot be read or
// the report cannot be written; nothing is written then.
QString WriteTestReport(const QString &pendingDir, const QDateTime &localTime = QDateTime::currentDateTime(),
                        const QString &samplePath = TestSampleFileName);
