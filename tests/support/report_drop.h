#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// The text of a report: a line before the title, the title, a body and one
// "[@fn:...@fn]" marker per attachment name.
QString ReportText(const QString &title, const QStringList &attachments, const QString &body = "正文 body");

// Writes text in CP936 beside the pending folder and renames it to path, as a
// robot drops a report: the client never sees it half written. With a valid
// lastWrite, that is the file's time, which orders the client's queue.
void DropGbkReport(const QString &path, const QString &text, const QDateTime &lastWrite = {});
