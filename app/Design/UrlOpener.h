#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace nolari {

// Opens a URL with the desktop's handler for it (the default browser for a web address): xdg-open
// runs as a program of its own, given the address as its one argument, and is not waited for. It
// ends with a failure status when it finds no program to hand the address to; that is how a page
// that does not open is told from one that does. For links in QML: UrlOpener.open(url). Tests
// replace the handler to see what would be opened.
class UrlOpener : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // Takes the URL; false when nothing opened it.
    using Handler = std::function<bool(const QUrl&)>;

    using QObject::QObject;

    // Opens `url`; an empty or invalid URL is not opened (false). A failure is only logged.
    Q_INVOKABLE bool open(const QUrl& url) const;
    // Opens `url` as open() does; `failed`, when given, runs later on the main thread when no
    // program opened it (the opener could not start or ended with a failure status).
    static bool open(const QUrl& url, std::function<void()> failed);

    // Replaces the handler for the whole process (an empty function restores the desktop's);
    // returns the previous one.
    static Handler setHandler(Handler handler);
};

} // namespace nolari
