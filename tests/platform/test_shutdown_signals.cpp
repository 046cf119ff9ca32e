/*
 * Checks that TShutdownSignals turns SIGTERM, SIGINT and SIGHUP into ShutdownRequested. The signal
 * is emitted later, on the object's thread, once per signal, and never inside the handler. Only
 * one instance may hold the handlers at a time. Once that holder is destroyed, the handlers that
 * were installed before it are back.
 */
#include "platform/shutdown_signals.h"

#include "support/wait.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

// The body is empty because only its address matters: it shows whether this handler is the one
// currently installed.
void MarkingHandler(int) {}

} // namespace

TEST(ShutdownSignals, EachSignalBecomesOneQueuedRequestOnTheObjectsThread)
{
    TShutdownSignals shutdown;
    ASSERT_TRUE(shutdown.Install());
    int count = 0;
    QThread *emittedOn = nullptr;
    QObject::connect(&shutdown, &TShutdownSignals::ShutdownRequested, [&] {
        ++count;
        emittedOn = QThread::currentThread();
    });

    const struct
    {
        const char *name;
        int signal;
        bool viaKill;
    } cases[] = {
        {"SIGTERM", SIGTERM, false},
        {"SIGINT", SIGINT, false},
        {"SIGHUP", SIGHUP, true},
        {"SIGTERM by kill", SIGTERM, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int before = count;
        // `kill` sends to the whole process, while `raise` targets the calling thread; both routes
        // are covered.
        if (c.viaKill)
            ASSERT_EQ(::kill(::getpid(), c.signal), 0);
        else
            ASSERT_EQ(::raise(c.signal), 0);
        // Right after the signal the count must not have moved yet, which proves the emission is
        // queued and not made from the handler.
        EXPECT_EQ(count, before) << "emitted inside the signal handler";
        EXPECT_TRUE(WaitUntil([&] { return count >= before + 1; }));
        EXPECT_EQ(count, before + 1);
        EXPECT_EQ(emittedOn, shutdown.thread());
    }

    // Two signals before the loop runs give two requests.
    const int before = count;
    ::raise(SIGTERM);
    ::raise(SIGHUP);
    EXPECT_TRUE(WaitUntil([&] { return count >= before + 2; }));
    // Flushes any extra queued emission, so a third request would show up in the count below.
    QCoreApplication::processEvents();
    EXPECT_EQ(count, before + 2);
}

TEST(ShutdownSignals, OneInstanceAtATimeAndPreviousHandlersReturn)
{
    struct sigaction marking = {};
    marking.sa_handler = MarkingHandler;
    sigemptyset(&marking.sa_mask);
    // Holds the handlers the test process had before the test, which are put back at the end so
    // later tests are unaffected.
    struct sigaction saved[3];
    const int handled[] = {SIGTERM, SIGINT, SIGHUP};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(::sigaction(handled[i], &marking, &saved[i]), 0);

    {
        TShutdownSignals first;
        ASSERT_TRUE(first.Install());
        // A second Install on an instance that already holds the handlers still succeeds.
        EXPECT_TRUE(first.Install());
        TShutdownSignals second;
        // While the first instance holds the handlers, another instance is refused.
        EXPECT_FALSE(second.Install());
        for (const int s : handled) {
            struct sigaction now = {};
            ::sigaction(s, nullptr, &now);
            EXPECT_NE(now.sa_handler, &MarkingHandler) << s;
        }
    }
    for (const int s : handled) {
        struct sigaction now = {};
        ::sigaction(s, nullptr, &now);
        // Destroying the holder puts the marking handler back on all three signals.
        EXPECT_EQ(now.sa_handler, &MarkingHandler) << s;
    }
    {
        // After the first is gone another may take over.
        TShutdownSignals again;
        EXPECT_TRUE(again.Install());
    }
    for (int i = 0; i < 3; ++i)
        ::sigaction(handled[i], &saved[i], nullptr);
}
