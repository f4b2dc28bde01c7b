// The sync section over the real sync controller and an in-memory remote store.
#include "app/Sync/SyncKeyOwner.h"
#include "app/Sync/SyncStore.h"
#include "app/Views/Settings/SyncSectionModel.h"
#include "app/Views/Settings/SyncStorePort.h"
#include "core/Persistence/CallRepository.h"
#include "core/Secrets/InMemorySecrets.h"
#include "core/Sync/NoteCrypto.h"
#include "support/FakeSyncBackend.h"
#include "support/TaskOutcome.h"

#include <QTest>
#include <gtest/gtest.h>

namespace nolari {
namespace {

using Part = SyncSectionModel::Part;

// Runs the sync section over the real store. Sync wires an in-memory call repository, in-memory
// secrets, a fake backend and an in-memory key owner into a SyncStore. It wraps the store in a
// SyncStorePort and builds the section on that port, so the members must keep this declaration
// order. The constructor runs one refresh to settle the store's first state. press calls the
// button, waits up to 20 seconds on the store's busy flag, then drains queued events so the
// section has seen the outcome before the test checks it.
struct Sync {
    std::shared_ptr<test::FakeSyncBackend> backend = std::make_shared<test::FakeSyncBackend>();
    SyncStore store{CallRepository::inMemory(), std::make_shared<InMemorySecrets>(), backend,
                    std::make_shared<InMemorySyncKeyOwner>()};
    SyncStorePort port{store};
    SyncSectionModel section{&port, QLocale(QLocale::Italian, QLocale::Italy)};

    Sync() { test::runTask(store.refresh()); }

    // Presses the button and waits until the controller is done.
    void press(const std::function<void()>& button) {
        button();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !store.isBusy(); }, 20000));
        QCoreApplication::processEvents();
    }
};

TEST(SyncSectionOverStoreTest, SetUpThenRun) {
    Sync sync;
    ASSERT_EQ(sync.section.part(), Part::NeedsSetup);
    sync.section.setPassphrase(" frase lunga ");
    sync.section.setConfirm(" frase lunga ");
    ASSERT_TRUE(sync.section.canActivate());
    sync.press([&] { sync.section.activate(); });
    EXPECT_EQ(sync.section.part(), Part::Ready);
    EXPECT_EQ(sync.section.passphrase(), "");
    EXPECT_EQ(sync.section.confirm(), "");
    EXPECT_TRUE(sync.section.statusSuffix().startsWith("· ultimo "))
        << sync.section.statusSuffix().toStdString();
    // The backend now holds the wrapped key that the set-up stored.
    ASSERT_TRUE(sync.backend->key.has_value());
    // The passphrase as typed, spaces included, opens the stored key.
    EXPECT_NO_THROW(NoteCrypto::unwrapDEK(" frase lunga ", *sync.backend->key));
    // Without the spaces the key does not open, so trimming anywhere on the way would break
    // decryption.
    EXPECT_ANY_THROW(NoteCrypto::unwrapDEK("frase lunga", *sync.backend->key));

    sync.section.deactivate();
    EXPECT_EQ(sync.section.part(), Part::Locked);
}

// Another device set sync up after this one last looked: "Attiva sync" replaces nothing, and the
// section asks for the existing passphrase instead.
TEST(SyncSectionOverStoreTest, SetUpAfterAnotherDeviceDid) {
    Sync sync;
    ASSERT_EQ(sync.section.part(), Part::NeedsSetup);
    // A key wrapped under another passphrase, placed on the backend as if another device had
    // stored it.
    const auto other = NoteCrypto::makeWrappedKey("passphrase dell'altro", 100000);
    sync.backend->key = other.wrapped;
    sync.section.setPassphrase("la mia frase");
    sync.section.setConfirm("la mia frase");
    sync.press([&] { sync.section.activate(); });
    // The section finds the existing key and moves to Locked instead of storing its own.
    EXPECT_EQ(sync.section.part(), Part::Locked);
    // storedKeys staying empty shows that no key was written.
    EXPECT_TRUE(sync.backend->storedKeys.isEmpty());
    EXPECT_EQ(sync.backend->key, other.wrapped);

    sync.section.setPassphrase("sbagliata");
    sync.press([&] { sync.section.unlock(); });
    // A wrong passphrase keeps the section Locked and shows the error, while the field is still
    // cleared.
    EXPECT_EQ(sync.section.errorText(), "Passphrase errata.");
    EXPECT_EQ(sync.section.passphrase(), "");
    EXPECT_EQ(sync.section.part(), Part::Locked);

    sync.section.setPassphrase("passphrase dell'altro");
    sync.press([&] { sync.section.unlock(); });
    EXPECT_FALSE(sync.section.hasError());
    EXPECT_EQ(sync.section.part(), Part::Ready);
}

} // namespace
} // namespace nolari
