// The real helper on Windows (also run under Wine by
// scripts/build-copy-and-run-windows.sh). Plain C++ and Win32: no Qt.
#include "copy_and_run/copy_and_run.h"
#include "copy_and_run/system_files.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using copy_and_run::Path;

namespace {

// Reads the whole file as bytes; a missing file gives an empty string.
std::string ReadBytes(const Path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const Path &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good()) << path.string();
}

std::vector<std::string> LinesOf(const std::string &text)
{
    // Splits on CR LF, the helper's line end here. A last piece without CR LF gets "<no CR LF>"
    // appended, so a missing terminator fails the comparison.
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at) + "<no CR LF>");
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

bool WaitUntil(const std::function<bool()> &done)
{
    // Polls every 20 ms for at most 60 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        Sleep(20);
    }
    return true;
}

// Starts program with the arguments, each quoted; the handle is the caller's.
HANDLE Start(const Path &program, const std::vector<std::wstring> &args)
{
    // The program is repeated, quoted, as the first token of the command line, and each argument
    // is quoted so spaces in temp paths stay in one argument.
    std::wstring line = L"\"" + program.wstring() + L"\"";
    for (const std::wstring &arg : args)
        line += L" \"" + arg + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // FALSE keeps handles from being inherited, and CREATE_NO_WINDOW stops a console window from
    // opening.
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &info))
        return nullptr;
    // The thread handle is not needed and is closed at once; the caller owns the process handle.
    CloseHandle(info.hThread);
    return info.hProcess;
}

int RunToEnd(const Path &program, const std::vector<std::wstring> &args)
{
    const HANDLE process = Start(program, args);
    if (!process)
        return -1;
    // Waits up to two minutes; if the wait times out, GetExitCodeProcess reports STILL_ACTIVE,
    // which no case expects.
    WaitForSingleObject(process, 120000);
    // -1 remains when the exit code can't be read.
    DWORD code = DWORD(-1);
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return int(code);
}

// Removes path, waiting (ten seconds at most) while a program that is still
// ending keeps its file in use.
void RemoveOnceFree(const Path &path)
{
    std::error_code error;
    // remove with an error code returns false instead of throwing, both for a missing file and a
    // locked one; exists tells the two apart.
    for (int tries = 0; tries < 200; ++tries) {
        if (fs::remove(path, error) || !fs::exists(path))
            return;
        Sleep(50);
    }
    fs::remove(path); // throws with the reason
}

struct CopyAndRunWindows : ::testing::Test
{
    Path dir;
    Path helper, source, dest, aside, started;
    HANDLE oldClient = nullptr;

    void SetUp() override
    {
        const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
        // The folder is named after the test so tests don't share files, and remove_all clears
        // what an earlier run left.
        dir = fs::temp_directory_path() / (std::string("copy_and_run-") + test->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "bin");
        fs::create_directories(dir / "download");
        fs::create_directories(dir / "app");
        helper = dir / "bin" / "copy_and_run.exe";
        source = dir / "download" / "zadizariru.exe";
        dest = dir / "app" / "zadizariru.exe";
        // Appending to the native string adds ".old" after ".exe" rather than replacing the
        // extension.
        aside = dest.native() + L".old";
        started = dest.native() + L".started";
        // The log goes beside the program, so each test runs its own copy.
        fs::copy_file(fs::u8path(ZDZ_COPY_AND_RUN), helper);
    }

    void TearDown() override
    {
        if (oldClient) {
            TerminateProcess(oldClient, 1);
            WaitForSingleObject(oldClient, INFINITE);
            CloseHandle(oldClient);
        }
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    void StartOldClient()
    {
        // The old client is a copy of the marker program started with "sleep"; the tests below
        // expect it to still be running and holding the destination.
        fs::copy_file(fs::u8path(ZDZ_COPY_AND_RUN_MARKER), dest, fs::copy_options::overwrite_existing);
        oldClient = Start(dest, {L"sleep"});
        ASSERT_NE(oldClient, nullptr);
    }

    std::vector<std::string> Expected(const std::vector<std::string> &tail) const
    {
        // TextOf gives the paths as the helper prints them.
        std::vector<std::string> lines{"Param 1: " + copy_and_run::TextOf(source),
                                       "Param 2: " + copy_and_run::TextOf(dest)};
        lines.insert(lines.end(), tail.begin(), tail.end());
        return lines;
    }
};

const std::string Exists = "The dest file exists, try to delete it.";
const std::string Deleted = "The dest file has been deleted.";
const std::string Coping = "Coping source file to dest.";
const std::string Starting = "Starting the dest.";

struct Case
{
    const char *name;
    bool sourceThere, oldThere, holdSource, sourceRuns;
    int exitCode;
    std::vector<std::string> lines;
    // destIsNew means the destination holds the new bytes; otherwise it holds the old bytes, or
    // nothing when there was no old build.
    bool destIsNew, asideAfter;
};

} // namespace

TEST_F(CopyAndRunWindows, OutcomesLinesAndFiles)
{
    // The marker program is the runnable new build; the case that must fail to start writes plain
    // text instead.
    const std::string marker = ReadBytes(fs::u8path(ZDZ_COPY_AND_RUN_MARKER));
    ASSERT_FALSE(marker.empty());
    const Case cases[] = {
        {"replaces and starts the new build", true, true, false, true, 0,
         {Exists, Deleted, Coping, Starting, "OK."}, true, false},
        {"destination absent from the start", true, false, false, true, 0,
         {Deleted, Coping, Starting, "OK."}, true, false},
        {"source missing: the old client stays", false, true, false, true, 1,
         {"The specified source file is not found."}, false, false},
        // Another program writes the download: the old executable is back.
        {"copy fails", true, true, true, true, 3,
         {Exists, Deleted, Coping, "Failed to copy source file to the dest."}, false, false},
        {"new build will not start", true, true, false, false, 4,
         {Exists, Deleted, Coping, Starting, "Failed to start the dest."}, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The build started by the case before may still be ending.
        for (const Path &path : {source, dest, aside, started, Path(helper).replace_extension(".log")})
            RemoveOnceFree(path);
        const std::string newBytes = c.sourceRuns ? marker : std::string("not a program");
        if (c.sourceThere)
            WriteBytes(source, newBytes);
        if (c.oldThere)
            WriteBytes(dest, "old build");
        // Opening the source for writing with share mode 0 locks it, so the helper's copy fails.
        HANDLE held = INVALID_HANDLE_VALUE;
        if (c.holdSource)
            held = CreateFileW(source.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);

        EXPECT_EQ(RunToEnd(helper, {source.wstring(), dest.wstring()}), c.exitCode);
        // The lock is released only after the helper has exited.
        if (held != INVALID_HANDLE_VALUE)
            CloseHandle(held);

        EXPECT_EQ(LinesOf(ReadBytes(Path(helper).replace_extension(".log"))), Expected(c.lines));
        // An absent destination reads as an empty string.
        EXPECT_EQ(ReadBytes(dest), c.destIsNew ? newBytes : c.oldThere ? "old build" : "");
        EXPECT_EQ(fs::exists(aside), c.asideAfter);
        // Only exit code 0 starts the new build, and its marker appears some time after the helper
        // exits.
        if (c.exitCode == 0) {
            EXPECT_TRUE(WaitUntil([&] { return fs::exists(started); }));
        } else {
            EXPECT_FALSE(fs::exists(started));
        }
    }
}

TEST_F(CopyAndRunWindows, NoArgumentsEndWithSourceMissing)
{
    // Without arguments the helper logs empty parameters and exits with 1.
    EXPECT_EQ(RunToEnd(helper, {}), 1);
    EXPECT_EQ(LinesOf(ReadBytes(Path(helper).replace_extension(".log"))),
              (std::vector<std::string>{"Param 1: ", "Param 2: ", "The specified source file is not found."}));
}

namespace {

// Counts MoveAside calls and lets a test act during a pause with that count.
struct TObservedFiles : copy_and_run::TSystemFiles
{
    int MoveAttempts = 0;
    std::function<void(int)> OnPause;

    bool MoveAside(const Path &d, const Path &a) override
    {
        ++MoveAttempts;
        return TSystemFiles::MoveAside(d, a);
    }
    void Pause(std::chrono::milliseconds span) override
    {
        if (OnPause)
            OnPause(MoveAttempts);
        TSystemFiles::Pause(span);
    }
};

} // namespace

TEST_F(CopyAndRunWindows, OldClientThatNeverExitsKeepsItsExecutable)
{
    StartOldClient();
    WriteBytes(source, "new build");
    const std::string oldBytes = ReadBytes(dest);
    TObservedFiles files;
    // 100 attempts 1 ms apart all fail while the old client runs.
    const int code = copy_and_run::RunCopyAndRun({source, dest}, files, {100, std::chrono::milliseconds(1)},
                                                 [](const std::string &) {});
    EXPECT_EQ(code, copy_and_run::ExitDestBusy);
    EXPECT_EQ(files.MoveAttempts, 100);
    EXPECT_TRUE(ReadBytes(dest) == oldBytes) << "the old executable is untouched";
    EXPECT_FALSE(fs::exists(aside));
}

TEST_F(CopyAndRunWindows, ReplacesTheOldClientOnceItHasExited)
{
    StartOldClient();
    // The source is the marker program, so the started check at the end can succeed.
    WriteBytes(source, ReadBytes(fs::u8path(ZDZ_COPY_AND_RUN_MARKER)));
    TObservedFiles files;
    // The old client is ended during the pause after the third failed attempt, so the fourth
    // succeeds.
    files.OnPause = [this](int attempts) {
        if (attempts == 3) {
            TerminateProcess(oldClient, 1);
            WaitForSingleObject(oldClient, INFINITE);
        }
    };
    const int code = copy_and_run::RunCopyAndRun({source, dest}, files, {100, std::chrono::milliseconds(1)},
                                                 [](const std::string &) {});
    EXPECT_EQ(code, copy_and_run::ExitOk);
    EXPECT_EQ(files.MoveAttempts, 4);
    EXPECT_FALSE(fs::exists(aside));
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(started); }));
}
