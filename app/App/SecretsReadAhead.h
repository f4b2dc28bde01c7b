#pragma once

#include "core/Secrets/SecretsStore.h"

#include <QList>
#include <QMap>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace nolari {

// A secrets store whose first reads of some keys were started ahead, on a worker thread, while
// the start does other work: the system's secret store answers over the session bus, and the
// answer is then ready when the container asks. Main thread only, like the store it wraps; the
// wrapped store's get() must be callable from the worker thread meanwhile.
//
// The keys are read in the order given, and a key is read only when every earlier one was
// there (the API keys: the second is asked for only when the first exists). A read-ahead value
// answers the first get() of its key only, and not after a set() of that key; every other read
// goes to the wrapped store.
class SecretsReadAhead final : public SecretsStore {
public:
    SecretsReadAhead(std::shared_ptr<SecretsStore> store, QList<SecretKey> keys);
    ~SecretsReadAhead() override;
    SecretsReadAhead(const SecretsReadAhead&) = delete;
    SecretsReadAhead& operator=(const SecretsReadAhead&) = delete;

    void set(const QString& value, SecretKey key) override;
    std::optional<QString> get(SecretKey key) const override;

private:
    std::shared_ptr<SecretsStore> m_store;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_readChanged;
    // The keys still to answer from the read ahead; a key leaves at its first get() or set().
    mutable QList<SecretKey> m_waiting;
    // What the worker read, key by key, as it went.
    mutable QMap<SecretKey, std::optional<QString>> m_read;
    bool m_done = false;
    std::thread m_worker;
};

} // namespace nolari
