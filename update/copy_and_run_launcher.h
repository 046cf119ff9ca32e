#pragma once

#include <QByteArray>
#include <QString>

// Hands an upgrade over to the copy-and-run helper, which the client carries
// as the resource COPY_AND_RUN: the helper waits for this client to exit,
// copies the download over its executable and starts it.

// "copy_and_run.exe" on Windows, "copy_and_run" elsewhere.
QString CopyAndRunFileName();

// Where the helper is written: the temporary folder joined with its file name.
// Raises EAppError when there is no temporary folder.
QString CopyAndRunPath();

// The helper program built with this client.
QByteArray EmbeddedCopyAndRun();

// Makes runnerPath hold exactly the embedded helper, runnable by this user
// only: a missing file is written, a different one (a helper of another
// build) or one that others could have changed is replaced, an equal one is
// left alone. True when the file was written. Raises EAppError on failure.
bool ProvideCopyAndRun(const QString &runnerPath);

// Provides the helper in the temporary folder and starts it detached, without
// a console window, with the two arguments downloadedFile and
// executablePath. Does not wait for it. Raises EAppError when the helper
// cannot be written or started.
void StartCopyAndRun(const QString &downloadedFile, const QString &executablePath);

// The same for the running executable.
void StartCopyAndRun(const QString &downloadedFile);
