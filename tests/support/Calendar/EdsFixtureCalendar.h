#pragma once

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

// Evolution Data Server's registry type, declared as its headers do, so that users of this
// header need no GLib.
typedef struct _ESourceRegistry ESourceRegistry;

namespace nolari::test::eds {

// The source registry of the Evolution Data Server that scripts/with-test-services runs, opened
// on first use and kept to the end of the process (letting go of one leaves GDBus allocations
// behind); null when EDS is not on the session bus, with the reason in `unavailable`.
ESourceRegistry* registry(QString* unavailable = nullptr);

// True in CI, where a missing EDS fails the test instead of skipping it.
bool inCi();

// A local calendar of the test's own in the running registry, with a unique identifier, removed
// again when the object goes away. Main thread.
class FixtureCalendar {
public:
    explicit FixtureCalendar(QString title);
    ~FixtureCalendar();
    FixtureCalendar(const FixtureCalendar&) = delete;
    FixtureCalendar& operator=(const FixtureCalendar&) = delete;

    const QString& uid() const { return m_uid; }
    const QString& title() const { return m_title; }

    // Creates the calendar, then one event from each text between "BEGIN:VEVENT" and "END:VEVENT"
    // (lines ending in CRLF). An empty result on success, else what failed.
    QString create(const QStringList& vevents);
    // Enables or disables the calendar in the registry, as the desktop's settings do.
    QString setEnabled(bool enabled);

private:
    QString m_uid;
    QString m_title;
};

} // namespace nolari::test::eds

// The test services' Evolution Data Server must be there: in CI the test fails, elsewhere it is
// skipped.
#define NOLARI_REQUIRE_EDS()                                                                                 \
    do {                                                                                                     \
        QString nolariEdsReason;                                                                             \
        if (::nolari::test::eds::registry(&nolariEdsReason) == nullptr) {                                    \
            if (::nolari::test::eds::inCi())                                                                 \
                FAIL() << "Evolution Data Server is not on the session bus (run the tests through "          \
                          "scripts/test): "                                                                  \
                       << nolariEdsReason.toStdString();                                                     \
            GTEST_SKIP() << "no Evolution Data Server on the session bus: "                                  \
                         << nolariEdsReason.toStdString();                                                   \
        }                                                                                                    \
    } while (false)
