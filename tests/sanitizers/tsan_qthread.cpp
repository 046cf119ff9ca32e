// Linked into every program of the ThreadSanitizer build (ZDZ_SANITIZE=thread)
// and nowhere else.
//
// QThread::wait() returning true means the thread's run() is over, but Qt's
// library is not built with TSan and signals the end through its own futex
// lock, which TSan cannot see. So a destructor that waits for its thread and
// then frees what the thread used looks like a race. This tells TSan what Qt
// guarantees: the thread releases when it emits finished(), and a wait() that
// returns true acquires. Qt's own calls inside its library are not affected.

#include <QThread>
#include <QVariant>
#include <dlfcn.h>
#include <sanitizer/tsan_interface.h>

namespace {

const char ReleaseAtFinish[] = "zdz_tsan_release_at_finish";

template <typename TFunction>
TFunction QtDefinition(const char *symbol)
{
    return reinterpret_cast<TFunction>(dlsym(RTLD_NEXT, symbol));
}

} // namespace

void QThread::start(Priority priority)
{
    using TStart = void (*)(QThread *, Priority);
    static const auto qtStart = QtDefinition<TStart>("_ZN7QThread5startENS_8PriorityE");
    if (!property(ReleaseAtFinish).toBool()) {
        setProperty(ReleaseAtFinish, true);
        // Emitted on the thread itself, after run() and before wait() returns.
        connect(this, &QThread::finished, this, [this] { __tsan_release(this); }, Qt::DirectConnection);
    }
    qtStart(this, priority);
}

bool QThread::wait(QDeadlineTimer deadline)
{
    using TWait = bool (*)(QThread *, QDeadlineTimer);
    static const auto qtWait = QtDefinition<TWait>("_ZN7QThread4waitE14QDeadlineTimer");
    const bool ended = qtWait(this, deadline);
    if (ended)
        __tsan_acquire(this);
    return ended;
}
