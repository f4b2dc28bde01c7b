/*
 * Builds a QML engine with the Nolari module registered, a theme driven by a monitor the harness
 * controls, and a log scope that turns every unexpected Qt warning into a test failure. Loading
 * creates a component and shows it: a Window root directly, an Item root inside a window of the
 * harness's own whose colour follows the theme. Input helpers send synthetic mouse and key events
 * to that window, and grabs read it back as images. The destructor tears down in a fixed order
 * (root, a last frame, window, engine, deferred deletions) and only then checks the warnings, so
 * teardown warnings count as well.
 */
#include "support/Gui/QuickHarness.h"

#include "Design/Fonts.h"
#include "Design/Mnemonics.h"
#include "Design/Theme.h"
#include "platform/desktop/AppearanceMonitor.h"

#include <QDBusConnection>
#include <QDir>
#include <QQmlComponent>
#include <QQmlContext>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

#ifndef NOLARI_SCREENS_DIR
#error "NOLARI_SCREENS_DIR must name the folder the screen PNGs are written to"
#endif

namespace nolari::test {

namespace {

// Used both as the item's offset and as padding on each side. For example, an implicit size of
// 100.4 x 40 gives a window of 133 x 72 (qCeil(100.4) + 32, 40 + 32).
constexpr int kMargin = 16;

// Depth-first, and the first match wins: the item itself, then its QObject children (findChild
// searches recursively), then its visual child items, which need not be QObject children of it.
QObject* findByName(QQuickItem* item, const QString& name) {
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    if (QObject* child = item->findChild<QObject*>(name))
        return child;
    for (QQuickItem* child : item->childItems())
        if (QObject* found = findByName(child, name))
            return found;
    return nullptr;
}

} // namespace

QuickHarness::QuickHarness() {
    // The offscreen platform says so whenever a window's minimum size is set; not a fault.
    m_log.ignore(QStringLiteral("This plugin does not support propagateSizeHints()"));
    // Also kept out of the warnings the destructor checks.
    m_log.ignore(QStringLiteral("This plugin does not support raise()"));
    registerBundledFonts();
    disableMnemonics();
    m_engine = std::make_unique<QQmlEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    // The module's types register on its first import.
    QQmlComponent import(m_engine.get());
    import.setData("import Nolari\nimport QtQml\nQtObject {}\n",
                   QUrl(QStringLiteral("qrc:/nolari-tests/Import.qml")));
    // Only the registration side effect matters; the empty object is deleted at once.
    delete import.create();
    // A monitor that never reaches a desktop: the harness decides light or dark.
    m_monitor = new AppearanceMonitor(QDBusConnection(QStringLiteral("nolari-no-bus")), m_engine.get());
    // Starts light with motion on; setDark() and setReduceMotion() change these later, and the
    // theme follows the monitor.
    m_monitor->forceDark(false);
    m_monitor->forceReduceMotion(false);
    theme().setMonitor(m_monitor);
}

QuickHarness::~QuickHarness() {
    // Taken before the root is deleted. With a Window root, deleting it also clears the m_window
    // QPointer, so only the harness's own window is still there to render the extra frame.
    const bool ownWindow = m_ownWindow != nullptr;
    // Null when the root is already gone, which delete accepts.
    delete m_root.data();
    // One more frame: the scene graph frees the textures of deleted items when it syncs.
    if (ownWindow)
        m_window->grabWindow();
    // The window goes before the engine, so no item outlives the engine it was created from.
    m_ownWindow.reset();
    m_engine.reset();
    // Objects released with deleteLater are destroyed here, so any warnings they log land before
    // the list is read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QStringList warnings = m_log.warnings();
    if (!warnings.isEmpty())
        ADD_FAILURE() << "Qt warnings while the screen was loaded:\n"
                      << warnings.join(QLatin1Char('\n')).toStdString();
}

Theme& QuickHarness::theme() {
    // Needs the module registered by the constructor's import; Q_ASSERT checks only in debug
    // builds.
    auto* theme = m_engine->singletonInstance<Theme*>(qmlTypeId("Nolari", 1, 0, "Theme"));
    Q_ASSERT(theme);
    return *theme;
}

void QuickHarness::setDark(bool dark) {
    m_monitor->forceDark(dark);
}

void QuickHarness::setReduceMotion(bool reduce) {
    m_monitor->forceReduceMotion(reduce);
}

QObject* QuickHarness::loadQml(const QByteArray& source, const QVariantMap& properties, QSize size) {
    QQmlComponent component(m_engine.get());
    component.setData(source, QUrl(QStringLiteral("qrc:/nolari-tests/Inline.qml")));
    return create(component, properties, size);
}

QObject* QuickHarness::load(const QUrl& url, const QVariantMap& properties, QSize size) {
    QQmlComponent component(m_engine.get(), url);
    return create(component, properties, size);
}

QObject* QuickHarness::create(QQmlComponent& component, const QVariantMap& properties, QSize size) {
    // Compile errors show up here; creation errors (missing required properties, for example) show
    // up after createWithInitialProperties.
    if (component.isError()) {
        ADD_FAILURE() << "QML component: " << component.errorString().toStdString();
        return nullptr;
    }
    QObject* object = component.createWithInitialProperties(properties, m_engine->rootContext());
    if (!object) {
        ADD_FAILURE() << "QML component: " << component.errorString().toStdString();
        return nullptr;
    }
    m_root = object;
    if (auto* window = qobject_cast<QQuickWindow*>(object)) {
        m_window = window;
        // An invalid or empty size leaves the Window at the size its QML gives it.
        if (size.isValid() && !size.isEmpty())
            window->resize(size);
        window->show();
    } else if (auto* item = qobject_cast<QQuickItem*>(object)) {
        m_ownWindow = std::make_unique<QQuickWindow>();
        m_window = m_ownWindow.get();
        // Set now and again on every appearance change, so the area around the item matches the
        // theme's background in light and dark.
        m_window->setColor(theme().bg());
        QObject::connect(&theme(), &Theme::appearanceChanged, m_window,
                         [this] { m_window->setColor(theme().bg()); });
        item->setParentItem(m_window->contentItem());
        if (size.isValid() && !size.isEmpty()) {
            m_window->resize(size);
            item->setSize(size);
            // The item follows later resizes of the window. The connections use the item as
            // context, so they end when the item is deleted.
            auto fill = [this, item] { item->setSize(m_window->size()); };
            QObject::connect(m_window, &QWindow::widthChanged, item, fill);
            QObject::connect(m_window, &QWindow::heightChanged, item, fill);
        } else {
            item->setPosition(QPointF(kMargin, kMargin));
            // The window tracks the item's implicit size as it changes: for example, text that
            // grows also widens the window.
            auto fit = [this, item] {
                const QSizeF implicit(item->implicitWidth(), item->implicitHeight());
                item->setSize(implicit);
                m_window->resize(qCeil(implicit.width()) + 2 * kMargin,
                                 qCeil(implicit.height()) + 2 * kMargin);
            };
            fit();
            QObject::connect(item, &QQuickItem::implicitWidthChanged, m_window, fit);
            QObject::connect(item, &QQuickItem::implicitHeightChanged, m_window, fit);
        }
        m_window->show();
    } else {
        ADD_FAILURE() << "the QML root is neither an Item nor a Window";
        // The object is still the root, but no window is shown.
        return object;
    }
    // Non-fatal checks: the object is returned even when the window never becomes exposed or
    // active.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window));
    // Keys go to the active window; an offscreen window becomes active on request.
    m_window->requestActivate();
    EXPECT_TRUE(QTest::qWaitForWindowActive(m_window));
    return object;
}

QObject* QuickHarness::findObject(const QString& objectName) const {
    if (!m_root)
        return nullptr;
    if (m_root->objectName() == objectName)
        return m_root;
    // findChild searches recursively, so the root's QObject descendants are covered here.
    if (QObject* child = m_root->findChild<QObject*>(objectName))
        return child;
    // Popups and reparented items live under the window's content item.
    return m_window ? findByName(m_window->contentItem(), objectName) : nullptr;
}

QPoint QuickHarness::scenePoint(QQuickItem* item, QPointF local) {
    if (local.x() < 0 || local.y() < 0)
        local = QPointF(item->width() / 2, item->height() / 2);
    return item->mapToScene(local).toPoint();
}

void QuickHarness::click(QQuickItem* item) {
    const QPoint point = scenePoint(item);
    QTest::mouseMove(m_window.data(), point);
    QTest::mouseClick(m_window.data(), Qt::LeftButton, Qt::NoModifier, point);
}

void QuickHarness::hover(QQuickItem* item) {
    QTest::mouseMove(m_window.data(), scenePoint(item));
}

void QuickHarness::moveMouseAway() {
    QTest::mouseMove(m_window.data(), QPoint(m_window->width() - 1, m_window->height() - 1));
}

void QuickHarness::typeText(const QString& text) {
    // toLatin1() gives 0 for a character outside Latin-1, so the text must be Latin-1.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, m_window.data(), Qt::Key(QTest::asciiToKey(c.toLatin1())), c,
                            Qt::NoModifier);
}

void QuickHarness::pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(m_window.data(), key, modifiers);
}

void QuickHarness::settle(int ms) {
    QTest::qWait(ms);
}

bool QuickHarness::waitFor(const std::function<bool()>& condition, int timeoutMs) {
    return QTest::qWaitFor(condition, timeoutMs);
}

QImage QuickHarness::grab() {
    // Empty when no window was shown, or when a Window root has since been deleted.
    return m_window ? m_window->grabWindow() : QImage();
}

QStringList QuickHarness::writeScreens(const QString& area, const QString& name) {
    const QDir dir(screensDir() + QLatin1Char('/') + area);
    // Creates <screens>/<area> with any missing parents.
    QDir().mkpath(dir.path());
    const bool wasDark = m_monitor->dark();
    QStringList paths;
    // Light first, then dark. Each grab waits for settle() so that colour transitions have ended.
    for (bool dark : {false, true}) {
        setDark(dark);
        settle();
        const QString path =
            dir.filePath(name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")));
        // A failed save is recorded as a non-fatal failure, and its path is still returned.
        EXPECT_TRUE(grab().save(path)) << "cannot write " << path.toStdString();
        paths.append(path);
    }
    // Also settled, so the test goes on with the appearance it had before.
    setDark(wasDark);
    settle();
    return paths;
}

QString QuickHarness::screensDir() {
    return QStringLiteral(NOLARI_SCREENS_DIR);
}

QList<QQuickItem*> shownRings(QQuickItem* root) {
    QList<QQuickItem*> rings;
    // Held in std::function so the lambda can call itself. Returning early on an invisible or
    // fully transparent item also skips its whole subtree, so a ring inside a hidden page is not
    // counted.
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (!item->isVisible() || item->opacity() <= 0)
            return;
        if (item->objectName() == QLatin1String("focusRing"))
            rings.append(item);
        for (QQuickItem* child : item->childItems())
            walk(child);
    };
    walk(root);
    return rings;
}

} // namespace nolari::test
