/*
 * Tracks the desktop's dark appearance and reduce-motion setting, each combined with an optional
 * override that wins over the desktop value. The constructor reads the overrides from the
 * environment, subscribes to SettingChanged and starts one asynchronous Read per setting. Read
 * answers and change signals both go through apply(), which recomputes the desktop value. update()
 * then compares the effective values from before and after and emits a signal only for those that
 * changed. m_pendingReads counts outstanding reads, and waitForInitialState() spins a nested loop
 * that the last answer quits.
 */
#include "platform/desktop/AppearanceMonitor.h"

#include "core/Text/Log.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <cstdio>

namespace nolari {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kColorSchemeKey = QStringLiteral("color-scheme");
const QString kInterfaceNamespace = QStringLiteral("org.gnome.desktop.interface");
const QString kEnableAnimationsKey = QStringLiteral("enable-animations");

// An answer slower than this is treated as an error; nobody waits for it meanwhile.
constexpr int kReadTimeoutMs = 5000;

// Read answers with the value wrapped in two variants (a "v" holding a "v"); SettingChanged
// carries it in one. Unwrap every level.
QVariant unwrapped(QVariant value) {
    // At most four levels are unwrapped. A value nested deeper stays a QDBusVariant, which both
    // rules in apply() read as the default (light, motion on).
    for (int level = 0; level < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++level)
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

void diagnose(const QString& line) {
    logLine(QStringLiteral("[Nolari] AppearanceMonitor: ") + line);
}

// The value is trimmed and lowercased, so " Dark " forces dark. An unset or blank variable follows
// the desktop. Any other text is logged and ignored.
std::optional<bool> forcedFromEnvironment(const char* name, const QString& onText, const QString& offText) {
    const QString text = qEnvironmentVariable(name).trimmed().toLower();
    if (text.isEmpty())
        return std::nullopt;
    if (text == onText)
        return true;
    if (text == offText)
        return false;
    diagnose(QStringLiteral("valore di %1 non riconosciuto (\"%2\"), ignorato")
                 .arg(QString::fromLatin1(name), text));
    return std::nullopt;
}

} // namespace

AppearanceMonitor::AppearanceMonitor(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)),
      m_forcedDark(
          forcedFromEnvironment("NOLARI_APPEARANCE", QStringLiteral("dark"), QStringLiteral("light"))),
      m_forcedReduceMotion(
          forcedFromEnvironment("NOLARI_REDUCE_MOTION", QStringLiteral("1"), QStringLiteral("0"))) {
    // With no bus nothing is read, so m_pendingReads stays 0 and waitForInitialState() returns
    // true at once.
    if (!m_bus.isConnected())
        return;
    // QtDBus learns its own types lazily; until then a slot taking a QDBusVariant is refused.
    QDBusMetaType::typeToSignature(QMetaType::fromType<QDBusVariant>());
    // The subscription is made before the reads start, so a change that arrives during a read is
    // seen and marks that read's answer as stale.
    if (!m_bus.connect(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"),
                       this, SLOT(onSettingChanged(QString, QString, QDBusVariant))))
        diagnose(QStringLiteral("impossibile seguire i cambi delle impostazioni del desktop"));
    read(Setting::ColorScheme);
    read(Setting::EnableAnimations);
}

AppearanceMonitor::~AppearanceMonitor() {
    // Removes the same connection the constructor made, with the same service, path, interface,
    // signal and slot.
    if (m_bus.isConnected())
        m_bus.disconnect(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"),
                         this, SLOT(onSettingChanged(QString, QString, QDBusVariant)));
}

AppearanceMonitor* AppearanceMonitor::shared() {
    // The QPointer becomes null if the monitor is destroyed with the application object, so a
    // later call builds a new one.
    static QPointer<AppearanceMonitor> instance;
    if (!instance)
        instance = new AppearanceMonitor(QDBusConnection::sessionBus(), QCoreApplication::instance());
    return instance;
}

bool AppearanceMonitor::dark() const {
    return m_forcedDark.value_or(m_portalDark);
}

bool AppearanceMonitor::reduceMotion() const {
    return m_forcedReduceMotion.value_or(m_portalReduceMotion);
}

void AppearanceMonitor::forceDark(std::optional<bool> dark) {
    // The effective values are captured before the override changes, so forcing dark while the
    // desktop is already dark emits nothing.
    const bool previousDark = this->dark();
    const bool previousReduce = reduceMotion();
    m_forcedDark = dark;
    update(previousDark, previousReduce);
}

void AppearanceMonitor::forceReduceMotion(std::optional<bool> reduce) {
    const bool previousDark = dark();
    const bool previousReduce = reduceMotion();
    m_forcedReduceMotion = reduce;
    update(previousDark, previousReduce);
}

bool AppearanceMonitor::waitForInitialState(int msecs) {
    if (m_pendingReads == 0)
        return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(msecs);
    // The reply handler quits this loop through m_waitLoop once the last read answers. The pointer
    // is cleared after exec(), so a late answer never touches the finished loop.
    m_waitLoop = &loop;
    loop.exec();
    m_waitLoop = nullptr;
    return m_pendingReads == 0;
}

bool AppearanceMonitor::colorSchemeIsDark(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::UInt:
    case QMetaType::Int:
    case QMetaType::UShort:
    case QMetaType::Short:
    case QMetaType::UChar:
    case QMetaType::ULongLong:
    case QMetaType::LongLong:
        // Only integer types count, and only the value 1 is dark. The value 2, the string "1" and
        // a double 1.0 all read as light.
        return value.toLongLong() == 1;
    default:
        return false;
    }
}

void AppearanceMonitor::read(Setting setting) {
    const bool colorScheme = setting == Setting::ColorScheme;
    QDBusMessage message = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface,
                                                          QStringLiteral("Read"));
    message << (colorScheme ? kAppearanceNamespace : kInterfaceNamespace)
            << (colorScheme ? kColorSchemeKey : kEnableAnimationsKey);
    (colorScheme ? m_colorSchemeChanged : m_animationsChanged) = false;
    ++m_pendingReads;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, kReadTimeoutMs), this);
    connect(
        watcher, &QDBusPendingCallWatcher::finished, this, [this, setting](QDBusPendingCallWatcher* call) {
            call->deleteLater();
            // The count drops on success, error and timeout alike, so a failed read still counts
            // as answered.
            --m_pendingReads;
            const bool overtaken =
                setting == Setting::ColorScheme ? m_colorSchemeChanged : m_animationsChanged;
            const QDBusMessage reply = call->reply();
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                if (!overtaken)
                    apply(setting, unwrapped(reply.arguments().constFirst()));
            } else {
                const QString error = reply.errorName();
                // A missing portal or a missing key is not logged, but like any error it falls
                // back to the default value unless a newer change overtook the read.
                if (error != QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") &&
                    error != QLatin1String("org.freedesktop.portal.Error.NotFound"))
                    diagnose(QStringLiteral("lettura delle impostazioni del desktop non riuscita (%1: %2)")
                                 .arg(error, reply.errorMessage()));
                if (!overtaken)
                    apply(setting, std::nullopt);
            }
            // Only the last outstanding answer ends a pending wait. Earlier answers leave the loop
            // running.
            if (m_pendingReads == 0 && m_waitLoop)
                m_waitLoop->quit();
        });
}

void AppearanceMonitor::onSettingChanged(const QString& nameSpace, const QString& key,
                                         const QDBusVariant& value) {
    if (nameSpace == kAppearanceNamespace && key == kColorSchemeKey) {
        // Setting the flag makes any read still under way for this key discard its older answer.
        m_colorSchemeChanged = true;
        apply(Setting::ColorScheme, unwrapped(value.variant()));
    } else if (nameSpace == kInterfaceNamespace && key == kEnableAnimationsKey) {
        m_animationsChanged = true;
        apply(Setting::EnableAnimations, unwrapped(value.variant()));
    }
}

void AppearanceMonitor::apply(Setting setting, const std::optional<QVariant>& value) {
    const bool previousDark = dark();
    const bool previousReduce = reduceMotion();
    if (setting == Setting::ColorScheme)
        m_portalDark = value && colorSchemeIsDark(*value);
    else
        m_portalReduceMotion = value && value->typeId() == QMetaType::Bool && !value->toBool();
    update(previousDark, previousReduce);
}

void AppearanceMonitor::update(bool previousDark, bool previousReduce) {
    // The comparison uses the effective values, so a desktop change hidden by an override emits
    // nothing.
    if (dark() != previousDark)
        emit darkChanged();
    if (reduceMotion() != previousReduce)
        emit reduceMotionChanged();
}

} // namespace nolari
