#include "copy_and_run/copy_and_run.h"

namespace copy_and_run {

TArguments ArgumentsOf(const std::vector<Path> &afterProgram)
{
    TArguments args;
    if (afterProgram.size() > 0)
        args.Source = afterProgram[0];
    if (afterProgram.size() > 1)
        args.Dest = afterProgram[1];
    return args;
}

Path AsidePathOf(const Path &dest)
{
    Path aside = dest;
    aside += ".old";
    return aside;
}

Path LogPathOf(const Path &program)
{
    Path log = program;
    log.replace_extension(".log");
    return log;
}

std::string TextOf(const Path &path)
{
#if defined(__cpp_char8_t)
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
#else
    return path.u8string();
#endif
}

int RunCopyAndRun(const TArguments &args, TFileOps &ops, const TRetry &retry, const TSay &say)
{
    say("Param 1: " + TextOf(args.Source));
    say("Param 2: " + TextOf(args.Dest));

    if (!ops.FileExists(args.Source)) {
        say("The specified source file is not found.");
        return ExitSourceMissing;
    }

    if (ops.FileExists(args.Dest))
        say("The dest file exists, try to delete it.");
    // Failing to move the old executable is the only sign that the old client
    // still runs; it gets tries attempts to exit.
    const Path aside = AsidePathOf(args.Dest);
    bool movedAside = false;
    int attempts = 0;
    while (ops.FileExists(args.Dest)) {
        if (ops.MoveAside(args.Dest, aside)) {
            movedAside = true;
            break;
        }
        if (++attempts >= retry.Tries) {
            say("Failed to delete existing dest file.");
            return ExitDestBusy;
        }
        ops.Pause(retry.Pause);
    }
    say("The dest file has been deleted.");

    say("Coping source file to dest.");
    // A new file takes the old one's permissions, so it stays as runnable as
    // the executable it replaces.
    if (!ops.Copy(args.Source, args.Dest, movedAside ? aside : args.Source)) {
        say("Failed to copy source file to the dest.");
        // Never leave the robot without a client.
        if (movedAside)
            ops.MoveBack(aside, args.Dest);
        return ExitCopyFailed;
    }

    say("Starting the dest.");
    if (!ops.Start(args.Dest)) {
        say("Failed to start the dest.");
        // The old build stays beside it for whoever repairs the machine.
        return ExitStartFailed;
    }
    if (movedAside)
        ops.Remove(aside);
    say("OK.");
    return ExitOk;
}

} // namespace copy_and_run
