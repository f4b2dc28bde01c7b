#pragma once

#include "support/QtMessageLog.h"

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <memory>

namespace nolari {
class AppearanceMonitor;
class Theme;
} // namespace nolari

namespace nolari::test {

// Loads a QML component or screen of the Nolari module into a window for a GUI test (offscreen
// platform, software renderer, as the test main sets up), finds its items by objectName, drives
// them with the mouse and keyboard, and writes PNGs of the window in light and dark for review.
//
// The appearance and reduce motion are the harness's own (light, motion on, until changed), not
// the desktop's. Every Qt warning logged while the harness lives (QML binding and type errors
// included) fails the current test when the harness goes away.
class QuickHarness {
public:
    QuickHarness();
    ~QuickHarness();
    QuickHarness(const QuickHarness&) = delete;
    QuickHarness& operator=(const QuickHarness&) = delete;

    QQmlEngine& engine() { return *m_engine; }
    Theme& theme();
    void setDark(bool dark);
    void setReduceMotion(bool reduce);

    // Creates the component from QML source text (with its imports) or from a file, with
    // `properties` as initial (also required) properties, and shows it. An Item root goes into a
    // window of `size`, filling it; with no size the window fits the item's implicit size with
    // a 16 px margin. A Window root is shown as it is. Returns the root object (null after a
    // test failure when the component cannot be created).
    QObject* loadQml(const QByteArray& source, const QVariantMap& properties = {}, QSize size = {});
    QObject* load(const QUrl& url, const QVariantMap& properties = {}, QSize size = {});

    QObject* root() const { return m_root; }
    QQuickItem* rootItem() const { return qobject_cast<QQuickItem*>(m_root); }
    QQuickWindow* window() const { return m_window; }

    // The object named `objectName` in the root's tree, the window or its popups; null when none.
    template <typename T = QQuickItem> T* find(const QString& objectName) const {
        return qobject_cast<T*>(findObject(objectName));
    }
    QObject* findObject(const QString& objectName) const;

    // Pointer and keys, delivered to the window as the platform would.
    void click(QQuickItem* item);
    void hover(QQuickItem* item);
    // To the window's bottom-right corner (in the margin of a window fitted to its item).
    void moveMouseAway();
    // Types Latin-1 text into the window's focused item, one key per character.
    void typeText(const QString& text);
    void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // A point of `item` in window coordinates (its centre by default).
    static QPoint scenePoint(QQuickItem* item, QPointF local = QPointF(-1, -1));

    // Lets running animations (the quick and the content transitions) reach their end.
    void settle(int ms = 350);
    // Processes events until `condition` holds or `timeoutMs` pass.
    bool waitFor(const std::function<bool()>& condition, int timeoutMs = 3000);

    QImage grab();
    // Writes <screens>/<area>/<name>-light.png and <name>-dark.png and gives their paths; the
    // appearance in effect before is restored afterwards.
    QStringList writeScreens(const QString& area, const QString& name);
    // build/<preset>/screens.
    static QString screensDir();

    QtMessageLog::Scope& log() { return m_log; }

private:
    QObject* create(QQmlComponent& component, const QVariantMap& properties, QSize size);

    QtMessageLog::Scope m_log;
    std::unique_ptr<QQmlEngine> m_engine;
    AppearanceMonitor* m_monitor = nullptr;
    QPointer<QObject> m_root;
    QPointer<QQuickWindow> m_window;
    std::unique_ptr<QQuickWindow> m_ownWindow;
};

// The focus rings (items named "focusRing") shown under `root`.
QList<QQuickItem*> shownRings(QQuickItem* root);

} // namespace nolari::test
