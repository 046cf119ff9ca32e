#pragma once

#include "platform/file_identity.h"

#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <functional>

// One report file in the pending-reports folder: its path and its last-write
// time (UTC seconds since 1970, two-second resolution).
class TReportFile
{
public:
    TReportFile(const QString &filePath, qint64 fileTime);

    const QString &FilePath() const { return FFilePath; }
    qint64 FileTime() const { return FFileTime; }
    void Assign(const QString &filePath, qint64 fileTime);

    // True when the path names an existing file (links followed).
    bool Exists() const;
    // The part of the path after its last "\", "/" or ":".
    QString ShortName() const;

    // A sleep that may end early (a relay thread asked to stop); returns
    // false when it was cut short.
    using TSleep = std::function<bool(int milliseconds)>;

    // The whole file as text: all-ASCII bytes unchanged, anything else decoded
    // from the ANSI code page (codepage names it on POSIX, e.g. "CP936").
    // Empty when the file does not exist. A file another process holds open
    // for writing is tried five times, the sleep apart (one second by
    // default); then, or on a short read, EAppError is raised with the file
    // system's message, as it is at once for anything but a regular file.
    // *identity receives the identity of the file as it was read.
    QString ReadText(const QString &codepage, const TSleep &sleep = {}, TFileIdentity *identity = nullptr) const;
    // The decoding ReadText applies to the bytes it read.
    static QString DecodeText(const QByteArray &bytes, const QString &codepage);

    // The text between the first "[@title:" and the first "@title]" after it;
    // empty when there is none.
    static QString GetTitle(const QString &text);
    // Appends every non-empty "[@fn:...@fn]" name, in order, duplicates kept.
    static void GetAttachmentNames(const QString &text, QStringList &names);

    // A file's last-write time as stored in FFileTime: local time cut to an
    // even second, as UTC seconds since 1970.
    static qint64 FileTimeOf(const QFileInfo &info);

private:
    QString FFilePath;
    qint64 FFileTime;
};
