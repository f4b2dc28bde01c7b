/*
 * Picks the sync action for one call from the two sides' update times alone; the deleted flags
 * never enter the choice.
 */
#include "core/Sync/SyncMergePolicy.h"

namespace nolari::SyncMergePolicy {

SyncAction resolve(const std::optional<SyncRecordMeta>& local, const std::optional<SyncRecordMeta>& remote) {
    if (!local)
        return remote ? SyncAction::pullRemote : SyncAction::inSync;
    if (!remote)
        return SyncAction::pushLocal;
    if (local->updatedAt > remote->updatedAt)
        return SyncAction::pushLocal;
    if (local->updatedAt < remote->updatedAt)
        return SyncAction::pullRemote;
    return SyncAction::inSync;
}

} // namespace nolari::SyncMergePolicy
