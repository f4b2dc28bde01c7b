#include "DetailFixtures.h"
#include "FakeDetailServices.h"
#include "Views/CallDetail/CallDetailViewModel.h"
#include "core/Text/Uuid.h"
#include "support/Gui/QuickHarness.h"

#include <QQmlProperty>
#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

using namespace nolari;
using namespace nolari::detail;
using nolari::test::FakeDetailServices;
using nolari::test::GatedChatBackend;
using nolari::test::QuickHarness;

namespace {

const QUrl kDetailView(QStringLiteral("qrc:/qt/qml/Nolari/Views/CallDetail/CallDetailView.qml"));

// A detail screen over fake services, in a window of the library's detail pane size.
struct Screen {
    std::shared_ptr<FakeDetailServices> services = std::make_shared<FakeDetailServices>();
    std::shared_ptr<GatedChatBackend> chatBackend = std::make_shared<GatedChatBackend>();
    QStringList copied;
    QList<QUrl> opened;
    int settingsOpened = 0;
    std::unique_ptr<CallDetailViewModel> vm;
    QuickHarness gui;

    explicit Screen(std::optional<LoadedCall> call = test::sampleCall(QUuid::createUuid()),
                    bool withChat = true, std::function<void(FakeDetailServices&)> prepare = {}) {
        services->stored = call;
        if (withChat)
            services->chatBackend = chatBackend;
        if (prepare)
            prepare(*services);
        DetailPlatform platform;
        platform.copyText = [this](const QString& text) { copied.append(text); };
        platform.openUrl = [this](const QUrl& url) { opened.append(url); };
        platform.openSettings = [this] { ++settingsOpened; };
        platform.flashMs = 300;
        vm = std::make_unique<CallDetailViewModel>(call ? call->call.id : QUuid::createUuid(), services,
                                                   platform);
        gui.load(kDetailView, {{QStringLiteral("viewModel"), QVariant::fromValue(vm.get())}},
                 QSize(760, 680));
        gui.settle();
    }

    QQuickItem* item(const QString& name) {
        QQuickItem* found = gui.find(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    bool shown(const QString& name) {
        QQuickItem* found = gui.find(name);
        return found && found->isVisible();
    }
    // Whether a popup (dialog, sheet, menu) is open.
    bool open(const QString& name) {
        QObject* popup = gui.findObject(name);
        return popup && popup->property("opened").toBool();
    }
    QString text(const QString& name) {
        return QQmlProperty::read(item(name), QStringLiteral("text")).toString();
    }
};

TEST(CallDetailScreen, TheHeaderShowsWhatTheModelOffers) {
    Screen s;
    EXPECT_EQ(s.text(QStringLiteral("detail.title")), QStringLiteral("Rossi Srl \u2014 piano di adozione"));
    EXPECT_EQ(
        QQmlProperty::read(s.item(QStringLiteral("detail.title")), QStringLiteral("textFormat")).toInt(),
        int(Qt::PlainText));
    EXPECT_TRUE(s.shown(QStringLiteral("detail.date")));

    const QStringList names = {"detail.copyNotes",  "detail.export", "detail.share",
                               "detail.email",      "detail.edit",   "detail.regenerate",
                               "detail.cancelEdit", "detail.save",   "detail.copyTranscript"};
    auto compare = [&](const char* state) {
        SCOPED_TRACE(state);
        s.gui.settle(50);
        const QList<HeaderAction>& actions = s.vm->headerActions();
        for (int i = 0; i < actions.size(); ++i) {
            SCOPED_TRACE(names[i].toStdString());
            const bool spinner = actions[i].spinner;
            EXPECT_EQ(s.shown(names[i]), actions[i].visible && !spinner);
            EXPECT_EQ(s.shown(names[i] + QStringLiteral(".spinner")), actions[i].visible && spinner);
            if (actions[i].visible && !spinner) {
                EXPECT_EQ(s.item(names[i])->isEnabled(), actions[i].enabled);
            }
        }
    };
    compare("notes");
    s.vm->startEdit();
    compare("editing");
    s.vm->cancelEdit();
    s.vm->requestRegenerate();
    s.vm->confirmRegeneration();
    compare("regenerating");
    s.vm->setTab(Tab::Transcript);
    compare("transcript");
    s.vm->setTab(Tab::Chat);
    compare("chat");
    s.services->regenerateGate.open();
    EXPECT_TRUE(s.gui.waitFor([&] { return !s.vm->regenerating(); }));
}

TEST(CallDetailScreen, ATickBoxClickReachesTheModelWithItsLine) {
    Screen s;
    const QString box = QStringLiteral("markdown.check.%1").arg(test::sampleOpenBoxLine);
    s.gui.click(s.item(box));
    EXPECT_TRUE(
        s.gui.waitFor([&] { return QQmlProperty::read(s.item(box), QStringLiteral("checked")).toBool(); }));
    EXPECT_TRUE(s.services->storedText().contains(QStringLiteral("- [x] Preparare l'offerta")));
    EXPECT_EQ(s.services->writes, 1);
}

TEST(CallDetailScreen, RegenerationAsksForConfirmation) {
    Screen s;
    s.gui.click(s.item(QStringLiteral("detail.regenerate")));
    ASSERT_TRUE(s.gui.waitFor([&] { return s.open(QStringLiteral("confirm.regenerate")); }));
    s.gui.writeScreens(QStringLiteral("detail"), QStringLiteral("confirm-regenerate"));
    s.gui.click(s.item(QStringLiteral("confirm.regenerate.cancel")));
    EXPECT_TRUE(s.gui.waitFor([&] { return !s.open(QStringLiteral("confirm.regenerate")); }));
    EXPECT_FALSE(s.vm->confirmRegenerate());
    EXPECT_EQ(s.services->regenerations, 0);

    // Escape dismisses it too; the model follows.
    s.gui.click(s.item(QStringLiteral("detail.regenerate")));
    ASSERT_TRUE(s.gui.waitFor([&] { return s.open(QStringLiteral("confirm.regenerate")); }));
    s.gui.pressKey(Qt::Key_Escape);
    EXPECT_TRUE(s.gui.waitFor([&] { return !s.vm->confirmRegenerate(); }));

    s.gui.click(s.item(QStringLiteral("detail.regenerate")));
    ASSERT_TRUE(s.gui.waitFor([&] { return s.open(QStringLiteral("confirm.regenerate")); }));
    s.gui.click(s.item(QStringLiteral("confirm.regenerate.confirm")));
    EXPECT_TRUE(s.gui.waitFor([&] { return s.shown(QStringLiteral("detail.regenerate.spinner")); }));
    EXPECT_EQ(s.services->regenerations, 1);
    s.services->regenerateGate.open();
    EXPECT_TRUE(s.gui.waitFor([&] { return s.shown(QStringLiteral("detail.regenerate")); }));
}

TEST(CallDetailScreen, AFailureShowsOneAlertThatClearsOnOk) {
    Screen s(test::sampleCall(QUuid::createUuid()), true, [](FakeDetailServices& services) {
        services.writeFailure = QStringLiteral("database is locked");
    });
    s.vm->startEdit();
    s.vm->save();
    ASSERT_TRUE(s.gui.waitFor([&] { return s.open(QStringLiteral("alert.detailError")); }));
    QObject* alert = s.gui.findObject(QStringLiteral("alert.detailError"));
    EXPECT_EQ(alert->property("title").toString(), QStringLiteral("Operazione non riuscita"));
    EXPECT_EQ(alert->property("message").toString(),
              QStringLiteral("Salvataggio note fallito: database is locked"));
    s.gui.writeScreens(QStringLiteral("detail"), QStringLiteral("alert"));
    s.gui.click(s.item(QStringLiteral("alert.detailError.ok")));
    EXPECT_TRUE(s.gui.waitFor([&] { return !s.open(QStringLiteral("alert.detailError")); }));
    EXPECT_EQ(s.vm->actionError(), QString());
    EXPECT_TRUE(s.vm->editing()) << "the editor keeps the typed text after a failed save";
}

TEST(CallDetailScreen, ShareMenuOffersMailAndCopy) {
    Screen s;
    s.gui.click(s.item(QStringLiteral("detail.share")));
    ASSERT_TRUE(s.gui.waitFor([&] { return s.open(QStringLiteral("detail.shareMenu")); }));
    s.gui.moveMouseAway();
    s.gui.writeScreens(QStringLiteral("detail"), QStringLiteral("share-menu"));
    s.gui.click(s.item(QStringLiteral("detail.share.email")));
    ASSERT_EQ(s.opened.size(), 1);
    EXPECT_TRUE(s.opened[0].toEncoded().startsWith("mailto:?subject=&body=%23%23%20Obiettivi%0A"));
    s.gui.click(s.item(QStringLiteral("detail.share")));
    ASSERT_TRUE(s.gui.waitFor([&] { return s.open(QStringLiteral("detail.shareMenu")); }));
    s.gui.click(s.item(QStringLiteral("detail.share.copy")));
    EXPECT_EQ(s.copied, QStringList{test::sampleNotes()});
}

TEST(CallDetailScreen, TheEmptyAndFailedStates) {
    {
        // Segments but no note: the empty-notes text, copy disabled, no export, share or e-mail.
        LoadedCall call = test::sampleCall(QUuid::createUuid());
        call.note.reset();
        Screen s(call);
        EXPECT_TRUE(s.shown(QStringLiteral("detail.emptyNotes")));
        EXPECT_EQ(
            s.text(QStringLiteral("detail.emptyNotes")),
            QStringLiteral(
                "Nessuna nota per questa call. Premi \u201CRigenera\u201D per crearla dalla trascrizione."));
        EXPECT_FALSE(s.item(QStringLiteral("detail.copyNotes"))->isEnabled());
        EXPECT_FALSE(s.shown(QStringLiteral("detail.export")));
        s.gui.writeScreens(QStringLiteral("detail"), QStringLiteral("no-notes"));
    }
    {
        // The call cannot be read: the error instead of "no notes", nothing to edit.
        Screen s(test::sampleCall(QUuid::createUuid()), true, [](FakeDetailServices& services) {
            services.loadFailure = QStringLiteral("disk I/O error");
        });
        EXPECT_EQ(s.text(QStringLiteral("detail.title")), QStringLiteral("Call"));
        EXPECT_FALSE(s.shown(QStringLiteral("detail.date")));
        EXPECT_TRUE(s.shown(QStringLiteral("detail.loadError")));
        EXPECT_FALSE(s.shown(QStringLiteral("detail.emptyNotes")));
        EXPECT_FALSE(s.item(QStringLiteral("detail.edit"))->isEnabled());
        EXPECT_FALSE(s.item(QStringLiteral("detail.regenerate"))->isEnabled());
        s.gui.writeScreens(QStringLiteral("detail"), QStringLiteral("load-error"));
        s.vm->setTab(Tab::Transcript);
        s.gui.settle(50);
        EXPECT_TRUE(s.shown(QStringLiteral("detail.emptyTranscript")));
        EXPECT_FALSE(s.shown(QStringLiteral("detail.copyTranscript")));
        s.vm->setTab(Tab::Chat);
        s.gui.settle(50);
        EXPECT_TRUE(s.shown(QStringLiteral("detail.noChat")));
        EXPECT_EQ(s.text(QStringLiteral("detail.noChat")),
                  QStringLiteral("Aggiungi la chiave Anthropic in Impostazioni."));
        s.gui.click(s.item(QStringLiteral("detail.openSettings")));
        EXPECT_EQ(s.settingsOpened, 1);
        s.gui.writeScreens(QStringLiteral("detail"), QStringLiteral("no-chat"));
    }
}

TEST(CallDetailScreen, TranscriptBlocksShowTheStoredTextAsPlainText) {
    LoadedCall call = test::sampleCall(QUuid::createUuid());
    call.segments[1].text = QStringLiteral("<b>non grassetto</b> &amp; <img src=\"file:///etc/passwd\">");
    Screen s(call);
    s.vm->setTab(Tab::Transcript);
    s.gui.settle(50);
    QQuickItem* block = s.item(QStringLiteral("detail.segment.") + uuidText(call.segments[1].id));
    ASSERT_NE(block, nullptr);
    auto* text = block->findChild<QQuickItem*>(QStringLiteral("text"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(QQmlProperty::read(text, QStringLiteral("textFormat")).toInt(), int(Qt::PlainText));
    EXPECT_EQ(QQmlProperty::read(text, QStringLiteral("text")).toString(), call.segments[1].text);
    s.gui.click(s.item(QStringLiteral("detail.copyTranscript")));
    ASSERT_EQ(s.copied.size(), 1);
    EXPECT_TRUE(s.copied[0].startsWith(QStringLiteral("Io: Buongiorno Laura")));
    EXPECT_EQ(QQmlProperty::read(s.item(QStringLiteral("detail.copyTranscript")), QStringLiteral("symbol"))
                  .toString(),
              QStringLiteral("checkmark"));
}

TEST(CallDetailScreen, Screens) {
    Screen s;
    s.gui.writeScreens(QStringLiteral("detail"), QStringLiteral("notes"));
    s.vm->setTab(Tab::Transcript);
    s.gui.settle();
    s.gui.writeScreens(QStringLiteral("detail"), QStringLiteral("transcript"));
    s.vm->setTab(Tab::Notes);
    s.vm->startEdit();
    s.gui.settle();
    s.gui.writeScreens(QStringLiteral("detail"), QStringLiteral("editing"));
}

} // namespace
