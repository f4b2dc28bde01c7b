// The API keys read ahead on a worker thread at start: the answers are the store's, the second
// key is asked for only when the first exists, and a read-ahead value answers once and never
// after a write.
#include "App/SecretsReadAhead.h"

#include "core/Secrets/InMemorySecrets.h"

#include <QTest>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <thread>

using namespace nolari;

namespace {

// An in-memory store that counts the reads of each key and notes whether any came from a thread
// other than the test's.
class CountingSecrets final : public SecretsStore {
public:
    void set(const QString& value, SecretKey key) override { m_values.set(value, key); }
    std::optional<QString> get(SecretKey key) const override {
        {
            std::lock_guard lock(m_mutex);
            ++m_reads[key];
            if (std::this_thread::get_id() != m_testThread)
                m_readOnAnotherThread = true;
        }
        return m_values.get(key);
    }
    int reads(SecretKey key) const {
        std::lock_guard lock(m_mutex);
        return m_reads.count(key) ? m_reads.at(key) : 0;
    }
    bool readOnAnotherThread() const {
        std::lock_guard lock(m_mutex);
        return m_readOnAnotherThread;
    }

private:
    InMemorySecrets m_values;
    std::thread::id m_testThread = std::this_thread::get_id();
    mutable std::mutex m_mutex;
    mutable std::map<SecretKey, int> m_reads;
    mutable bool m_readOnAnotherThread = false;
};

const QList<SecretKey> kApiKeys{SecretKey::deepgram, SecretKey::anthropic};

TEST(SecretsReadAhead, AnswersAsTheStoreAndAsksTheSecondKeyOnlyWhenTheFirstExists) {
    struct Row {
        const char* name;
        std::optional<QString> deepgram;
        std::optional<QString> anthropic;
    };
    const Row rows[] = {
        {"both", QStringLiteral("dg-key"), QStringLiteral("an-key")},
        {"only Deepgram", QStringLiteral("dg-key"), std::nullopt},
        {"only Anthropic", std::nullopt, QStringLiteral("an-key")},
        {"none", std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto store = std::make_shared<CountingSecrets>();
        if (row.deepgram)
            store->set(*row.deepgram, SecretKey::deepgram);
        if (row.anthropic)
            store->set(*row.anthropic, SecretKey::anthropic);
        SecretsReadAhead ahead(store, kApiKeys);
        // How the start asks: the Anthropic key only when the Deepgram key is there.
        const std::optional<QString> deepgram = ahead.get(SecretKey::deepgram);
        EXPECT_EQ(deepgram, row.deepgram);
        if (deepgram) {
            EXPECT_EQ(ahead.get(SecretKey::anthropic), row.anthropic);
        }
        EXPECT_EQ(store->reads(SecretKey::deepgram), 1);
        EXPECT_EQ(store->reads(SecretKey::anthropic), row.deepgram ? 1 : 0);
    }
}

TEST(SecretsReadAhead, ReadsOnAnotherThreadBeforeBeingAsked) {
    auto store = std::make_shared<CountingSecrets>();
    store->set(QStringLiteral("dg-key"), SecretKey::deepgram);
    store->set(QStringLiteral("an-key"), SecretKey::anthropic);
    SecretsReadAhead ahead(store, kApiKeys);
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->reads(SecretKey::anthropic) == 1; }, 5000));
    EXPECT_TRUE(store->readOnAnotherThread());
    EXPECT_EQ(ahead.get(SecretKey::deepgram), QStringLiteral("dg-key"));
    EXPECT_EQ(ahead.get(SecretKey::anthropic), QStringLiteral("an-key"));
    EXPECT_EQ(store->reads(SecretKey::deepgram), 1) << "answered from the read ahead";
}

TEST(SecretsReadAhead, AnswersOnceAndNeverAfterAWrite) {
    auto store = std::make_shared<CountingSecrets>();
    store->set(QStringLiteral("old-dg"), SecretKey::deepgram);
    store->set(QStringLiteral("old-an"), SecretKey::anthropic);
    SecretsReadAhead ahead(store, kApiKeys);
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->reads(SecretKey::anthropic) == 1; }, 5000));

    // Written through the read ahead before its first read: the new value.
    ahead.set(QStringLiteral("new-an"), SecretKey::anthropic);
    EXPECT_EQ(ahead.get(SecretKey::anthropic), QStringLiteral("new-an"));

    // Read once from the read ahead; a change in the store since is seen by the next read.
    EXPECT_EQ(ahead.get(SecretKey::deepgram), QStringLiteral("old-dg"));
    store->set(QStringLiteral("new-dg"), SecretKey::deepgram);
    EXPECT_EQ(ahead.get(SecretKey::deepgram), QStringLiteral("new-dg"));
    // A key that was not read ahead goes to the store.
    EXPECT_EQ(ahead.get(SecretKey::syncDEK), std::nullopt);
    EXPECT_EQ(store->reads(SecretKey::syncDEK), 1);
}

} // namespace
