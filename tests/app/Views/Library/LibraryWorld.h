#pragma once

#include "../../App/ContainerWorld.h"
#include "app/App/AppContainer.h"
#include "core/Models/Call.h"
#include "support/Calendar/FakeCalendarProvider.h"
#include "support/FakeSyncBackend.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace nolari::test {

// A running container over a temporary library and a calendar the test answers for, and what
// a library test puts into it.
class LibraryWorld {
public:
    // Starts the container (proxy mode: a recording can be built; calendar access granted, the
    // calendar switch off; a remote sync store holding no key).
    // `beforeStart` prepares the data folder (a library, recovery files) before the container
    // opens it.
    explicit LibraryWorld(const std::function<void(ContainerWorld&)>& beforeStart = {});

    AppContainer& container() { return *m_container; }
    CallRepository& repo() { return *m_container->repo(); }

    // A call numbered `n` (its identifier is uuid(n)), started `minutesAgo` before the world's
    // clock, stored and listed (the list reloads by scope).
    Call addCall(int n, const QString& title, int minutesAgo,
                 const std::optional<QUuid>& folder = std::nullopt, const QStringList& attendees = {});
    // A folder made through the container; its identifier.
    QUuid addFolder(const QString& name);
    // Waits for the container's restore of the stored sign-in (none), then signs in with the
    // stand-alone provider.
    void signIn();

    // Connects the calendar (switch on) with these meetings and reads them into the container.
    void showMeetings(const QList<MeetingEvent>& meetings);

    ContainerWorld world;
    std::shared_ptr<FakeCalendarProvider> calendar = std::make_shared<FakeCalendarProvider>();
    std::shared_ptr<FakeSyncBackend> syncBackend = std::make_shared<FakeSyncBackend>();

private:
    std::unique_ptr<AppContainer> m_container;
};

} // namespace nolari::test
