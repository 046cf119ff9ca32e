// The logger's auto-reset event: many signals, one delivery on the owner's thread.
#include "logger_test_util.h"

#include <QThread>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Three Signal calls before any delivery collapse into one Signalled emission. Count stays 0 until
// Deliver runs the posted events, and a second Deliver finds nothing pending.
TEST(LogEvent, SignalsBeforeDeliveryCoalesce)
{
    TEventCounter events;
    events.Event.Signal();
    events.Event.Signal();
    events.Event.Signal();
    EXPECT_EQ(events.Count, 0) << "delivery is queued, never immediate";
    EXPECT_EQ(events.Deliver(), 1);
    EXPECT_EQ(events.Deliver(), 1) << "nothing left over";

    events.Event.Signal();
    EXPECT_EQ(events.Deliver(), 2) << "re-armed after a delivery";
}

TEST(LogEvent, SignalFromTheHandlerGivesAnotherDelivery)
{
    TempLocalAppData tmp;
    TEventCounter events;
    TRNCILogger logger(tmp.FilePath(QStringLiteral("logs")), &events.Event, 1);
    bool logged = false;
    // On its first run the handler logs again, so the logger signals the event while a delivery is
    // still in progress.
    QObject::connect(&events.Event, &TLogEvent::Signalled, &events.Event, [&] {
        if (!logged) {
            logged = true;
            logger.Info(QStringLiteral("from the handler"));
        }
    });

    logger.Info(QStringLiteral("one"));
    logger.Info(QStringLiteral("two"));
    events.Deliver();
    // The first Deliver ran the handler once (count 1), and its Info posted a new signal, so this
    // delivery brings the count to 2. The next one finds nothing more.
    EXPECT_EQ(events.Deliver(), 2);
    EXPECT_EQ(events.Deliver(), 2);
}

TEST(LogEvent, SignalsFromOtherThreadsAreDeliveredOnTheOwnersThread)
{
    TEventCounter events;
    QThread *deliveredOn = nullptr;
    QObject::connect(&events.Event, &TLogEvent::Signalled, &events.Event,
                     [&] { deliveredOn = QThread::currentThread(); });
    auto signaller = [&] {
        for (int i = 0; i < 1000; ++i)
            events.Event.Signal();
    };
    // Two thousand signals from two plain std::threads still give one emission, and it runs on the
    // thread that calls sendPostedEvents.
    std::thread a(signaller), b(signaller);
    a.join();
    b.join();
    EXPECT_EQ(events.Count, 0);
    EXPECT_EQ(events.Deliver(), 1);
    EXPECT_EQ(deliveredOn, QThread::currentThread());
}

TEST(LogEvent, PendingSignalDiesWithTheEvent)
{
    int count = 0;
    {
        // When the event is destroyed with a signal still pending, the posted delivery is dropped,
        // so no handler runs afterwards.
        TLogEvent event;
        QObject::connect(&event, &TLogEvent::Signalled, [&] { ++count; });
        event.Signal();
    }
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(count, 0);
}

} // namespace
