/*
 * Builds an AppContainer over a ContainerWorld whose calendar and sync factories hand out the
 * test's own shared fakes, then seeds it with calls, folders, meetings and a sign-in. The optional
 * `beforeStart` runs on the world before the container exists, so anything it writes is what the
 * container opens. Helpers that write to the repository directly ask the container to reload its
 * call list afterwards.
 */
#include "LibraryWorld.h"

#include "core/Persistence/CallRepository.h"
#include "support/TaskOutcome.h"

#include <QTest>

namespace nolari::test {

LibraryWorld::LibraryWorld(const std::function<void(ContainerWorld&)>& beforeStart) {
    if (beforeStart)
        beforeStart(world);
    ContainerDeps deps = world.deps();
    // The lambdas capture the shared pointers by copy, so every call to either factory returns the
    // very object the test holds in `calendar` or `syncBackend`. Changes the test makes to those
    // fakes are therefore seen by the container.
    deps.makeCalendar = [calendar = calendar] { return calendar; };
    deps.makeSyncBackend = [backend = syncBackend]() -> std::shared_ptr<SyncBackend> { return backend; };
    m_container = std::make_unique<AppContainer>(deps);
}

void LibraryWorld::showMeetings(const QList<MeetingEvent>& meetings) {
    // The event list is filled before the switch turns on, so the refresh below reads these
    // meetings.
    calendar->eventList = meetings;
    m_container->setCalendarEnabled(true);
    runTask(m_container->refreshMeetings());
}

Call LibraryWorld::addCall(int n, const QString& title, int minutesAgo, const std::optional<QUuid>& folder,
                           const QStringList& attendees) {
    // Minutes become seconds before the world clock: 10 minutes ago gives a start 600 s back. The
    // call then lasts 600 s.
    const QDateTime start = world.now->addSecs(-60 * minutesAgo);
    const Call call{uuid(n), title, start, start.addSecs(600)};
    repo().createCall(call);
    if (folder)
        repo().setCallFolder(call.id, folder);
    if (!attendees.isEmpty())
        repo().setAttendees(call.id, attendees);
    // The rows were written straight to the repository, so the container's list is reloaded to
    // show them.
    m_container->refreshCalls(QString());
    return call;
}

QUuid LibraryWorld::addFolder(const QString& name) {
    m_container->createFolder(name);
    // The folder is found again by name. With two folders of that name the first one listed wins.
    // If none matches, a null QUuid is returned.
    for (const Folder& folder : m_container->folders()) {
        if (folder.name == name)
            return folder.id;
    }
    return {};
}

void LibraryWorld::signIn() {
    AuthStore* auth = m_container->auth();
    // Signing in only after the stored sign-in has stopped loading keeps the restore from
    // overwriting the new state.
    EXPECT_TRUE(QTest::qWaitFor([auth] { return auth->state().kind() != AuthState::Kind::Loading; }));
    EXPECT_TRUE(runTask(auth->signInGoogle()).value.has_value());
    EXPECT_TRUE(auth->state().isSignedIn());
}

} // namespace nolari::test
