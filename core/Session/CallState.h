#pragma once

#include <QMetaType>
#include <QString>

namespace nolari {

// The state of a call session. Two states are equal when they are the same kind and, for
// errors, carry the same message.
class CallState {
    Q_GADGET
    Q_PROPERTY(Kind kind READ kind CONSTANT)
    Q_PROPERTY(QString message READ message CONSTANT)

public:
    enum class Kind { Idle, Recording, Enhancing, Saved, Error };
    Q_ENUM(Kind)

    CallState() = default;
    static CallState idle() { return CallState(Kind::Idle); }
    static CallState recording() { return CallState(Kind::Recording); }
    static CallState enhancing() { return CallState(Kind::Enhancing); }
    static CallState saved() { return CallState(Kind::Saved); }
    // A complete Italian message, shown unchanged.
    static CallState error(QString message) { return CallState(Kind::Error, std::move(message)); }

    Kind kind() const { return m_kind; }
    // The error message; empty for every other kind.
    const QString& message() const { return m_message; }
    bool isError() const { return m_kind == Kind::Error; }

    bool operator==(const CallState& other) const {
        return m_kind == other.m_kind && (m_kind != Kind::Error || m_message == other.m_message);
    }

private:
    explicit CallState(Kind kind, QString message = {}) : m_kind(kind), m_message(std::move(message)) {}

    Kind m_kind = Kind::Idle;
    QString m_message;
};

// What the tray menu offers.
enum class MenuBarMode { Setup, Idle, Recording };

namespace MenuBarModes {

// recording while a call is recorded; else idle when keys are usable; else setup.
constexpr MenuBarMode resolve(bool hasKeys, bool recording) {
    return recording ? MenuBarMode::Recording : (hasKeys ? MenuBarMode::Idle : MenuBarMode::Setup);
}

// Only idle can start a call.
constexpr bool canStartCall(MenuBarMode mode) {
    return mode == MenuBarMode::Idle;
}

} // namespace MenuBarModes

} // namespace nolari
