/*
 * Implements TSystemFiles and TLogFile on the Win32 API. The system itself detects a running
 * client: MoveAside takes an exclusive write handle on the destination and renames the file
 * through that handle, so RunByAnyProcess has nothing to add. Copy reads the whole source into
 * memory while others may only read it, creates the destination with CREATE_NEW and deletes it on
 * any failure; the modeFrom argument is not used here. Start hands the program to ShellExecuteW.
 */
#include "copy_and_run/system_files.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstring>
#include <vector>

namespace copy_and_run {

namespace {

bool ReadAll(const Path &path, std::vector<char> &bytes)
{
    // Others may read the download meanwhile, but not change it.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool ok = true;
    LARGE_INTEGER size;
    // Sizes above 0x7fffffff bytes are refused, which keeps the DWORD casts of the remaining
    // length exact.
    if (!GetFileSizeEx(file, &size) || size.QuadPart > 0x7fffffff) {
        ok = false;
    } else {
        bytes.resize(size_t(size.QuadPart));
        DWORD done = 0;
        size_t at = 0;
        while (ok && at < bytes.size()) {
            // A read returning zero bytes before the expected size counts as failure, so a file
            // that shrank meanwhile does not pass with a zero-filled tail.
            ok = ReadFile(file, bytes.data() + at, DWORD(bytes.size() - at), &done, nullptr) && done > 0;
            at += done;
        }
    }
    CloseHandle(file);
    return ok;
}

bool WriteAll(HANDLE file, const std::vector<char> &bytes)
{
    size_t at = 0;
    while (at < bytes.size()) {
        DWORD done = 0;
        // A write of zero bytes is treated as failure rather than looping forever.
        if (!WriteFile(file, bytes.data() + at, DWORD(bytes.size() - at), &done, nullptr) || done == 0)
            return false;
        at += done;
    }
    return true;
}

} // namespace

bool RunByAnyProcess(const Path &)
{
    // Windows itself refuses to open a running executable for writing.
    return false;
}

bool TSystemFiles::FileExists(const Path &path)
{
    if (path.empty())
        return false;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool TSystemFiles::MoveAside(const Path &dest, const Path &aside)
{
    // A running executable may be renamed but not opened for writing; the
    // exclusive handle both proves the old client is gone and keeps it from
    // being started again before the rename.
    const HANDLE file = CreateFileW(dest.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const std::wstring target = aside.native();
    // FILE_RENAME_INFO ends in a one-element FileName array, so the name's bytes are appended
    // after the struct. FileNameLength gives the length, so no terminator is needed.
    std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
    auto *info = reinterpret_cast<FILE_RENAME_INFO *>(buffer.data());
    // ReplaceIfExists lets a ".old" file left by an earlier failed start be overwritten.
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = DWORD(target.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, target.c_str(), info->FileNameLength);
    // The rename goes through the held exclusive handle, so no process can open the file between
    // the check and the move.
    const bool moved = SetFileInformationByHandle(file, FileRenameInfo, info, DWORD(buffer.size())) != 0;
    CloseHandle(file);
    return moved;
}

bool TSystemFiles::MoveBack(const Path &aside, const Path &dest)
{
    // MOVEFILE_REPLACE_EXISTING lets the old executable return even if a file appeared at the
    // destination in the meantime.
    return MoveFileExW(aside.c_str(), dest.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool TSystemFiles::Copy(const Path &source, const Path &dest, const Path &)
{
    std::vector<char> bytes;
    if (!ReadAll(source, bytes))
        return false;
    const HANDLE file = CreateFileW(dest.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool ok = WriteAll(file, bytes) && FlushFileBuffers(file);
    ok = CloseHandle(file) && ok;
    if (!ok)
        DeleteFileW(dest.c_str());
    return ok;
}

void TSystemFiles::Remove(const Path &path)
{
    DeleteFileW(path.c_str());
}

bool TSystemFiles::Start(const Path &program)
{
    // The shell may use COM for some file types.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const HINSTANCE result = ShellExecuteW(nullptr, L"open", program.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // CoUninitialize runs only after a successful CoInitializeEx, which includes S_FALSE for a
    // thread that was already initialized.
    if (SUCCEEDED(com))
        CoUninitialize();
    // ShellExecuteW returns a value above 32 on success; smaller values are error codes.
    return reinterpret_cast<INT_PTR>(result) > 32;
}

void TSystemFiles::Pause(std::chrono::milliseconds span)
{
    Sleep(DWORD(span.count()));
}

Path OwnProgramPath(const Path &argv0)
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (n == 0)
            return argv0;
        // A result equal to the buffer size means the path was truncated, so the buffer doubles
        // and the call is retried, e.g. 260 then 520.
        if (n < buffer.size())
            return Path(std::wstring(buffer.data(), n));
        buffer.resize(buffer.size() * 2);
    }
}

TLogFile::TLogFile(const Path &path)
    : FHandle(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr))
{
}

TLogFile::~TLogFile()
{
    if (FHandle != INVALID_HANDLE_VALUE)
        CloseHandle(FHandle);
}

bool TLogFile::IsOpen() const
{
    return FHandle != INVALID_HANDLE_VALUE;
}

void TLogFile::WriteLine(const std::string &line)
{
    if (FHandle == INVALID_HANDLE_VALUE)
        return;
    const std::string text = line + "\r\n";
    DWORD done = 0;
    // The result of WriteFile is ignored, because logging is best effort.
    WriteFile(FHandle, text.data(), DWORD(text.size()), &done, nullptr);
}

} // namespace copy_and_run
