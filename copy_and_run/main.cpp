// copy_and_run SOURCE DEST: waits until the program at DEST has exited,
// copies SOURCE over it and starts it. Exit codes in copy_and_run.h.
#include "copy_and_run/copy_and_run.h"
#include "copy_and_run/system_files.h"

#include <cstdio>
#include <vector>

namespace {

int Run(const copy_and_run::Path &argv0, const std::vector<copy_and_run::Path> &args)
{
    using namespace copy_and_run;
    TLogFile log(LogPathOf(OwnProgramPath(argv0)));
    TSystemFiles files;
    return RunCopyAndRun(ArgumentsOf(args), files, TRetry(), [&log](const std::string &line) {
        log.WriteLine(line);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    });
}

} // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t **argv)
#else
int main(int argc, char **argv)
#endif
{
    std::vector<copy_and_run::Path> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    return Run(argc > 0 ? copy_and_run::Path(argv[0]) : copy_and_run::Path(), args);
}
