/*
 * Gives each journey test a throwaway profile and drives the application through its windows. The
 * constructor points the XDG directories at a temporary home and clears the test keyring and sound
 * server; the destructor puts the environment back and fails the test on any logged Qt warning.
 * `launch` claims the single instance once and then builds and starts the application, and `quit`
 * tears it down. Items are looked up by objectName across the visible Quick windows, and `click`
 * and `type` send them QTest mouse and key events.
 */
#include "JourneyWorld.h"

#include "app/App/AppContainer.h"
#include "app/Auth/SecretServiceSessionStorage.h"
#include "platform/secret/SecretServiceStore.h"
#include "support/Audio/PulseTestServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

namespace nolari::test {

namespace {

// Depth-first and pre-order: the item itself is tested before its children, and the first match
// found is returned.
QQuickItem* findIn(QQuickItem* item, const std::function<bool(const QString&)>& matches) {
    if (!item)
        return nullptr;
    if (matches(item->objectName()))
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findIn(child, matches))
            return found;
    return nullptr;
}

// Only visible QQuickWindows are searched, in the order topLevelWindows gives, so that order
// decides which item wins when two windows hold the same name.
QQuickItem* findInWindows(const std::function<bool(const QString&)>& matches) {
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(window);
        if (!quick || !quick->isVisible())
            continue;
        if (QQuickItem* found = findIn(quick->contentItem(), matches))
            return found;
    }
    return nullptr;
}

// If the window has no focus, activation is requested and waited for; a failed wait records the
// expectation but the caller still goes on.
void activate(QQuickWindow* window) {
    if (QGuiApplication::focusWindow() == window)
        return;
    window->requestActivate();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
}

} // namespace

// Checks run in this order and only the first missing service is named; an empty string means
// everything is there.
QString JourneyWorld::missingServices() {
    if (!qEnvironmentVariableIsSet("WTS_DIR"))
        return QStringLiteral("the test services (scripts/with-test-services)");
    if (!pulse::serverAvailable())
        return QStringLiteral("the test sound server");
    if (!pulse::speechToolsAvailable())
        return QStringLiteral("espeak-ng or sox");
    return {};
}

JourneyWorld::JourneyWorld() {
    // The offscreen platform says so whenever a window's minimum size is set or it is raised.
    m_log.ignore(QStringLiteral("This plugin does not support propagateSizeHints()"));
    m_log.ignore(QStringLiteral("This plugin does not support raise()"));
    EXPECT_TRUE(m_home.isValid());
    const QDir home(m_home.path());
    // Records the old value before overwriting it; qgetenv gives a null array for an unset
    // variable, which the destructor reads as "unset it again".
    const auto take = [&](const char* name, const QString& folder) {
        m_savedEnvironment.insert(name, qgetenv(name));
        home.mkpath(folder);
        qputenv(name, home.filePath(folder).toUtf8());
    };
    // Settings are read from this file for the rest of the process: the journeys run one per
    // process (ctest), so nothing has read the user's own before.
    take("XDG_CONFIG_HOME", QStringLiteral("config"));
    take("XDG_DATA_HOME", QStringLiteral("data"));
    // The single-instance socket lives in the runtime directory.
    take("XDG_RUNTIME_DIR", QStringLiteral("runtime"));
    // The XDG base directory specification requires the runtime directory to be owner-only (0700).
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // An empty profile: no keys and no stored sign-in in the test keyring.
    const SecretServiceStore keys(QStringLiteral("srl.velzio.nolari"));
    for (const char* account : {"deepgram", "anthropic", "syncDEK"})
        keys.remove(QString::fromLatin1(account));
    SecretServiceSessionStorage().remove();
    pulse::resetServer();
}

JourneyWorld::~JourneyWorld() {
    // The application was built with a pointer to the instance, so it is destroyed before the
    // instance.
    quit();
    m_instance.reset();
    for (auto it = m_savedEnvironment.constBegin(); it != m_savedEnvironment.constEnd(); ++it) {
        if (it.value().isNull())
            qunsetenv(it.key().constData());
        else
            qputenv(it.key().constData(), it.value());
    }
    // Read last, so warnings raised while the application shuts down are counted too.
    const QStringList warnings = m_log.warnings();
    if (!warnings.isEmpty())
        ADD_FAILURE() << "Qt warnings during the journey:\n"
                      << warnings.join(QLatin1Char('\n')).toStdString();
}

bool JourneyWorld::launch(NolariApplication::Options options) {
    // As main(): the single instance first, then the application.
    if (!m_instance) {
        m_instance = std::make_unique<CallbackRouter>();
        if (m_instance->claim({QStringLiteral("nolari")}) != CallbackRouter::Claim::Running) {
            ADD_FAILURE() << "the single instance cannot be claimed";
            return false;
        }
    }
    m_app = std::make_unique<NolariApplication>(m_instance.get(), std::move(options));
    if (!m_app->start())
        return false;
    // A window that never shows fails the expectation, but launch still reports true.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(m_app->mainWindow()));
    return true;
}

void JourneyWorld::quit() {
    if (!m_app)
        return;
    m_app.reset();
    // Objects released with deleteLater are destroyed now, so no window outlives the application
    // before a relaunch or the environment restore.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

QString JourneyWorld::dataFolder() const {
    return QDir(m_home.path()).filePath(QStringLiteral("data/Nolari"));
}

QString JourneyWorld::libraryFile() const {
    return QDir(dataFolder()).filePath(QStringLiteral("nolari.sqlite"));
}

QString JourneyWorld::settingsFile() const {
    // The INI file of QSettings for the organisation and application "Nolari".
    return QDir(m_home.path()).filePath(QStringLiteral("config/Nolari/Nolari.ini"));
}

int JourneyWorld::shownScreen() const {
    // A slot counts only while current, visible and fully opaque, so mid cross-fade (opacity 0.6,
    // say) gives -1; if several qualify, the highest index wins.
    int shown = -1;
    for (int index = 0; index < 4; ++index) {
        QQuickItem* slot = find(QStringLiteral("rootScreen%1").arg(index));
        if (slot && slot->property("current").toBool() && slot->isVisible() && slot->opacity() == 1.0)
            shown = index;
    }
    return shown;
}

bool JourneyWorld::reaches(Screen screen, int timeoutMs) const {
    return waitFor([&] { return shownScreen() == screen; }, timeoutMs);
}

QQuickItem* JourneyWorld::find(const QString& name) const {
    return findInWindows([&](const QString& candidate) { return candidate == name; });
}

QQuickItem* JourneyWorld::item(const QString& name) const {
    QQuickItem* found = find(name);
    EXPECT_NE(found, nullptr) << "no item " << name.toStdString();
    return found;
}

QQuickItem* JourneyWorld::findByPrefix(const QString& prefix) const {
    return findInWindows([&](const QString& candidate) { return candidate.startsWith(prefix); });
}

void JourneyWorld::click(QQuickItem* item) const {
    if (!item)
        return;
    QQuickWindow* window = item->window();
    activate(window);
    // Centre of the item in scene coordinates: a 100×40 item at scene (10,20) is clicked at
    // (60,40).
    const QPoint point = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    // The pointer moves before the click so hover state is set as it would be for a real mouse.
    QTest::mouseMove(window, point);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, point);
}

void JourneyWorld::type(QQuickItem* field, const QString& text) const {
    if (!field)
        return;
    click(field);
    // Focus counts when the active focus item is the field or any item beneath it, found by
    // walking up the parent chain.
    const auto focused = [field] {
        QQuickItem* focus = field->window()->activeFocusItem();
        while (focus && focus != field)
            focus = focus->parentItem();
        return focus == field;
    };
    EXPECT_TRUE(waitFor(focused, 5000)) << "the field took no focus";
    // Each character goes as one key click to the field's window, which routes it to the focused
    // item.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, field->window(), Qt::Key(QTest::asciiToKey(c.toLatin1())), c,
                            Qt::NoModifier);
}

void JourneyWorld::pressKey(QQuickItem* inWindowOf, Qt::Key key) const {
    QTest::keyClick(inWindowOf->window(), key);
}

// QTest::qWaitFor keeps processing events between checks of the condition.
bool JourneyWorld::waitFor(const std::function<bool()>& condition, int timeoutMs) {
    return QTest::qWaitFor(condition, timeoutMs);
}

} // namespace nolari::test
