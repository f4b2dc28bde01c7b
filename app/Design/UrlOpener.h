#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace nolari {

// Opens a URL with the desktop's handler for it (the default browser for a web address), for
// links in QML: UrlOpener.open(url). Tests replace the handler to see what would be opened.
class UrlOpener : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using Handler = std::function<bool(const QUrl&)>;

    using QObject::QObject;

    // Opens `url`; an empty or invalid URL is not opened. True when the handler accepted it.
    Q_INVOKABLE bool open(const QUrl& url) const;

    // Replaces the handler for the whole process (an empty function restores the desktop's);
    // returns the previous one.
    static Handler setHandler(Handler handler);
};

} // namespace nolari
