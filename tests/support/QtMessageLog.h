#pragma once

#include <QString>
#include <QStringList>
#include <QtMessageHandler>

namespace nolari::test {

// Records every Qt message of warning level and above while still printing it. GUI tests
// wrap their work in a Scope and require that no warning was logged (QML errors included).
class QtMessageLog {
public:
    static void install();

    class Scope {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

        // The warnings logged since this scope began.
        QStringList warnings() const;
        // Messages containing this text are expected and not reported by warnings().
        void ignore(const QString& fragment);

    private:
        qsizetype m_start;
        QStringList m_ignored;
    };

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message);
};

} // namespace nolari::test
