#include "gui/shell.h"

#include "base/errors.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

namespace {

LPCWSTR Wide(const QString &text)
{
    return reinterpret_cast<LPCWSTR>(text.utf16());
}

QString ResultText(HRESULT hr)
{
    wchar_t *buffer = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                       | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<LPWSTR>(&buffer), 0,
                                   nullptr);
    QString text = n ? QString::fromWCharArray(buffer, static_cast<int>(n)).trimmed() : QString();
    if (buffer)
        LocalFree(buffer);
    if (text.isEmpty())
        text = QStringLiteral("0x%1").arg(static_cast<quint32>(hr), 8, 16, QLatin1Char('0'));
    return text;
}

void Check(HRESULT hr)
{
    if (FAILED(hr))
        throw EAppError(ResultText(hr));
}

template <typename T>
struct ComPtr
{
    T *P = nullptr;
    ~ComPtr()
    {
        if (P)
            P->Release();
    }
};

} // namespace

void ShellOpenFolder(const QString &folder)
{
    const QString native = QDir::toNativeSeparators(folder);
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", Wide(native), nullptr, nullptr, SW_SHOWNORMAL));
    if (result <= 32)
        throw EAppError(QStringLiteral("打开目录\"%1\"失败").arg(native));
}

QString ShellDesktopFolder()
{
    wchar_t path[MAX_PATH] = {};
    // CSIDL_DESKTOPDIRECTORY (0x0010), not created.
    if (SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK)
        return QString();
    QString folder = QString::fromWCharArray(path);
    if (folder.isEmpty())
        return QString();
    if (!folder.endsWith(QLatin1Char('\\')))
        folder += QLatin1Char('\\');
    return folder;
}

QString ShellLinkFileName(const QString &name)
{
    return name + QStringLiteral(".lnk");
}

void CreateShellLink(const QString &linkPath, const QString &target, const QString &)
{
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    struct Uninit
    {
        bool Needed;
        ~Uninit()
        {
            if (Needed)
                CoUninitialize();
        }
    } uninit{SUCCEEDED(init)};

    ComPtr<IShellLinkW> link;
    Check(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                           reinterpret_cast<void **>(&link.P)));
    ComPtr<IPersistFile> file;
    Check(link.P->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&file.P)));
    const QString nativeTarget = QDir::toNativeSeparators(target);
    Check(link.P->SetPath(Wide(nativeTarget)));
    const QString nativeLink = QDir::toNativeSeparators(linkPath);
    if (QFileInfo::exists(linkPath) && !DeleteFileW(Wide(nativeLink)))
        Check(HRESULT_FROM_WIN32(GetLastError()));
    Check(file.P->Save(Wide(nativeLink), FALSE));
}
