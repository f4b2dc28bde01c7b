#pragma once

#include <QDateTime>
#include <optional>

namespace nolari {

// What the merge sees of one side of a call.
struct SyncRecordMeta {
    QDateTime updatedAt;
    bool deleted = false;

    bool operator==(const SyncRecordMeta&) const = default;
};

enum class SyncAction { pushLocal, pullRemote, inSync };

namespace SyncMergePolicy {

// The later update time wins; a side that is missing loses; equal times are in sync whatever
// the deleted flags say (a deletion wins only by being later).
SyncAction resolve(const std::optional<SyncRecordMeta>& local, const std::optional<SyncRecordMeta>& remote);

} // namespace SyncMergePolicy

} // namespace nolari
