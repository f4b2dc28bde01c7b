/*
 * Exercises TranscriptStore, which turns live segments into an ordered list of final segments plus
 * one interim slot shared by both speakers, keeps each speaker's link status, renders the finals
 * as labelled text and exposes them through a list model; the same file checks the small
 * MenuBarModes and CallState rules. Each test builds a fresh store, feeds it through ingest and
 * applyLink, reads back interim, finals, link, plainText or the model, and counts signals with
 * QSignalSpy to pin down exactly when the store notifies.
 */
#include "core/Session/TranscriptStore.h"

#include "SessionFakes.h"
#include "core/Session/CallState.h"
#include "core/Text/Uuid.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace nolari;
using nolari::test::live;

namespace {

// Any fixed call id works here; the tests only check that ingest copies it into each final
// segment.
const QUuid kCall = QUuid::fromString(QStringLiteral("{6F1E7C40-1B57-4A7B-9A0C-2D0B5E3A9C11}"));

TEST(TranscriptStore, AFinalOfEitherSpeakerClearsTheOneInterimSlot) {
    TranscriptStore store;
    QSignalSpy finalsChanged(&store, &TranscriptStore::finalsChanged);
    QSignalSpy interimChanged(&store, &TranscriptStore::interimChanged);

    store.ingest(live(Speaker::me, QStringLiteral("cia"), 100, false), kCall);
    // The second interim replaces the first although its speaker differs and it starts earlier:
    // there is one slot, not one per speaker.
    store.ingest(live(Speaker::remote, QStringLiteral("buon"), 50, false), kCall);
    EXPECT_EQ(store.interim(), live(Speaker::remote, QStringLiteral("buon"), 50, false));
    EXPECT_TRUE(store.finals().isEmpty());

    store.ingest(live(Speaker::me, QStringLiteral("Ciao a tutti"), 100, true), kCall);
    EXPECT_EQ(store.interim(), std::nullopt) << "a final of me clears the interim of remote";
    ASSERT_EQ(store.finals().size(), 1);
    const TranscriptSegment& segment = store.finals().first();
    EXPECT_FALSE(segment.id.isNull());
    EXPECT_EQ(segment.callID, kCall);
    EXPECT_EQ(segment.speaker, Speaker::me);
    EXPECT_EQ(segment.text, QStringLiteral("Ciao a tutti"));
    EXPECT_EQ(segment.startMs, 100);
    EXPECT_TRUE(segment.isFinal);

    store.ingest(live(Speaker::remote, QStringLiteral("Buongiorno"), 50, true), kCall);
    ASSERT_EQ(store.finals().size(), 2);
    EXPECT_EQ(store.finals()[1].text, QStringLiteral("Buongiorno")) << "finals keep the order of arrival";
    EXPECT_NE(store.finals()[0].id, store.finals()[1].id);
    EXPECT_EQ(finalsChanged.count(), 2);
    // Three interim notifications: the two interim ingests and the clearing by the first final;
    // the second final finds the slot already empty and emits nothing, while each final emits
    // finalsChanged once.
    EXPECT_EQ(interimChanged.count(), 3);

    // An interim is put back before reset so the reset is seen emptying both the slot and the
    // finals.
    store.ingest(live(Speaker::me, QStringLiteral("e"), 900, false), kCall);
    store.reset();
    EXPECT_TRUE(store.finals().isEmpty());
    EXPECT_EQ(store.interim(), std::nullopt);
    EXPECT_EQ(store.plainText(), QString());
}

// An interim line is dropped when its speaker's connection ends: it will never become final.
TEST(TranscriptStore, AConnectionThatEndsTakesItsSpeakersInterimLineAlong) {
    struct Row {
        const char* name;
        Speaker interimOf;
        LinkChange change;
        bool interimKept;
    };
    // Only changes that end the connection of the interim's own speaker (connecting again or
    // refused) empty the slot; an open status, or any change for the other speaker, leaves it.
    const Row rows[] = {
        {"same speaker, connecting again", Speaker::me, {Speaker::me, LinkStatus::connecting, {}}, false},
        {"same speaker, refused",
         Speaker::remote,
         {Speaker::remote, LinkStatus::refused, QStringLiteral("no")},
         false},
        {"same speaker, open", Speaker::me, {Speaker::me, LinkStatus::open, {}}, true},
        {"other speaker, connecting again", Speaker::me, {Speaker::remote, LinkStatus::connecting, {}}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TranscriptStore store;
        // Both links start open, so an open change in the table repeats the current status, and
        // the test expects no linkChanged for it.
        store.applyLink(LinkChange{Speaker::me, LinkStatus::open, {}});
        store.applyLink(LinkChange{Speaker::remote, LinkStatus::open, {}});
        store.ingest(live(row.interimOf, QStringLiteral("stavo dic"), 100, false), kCall);
        // The spies are made after the setup so they count only the change under test.
        QSignalSpy interimChanged(&store, &TranscriptStore::interimChanged);
        QSignalSpy linkChanged(&store, &TranscriptStore::linkChanged);

        store.applyLink(row.change);
        EXPECT_EQ(store.interim().has_value(), row.interimKept);
        EXPECT_EQ(interimChanged.count(), row.interimKept ? 0 : 1);
        EXPECT_EQ(store.link(row.change.speaker), row.change);
        EXPECT_EQ(linkChanged.count(), row.change.status == LinkStatus::open ? 0 : 1);
    }

    TranscriptStore store;
    store.applyLink(LinkChange{Speaker::me, LinkStatus::refused, QStringLiteral("no")});
    store.reset();
    // Reset returns a refused link to connecting with no detail.
    EXPECT_EQ(store.link(Speaker::me), (LinkChange{Speaker::me, LinkStatus::connecting, {}}));
}

TEST(TranscriptStore, PlainTextIsOneLabelledLinePerFinal) {
    struct Row {
        QList<LiveSegment> finals;
        QString expected;
    };
    // The labels are "Io" for me and "Interlocutore" for remote, and lines are joined by one
    // newline with text kept as given: an empty text still leaves "Io: " with its space, and a
    // newline inside a text gives a double newline. No finals gives a null string.
    const QList<Row> rows = {
        {{}, QString()},
        {{live(Speaker::me, QStringLiteral("Ciao"), 0, true)}, QStringLiteral("Io: Ciao")},
        {{live(Speaker::me, QStringLiteral("Ciao"), 0, true),
          live(Speaker::remote, QStringLiteral("Salve"), 0, true)},
         QStringLiteral("Io: Ciao\nInterlocutore: Salve")},
        {{live(Speaker::me, QString(), 0, true)}, QStringLiteral("Io: ")},
        {{live(Speaker::remote, QStringLiteral("  spazi \n"), 0, true),
          live(Speaker::me, QStringLiteral("x"), 0, true)},
         QStringLiteral("Interlocutore:   spazi \n\nIo: x")},
    };
    for (const Row& row : rows) {
        TranscriptStore store;
        for (const LiveSegment& segment : row.finals)
            store.ingest(segment, kCall);
        EXPECT_EQ(store.plainText(), row.expected);
    }
}

TEST(TranscriptStore, FinalsModelInsertsOneRowPerFinalSegment) {
    TranscriptStore store;
    QAbstractItemModel* model = store.finalsModel();
    // The tester checks every model signal and index against the QAbstractItemModel contract and
    // aborts the test at the first breach.
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);

    store.ingest(live(Speaker::me, QStringLiteral("cia"), 100, false), kCall);
    EXPECT_EQ(model->rowCount(), 0) << "an interim segment is no row";
    store.ingest(live(Speaker::me, QStringLiteral("Ciao"), 100, true), kCall);
    store.ingest(live(Speaker::remote, QStringLiteral("Salve"), 250, true), kCall);
    ASSERT_EQ(inserted.count(), 2);
    // Argument 1 of rowsInserted is the first inserted row, so each final is seen appended as one
    // row at the end.
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    EXPECT_EQ(inserted[1][1].toInt(), 1);

    const QHash<int, QByteArray> roles = model->roleNames();
    // Reads a cell by role name through roleNames, so the test pins the names a view binds to
    // rather than role numbers.
    const auto value = [&](int row, const QByteArray& name) {
        return model->data(model->index(row, 0), roles.key(name));
    };
    EXPECT_EQ(value(0, "id").toString(), uuidText(store.finals()[0].id));
    EXPECT_EQ(value(0, "speaker").toString(), QStringLiteral("me"));
    EXPECT_EQ(value(0, "speakerLabel").toString(), QStringLiteral("Io"));
    EXPECT_TRUE(value(0, "isMe").toBool());
    EXPECT_EQ(value(1, "speakerLabel").toString(), QStringLiteral("Interlocutore"));
    EXPECT_FALSE(value(1, "isMe").toBool());
    EXPECT_EQ(value(1, "text").toString(), QStringLiteral("Salve"));
    EXPECT_EQ(value(1, "startMs").toLongLong(), 250);

    store.reset();
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(reset.count(), 0) << "rows are removed, the model is not reset";
}

TEST(MenuBarMode, ResolveAndCanStartCall) {
    struct Row {
        bool hasKeys;
        bool recording;
        MenuBarMode expected;
    };
    const Row rows[] = {
        {false, false, MenuBarMode::Setup},
        {true, false, MenuBarMode::Idle},
        {false, true, MenuBarMode::Recording},
        {true, true, MenuBarMode::Recording},
    };
    for (const Row& row : rows) {
        // Recording wins whether keys exist or not; without keys and not recording the mode is
        // Setup, and only Idle allows starting a call.
        const MenuBarMode mode = MenuBarModes::resolve(row.hasKeys, row.recording);
        EXPECT_EQ(mode, row.expected) << row.hasKeys << row.recording;
        EXPECT_EQ(MenuBarModes::canStartCall(mode), mode == MenuBarMode::Idle);
    }
    EXPECT_FALSE(MenuBarModes::canStartCall(MenuBarMode::Setup));
    EXPECT_TRUE(MenuBarModes::canStartCall(MenuBarMode::Idle));
    EXPECT_FALSE(MenuBarModes::canStartCall(MenuBarMode::Recording));
}

TEST(CallState, ErrorsCompareByMessage) {
    EXPECT_EQ(CallState::error(QStringLiteral("a")), CallState::error(QStringLiteral("a")));
    EXPECT_NE(CallState::error(QStringLiteral("a")), CallState::error(QStringLiteral("b")));
    // An error with an empty message is still an error, distinct from idle, while a
    // default-constructed state equals idle.
    EXPECT_NE(CallState::error(QString()), CallState::idle());
    EXPECT_EQ(CallState(), CallState::idle());
    EXPECT_NE(CallState::saved(), CallState::enhancing());
}

} // namespace
