/*
 * Checks NotesResultViewModel over an in-memory CallRepository. load shows the note's enhanced
 * text, falls back to the raw text when there is none, or sets a load error instead. copy puts the
 * shown text on the clipboard and raises a copied flag that a timer clears after flashMs. The
 * second test shows that a second copy does not extend the running confirmation.
 */
#include "Views/CallDetail/NotesResultViewModel.h"

#include "core/Persistence/CallRepository.h"
#include "core/Text/Error.h"
#include "core/Text/Text.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace nolari;

namespace {

struct Case {
    const char* name;
    // The outer optional says whether a note exists; the inner one holds its enhanced text, if
    // any.
    std::optional<std::optional<QString>> note; // no note / note with this enhanced text
    QString raw;
    bool deleted;
    bool corrupt;
    std::optional<QString> rawText;
    QString loadError;
};

TEST(NotesResultViewModel, LoadsTheNotesOrSaysWhyNot) {
    const QString none = QStringLiteral("Nessuna nota trovata per questa call.");
    // An enhanced text that is present but empty is shown as empty rather than replaced by the raw
    // text. A missing note and a deleted call give the same message. An unreadable row gives a
    // prefix followed by the part of the generic error text after its colon.
    const Case cases[] = {
        {"enhanced", std::optional<QString>(QStringLiteral("## A\n- [ ] x")), QStringLiteral("r"), false,
         false, QStringLiteral("## A\n- [ ] x"), QString()},
        {"rough notes only", std::optional<QString>(), QStringLiteral("- appunto"), false, false,
         QStringLiteral("- appunto"), QString()},
        {"enhanced empty", std::optional<QString>(QString()), QStringLiteral("abc"), false, false, QString(),
         QString()},
        {"no note", std::nullopt, QString(), false, false, std::nullopt, none},
        {"deleted", std::optional<QString>(QStringLiteral("x")), QString(), true, false, std::nullopt, none},
        {"unreadable row", std::optional<QString>(QStringLiteral("x")), QString(), false, true, std::nullopt,
         QStringLiteral("Errore nel caricare le note: ") + textAfterColon(text::genericErrorText())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<CallRepository> repo = CallRepository::inMemory();
        const Call call{QUuid::createUuid(), QStringLiteral("Call"), QDateTime::currentDateTimeUtc(),
                        std::nullopt};
        repo->createCall(call);
        if (c.note)
            repo->upsertNote(Note{QUuid::createUuid(), call.id, c.raw, *c.note});
        if (c.deleted)
            repo->deleteCall(call.id);
        if (c.corrupt)
            repo->dbQueue().write([](Db& db) { db.execute("UPDATE call SET startedAt = 'ieri'"); });

        QStringList copied;
        detail::DetailPlatform platform;
        platform.copyText = [&](const QString& text) { copied.append(text); };
        platform.flashMs = 60;
        NotesResultViewModel vm(repo, call.id, platform);
        vm.load();
        EXPECT_EQ(vm.hasRawText(), c.rawText.has_value());
        EXPECT_EQ(vm.rawText(), c.rawText.value_or(QString()));
        EXPECT_EQ(vm.loadError(), c.loadError);
        // With nothing shown, copy puts nothing on the clipboard and raises no flag.
        vm.copy();
        if (c.rawText) {
            EXPECT_EQ(copied, QStringList{*c.rawText});
            EXPECT_TRUE(vm.copied());
        } else {
            EXPECT_TRUE(copied.isEmpty());
            EXPECT_FALSE(vm.copied());
        }
    }
}

TEST(NotesResultViewModel, TheFirstOfTwoCopiesEndsTheConfirmation) {
    std::shared_ptr<CallRepository> repo = CallRepository::inMemory();
    const Call call{QUuid::createUuid(), QStringLiteral("Call"), QDateTime::currentDateTimeUtc(),
                    std::nullopt};
    repo->createCall(call);
    repo->upsertNote(Note{QUuid::createUuid(), call.id, QStringLiteral("x"), std::nullopt});
    detail::DetailPlatform platform;
    platform.copyText = [](const QString&) {};
    // The first copy starts 300 ms, and the second at 150 ms does not restart the timer. The flag
    // should therefore clear near 300 ms, whereas a restart would clear it near 450 ms.
    platform.flashMs = 300;
    NotesResultViewModel vm(repo, call.id, platform);
    vm.load();
    QElapsedTimer clock;
    clock.start();
    vm.copy();
    QTest::qWait(150);
    vm.copy();
    EXPECT_TRUE(vm.copied());
    QTRY_VERIFY_WITH_TIMEOUT(!vm.copied(), 2000);
    const qint64 ended = clock.elapsed();
    // The lower bound allows about 10 ms of timer slack.
    EXPECT_GE(ended, 290);
    EXPECT_LT(ended, 440); // not extended to 450 ms by the second copy
}

} // namespace
