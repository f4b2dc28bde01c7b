/*
 * Tests LiveSegmentStream, whose coroutine next() hands out pushed segments, and whose finish()
 * ends the stream so that next() yields nullopt and later pushes no longer appear. Producers may
 * push from other threads, and each producer's segments keep their order. Link changes pushed with
 * pushLink sit among the segments in nextEvent() but are passed over by next(). When the last
 * reference is dropped on another thread, the object is deleted on its owner thread through a
 * deferred delete.
 */
#include "core/Transcription/LiveSegmentStream.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>

using namespace nolari;

namespace {

// Reads next() until it yields nullopt, so the task completes only after finish(); a stream that
// is never finished leaves it waiting.
QCoro::Task<QList<LiveSegment>> drain(std::shared_ptr<LiveSegmentStream> stream) {
    QList<LiveSegment> segments;
    while (std::optional<LiveSegment> segment = co_await stream->next())
        segments.append(*segment);
    co_return segments;
}

TEST(LiveSegmentStreamTest, SegmentsPushedFromOtherThreadsArriveInOrderUntilTheEnd) {
    auto stream = LiveSegmentStream::create();
    // Two threads push at once, so speakers interleave in any order; only each speaker's own order
    // is checked below.
    constexpr int kPerSpeaker = 300;
    auto produce = [stream](Speaker speaker) {
        for (int i = 0; i < kPerSpeaker; ++i)
            stream->push(LiveSegment{speaker, QString::number(i), i, i % 2 == 0});
    };
    std::thread me(produce, Speaker::me);
    std::thread remote(produce, Speaker::remote);
    me.join();
    remote.join();
    stream->finish();
    // Pushed after finish(): the size check below shows it never reaches the consumer.
    stream->push(LiveSegment{Speaker::me, QStringLiteral("late"), 0, true});

    const QList<LiveSegment> segments = QCoro::waitFor(drain(stream));
    ASSERT_EQ(segments.size(), 2 * kPerSpeaker);
    // One expected counter per speaker, indexed by the Speaker value cast to int.
    int next[2] = {0, 0};
    for (const LiveSegment& segment : segments) {
        int& expected = next[static_cast<int>(segment.speaker)];
        EXPECT_EQ(segment.text, QString::number(expected));
        ++expected;
    }
    // Once ended, a further next() still yields nullopt rather than waiting.
    EXPECT_EQ(QCoro::waitFor(stream->next()), std::nullopt);
}

TEST(LiveSegmentStreamTest, AWaitingConsumerSurvivesSeveralWakeUpsQueuedAtOnce) {
    auto stream = LiveSegmentStream::create();
    // The 20 ms sleep lets drain suspend inside next() first, so push and finish then wake it
    // twice in a row; the segment and the end must both come through.
    std::thread producer([stream] {
        QThread::msleep(20);
        stream->push(LiveSegment{Speaker::remote, QStringLiteral("ciao"), 5, true});
        stream->finish();
    });
    const QList<LiveSegment> segments = QCoro::waitFor(drain(stream));
    producer.join();
    ASSERT_EQ(segments.size(), 1);
    EXPECT_EQ(segments.front().text, QStringLiteral("ciao"));
}

TEST(LiveSegmentStreamTest, LastReferenceDroppedOnAnotherThreadDeletesOnTheOwnerThread) {
    auto stream = LiveSegmentStream::create();
    QThread* deletedOn = nullptr;
    QObject::connect(stream.get(), &QObject::destroyed,
                     [&deletedOn] { deletedOn = QThread::currentThread(); });
    // The worker holds the only reference and drops it on its own thread.
    std::thread([held = std::move(stream)]() mutable { held.reset(); }).join();
    // Delivers the pending deferred delete on this thread; only then does destroyed fire, so
    // deletedOn stays null if deletion was not posted here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(deletedOn, QThread::currentThread());
}

// Connection changes come between the segments in push order; a consumer of segments only
// passes over them and still reads to the end.
TEST(LiveSegmentStreamTest, ConnectionChangesKeepTheirPlaceAmongTheSegments) {
    const LiveSegment before{Speaker::me, QStringLiteral("stavo dic"), 10, false};
    const LinkChange change{Speaker::me, LinkStatus::connecting, {}};
    const LiveSegment after{Speaker::remote, QStringLiteral("Pronto?"), 20, true};
    const auto fill = [&](LiveSegmentStream& stream) {
        stream.pushLink(LinkChange{Speaker::me, LinkStatus::open, {}});
        stream.push(before);
        stream.pushLink(change);
        stream.push(after);
        stream.pushLink(LinkChange{Speaker::remote, LinkStatus::refused, QStringLiteral("no")});
        stream.finish();
    };

    // Read through next(), the three LinkChange entries are skipped and only the two segments
    // remain.
    auto segmentsOnly = LiveSegmentStream::create();
    fill(*segmentsOnly);
    EXPECT_EQ(QCoro::waitFor(drain(segmentsOnly)), (QList<LiveSegment>{before, after}));

    auto everything = LiveSegmentStream::create();
    fill(*everything);
    QList<LiveEvent> events;
    for (;;) {
        std::optional<LiveEvent> event = QCoro::waitFor(everything->nextEvent());
        if (!event)
            break;
        events.append(*event);
    }
    // Five events in push order: the open change at index 0, then before, change, after and the
    // refused change.
    ASSERT_EQ(events.size(), 5);
    EXPECT_EQ(std::get<LiveSegment>(events[1]), before);
    EXPECT_EQ(std::get<LinkChange>(events[2]), change);
    EXPECT_EQ(std::get<LiveSegment>(events[3]), after);
    EXPECT_EQ(std::get<LinkChange>(events[4]).status, LinkStatus::refused);
}

TEST(LiveSegmentStreamTest, AnEndedStreamGivesNothing) {
    // ended() gives a stream that is already finished.
    EXPECT_EQ(QCoro::waitFor(LiveSegmentStream::ended()->next()), std::nullopt);
}

} // namespace
