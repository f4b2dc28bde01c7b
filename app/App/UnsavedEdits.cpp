/*
 * Keeps a registry of owners holding unsaved text, each paired with its save, discard and keep
 * callbacks, and settles them all on request. Owners are tracked through QPointer: an entry whose
 * owner is gone is pruned when the owner is destroyed, or at the next hold, store or discard.
 * `changed` fires whenever entries are added or removed, but not when a holder is only replaced.
 */
#include "App/UnsavedEdits.h"

#include <algorithm>

namespace nolari {

UnsavedEdits::UnsavedEdits(QObject* parent) : QObject(parent) {}

UnsavedEdits& UnsavedEdits::shared() {
    // Allocated once and never deleted, so the registry stays usable until the process ends.
    static UnsavedEdits* edits = new UnsavedEdits();
    return *edits;
}

void UnsavedEdits::hold(QObject* owner, Holder holder) {
    prune();
    for (Entry& entry : m_entries) {
        if (entry.owner == owner) {
            entry.holder = std::move(holder);
            return;
        }
    }
    m_entries.push_back({owner, std::move(holder)});
    // UniqueConnection stops a re-held owner from stacking connections; prune runs once the owner
    // is destroyed.
    connect(owner, &QObject::destroyed, this, &UnsavedEdits::prune, Qt::UniqueConnection);
    emit changed();
}

void UnsavedEdits::release(QObject* owner) {
    const auto before = m_entries.size();
    // Also drops entries whose owner is already gone, and these count toward emitting `changed`.
    std::erase_if(m_entries, [owner](const Entry& entry) { return !entry.owner || entry.owner == owner; });
    if (m_entries.size() != before)
        emit changed();
}

void UnsavedEdits::setHeld(QObject* owner, bool held, Holder holder) {
    if (held)
        hold(owner, std::move(holder));
    else
        release(owner);
}

bool UnsavedEdits::holds(const QObject* owner) const {
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [owner](const Entry& entry) { return entry.owner && entry.owner == owner; });
}

bool UnsavedEdits::any() const {
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [](const Entry& entry) { return !entry.owner.isNull(); });
}

bool UnsavedEdits::saveAll() {
    return storeEach(false);
}

bool UnsavedEdits::keepAll() {
    return storeEach(true);
}

bool UnsavedEdits::storeEach(bool orKeep) {
    prune();
    // A save may release its entry (or another's): work on a copy.
    const std::vector<Entry> entries = m_entries;
    bool allStored = true;
    for (const Entry& entry : entries) {
        if (!entry.owner)
            continue;
        // With orKeep, a holder's keep is preferred; a holder without keep falls back to save, and
        // a holder with neither counts as stored.
        const std::function<bool()>& store =
            orKeep && entry.holder.keep ? entry.holder.keep : entry.holder.save;
        // Every holder is tried even after one fails; the result is false if any one failed.
        if (store && !store())
            allStored = false;
    }
    return allStored;
}

void UnsavedEdits::discardAll() {
    prune();
    const std::vector<Entry> entries = m_entries;
    for (const Entry& entry : entries) {
        if (entry.owner && entry.holder.discard)
            entry.holder.discard();
    }
    // Released only after every discard has run, so each owner leaves the registry even when its
    // discard did not release it.
    for (const Entry& entry : entries)
        release(entry.owner);
}

// Only Stay answers false and leaves every entry held. Discard cannot fail, and Save answers with
// saveAll's result.
bool UnsavedEdits::settle(Answer answer) {
    switch (answer) {
    case Answer::Save:
        return saveAll();
    case Answer::Discard:
        discardAll();
        return true;
    case Answer::Stay:
        break;
    }
    return false;
}

void UnsavedEdits::prune() {
    const auto before = m_entries.size();
    std::erase_if(m_entries, [](const Entry& entry) { return entry.owner.isNull(); });
    if (m_entries.size() != before)
        emit changed();
}

} // namespace nolari
