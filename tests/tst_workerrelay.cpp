// The relay on its own: the order of deliveries across the three signal
// objects, deliveries inside a receiver's nested event loop, and the
// teardown of the objects and the relay on their own thread after the last
// delivery.
#include "link/workerrelay.h"
#include "link/workers.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <functional>
#include <pthread.h>
#include <sched.h>
#include <thread>

namespace {

const char *const kNames[] = {"finished", "progress", "msg"};

// The three signal objects of one relay, with everything that happens to
// them recorded in one list on the thread that built them.
class Fixture : public QObject {
public:
    WorkSignals *targets[3] = {new WorkSignals, new WorkSignals, new WorkSignals};
    WorkerRelay *relay = new WorkerRelay(targets[0], targets[1], targets[2]);
    QPointer<WorkerRelay> relayAlive = relay;
    QStringList events;
    bool wrongThread = false;
    // Called after each delivery has been recorded.
    std::function<void(int target, const QVariant &a)> hook;

    Fixture()
    {
        for (int t = 0; t < 3; ++t) {
            connect(targets[t], &WorkSignals::result, this, [this, t](const QVariant &a, const QVariant &b) {
                note(QStringLiteral("%1 %2 %3").arg(QLatin1String(kNames[t]), a.toString(), b.toString()));
                if (hook)
                    hook(t, a);
            });
            connect(targets[t], &QObject::destroyed, this,
                    [this, t] { note(QStringLiteral("deleted %1").arg(QLatin1String(kNames[t]))); },
                    Qt::DirectConnection);
        }
        connect(relay, &QObject::destroyed, this, [this] { note(QStringLiteral("deleted relay")); },
                Qt::DirectConnection);
    }

    bool gone() const { return relayAlive.isNull() && events.filter(QStringLiteral("deleted ")).size() == 4; }

private:
    void note(const QString &event)
    {
        wrongThread = wrongThread || QThread::currentThread() != thread();
        events << event;
    }
};

WorkerRelay::Target targetOf(int i)
{
    static const WorkerRelay::Target order[] = {WorkerRelay::ProgressChanged, WorkerRelay::MsgChanged,
                                                WorkerRelay::Finished};
    return order[i % 3];
}

QString expectedOf(int i)
{
    static const char *const names[] = {"progress", "msg", "finished"};
    return QStringLiteral("%1 %2 x").arg(QLatin1String(names[i % 3])).arg(i);
}

QStringList deletions() { return {"deleted finished", "deleted msg", "deleted progress", "deleted relay"}; }

} // namespace

class TestWorkerRelay : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void orderAcrossObjects_data();
    void orderAcrossObjects();
    void ownThreadDeliversAtOnce();
    void floodLeavesRoomForOtherEvents();
    void nestedLoopKeepsDelivering_data();
    void nestedLoopKeepsDelivering();
    void disposeInsideNestedLoop();
    void objectDeletedByReceiver();
    void relayDeletedBeforeDisposeReturns();
};

// Posts to the three objects in turn, then disposal; from another thread,
// or from this one.
void TestWorkerRelay::orderAcrossObjects_data()
{
    QTest::addColumn<bool>("otherThread");
    QTest::addColumn<int>("count");
    QTest::newRow("another thread, a few") << true << 10;
    QTest::newRow("another thread, a flood over many slices") << true << 60000;
    QTest::newRow("own thread") << false << 300;
}

void TestWorkerRelay::orderAcrossObjects()
{
    QFETCH(bool, otherThread);
    QFETCH(int, count);
    Fixture f;
    auto poster = [&f, count] {
        for (int i = 0; i < count; ++i)
            f.relay->post(targetOf(i), i, QStringLiteral("x"));
        f.relay->dispose();
    };
    if (otherThread)
        std::thread(poster).join();
    else
        poster();
    QTRY_VERIFY_WITH_TIMEOUT(f.gone(), 30000);
    QVERIFY(!f.wrongThread);
    QCOMPARE(f.events.size(), count + 4);
    for (int i = 0; i < count; ++i)
        QCOMPARE(f.events.at(i), expectedOf(i));
    QStringList last = f.events.mid(count);
    std::sort(last.begin(), last.end());
    QCOMPARE(last, deletions());
}

void TestWorkerRelay::ownThreadDeliversAtOnce()
{
    Fixture f;
    f.relay->post(WorkerRelay::ProgressChanged, QStringLiteral("a"), 1);
    QCOMPARE(f.events, QStringList{"progress a 1"});
    f.relay->post(WorkerRelay::Finished, 0, true);
    QCOMPARE(f.events, (QStringList{"progress a 1", "finished 0 true"}));
    f.relay->dispose();
    // Deleted only when control is back in the event loop.
    QCOMPARE(f.events.size(), 2);
    QVERIFY(!f.relayAlive.isNull());
    QTRY_VERIFY(f.gone());
    QVERIFY(!f.wrongThread);
}

// A flood from the pool thread is delivered in slices: an event posted after
// the whole flood runs before its last delivery.
void TestWorkerRelay::floodLeavesRoomForOtherEvents()
{
    const int n = 20000;
    Fixture f;
    f.hook = [](int, const QVariant &a) {
        // A slow receiver: the whole flood takes far longer than one slice.
        if (a.toInt() % 200 == 0)
            QThread::msleep(1);
    };
    int deliveredBeforeOther = -1;
    std::thread([&] {
        for (int i = 0; i < n; ++i)
            f.relay->post(WorkerRelay::ProgressChanged, i, QStringLiteral("x"));
        QMetaObject::invokeMethod(&f, [&] { deliveredBeforeOther = f.events.size(); }, Qt::QueuedConnection);
        f.relay->dispose();
    }).join();
    QTRY_VERIFY_WITH_TIMEOUT(f.gone(), 30000);
    QCOMPARE(f.events.size(), n + 4);
    QVERIFY2(deliveredBeforeOther >= 0 && deliveredBeforeOther < n, qPrintable(QString::number(deliveredBeforeOther)));
}

// A receiver of the first post runs a nested event loop (a message box):
// the posts that wait meanwhile are delivered inside it, whether they were
// already queued with the first one or arrive while the box is open. No
// post comes after the box has closed to set a stalled delivery going.
void TestWorkerRelay::nestedLoopKeepsDelivering_data()
{
    QTest::addColumn<bool>("queuedWithFirst");
    QTest::newRow("queued with the first") << true;
    QTest::newRow("posted while the box is open") << false;
}

void TestWorkerRelay::nestedLoopKeepsDelivering()
{
    QFETCH(bool, queuedWithFirst);
    Fixture f;
    int seenInside = 0;
    std::atomic<bool> boxOpen{false};
    f.hook = [&](int target, const QVariant &) {
        if (target != WorkerRelay::MsgChanged)
            return;
        QEventLoop loop;
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        QTimer poll;
        connect(&poll, &QTimer::timeout, &loop, [&] {
            seenInside = f.events.filter(QStringLiteral("progress ")).size();
            if (seenInside == 50)
                loop.quit();
        });
        poll.start(2);
        boxOpen = true;
        loop.exec();
    };
    std::thread poster([&] {
        f.relay->post(WorkerRelay::MsgChanged, QStringLiteral("oops"), QStringLiteral("Error"));
        for (int i = 0; !queuedWithFirst && !boxOpen && i < 10000; ++i)
            QThread::msleep(1);
        for (int i = 0; i < 50; ++i)
            f.relay->post(WorkerRelay::ProgressChanged, i, QStringLiteral("x"));
        f.relay->dispose();
    });
    // Queued with the first: all of them wait before this thread delivers any.
    if (queuedWithFirst)
        poster.join();
    QTRY_VERIFY_WITH_TIMEOUT(f.gone(), 20000);
    if (poster.joinable())
        poster.join();
    QCOMPARE(seenInside, 50);
    QCOMPARE(f.events.first(), QStringLiteral("msg oops Error"));
    for (int i = 0; i < 50; ++i)
        QCOMPARE(f.events.at(1 + i), QStringLiteral("progress %1 x").arg(i));
}

// The failure's box is still open, and the end box over it, when the worker
// is done and disposes of the relay: everything goes only after both boxes
// have closed and their deliveries have returned.
void TestWorkerRelay::disposeInsideNestedLoop()
{
    Fixture f;
    std::atomic<bool> disposed{false};
    QStringList aliveOnClose;
    f.hook = [&](int, const QVariant &) {
        QEventLoop loop;
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        QTimer poll;
        // Each box stays open until the disposal has been posted and the loop
        // has had a few turns to deliver it and run deferred deletions.
        int turnsAfter = 0;
        connect(&poll, &QTimer::timeout, &loop, [&] {
            if (disposed && ++turnsAfter == 3)
                loop.quit();
        });
        poll.start(20);
        loop.exec();
        aliveOnClose << QStringLiteral("relay %1, %2 deleted, closed on turn %3")
                            .arg(f.relayAlive ? "alive" : "gone")
                            .arg(f.events.filter(QStringLiteral("deleted ")).size())
                            .arg(turnsAfter);
    };
    std::thread poster([&] {
        f.relay->post(WorkerRelay::MsgChanged, QStringLiteral("oops"), QStringLiteral("Error"));
        f.relay->post(WorkerRelay::Finished, 1, true);
        QThread::msleep(100);
        f.relay->dispose();
        disposed = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(f.gone(), 20000);
    poster.join();
    QCOMPARE(f.events.mid(0, 2), (QStringList{"msg oops Error", "finished 1 true"}));
    const QString closed = QStringLiteral("relay alive, 0 deleted, closed on turn 3");
    QCOMPARE(aliveOnClose, (QStringList{closed, closed}));
    QVERIFY(!f.wrongThread);
}

// A receiver that deletes one of the objects: later posts to it are
// dropped, the others still arrive, and disposal deletes the rest.
void TestWorkerRelay::objectDeletedByReceiver()
{
    Fixture f;
    f.hook = [&](int target, const QVariant &) {
        if (target == WorkerRelay::MsgChanged)
            delete f.targets[WorkerRelay::MsgChanged];
    };
    std::thread([&] {
        f.relay->post(WorkerRelay::MsgChanged, QStringLiteral("once"), QStringLiteral("Error"));
        f.relay->post(WorkerRelay::MsgChanged, QStringLiteral("twice"), QStringLiteral("Error"));
        f.relay->post(WorkerRelay::Finished, 1, true);
        f.relay->dispose();
    }).join();
    QTRY_VERIFY_WITH_TIMEOUT(f.gone(), 20000);
    QCOMPARE(f.events.mid(0, 3), (QStringList{"msg once Error", "deleted msg", "finished 1 true"}));
    QCOMPARE(f.events.size(), 6);
    QVERIFY(!f.wrongThread);
}

// The owning thread may delete the relay as soon as the disposal is posted,
// before the disposing call has returned: that call must not touch the relay
// after its post. Here the disposing thread shares this thread's processor
// at idle priority, so the post's wake-up hands the processor over at once
// and the relay is gone before the disposing thread runs on.
void TestWorkerRelay::relayDeletedBeforeDisposeReturns()
{
    cpu_set_t saved;
    QCOMPARE(pthread_getaffinity_np(pthread_self(), sizeof saved, &saved), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &saved)) {
            CPU_SET(cpu, &one);
            break;
        }
    QCOMPARE(pthread_setaffinity_np(pthread_self(), sizeof one, &one), 0);
    struct RestoreAffinity {
        const cpu_set_t &set;
        ~RestoreAffinity() { pthread_setaffinity_np(pthread_self(), sizeof set, &set); }
    } restore{saved};

    // One round shows a relay touched after its deletion; a few more allow
    // for a processor handed over a little late.
    for (int round = 0; round < 3; ++round) {
        Fixture f;
        QEventLoop loop;
        connect(f.relay, &QObject::destroyed, &loop, &QEventLoop::quit);
        // The disposing thread runs at idle priority: on a busy processor it
        // may wait long for its turn.
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        std::thread disposer([&f, &one] {
            pthread_setaffinity_np(pthread_self(), sizeof one, &one);
            const sched_param idle{};
            pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
            f.relay->post(WorkerRelay::Finished, 0, true);
            f.relay->dispose();
        });
        loop.exec();
        disposer.join();
        QTRY_VERIFY(f.gone());
        QCOMPARE(f.events.first(), QStringLiteral("finished 0 true"));
    }
}

QTEST_GUILESS_MAIN(TestWorkerRelay)
#include "tst_workerrelay.moc"
