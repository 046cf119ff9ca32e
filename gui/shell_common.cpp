#include "gui/shell.h"

#include "platform/desktop_entry.h"

#include <QUrl>

QByteArray FolderLinkDesktopEntry(const QString &target, const QString &title)
{
    const QString url = QUrl::fromLocalFile(target).toString(QUrl::FullyEncoded);
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Link\n"
                                        "Name=%1\n"
                                        "Icon=folder\n"
                                        "URL=%2\n")
                             .arg(DesktopEntryEscapeString(title), DesktopEntryEscapeString(url));
    return text.toUtf8();
}
