#include "app/Sync/SyncStore.h"

#include "core/Persistence/CallRepository.h"
#include "core/Secrets/SecretsStore.h"

namespace nolari {

SyncStore::SyncStore(std::shared_ptr<CallRepository> repo, std::shared_ptr<SecretsStore> secrets,
                     std::shared_ptr<SyncBackend> backend, QObject* parent)
    : QObject(parent), m_repo(std::move(repo)), m_secrets(std::move(secrets)), m_backend(std::move(backend)) {
}

SyncStore::~SyncStore() = default;

} // namespace nolari
