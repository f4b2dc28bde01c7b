#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

namespace nolari {

// What the live coach shows: tips, a failure text (shown unchanged), nothing yet, or a request
// under way. Two states are equal when they are the same case with equal payloads.
class CoachState {
    Q_GADGET
    Q_PROPERTY(Kind kind READ kind CONSTANT)
    Q_PROPERTY(QStringList tips READ tips CONSTANT)
    Q_PROPERTY(QString text READ text CONSTANT)

public:
    enum class Kind { Ready, Failed, Idle, Loading };
    Q_ENUM(Kind)

    CoachState() = default; // idle

    static CoachState ready(QStringList tips) { return CoachState(Kind::Ready, std::move(tips), {}); }
    static CoachState failed(QString text) { return CoachState(Kind::Failed, {}, std::move(text)); }
    static CoachState idle() { return {}; }
    static CoachState loading() { return CoachState(Kind::Loading, {}, {}); }

    Kind kind() const { return m_kind; }
    const QStringList& tips() const { return m_tips; } // ready only
    const QString& text() const { return m_text; }     // failed only

    bool operator==(const CoachState&) const = default;

private:
    CoachState(Kind kind, QStringList tips, QString text)
        : m_kind(kind), m_tips(std::move(tips)), m_text(std::move(text)) {}

    Kind m_kind = Kind::Idle;
    QStringList m_tips;
    QString m_text;
};

} // namespace nolari
