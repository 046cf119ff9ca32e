#pragma once

#include <QString>
#include <QtGlobal>

// How an attachment name from a report becomes a file path.
// Windows: a name beginning with a drive letter, ":" and "\" is absolute.
// POSIX: a name beginning with "/" is absolute, and "\" in a relative name is
// read as "/".
enum class TPathStyle { Windows, Posix };

inline TPathStyle NativePathStyle()
{
#ifdef Q_OS_WIN
    return TPathStyle::Windows;
#else
    return TPathStyle::Posix;
#endif
}

// An absolute name unchanged; otherwise the base folder and the name with one
// delimiter between them (one leading delimiter of the name is dropped).
QString ResolveAttachmentPath(const QString &name, const QString &uploadBaseDir, TPathStyle style);

// The part of name after its last "\", "/" or ":".
QString AttachmentShortName(const QString &name);
