/*
 * Converts through the system ANSI code page (CP_ACP) in two passes: the first call measures the
 * result, and the second fills a buffer of that size. The codepage argument is ignored, and a
 * failed conversion yields empty output instead of an exception.
 */
#include "platform/ansi_codepage.h"

#include <windows.h>

QString DecodeAnsi(const QByteArray &bytes, const QString &codepage)
{
    Q_UNUSED(codepage);
    if (bytes.isEmpty())
        return QString();
    const int length = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, bytes.constData(),
                                           int(bytes.size()), nullptr, 0);
    if (length <= 0)
        return QString();
    QString text(length, Qt::Uninitialized);
    const int written = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, bytes.constData(), int(bytes.size()),
                                            reinterpret_cast<wchar_t *>(text.data()), length);
    // A failing second pass returns 0, which leaves the text empty.
    text.truncate(qMax(written, 0));
    return text;
}

QByteArray EncodeAnsi(const QString &text, const QString &codepage)
{
    Q_UNUSED(codepage);
    if (text.isEmpty())
        return QByteArray();
    const auto *wide = reinterpret_cast<const wchar_t *>(text.utf16());
    const int length = WideCharToMultiByte(CP_ACP, 0, wide, int(text.size()), nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return QByteArray();
    QByteArray bytes(length, Qt::Uninitialized);
    const int written = WideCharToMultiByte(CP_ACP, 0, wide, int(text.size()), bytes.data(), length,
                                            nullptr, nullptr);
    bytes.truncate(qMax(written, 0));
    return bytes;
}
