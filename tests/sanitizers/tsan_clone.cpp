// Linked into every program of the ThreadSanitizer build (ZDZ_SANITIZE=thread)
// and nowhere else.
//
// QProcess of Qt 6.4 starts a process with clone(CLONE_VM | CLONE_VFORK): the
// child runs in the parent's memory until it executes the program. TSan's clone
// interceptor of this compiler generation then does its after-fork bookkeeping
// in that shared memory, i.e. on the parent's own thread state: afterwards the
// parent's thread ignores all synchronisation (every later mutex looks like a
// race), signals raised in the process stay pending for good, and new threads
// end the process ("starting new threads after multi-threaded fork"). Without
// CLONE_VM the child is an ordinary copy, which TSan handles; the child still
// only sets up its descriptors and executes the program.

#include <cstdarg>
#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

extern "C" int clone(int (*fn)(void *), void *stack, int flags, void *arg, ...)
{
    va_list rest;
    va_start(rest, arg);
    pid_t *parentTid = va_arg(rest, pid_t *);
    void *tls = va_arg(rest, void *);
    pid_t *childTid = va_arg(rest, pid_t *);
    va_end(rest);

    using TClone = int (*)(int (*)(void *), void *, int, void *, ...);
    // The next definition is TSan's interceptor, which then calls the C library.
    static const auto next = reinterpret_cast<TClone>(dlsym(RTLD_NEXT, "clone"));
    if ((flags & CLONE_VM) && (flags & CLONE_VFORK))
        flags &= ~CLONE_VM;
    return next(fn, stack, flags, arg, parentTid, tls, childTid);
}
