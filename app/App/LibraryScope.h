#pragma once

#include <QMetaType>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>
#include <variant>

namespace nolari {

// What the library's call list shows: the calls of a folder, the calls that had an attendee,
// the calls in no folder, or every call. Two scopes are equal when they are the same case with
// equal payloads (identifiers as values, names as exact texts).
class LibraryScope {
    Q_GADGET
    QML_VALUE_TYPE(libraryScope)
    Q_PROPERTY(Kind kind READ kind CONSTANT)
    Q_PROPERTY(QUuid folderId READ folderId CONSTANT)
    Q_PROPERTY(QString personName READ personName CONSTANT)

public:
    enum class Kind { Folder, Person, Unfiled, All };
    Q_ENUM(Kind)

    struct FolderScope {
        QUuid id;
        bool operator==(const FolderScope&) const = default;
    };
    struct PersonScope {
        QString name;
        bool operator==(const PersonScope&) const = default;
    };
    struct Unfiled {
        bool operator==(const Unfiled&) const = default;
    };
    struct All {
        bool operator==(const All&) const = default;
    };
    using Value = std::variant<FolderScope, PersonScope, Unfiled, All>;

    LibraryScope() : m_value(Unfiled{}) {}
    static LibraryScope folder(const QUuid& id) { return LibraryScope(FolderScope{id}); }
    static LibraryScope person(const QString& name) { return LibraryScope(PersonScope{name}); }
    static LibraryScope unfiled() { return LibraryScope(Unfiled{}); }
    static LibraryScope all() { return LibraryScope(All{}); }

    const Value& value() const { return m_value; }
    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    // The folder of a folder scope; a null id otherwise.
    QUuid folderId() const {
        const auto* folder = std::get_if<FolderScope>(&m_value);
        return folder ? folder->id : QUuid();
    }
    // The attendee name of a person scope; empty otherwise.
    QString personName() const {
        const auto* person = std::get_if<PersonScope>(&m_value);
        return person ? person->name : QString();
    }

    bool operator==(const LibraryScope&) const = default;

private:
    explicit LibraryScope(Value value) : m_value(std::move(value)) {}

    Value m_value;
};

} // namespace nolari
