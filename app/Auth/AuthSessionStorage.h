#pragma once

#include <QByteArray>
#include <optional>

namespace nolari {

// Where the hosted sign-in session is kept between launches: one opaque value.
class AuthSessionStorage {
public:
    virtual ~AuthSessionStorage() = default;

    // The stored value; nothing when there is none or it cannot be read.
    virtual std::optional<QByteArray> load() = 0;
    // Replaces the stored value; false when it could not be stored.
    virtual bool save(const QByteArray& value) = 0;
    // Deletes the stored value; false when the store could not be reached.
    virtual bool remove() = 0;
};

// A value kept in memory only (tests, and a session that lives for one process).
class InMemorySessionStorage final : public AuthSessionStorage {
public:
    std::optional<QByteArray> load() override { return m_value; }
    bool save(const QByteArray& value) override {
        m_value = value;
        return true;
    }
    bool remove() override {
        m_value.reset();
        return true;
    }

private:
    std::optional<QByteArray> m_value;
};

} // namespace nolari
