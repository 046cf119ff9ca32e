/*
 * Drives RunCopyAndRun through a fake TFileOps that keeps files as a set of paths, so every
 * outcome of replacing and starting the client can be checked without the disk. A case lists the
 * starting files, how many move attempts the old client blocks, and whether copy and start work.
 * It also lists the expected exit code, output lines, attempt and pause counts, recorded calls and
 * final files. The expectations follow this sequence: check the source, move the destination aside
 * with retries, copy using the old file's mode (or the source's when there is none), start, and
 * remove the aside copy only after a successful start.
 */
#include "copy_and_run/copy_and_run.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace copy_and_run;

namespace {

using Lines = std::vector<std::string>;

// The paths only need to be distinct; nothing is read from disk.
const Path Source = "/t/zadizariru.new";
const Path Dest = "/app/zadizariru";
const Path Aside = "/app/zadizariru.old";

// Files as a set of names; the old client "runs" for busyAttempts attempts
// (-1: for ever).
struct TFakeOps : TFileOps
{
    std::set<Path> Files;
    int BusyAttempts = 0;
    bool CopyWorks = true;
    bool StartWorks = true;
    // Default TRetry pauses are expected to be 100 ms; Pause fails the test on any other span.
    std::chrono::milliseconds ExpectedPause{100};

    int MoveAttempts = 0;
    int Pauses = 0;
    Lines Calls; // every call but the move attempts and pauses

    bool FileExists(const Path &path) override { return Files.count(path) > 0; }
    bool MoveAside(const Path &dest, const Path &aside) override
    {
        ++MoveAttempts;
        // -1 fails every attempt. A count n fails the first n attempts, so 99 gives 99 failures
        // and success on attempt 100.
        if (BusyAttempts < 0 || MoveAttempts <= BusyAttempts)
            return false;
        // A successful move renames the destination to the aside path within the set.
        Files.erase(dest);
        Files.insert(aside);
        return true;
    }
    bool MoveBack(const Path &aside, const Path &dest) override
    {
        Calls.push_back("move back");
        Files.erase(aside);
        Files.insert(dest);
        return true;
    }
    bool Copy(const Path &, const Path &dest, const Path &modeFrom) override
    {
        // Records whose mode the copy takes: the aside file when an old one was moved, otherwise
        // the source.
        Calls.push_back("copy, mode of " + modeFrom.filename().string());
        if (CopyWorks)
            Files.insert(dest);
        // A failed copy leaves no destination behind.
        return CopyWorks;
    }
    void Remove(const Path &path) override
    {
        Calls.push_back("remove " + path.filename().string());
        Files.erase(path);
    }
    bool Start(const Path &) override
    {
        Calls.push_back("start");
        return StartWorks;
    }
    void Pause(std::chrono::milliseconds span) override
    {
        EXPECT_EQ(span, ExpectedPause);
        ++Pauses;
    }
};

struct Case
{
    const char *name;
    std::vector<Path> args;
    std::set<Path> files;
    int busyAttempts;
    bool copyWorks, startWorks;
    int exitCode;
    Lines lines; // after the two parameter lines
    int moveAttempts, pauses;
    Lines calls;
    std::set<Path> filesAfter;
};

const std::string P1 = "Param 1: " + Source.string();
const std::string P2 = "Param 2: " + Dest.string();
const std::string Exists = "The dest file exists, try to delete it.";
const std::string Deleted = "The dest file has been deleted.";
const std::string Coping = "Coping source file to dest.";
const std::string Starting = "Starting the dest.";

} // namespace

TEST(CopyAndRunLogic, EachOutcomeWithItsLinesAndFiles)
{
    // 100 attempts with 99 pauses means the default TRetry allows 100 attempts and pauses only
    // between them. With no destination there is no move attempt, yet the "deleted" line still
    // appears. A third argument is ignored.
    const Case cases[] = {
        {"source missing: nothing is touched", {Source, Dest}, {Dest}, 0, true, true, 1,
         {"The specified source file is not found."}, 0, 0, {}, {Dest}},
        {"destination absent from the start", {Source, Dest}, {Source}, 0, true, true, 0,
         {Deleted, Coping, Starting, "OK."}, 0, 0, {"copy, mode of zadizariru.new", "start"},
         {Source, Dest}},
        {"old client already gone", {Source, Dest, "ignored"}, {Source, Dest}, 0, true, true, 0,
         {Exists, Deleted, Coping, Starting, "OK."}, 1, 0,
         {"copy, mode of zadizariru.old", "start", "remove zadizariru.old"}, {Source, Dest}},
        {"old client exits on the last attempt", {Source, Dest}, {Source, Dest}, 99, true, true, 0,
         {Exists, Deleted, Coping, Starting, "OK."}, 100, 99,
         {"copy, mode of zadizariru.old", "start", "remove zadizariru.old"}, {Source, Dest}},
        {"old client never exits: the destination stays", {Source, Dest}, {Source, Dest}, -1, true, true, 2,
         {Exists, "Failed to delete existing dest file."}, 100, 99, {}, {Source, Dest}},
        {"copy fails: the old executable is put back", {Source, Dest}, {Source, Dest}, 0, false, true, 3,
         {Exists, Deleted, Coping, "Failed to copy source file to the dest."}, 1, 0,
         {"copy, mode of zadizariru.old", "move back"}, {Source, Dest}},
        {"copy fails without an old executable", {Source, Dest}, {Source}, 0, false, true, 3,
         {Deleted, Coping, "Failed to copy source file to the dest."}, 0, 0,
         {"copy, mode of zadizariru.new"}, {Source}},
        {"start fails: the old build is kept beside", {Source, Dest}, {Source, Dest}, 0, true, false, 4,
         {Exists, Deleted, Coping, Starting, "Failed to start the dest."}, 1, 0,
         {"copy, mode of zadizariru.old", "start"}, {Source, Dest, Aside}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TFakeOps ops;
        ops.Files = c.files;
        ops.BusyAttempts = c.busyAttempts;
        ops.CopyWorks = c.copyWorks;
        ops.StartWorks = c.startWorks;
        Lines said;
        // Lines arrive through the callback; the first two always echo the parameters, even when
        // the source is missing.
        const int code = RunCopyAndRun(ArgumentsOf(c.args), ops, TRetry(),
                                       [&said](const std::string &line) { said.push_back(line); });
        Lines expected{P1, P2};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(code, c.exitCode);
        EXPECT_EQ(said, expected);
        EXPECT_EQ(ops.MoveAttempts, c.moveAttempts);
        EXPECT_EQ(ops.Pauses, c.pauses);
        EXPECT_EQ(ops.Calls, c.calls);
        EXPECT_EQ(ops.Files, c.filesAfter);
    }
}
