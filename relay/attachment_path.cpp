/*
 * Turns an attachment name into a file path for the chosen path style, and takes the bare file
 * name from a name. For example, the POSIX style with name "sub\a.txt" and base "/up" gives
 * "/up/sub/a.txt".
 */
#include "relay/attachment_path.h"

namespace {

bool IsAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

QString WindowsPath(const QString &name, const QString &base)
{
    // Only a drive letter with ":\" counts as absolute, so "C:/x" or "C:x" is joined to the base.
    if (name.size() >= 3 && IsAsciiLetter(name[0]) && name[1] == QLatin1Char(':') && name[2] == QLatin1Char('\\'))
        return name;
    QString path = base;
    if (!path.endsWith(QLatin1Char('\\')) && !path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('\\');
    if (name.startsWith(QLatin1Char('\\')) || name.startsWith(QLatin1Char('/')))
        path += QStringView(name).mid(1);
    else
        path += name;
    return path;
}

QString PosixPath(const QString &name, const QString &base)
{
    if (name.startsWith(QLatin1Char('/')))
        return name;
    QString relative = name;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // After the replace, a name such as "\a" has become "/a" and loses that slash. A name that
    // began with "/" was already returned unchanged above.
    if (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    QString path = base;
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path + relative;
}

} // namespace

QString ResolveAttachmentPath(const QString &name, const QString &uploadBaseDir, TPathStyle style)
{
    return style == TPathStyle::Windows ? WindowsPath(name, uploadBaseDir) : PosixPath(name, uploadBaseDir);
}

QString AttachmentShortName(const QString &name)
{
    // Scans backward from the end. "C:\r\a.txt" and "C:a.txt" both give "a.txt"; a name ending in
    // a delimiter gives an empty string.
    for (qsizetype i = name.size() - 1; i >= 0; --i) {
        const QChar c = name[i];
        if (c == QLatin1Char('\\') || c == QLatin1Char('/') || c == QLatin1Char(':'))
            return name.mid(i + 1);
    }
    return name;
}
