/*
 * Plain folder record with value equality over id and name; qHash and std::hash make it usable as
 * a key in Qt and standard hash containers.
 */
#pragma once

#include <QHashFunctions>
#include <QString>
#include <QUuid>
#include <functional>

namespace nolari {

// A user folder of the library.
struct Folder {
    QUuid id;
    QString name;

    bool operator==(const Folder&) const = default;
};

size_t qHash(const Folder& folder, size_t seed = 0) noexcept;

} // namespace nolari

template <> struct std::hash<nolari::Folder> {
    size_t operator()(const nolari::Folder& v) const noexcept { return nolari::qHash(v); }
};
