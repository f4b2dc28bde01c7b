/*
 * Reads a list of secrets on a background thread at construction, so that later get() calls find
 * them ready. The worker stores each result in m_read under the mutex and signals m_readChanged.
 * get() waits only for keys still listed in m_waiting, and each value read ahead is handed out
 * once. The worker stops at the first missing key, and the keys after it are read live.
 */
#include "app/App/SecretsReadAhead.h"

namespace nolari {

SecretsReadAhead::SecretsReadAhead(std::shared_ptr<SecretsStore> store, QList<SecretKey> keys)
    : m_store(std::move(store)), m_waiting(keys) {
    // Without a store, marking the work done makes every get() return nothing without waiting.
    if (!m_store) {
        m_waiting.clear();
        m_done = true;
        return;
    }
    m_worker = std::thread([this, keys] {
        for (SecretKey key : keys) {
            std::optional<QString> value;
            try {
                value = m_store->get(key);
            } catch (...) {
                value.reset(); // a key that cannot be read counts as missing, as a live read's would
            }
            const bool found = value.has_value();
            {
                std::lock_guard lock(m_mutex);
                m_read.insert(key, std::move(value));
            }
            m_readChanged.notify_all();
            // A missing key ends the read-ahead early; the remaining keys are left to live reads.
            if (!found)
                break;
        }
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_readChanged.notify_all();
    });
}

SecretsReadAhead::~SecretsReadAhead() {
    if (m_worker.joinable())
        m_worker.join();
}

void SecretsReadAhead::set(const QString& value, SecretKey key) {
    {
        std::lock_guard lock(m_mutex);
        // A key set before it is asked for leaves the waiting list, so get() reads the new value
        // live instead of a value read earlier.
        m_waiting.removeAll(key);
    }
    if (m_store)
        m_store->set(value, key);
}

std::optional<QString> SecretsReadAhead::get(SecretKey key) const {
    {
        std::unique_lock lock(m_mutex);
        // removeAll makes the read-ahead one-shot: asking for the same key again reads the store
        // live.
        if (m_waiting.removeAll(key) > 0) {
            m_readChanged.wait(lock, [&] { return m_read.contains(key) || m_done; });
            // Not read when an earlier key was missing: asked for now.
            if (m_read.contains(key))
                return m_read.take(key);
        }
    }
    return m_store ? m_store->get(key) : std::nullopt;
}

} // namespace nolari
