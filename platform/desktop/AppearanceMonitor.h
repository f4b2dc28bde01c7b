#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QVariant>
#include <optional>

class QEventLoop;

namespace nolari {

// Follows the desktop's light/dark appearance and its reduce-motion setting through the XDG
// desktop portal (org.freedesktop.portal.Settings) on a D-Bus session bus.
//
// - Appearance: "org.freedesktop.appearance" / "color-scheme"; 1 (prefer dark) is dark, every
//   other value, a missing key, a missing portal or any error is light.
// - Reduce motion: the negation of "org.gnome.desktop.interface" / "enable-animations";
//   false when the key cannot be read.
// Both follow the portal's SettingChanged signal live. The portal is read asynchronously, so a
// missing or slow portal never blocks the caller.
//
// NOLARI_APPEARANCE=dark|light and NOLARI_REDUCE_MOTION=1|0 in the environment force a value
// (screenshots, tests); forceDark()/forceReduceMotion() do the same from code.
class AppearanceMonitor : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)

public:
    // Watches the portal on `bus`; a bus that is not connected leaves the defaults (light,
    // motion on) unless the environment forces a value.
    explicit AppearanceMonitor(QDBusConnection bus, QObject* parent = nullptr);
    ~AppearanceMonitor() override;

    // The process's monitor on the session bus, created on first use (main thread only) and
    // owned by the application object.
    static AppearanceMonitor* shared();

    bool dark() const;
    bool reduceMotion() const;

    // Forces a value regardless of the desktop; std::nullopt follows the desktop again.
    void forceDark(std::optional<bool> dark);
    void forceReduceMotion(std::optional<bool> reduce);

    // Runs the event loop until the first reads of the portal have answered or `msecs` have
    // passed. Returns true when every read has answered (successfully or not).
    bool waitForInitialState(int msecs);

    // The appearance rule for a portal "color-scheme" value (already unwrapped).
    static bool colorSchemeIsDark(const QVariant& value);

signals:
    void darkChanged();
    void reduceMotionChanged();

private slots:
    void onSettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    enum class Setting { ColorScheme, EnableAnimations };

    void read(Setting setting);
    void apply(Setting setting, const std::optional<QVariant>& value);
    void update(bool previousDark, bool previousReduce);

    QDBusConnection m_bus;
    bool m_portalDark = false;
    bool m_portalReduceMotion = false;
    std::optional<bool> m_forcedDark;
    std::optional<bool> m_forcedReduceMotion;
    // A change signalled while a read was under way is newer than the read's answer.
    bool m_colorSchemeChanged = false;
    bool m_animationsChanged = false;
    int m_pendingReads = 0;
    QEventLoop* m_waitLoop = nullptr;
};

} // namespace nolari
