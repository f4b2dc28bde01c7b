/*
 * Drives the call detail QML view in a real Quick window and checks what it shows against
 * CallDetailViewModel's state and what FakeDetailServices records. Each test builds a Screen: it
 * fills the services, routes the platform's copy, open-URL and open-settings actions into lists
 * and a counter, creates the view model, loads the view with it, and lets the window settle. Tests
 * then act through clicks, keys or direct view model calls. Slow work such as regeneration, chat
 * answers or e-mail drafts waits on gates that a test opens, so assertions poll with waitFor.
 * ChatScreen narrows Screen to the chat tab with its field focused. Many tests also save
 * screenshots with writeScreens and measure contrast in light and dark.
 */
#include "Design/Theme.h"
#include "DetailFixtures.h"
#include "FakeDetailServices.h"
#include "Views/CallDetail/CallDetailViewModel.h"
#include "core/Text/Uuid.h"
#include "support/Gui/Contrast.h"
#include "support/Gui/QuickHarness.h"

#include <QQmlProperty>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace nolari;
using namespace nolari::detail;
using nolari::test::FakeDetailServices;
using nolari::test::GatedChatBackend;
using nolari::test::QuickHarness;

namespace {

// Every Screen loads this view from the compiled resources, so a change to the QML path must be
// made here too.
const QUrl kDetailView(QStringLiteral("qrc:/qt/qml/Nolari/Views/CallDetail/CallDetailView.qml"));

// A detail screen over fake services, in a window of the library's detail pane size.
struct Screen {
    // Each Screen gets its own services object; the shared_ptr is also handed to the view model,
    // so both see the same stored call, counters and failure strings.
    std::shared_ptr<FakeDetailServices> services = std::make_shared<FakeDetailServices>();
    // The chat tests drive this backend directly: they set its answer or failure, read the
    // questions it received from asked, and open its gate to release an answer.
    std::shared_ptr<GatedChatBackend> chatBackend = std::make_shared<GatedChatBackend>();
    // Every text the view model passed to platform.copyText, in order, so tests check copies here
    // instead of on the system clipboard.
    QStringList copied;
    // Every URL passed to platform.openUrl, such as the mailto links built for e-mail.
    QList<QUrl> opened;
    // Counts calls to platform.openSettings; the no-chat state's settings button should raise it
    // by one.
    int settingsOpened = 0;
    // Declared before gui, so members are destroyed in reverse order: the window and its view go
    // away before the view model they point at.
    std::unique_ptr<CallDetailViewModel> vm;
    QuickHarness gui;

    // By default it uses a sample call with a fresh id, chat attached, no extra preparation and a
    // 760 by 680 window; passing std::nullopt leaves nothing stored.
    explicit Screen(std::optional<LoadedCall> call = test::sampleCall(QUuid::createUuid()),
                    bool withChat = true, std::function<void(FakeDetailServices&)> prepare = {},
                    QSize size = QSize(760, 680)) {
        // The call is stored before the view model exists, so whatever the model reads when it is
        // built already finds this call.
        services->stored = call;
        // Without chat the gated backend is never attached to the services, which gives the screen
        // its no-chat state.
        if (withChat)
            services->chatBackend = chatBackend;
        // prepare runs after the defaults, so it can replace the stored call or set failures such
        // as writeFailure or loadFailure before anything reads them.
        if (prepare)
            prepare(*services);
        // The callbacks capture this, so every copy, opened URL and settings request lands in this
        // Screen's own fields.
        DetailPlatform platform;
        platform.copyText = [this](const QString& text) { copied.append(text); };
        platform.openUrl = [this](const QUrl& url) { opened.append(url); };
        platform.openSettings = [this] { ++settingsOpened; };
        // A short flash time lets waitFor see a flashed label, such as the e-mail sheet's
        // "Copiato", turn back within the test.
        platform.flashMs = 300;
        // With no call, the model gets a random id that nothing is stored under.
        vm = std::make_unique<CallDetailViewModel>(call ? call->call.id : QUuid::createUuid(), services,
                                                   platform);
        // The view receives a raw pointer as its viewModel property; the Screen keeps ownership
        // through vm.
        gui.load(kDetailView, {{QStringLiteral("viewModel"), QVariant::fromValue(vm.get())}}, size);
        // Settling before returning means every test starts on a laid-out view with its first load
        // finished.
        gui.settle();
    }

    // A missing name records a test failure that names it, and the method then returns nullptr.
    QQuickItem* item(const QString& name) {
        QQuickItem* found = gui.find(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    bool shown(const QString& name) {
        // Unlike item, a missing object is not a failure here; it simply counts as not shown, so
        // this suits parts that may be absent.
        QQuickItem* found = gui.find(name);
        return found && found->isVisible();
    }
    // Whether a popup (dialog, sheet, menu) is open.
    bool open(const QString& name) {
        // Popups are looked up as plain objects and judged by their opened property; a popup that
        // cannot be found counts as closed.
        QObject* popup = gui.findObject(name);
        return popup && popup->property("opened").toBool();
    }
    QString text(const QString& name) {
        // Reads text through QQmlProperty, so it works for any item type that has a text property.
        return QQmlProperty::read(item(name), QStringLiteral("text")).toString();
    }
    // Tab to the share button, then Return: whether its menu opened.
    bool openShareMenuFromKeyboard() {
        QQuickItem* share = item(QStringLiteral("detail.share"));
        // Presses Tab at most 30 times and stops as soon as the share button holds active focus,
        // so a broken tab order ends the loop instead of hanging.
        for (int i = 0; i < 30 && gui.window()->activeFocusItem() != share; ++i)
            gui.pressKey(Qt::Key_Tab);
        // False when 30 presses never reached the button, letting callers assert on it.
        if (gui.window()->activeFocusItem() != share)
            return false;
        gui.pressKey(Qt::Key_Return);
        // Return on the focused button should open the menu; waitFor gives the popup time to
        // finish opening.
        return gui.waitFor([&] { return open(QStringLiteral("detail.shareMenu")); });
    }
};

// The header's title, date and nine action buttons must follow the view model's header actions in
// each of five states.
TEST(CallDetailScreen, TheHeaderShowsWhatTheModelOffers) {
    Screen s;
    // The title comes from the sample call, with an em dash between its two parts.
    EXPECT_EQ(s.text(QStringLiteral("detail.title")), QStringLiteral("Rossi Srl \u2014 piano di adozione"));
    // The title must be plain text, so markup in a stored title is shown literally.
    EXPECT_EQ(
        QQmlProperty::read(s.item(QStringLiteral("detail.title")), QStringLiteral("textFormat")).toInt(),
        int(Qt::PlainText));
    EXPECT_TRUE(s.shown(QStringLiteral("detail.date")));

    // Object names in the same order as headerActions(); compare pairs them by index, so
    // reordering either list breaks the match.
    const QStringList names = {"detail.copyNotes",  "detail.export", "detail.share",
                               "detail.email",      "detail.edit",   "detail.regenerate",
                               "detail.cancelEdit", "detail.save",   "detail.copyTranscript"};
    // For each action, a visible action without a spinner shows its button, and one with a spinner
    // shows the ".spinner" sibling instead. Example: while regenerating, "detail.regenerate" is
    // hidden and "detail.regenerate.spinner" shown. Enabled state is only checked on a shown
    // button.
    auto compare = [&](const char* state) {
        SCOPED_TRACE(state);
        // A short settle lets bindings catch up with the model change just made.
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
    // The regenerate gate is still closed, so regeneration stays in flight and the transcript and
    // chat states are also compared mid-regeneration.
    s.vm->requestRegenerate();
    s.vm->confirmRegeneration();
    compare("regenerating");
    s.vm->setTab(Tab::Transcript);
    compare("transcript");
    s.vm->setTab(Tab::Chat);
    compare("chat");
    // Opening the gate lets the regeneration end, so the test does not finish with work still
    // pending.
    s.services->regenerateGate.open();
    EXPECT_TRUE(s.gui.waitFor([&] { return !s.vm->regenerating(); }));
}

TEST(CallDetailScreen, ATickBoxClickReachesTheModelWithItsLine) {
    Screen s;
    // The object name carries the line number of an unchecked box in the sample notes, which is
    // how a click tells the model which line to change.
    const QString box = QStringLiteral("markdown.check.%1").arg(test::sampleOpenBoxLine);
    s.gui.click(s.item(box));
    EXPECT_TRUE(
        s.gui.waitFor([&] { return QQmlProperty::read(s.item(box), QStringLiteral("checked")).toBool(); }));
    // The stored notes now carry "[x]" on that line.
    EXPECT_TRUE(s.services->storedText().contains(QStringLiteral("- [x] Preparare l'offerta")));
    // One click makes exactly one write.
    EXPECT_EQ(s.services->writes, 1);
}

TEST(CallDetailScreen, RegenerationAsksForConfirmation) {
    Screen s;
    // The regenerate button only asks; the confirm dialog opens and nothing starts yet.
    s.gui.click(s.item(QStringLiteral("detail.regenerate")));
    ASSERT_TRUE(s.gui.waitFor([&] { return s.open(QStringLiteral("confirm.regenerate")); }));
    s.gui.writeScreens(QStringLiteral("detail"), QStringLiteral("confirm-regenerate"));
    s.gui.click(s.item(QStringLiteral("confirm.regenerate.cancel")));
    EXPECT_TRUE(s.gui.waitFor([&] { return !s.open(QStringLiteral("confirm.regenerate")); }));
    // Cancelling also clears the model's confirmRegenerate flag, and no regeneration was started.
    EXPECT_FALSE(s.vm->confirmRegenerate());
    EXPECT_EQ(s.services->regenerations, 0);

    // Escape dismisses it too; the model follows.
    s.gui.click(s.item(QStringLiteral("detail.regenerate")));
    ASSERT_TRUE(s.gui.waitFor([&] { return s.open(QStringLiteral("confirm.regenerate")); }));
    // The wait is on the model's flag, not on the popup, so a dialog closed by Escape must also
    // reset the model.
    s.gui.pressKey(Qt::Key_Escape);
    EXPECT_TRUE(s.gui.waitFor([&] { return !s.vm->confirmRegenerate(); }));

    s.gui.click(s.item(QStringLiteral("detail.regenerate")));
    ASSERT_TRUE(s.gui.waitFor([&] { return s.open(QStringLiteral("confirm.regenerate")); }));
    s.gui.click(s.item(QStringLiteral("confirm.regenerate.confirm")));
    // The gate is closed, so the spinner replaces the button while the one regeneration runs.
    EXPECT_TRUE(s.gui.waitFor([&] { return s.shown(QStringLiteral("detail.regenerate.spinner")); }));
    EXPECT_EQ(s.services->regenerations, 1);
    s.services->regenerateGate.open();
    // Once the gate opens, regeneration ends and the plain button comes back.
    EXPECT_TRUE(s.gui.waitFor([&] { return s.shown(QStringLiteral("detail.regenerate")); }));
}

TEST(CallDetailScreen, AFailureShowsOneAlertThatClearsOnOk) {
    // Every write of the services fails with this message, so saving the notes raises the alert.
    Screen s(test::sampleCall(QUuid::createUuid()), true, [](FakeDetailServices& services) {
        services.writeFailure = QStringLiteral("database is locked");
    });
    s.vm->startEdit();
    s.vm->save();
    ASSERT_TRUE(s.gui.waitFor([&] { return s.open(QStringLiteral("alert.detailError")); }));
    QObject* alert = s.gui.findObject(QStringLiteral("alert.detailError"));
    EXPECT_EQ(alert->property("title").toString(), QStringLiteral("Operazione non riuscita"));
    // The alert's message is a fixed Italian prefix for the failed save followed by the services'
    // error text.
    EXPECT_EQ(alert->property("message").toString(),
              QStringLiteral("Salvataggio note fallito: database is locked"));
    s.gui.writeScreens(QStringLiteral("detail"), QStringLiteral("alert"));
    s.gui.click(s.item(QStringLiteral("alert.detailError.ok")));
    EXPECT_TRUE(s.gui.waitFor([&] { return !s.open(QStringLiteral("alert.detailError")); }));
    // Pressing OK clears actionError in the model, which is what closes the alert.
    EXPECT_EQ(s.vm->actionError(), QString());
    // A failed save leaves edit mode on, so what was typed is not lost.
    EXPECT_TRUE(s.vm->editing()) << "the editor keeps the typed text after a failed save";
}

std::string focusedName(QQuickWindow* window) {
    QQuickItem* focused = window->activeFocusItem();
    return focused ? focused->objectName().toStdString() : std::string("<none>");
}

// "Modifica le note" opened from the keyboard puts the cursor in the editor, after the notes'
// last line, so typing goes on from there; the editor wears the focus ring of the other
// controls, seen at least 3:1 against both of its sides in light and dark. Leaving it from the
// keyboard ("Annulla" or "Salva" reached by Tab, Escape as "Annulla", Ctrl+S as "Salva") gives
// the focus back to "Modifica le note", with its ring. Opened with the mouse, the editor takes
// the cursor too.
TEST(CallDetailScreen, TheEditorTakesTheKeyboardAndGivesItBackToItsButton) {
    // Four ways of leaving the editor; each one runs on a fresh Screen.
    const struct {
        const char* name;
        // Tab presses from the editor to the button that leaves it, and that button; none for a
        // key pressed in the editor.
        int tabsFromEditor;
        // Object name of the button that Tab reaches from the editor; null for the ways that press
        // a key inside the editor.
        const char* leaveBy;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        // Whether leaving this way writes the typed text to the services.
        bool stored;
    } ways[] = {
        {"Annulla", 1, "detail.cancelEdit", Qt::Key_Return, Qt::NoModifier, false},
        {"Salva", 2, "detail.save", Qt::Key_Return, Qt::NoModifier, true},
        {"Escape", 0, nullptr, Qt::Key_Escape, Qt::NoModifier, false},
        {"Ctrl+S", 0, nullptr, Qt::Key_S, Qt::ControlModifier, true},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        Screen s;
        QQuickWindow* window = s.gui.window();
        const QString before = s.services->storedText();
        // At most 12 Tabs to reach "Modifica le note", so a broken tab order ends in the assertion
        // below.
        for (int i = 0; i < 12 && focusedName(window) != "detail.edit"; ++i)
            s.gui.pressKey(Qt::Key_Tab);
        ASSERT_EQ(focusedName(window), "detail.edit");

        // Space activates the focused button, opening the editor from the keyboard.
        s.gui.pressKey(Qt::Key_Space);
        ASSERT_TRUE(s.vm->editing());
        ASSERT_TRUE(s.gui.waitFor([&] { return focusedName(window) == "detail.editor"; }))
            << focusedName(window);
        // The editor's focus ring is measured in both themes; the theme is then set back to light
        // for the screenshot and the steps after it.
        for (const bool dark : {false, true}) {
            s.gui.setDark(dark);
            EXPECT_TRUE(test::focusRingSeenSettled(window))
                << "the editor's ring " << (dark ? "dark" : "light");
        }
        s.gui.setDark(false);
        // Only the Ctrl+S run writes the editor-focus screenshot, so it is written once.
        if (way.key == Qt::Key_S)
            s.gui.writeScreens(QStringLiteral("detail"), QStringLiteral("editor-focus"));
        s.gui.typeText(QStringLiteral(" Nuovo"));
        // The cursor starts after the notes' last line, so the edit text is the stored notes with
        // " Nuovo" added at the end.
        EXPECT_EQ(s.vm->editText(), before + QStringLiteral(" Nuovo"));

        // One Tab reaches "Annulla" and two reach "Salva", so "Annulla" comes first in the tab
        // order after the editor.
        for (int i = 0; i < way.tabsFromEditor; ++i)
            s.gui.pressKey(Qt::Key_Tab);
        if (way.leaveBy) {
            ASSERT_EQ(focusedName(window), way.leaveBy);
            // Tab moves focus out of the editor and inserts no character.
            EXPECT_EQ(s.vm->editText(), before + QStringLiteral(" Nuovo")) << "Tab typed nothing";
        }
        // Return on the focused button, or Escape or Ctrl+S pressed in the editor.
        s.gui.pressKey(way.key, way.modifiers);
        EXPECT_FALSE(s.vm->editing());
        // Only the two saving ways change the stored text; the two cancelling ways leave it as it
        // was before editing.
        EXPECT_EQ(s.services->storedText(), way.stored ? before + QStringLiteral(" Nuovo") : before);
        ASSERT_TRUE(s.gui.waitFor([&] { return focusedName(window) == "detail.edit"; }))
            << focusedName(window);
        QQuickItem* edit = s.item(QStringLiteral("detail.edit"));
        // Exactly one focus ring may show in the whole window, and it must cover the centre of the
        // edit button.
        const QList<QQuickItem*> rings = test::shownRings(window->contentItem());
        ASSERT_EQ(rings.size(), 1);
        EXPECT_TRUE(rings[0]
                        ->mapRectToScene(QRectF(0, 0, rings[0]->width(), rings[0]->height()))
                        .contains(edit->mapToScene(QPointF(edit->width() / 2, edit->height() / 2))));
        EXPECT_TRUE(test::focusRingSeenSettled(window)) << "on Modifica le note";
        // Only the "Salva" run writes the edit-focus-returned screenshot.
        if (way.leaveBy && way.stored)
            s.gui.writeScreens(QStringLiteral("detail"), QStringLiteral("edit-focus-returned"));
    }

    Screen s;
    // The mouse path: a click on the edit button also puts the cursor in the editor.
    s.gui.click(s.item(QStringLiteral("detail.edit")));
    ASSERT_TRUE(s.vm->editing());
    EXPECT_TRUE(s.gui.waitFor([&] { return focusedName(s.gui.window()) == "detail.editor"; }));
}

TEST(CallDetailScreen, ShareMenuOffersMailAndCopy) {
    Screen s;
    s.gui.click(s.item(QStringLiteral("detail.share")));
    ASSERT_TRUE(s.gui.waitFor([&] { return s.open(QStringLiteral("detail.shareMenu")); }));
    // Moving the pointer off the menu keeps a hover highlight out of the screenshot.
    s.gui.moveMouseAway();
    s.gui.writeScreens(QStringLiteral("detail"), QStringLiteral("share-menu"));
    s.gui.click(s.item(QStringLiteral("detail.share.email")));
    ASSERT_EQ(s.opened.size(), 1);
    // E-mail from the share menu opens a mailto link with an empty subject and the notes,
    // percent-encoded, as its body.
    EXPECT_TRUE(s.opened[0].toEncoded().startsWith("mailto:?subject=&body=%23%23%20Obiettivi%0A"));
    // The menu closed after the e-mail entry ran, so it is opened again for the copy entry.
    s.gui.click(s.item(QStringLiteral("detail.share")));
    ASSERT_TRUE(s.gui.waitFor([&] { return s.open(QStringLiteral("detail.shareMenu")); }));
    s.gui.click(s.item(QStringLiteral("detail.share.copy")));
    // Copy from the share menu copies the notes' text once.
    EXPECT_EQ(s.copied, QStringList{test::sampleNotes()});
}

// The share menu hangs from its button's right end and keeps clear of the window's edge, in the
// detail pane of a window 1100 px wide (sidebar 270) and of the narrowest one (860, sidebar 240).
TEST(CallDetailScreen, TheShareMenuKeepsClearOfTheWindowsEdge) {
    // The pane widths are 830 and 620 px, the window width minus the sidebar.
    for (const int width : {1100 - 270, 860 - 240}) {
        SCOPED_TRACE(width);
        Screen s(test::sampleCall(QUuid::createUuid()), true, {}, QSize(width, 680));
        QQuickItem* share = s.item(QStringLiteral("detail.share"));
        s.gui.click(share);
        ASSERT_TRUE(s.gui.waitFor([&] { return s.open(QStringLiteral("detail.shareMenu")); }));
        s.gui.settle();
        // The menu's visible frame is the parent of its contentItem, and it is measured in scene
        // coordinates like the button.
        auto* menuItem = s.gui.findObject(QStringLiteral("detail.shareMenu"))
                             ->property("contentItem")
                             .value<QQuickItem*>()
                             ->parentItem();
        ASSERT_NE(menuItem, nullptr);
        const QRectF menu = menuItem->mapRectToScene(QRectF(0, 0, menuItem->width(), menuItem->height()));
        const QRectF button = share->mapRectToScene(QRectF(0, 0, share->width(), share->height()));
        // The menu stays at least 8 px inside the pane's right edge, its right end lies within 1
        // px of the button's, and its top is not above the button's bottom.
        EXPECT_LE(menu.right(), width - 8) << "clear of the edge";
        EXPECT_NEAR(menu.right(), button.right(), 1) << "under its button's right end";
        EXPECT_GE(menu.top(), button.bottom());
        // Only the narrow width writes the screenshot.
        if (width == 860 - 240)
            s.gui.writeScreens(QStringLiteral("detail"), QStringLiteral("share-menu-narrow"));
        // Escape must close the menu before this Screen is dropped and the next width begins.
        s.gui.pressKey(Qt::Key_Escape);
        ASSERT_TRUE(s.gui.waitFor([&] { return !s.open(QStringLiteral("detail.shareMenu")); }));
    }
}

// On the share menu just opened from the keyboard, Up goes to its last entry, "Copia".
TEST(CallDetailScreen, UpOnTheShareMenuJustOpenedGoesToItsLastEntry) {
    Screen s;
    ASSERT_TRUE(s.openShareMenuFromKeyboard());
    // No entry is highlighted on a menu just opened, so Up wraps to the last one.
    s.gui.pressKey(Qt::Key_Up);
    QQuickItem* copy = s.item(QStringLiteral("detail.share.copy"));
    ASSERT_TRUE(s.gui.waitFor([&] { return copy->property("highlighted").toBool(); }));
    // Return runs the highlighted entry, copying the notes.
    s.gui.pressKey(Qt::Key_Return);
    EXPECT_EQ(s.copied, QStringList{test::sampleNotes()});
}

// The share menu opens from the keyboard (Return on its button); Down puts a highlight on
// "E-mail" that stands at least 3:1 against the menu with its text readable on it (4.5:1), in
// light and dark.
TEST(CallDetailScreen, TheShareMenuHighlightCanBeSeenFromTheKeyboard) {
    // A fresh Screen for each theme, so the light run's menu state cannot affect the dark one.
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        Screen s;
        s.gui.setDark(dark);
        ASSERT_TRUE(s.openShareMenuFromKeyboard());
        s.gui.pressKey(Qt::Key_Down);
        QQuickItem* entry = s.item(QStringLiteral("detail.share.email"));
        ASSERT_TRUE(s.gui.waitFor([&] { return entry->property("highlighted").toBool(); }));
        s.gui.settle();
        const QImage image = s.gui.grab();
        // Sampled 3 px inside the entry's left edge for the highlight fill, and 2 px outside it
        // for the menu's own background.
        const QColor fill = test::pixelAt(image, entry, QPointF(3, entry->height() / 2));
        const QColor menu = test::pixelAt(image, entry, QPointF(-2, entry->height() / 2));
        EXPECT_GE(test::contrastRatio(fill, menu), 3.0)
            << fill.name().toStdString() << " on " << menu.name().toStdString();
        QQuickItem* label = entry->findChild<QQuickItem*>(QStringLiteral("label"));
        ASSERT_NE(label, nullptr);
        // The strongest contrast found in the label's area against the fill must reach 4.5:1, so
        // at least part of the text stands out on the highlight.
        EXPECT_GE(test::strongestContrastIn(
                      image, label->mapRectToScene(QRectF(0, 0, label->width(), label->height())), fill),
                  4.5);
        if (!dark)
            s.gui.writeScreens(QStringLiteral("detail"), QStringLiteral("share-menu-keyboard"));
        s.gui.pressKey(Qt::Key_Escape);
        ASSERT_TRUE(s.gui.waitFor([&] { return !s.open(QStringLiteral("detail.shareMenu")); }));
    }
}

// The popups open in the window now (menus, tooltips), as the window's overlay holds them.
QList<QQuickItem*> openPopups(QQuickWindow* window) {
    QList<QQuickItem*> shown;
    for (QQuickItem* layer : window->contentItem()->childItems()) {
        if (!layer->inherits("QQuickOverlay"))
            continue;
        // Popup items only, not the dimmers of modal popups.
        for (QQuickItem* popup : layer->childItems())
            if (popup->inherits("QQuickPopupItem") && popup->isVisible() && popup->opacity() > 0)
                shown.append(popup);
    }
    return shown;
}

// A header button's tooltip is the themed one: in dark, a dark surface card with light text.
TEST(CallDetailScreen, TheHeaderTooltipsFollowTheTheme) {
    Screen s;
    // Dark theme, then a hover on the copy button; the only popup that opens is its tooltip.
    s.gui.setDark(true);
    s.gui.hover(s.item(QStringLiteral("detail.copyNotes")));
    ASSERT_TRUE(s.gui.waitFor([&] { return openPopups(s.gui.window()).size() == 1; }));
    QQuickItem* tip = openPopups(s.gui.window()).first();
    // The tooltip's background and contentItem are read as Quick items so their colours can be
    // compared with the theme.
    auto* background = tip->property("background").value<QQuickItem*>();
    auto* content = tip->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(background, nullptr);
    ASSERT_NE(content, nullptr);
    // Compared as drawn, 8 bits a channel.
    EXPECT_EQ(background->property("color").value<QColor>().name(), s.gui.theme().surface().name());
    EXPECT_EQ(content->property("color").value<QColor>().name(), s.gui.theme().ink().name());
    // The tooltip's text is the copy button's label.
    EXPECT_EQ(content->property("text").toString(), QStringLiteral("Copia negli appunti"));
    s.gui.writeScreens(QStringLiteral("detail"), QStringLiteral("header-tooltip"));
}

// The share button's tooltip gives way to the menu it opens, so it never covers "E-mail".
TEST(CallDetailScreen, TheShareTooltipHidesWhileItsMenuIsOpen) {
    Screen s;
    QQuickItem* share = s.item(QStringLiteral("detail.share"));
    s.gui.hover(share);
    // Hovering first opens the share button's tooltip as the one popup.
    ASSERT_TRUE(s.gui.waitFor([&] { return openPopups(s.gui.window()).size() == 1; })) << "its tooltip";
    s.gui.click(share);
    ASSERT_TRUE(s.gui.waitFor([&] { return s.open(QStringLiteral("detail.shareMenu")); }));
    // After the click there is still one popup, and it is the menu, so the tooltip was hidden when
    // the menu opened.
    EXPECT_TRUE(s.gui.waitFor([&] { return openPopups(s.gui.window()).size() == 1; }))
        << "only the menu is open";
    s.gui.writeScreens(QStringLiteral("detail"), QStringLiteral("share-menu-hovered"));
    s.gui.pressKey(Qt::Key_Escape);
    ASSERT_TRUE(s.gui.waitFor([&] { return !s.open(QStringLiteral("detail.shareMenu")); }));
}

TEST(CallDetailScreen, TheEmptyAndFailedStates) {
    {
        // Segments but no note: the empty-notes text, copy disabled, no export, share or e-mail.
        LoadedCall call = test::sampleCall(QUuid::createUuid());
        // The note is removed and the segments kept, so the screen has a transcript but no notes.
        call.note.reset();
        Screen s(call);
        EXPECT_TRUE(s.shown(QStringLiteral("detail.emptyNotes")));
        EXPECT_EQ(
            s.text(QStringLiteral("detail.emptyNotes")),
            QStringLiteral(
                "Nessuna nota per questa call. Premi \u201CRigenera\u201D per crearla dalla trascrizione."));
        // With no notes the copy button stays visible but disabled, while export is hidden.
        EXPECT_FALSE(s.item(QStringLiteral("detail.copyNotes"))->isEnabled());
        EXPECT_FALSE(s.shown(QStringLiteral("detail.export")));
        s.gui.writeScreens(QStringLiteral("detail"), QStringLiteral("no-notes"));
    }
    {
        // The call cannot be read: the error instead of "no notes", nothing to edit.
        Screen s(test::sampleCall(QUuid::createUuid()), true, [](FakeDetailServices& services) {
            // Every load of the services fails with this message, so the screen has nothing of the
            // call to show.
            services.loadFailure = QStringLiteral("disk I/O error");
        });
        // Without a loaded call the title falls back to "Call" and the date is hidden.
        EXPECT_EQ(s.text(QStringLiteral("detail.title")), QStringLiteral("Call"));
        EXPECT_FALSE(s.shown(QStringLiteral("detail.date")));
        // The load error replaces the empty-notes text, and editing and regenerating are disabled.
        EXPECT_TRUE(s.shown(QStringLiteral("detail.loadError")));
        EXPECT_FALSE(s.shown(QStringLiteral("detail.emptyNotes")));
        EXPECT_FALSE(s.item(QStringLiteral("detail.edit"))->isEnabled());
        EXPECT_FALSE(s.item(QStringLiteral("detail.regenerate"))->isEnabled());
        s.gui.writeScreens(QStringLiteral("detail"), QStringLiteral("load-error"));
        s.vm->setTab(Tab::Transcript);
        s.gui.settle(50);
        // The transcript tab shows its empty state and offers no copy.
        EXPECT_TRUE(s.shown(QStringLiteral("detail.emptyTranscript")));
        EXPECT_FALSE(s.shown(QStringLiteral("detail.copyTranscript")));
        s.vm->setTab(Tab::Chat);
        s.gui.settle(50);
        // The chat tab shows the no-chat text with a button that opens the settings through the
        // platform.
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
    // A segment whose text holds markup, an entity and an image tag, to show that the transcript
    // prints it unchanged.
    call.segments[1].text = QStringLiteral("<b>non grassetto</b> &amp; <img src=\"file:///etc/passwd\">");
    Screen s(call);
    s.vm->setTab(Tab::Transcript);
    s.gui.settle(50);
    // Each transcript block is named after its segment's id, written with uuidText.
    QQuickItem* block = s.item(QStringLiteral("detail.segment.") + uuidText(call.segments[1].id));
    ASSERT_NE(block, nullptr);
    auto* text = block->findChild<QQuickItem*>(QStringLiteral("text"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(QQmlProperty::read(text, QStringLiteral("textFormat")).toInt(), int(Qt::PlainText));
    // The text shown equals the stored text exactly, with no entity decoded and no tag applied.
    EXPECT_EQ(QQmlProperty::read(text, QStringLiteral("text")).toString(), call.segments[1].text);
    s.gui.click(s.item(QStringLiteral("detail.copyTranscript")));
    ASSERT_EQ(s.copied.size(), 1);
    // The copied transcript starts with the first segment, led by its speaker label.
    EXPECT_TRUE(s.copied[0].startsWith(QStringLiteral("Io: Buongiorno Laura")));
    // After copying, the button's symbol turns into a checkmark.
    EXPECT_EQ(QQmlProperty::read(s.item(QStringLiteral("detail.copyTranscript")), QStringLiteral("symbol"))
                  .toString(),
              QStringLiteral("checkmark"));
}

// The chat tab of a screen, its input focused.
struct ChatScreen : Screen {
    // Switches to the chat tab, waits 100 ms for it to show, then clicks the question field so the
    // test can type right away.
    ChatScreen() {
        vm->setTab(Tab::Chat);
        gui.settle(100);
        gui.click(item(QStringLiteral("chat.input")));
    }
    // The question field's current text.
    QString input() { return text(QStringLiteral("chat.input")); }
    // Looked up without item, so a bubble that is not there yet gives nullptr and no failure, and
    // waitFor can poll for it. Index 0 is the first question and 1 its answer.
    QQuickItem* bubble(int index) { return gui.find(QStringLiteral("chat.bubble.%1").arg(index)); }
    qreal contentY() { return QQmlProperty::read(item(QStringLiteral("chat.history")), "contentY").toReal(); }
    // The furthest the history can scroll, never below 0. Example: content 500 px tall in a 400 px
    // view gives 100.
    qreal maxContentY() {
        QQuickItem* history = item(QStringLiteral("chat.history"));
        return std::max<qreal>(0, QQmlProperty::read(history, "contentHeight").toReal() - history->height());
    }
};

TEST(ChatPanelScreen, ReturnSendsTheQuestionAsTypedAndWaitsForTheAnswer) {
    ChatScreen s;
    EXPECT_TRUE(s.shown(QStringLiteral("chat.empty")));
    // With an empty field the send button is disabled.
    EXPECT_FALSE(s.item(QStringLiteral("chat.send"))->isEnabled());

    // Only blanks: nothing is sent, the text stays.
    s.gui.typeText(QStringLiteral("   "));
    // Return with only blanks sends nothing and leaves the blanks in the field.
    s.gui.pressKey(Qt::Key_Return);
    EXPECT_EQ(s.input(), QStringLiteral("   "));
    EXPECT_TRUE(s.chatBackend->asked.isEmpty());

    // Shift+Return starts a new line; Return sends everything typed.
    s.gui.typeText(QStringLiteral("Chi"));
    s.gui.pressKey(Qt::Key_Return, Qt::ShiftModifier);
    s.gui.typeText(QStringLiteral("richiama? "));
    // Shift+Return puts a newline in the field instead of sending.
    EXPECT_EQ(s.input(), QStringLiteral("   Chi\nrichiama? "));
    // Spies on the panel's ask signal to see exactly what the view hands on.
    QSignalSpy asked(s.item(QStringLiteral("detail.chat")), SIGNAL(ask(QString)));
    s.gui.pressKey(Qt::Key_Return);
    ASSERT_EQ(asked.size(), 1);
    // The panel passes the text exactly as typed and clears the field; the backend then gets it
    // with leading and trailing blanks removed, "Chi\nrichiama?".
    EXPECT_EQ(asked[0][0].toString(), QStringLiteral("   Chi\nrichiama? "));
    EXPECT_EQ(s.input(), QString());
    ASSERT_EQ(s.chatBackend->asked.size(), 1);
    EXPECT_EQ(s.chatBackend->asked[0].question, QStringLiteral("Chi\nrichiama?"));

    // While the answer is awaited: the row shows, the field still takes text, nothing sends.
    EXPECT_TRUE(s.gui.waitFor([&] { return s.shown(QStringLiteral("chat.pending")); }));
    s.gui.typeText(QStringLiteral("ancora"));
    s.gui.pressKey(Qt::Key_Return);
    s.gui.pressKey(Qt::Key_Return, Qt::ControlModifier);
    // While waiting, the field keeps taking text, but neither Return nor Ctrl+Return sends it.
    EXPECT_EQ(s.input(), QStringLiteral("ancora"));
    EXPECT_FALSE(s.item(QStringLiteral("chat.send"))->isEnabled());
    auto* sendIcon = s.item(QStringLiteral("chat.send"))->findChild<QQuickItem*>(QStringLiteral("icon"));
    // The disabled send icon takes the theme's third ink colour, and it turns back to accent once
    // the answer arrives with "ancora" still in the field.
    EXPECT_EQ(QQmlProperty::read(sendIcon, "color").value<QColor>(), s.gui.theme().inkThird());
    s.gui.writeScreens(QStringLiteral("detail"), QStringLiteral("chat-pending"));
    EXPECT_EQ(s.chatBackend->asked.size(), 1);

    s.chatBackend->gate.open();
    // The answer bubble appears at index 1 and the pending row goes away.
    EXPECT_TRUE(
        s.gui.waitFor([&] { return s.bubble(1) != nullptr && !s.shown(QStringLiteral("chat.pending")); }));
    EXPECT_EQ(QQmlProperty::read(sendIcon, "color").value<QColor>(), s.gui.theme().accent());
    // Ctrl+Return sends too.
    s.gui.pressKey(Qt::Key_Return, Qt::ControlModifier);
    // Ctrl+Return sends the text kept during the wait as the second question.
    EXPECT_EQ(s.chatBackend->asked.size(), 2);
    EXPECT_EQ(s.chatBackend->asked[1].question, QStringLiteral("ancora"));
}

// Tab leaves the question for the send button (no tab is typed), which shows its focus ring and
// sends with Space; with nothing to send Tab passes it by.
TEST(ChatPanelScreen, TabReachesTheSendButtonWhichSendsWithSpace) {
    ChatScreen s;
    QQuickItem* send = s.item(QStringLiteral("chat.send"));
    QQuickItem* ring = send->findChild<QQuickItem*>(QStringLiteral("focusRing"));
    ASSERT_NE(ring, nullptr);
    s.gui.pressKey(Qt::Key_Tab);
    // Tab with an empty field skips the disabled send button and types no tab character.
    EXPECT_FALSE(send->hasActiveFocus()); // disabled while the field is empty
    EXPECT_EQ(s.input(), QString());

    // Focus left the field with that Tab, so a click brings it back before typing.
    s.gui.click(s.item(QStringLiteral("chat.input")));
    s.gui.typeText(QStringLiteral("Chi richiama?"));
    s.gui.pressKey(Qt::Key_Tab);
    EXPECT_EQ(s.input(), QStringLiteral("Chi richiama?"));
    // With text in the field, Tab reaches the send button, which shows its focus ring.
    ASSERT_TRUE(send->hasActiveFocus());
    EXPECT_TRUE(ring->isVisible());
    // Space on the focused send button asks the question.
    s.gui.pressKey(Qt::Key_Space);
    ASSERT_EQ(s.chatBackend->asked.size(), 1);
    EXPECT_EQ(s.chatBackend->asked[0].question, QStringLiteral("Chi richiama?"));
    s.chatBackend->gate.open();
    EXPECT_TRUE(
        s.gui.waitFor([&] { return s.bubble(1) != nullptr && !s.shown(QStringLiteral("chat.pending")); }));
}

// The question field wears the focus ring of the other fields while it has the keyboard, seen at
// least 3:1 against both of its sides in light and dark.
TEST(ChatPanelScreen, TheQuestionFieldShowsItsFocusRing) {
    ChatScreen s;
    QQuickWindow* window = s.gui.window();
    // ChatScreen's click left the keyboard focus in the question field.
    ASSERT_EQ(focusedName(window), "chat.input");
    s.gui.typeText(QStringLiteral("Chi richiama?"));
    for (const bool dark : {false, true}) {
        s.gui.setDark(dark);
        EXPECT_TRUE(test::focusRingSeenSettled(window)) << (dark ? "dark" : "light");
    }
    // Back to light for the screenshot.
    s.gui.setDark(false);
    s.gui.writeScreens(QStringLiteral("detail"), QStringLiteral("chat-input-focus"));
}

TEST(ChatPanelScreen, AnswersArePlainTextInBubblesAtTheirSide) {
    ChatScreen s;
    // Every answer is markup with an image tag, to show that bubbles print it literally.
    s.chatBackend->answerFor = [](const QString&) {
        return QStringLiteral("<b>x</b> <img src=\"file:///etc/passwd\">");
    };
    // With the gate already open, the answer follows the question without waiting.
    s.chatBackend->gate.open();
    s.gui.typeText(QStringLiteral("Domanda?"));
    s.gui.pressKey(Qt::Key_Return);
    ASSERT_TRUE(s.gui.waitFor([&] { return s.bubble(1) != nullptr; }));
    s.gui.settle();

    QQuickItem* panel = s.item(QStringLiteral("detail.chat"));
    // Bubbles keep 24 px from the panel's sides and at least 40 px more on the side they do not
    // hang from. The question sits on the right with its left edge at 64 px or more; the answer
    // sits on the left with its right edge at least 64 px from the panel's right.
    for (int i : {0, 1}) {
        SCOPED_TRACE(i);
        auto* frame = s.bubble(i)->findChild<QQuickItem*>(QStringLiteral("bubble"));
        auto* text = s.bubble(i)->findChild<QQuickItem*>(QStringLiteral("text"));
        ASSERT_TRUE(frame && text);
        EXPECT_EQ(QQmlProperty::read(text, "textFormat").toInt(), int(Qt::PlainText));
        const QRectF box = frame->mapRectToItem(panel, QRectF(0, 0, frame->width(), frame->height()));
        if (i == 0) { // the question: trailing edge, accent fill, no outline
            EXPECT_NEAR(box.right(), panel->width() - 24, 1);
            EXPECT_GE(box.left(), 24 + 40);
            EXPECT_EQ(QQmlProperty::read(frame, "color").value<QColor>(), s.gui.theme().accent());
            EXPECT_EQ(QQmlProperty::read(frame, "border.width").toInt(), 0);
        } else { // the answer: leading edge, surface fill with an outline, shown literally
            EXPECT_NEAR(box.left(), 24, 1);
            EXPECT_LE(box.right(), panel->width() - 24 - 40);
            EXPECT_EQ(QQmlProperty::read(frame, "color").value<QColor>(), s.gui.theme().surface());
            EXPECT_EQ(QQmlProperty::read(frame, "border.width").toInt(), 1);
            EXPECT_EQ(QQmlProperty::read(text, "text").toString(),
                      QStringLiteral("<b>x</b> <img src=\"file:///etc/passwd\">"));
        }
    }
}

TEST(ChatPanelScreen, AFailedFirstQuestionShowsItsErrorUnderTheEmptyState) {
    ChatScreen s;
    // With this failure set, every question gets this error instead of an answer.
    s.chatBackend->failure = QStringLiteral("Hai raggiunto il limite mensile di note.");
    s.chatBackend->gate.open();
    s.gui.typeText(QStringLiteral("Domanda?"));
    s.gui.pressKey(Qt::Key_Return);
    ASSERT_TRUE(s.gui.waitFor([&] { return !s.vm->chat()->pending(); }));
    s.gui.settle(100);
    // A failed first question leaves no turn, so the empty state stays and the error shows under
    // it.
    EXPECT_TRUE(s.shown(QStringLiteral("chat.empty")));
    EXPECT_TRUE(s.shown(QStringLiteral("chat.emptyError")));
    EXPECT_EQ(s.text(QStringLiteral("chat.emptyError")),
              QStringLiteral("Hai raggiunto il limite mensile di note."));
    EXPECT_EQ(s.input(), QStringLiteral("Domanda?")) << "the question is back in the field";
    // The cursor stands at 8, the length of "Domanda?", after its last character.
    EXPECT_EQ(s.item(QStringLiteral("chat.input"))->property("cursorPosition").toInt(), 8) << "at its end";
    s.gui.writeScreens(QStringLiteral("detail"), QStringLiteral("chat-first-failure"));
}

TEST(ChatPanelScreen, AFailureAfterAnswersShowsBelowThemUntilTheNextQuestion) {
    ChatScreen s;
    s.chatBackend->answerFor = [](const QString& q) {
        return QStringLiteral(
                   "Risposta a \u201C%1\u201D: Laura Bianchi richiama gioved\u00EC mattina dopo aver "
                   "sentito il responsabile acquisti.")
            .arg(q);
    };
    s.chatBackend->gate.open();
    // Two questions that are answered before the failure is set.
    for (const char* question : {"Chi richiama?", "Quando?"}) {
        s.gui.typeText(QString::fromLatin1(question));
        s.gui.pressKey(Qt::Key_Return);
        ASSERT_TRUE(s.gui.waitFor([&] { return !s.vm->chat()->pending(); }));
    }
    s.chatBackend->failure = QStringLiteral("Anthropic HTTP 529: sovraccarico");
    s.gui.typeText(QStringLiteral("E il budget?"));
    s.gui.pressKey(Qt::Key_Return);
    ASSERT_TRUE(s.gui.waitFor([&] { return !s.vm->chat()->pending(); }));
    s.gui.settle();
    // Four turns are the two questions and their two answers; the failed third question adds none.
    EXPECT_EQ(s.vm->chat()->turns().size(), 4);
    EXPECT_TRUE(s.shown(QStringLiteral("chat.error")));
    EXPECT_FALSE(s.shown(QStringLiteral("chat.empty")));
    // The end of the conversation is in view.
    EXPECT_NEAR(s.contentY(), s.maxContentY(), 1);
    s.gui.writeScreens(QStringLiteral("detail"), QStringLiteral("chat"));

    // With the failure cleared, the next question hides the error row.
    s.chatBackend->failure.clear();
    s.gui.typeText(QStringLiteral("Riprovo"));
    s.gui.pressKey(Qt::Key_Return);
    EXPECT_TRUE(s.gui.waitFor([&] { return !s.shown(QStringLiteral("chat.error")); }));
}

TEST(ChatPanelScreen, NewTurnsScrollToTheEndButOpeningTheTabDoesNot) {
    ChatScreen s;
    s.chatBackend->answerFor = [](const QString&) {
        // Each answer is one sentence repeated six times, so four turns overflow the history.
        return QStringLiteral("Una risposta lunga che occupa pi\u00F9 righe nella bolla, ripetuta. ")
            .repeated(6);
    };
    s.chatBackend->gate.open();
    for (int i = 0; i < 4; ++i) {
        s.gui.typeText(QStringLiteral("Domanda %1?").arg(i));
        s.gui.pressKey(Qt::Key_Return);
        ASSERT_TRUE(s.gui.waitFor([&] { return !s.vm->chat()->pending(); }));
    }
    s.gui.settle();
    // The content must overflow by more than 100 px, or the scroll checks below would prove
    // nothing.
    ASSERT_GT(s.maxContentY(), 100);
    EXPECT_NEAR(s.contentY(), s.maxContentY(), 1);

    // Leaving the chat tab and coming back must not replay the scroll to the end.
    s.vm->setTab(Tab::Notes);
    s.gui.settle(50);
    s.vm->setTab(Tab::Chat);
    s.gui.settle();
    // The tab reopens at the top, and the field is empty.
    EXPECT_EQ(s.contentY(), 0);
    EXPECT_EQ(s.input(), QString());
}

TEST(EmailDraftScreen, TheSheetShowsTheDraftAndItsActions) {
    Screen s(test::sampleCall(QUuid::createUuid()), true, [](FakeDetailServices& services) {
        // The draft the services return; its gate is opened in advance, so the draft arrives as
        // soon as the e-mail button is clicked.
        services.emailResult =
            EmailDraft{QStringLiteral("Riepilogo call & prossimi passi"),
                       QStringLiteral("Buongiorno Laura,\n\ngrazie per la call di oggi. Come "
                                      "d'accordo ti invio l'offerta entro venerd\u00EC.\n\n"
                                      "Un saluto,\nMarco")};
        services.emailGate.open();
    });
    s.gui.click(s.item(QStringLiteral("detail.email")));
    ASSERT_TRUE(s.gui.waitFor([&] { return s.shown(QStringLiteral("email.subject")); }));
    s.gui.settle();
    EXPECT_EQ(s.text(QStringLiteral("email.subject")), QStringLiteral("Riepilogo call & prossimi passi"));
    EXPECT_EQ(QQmlProperty::read(s.item(QStringLiteral("email.body")), "textFormat").toInt(),
              int(Qt::PlainText));
    s.gui.writeScreens(QStringLiteral("detail"), QStringLiteral("email"));

    s.gui.click(s.item(QStringLiteral("email.openInMail")));
    ASSERT_EQ(s.opened.size(), 1);
    EXPECT_EQ(
        s.opened[0].toEncoded(),
        QByteArray("mailto:?subject=Riepilogo%20call%20%26%20prossimi%20passi&body=Buongiorno%20Laura,%0A%0A"
                   "grazie%20per%20la%20call%20di%20oggi.%20Come%20d'accordo%20ti%20invio%20l'offerta%20entro"
                   "%20venerd%C3%AC.%0A%0AUn%20saluto,%0AMarco"));

    s.gui.click(s.item(QStringLiteral("email.copy")));
    // The sheet's copy button prefixes the subject with "Oggetto: " and leaves a blank line before
    // the body.
    EXPECT_EQ(s.copied.last(), QStringLiteral("Oggetto: ") + s.vm->emailDraft()->subject() +
                                   QStringLiteral("\n\n") + s.vm->emailDraft()->body());
    // The button flashes "Copiato" and returns to "Copia" once the platform's flash time has
    // passed.
    EXPECT_EQ(s.text(QStringLiteral("email.copy")), QStringLiteral("Copiato"));
    EXPECT_TRUE(
        s.gui.waitFor([&] { return s.text(QStringLiteral("email.copy")) == QStringLiteral("Copia"); }));

    s.gui.click(s.item(QStringLiteral("email.share")));
    ASSERT_TRUE(s.gui.waitFor([&] { return s.shown(QStringLiteral("email.share.copy")); }));
    s.gui.click(s.item(QStringLiteral("email.share.copy")));
    // The copy entry in the sheet's share menu joins subject and body without the prefix.
    EXPECT_EQ(s.copied.last(),
              s.vm->emailDraft()->subject() + QStringLiteral("\n\n") + s.vm->emailDraft()->body());

    // "Chiudi" drops the draft; so does Escape.
    s.gui.click(s.item(QStringLiteral("email.close")));
    // Closing drops the draft from the model, so the wait is on emailDraft rather than on the
    // sheet.
    EXPECT_TRUE(s.gui.waitFor([&] { return s.vm->emailDraft() == nullptr; }));
    s.gui.click(s.item(QStringLiteral("detail.email")));
    // The gate is still open, so asking again brings a draft back at once.
    ASSERT_TRUE(s.gui.waitFor(
        [&] { return s.vm->emailDraft() != nullptr && s.shown(QStringLiteral("email.close")); }));
    s.gui.pressKey(Qt::Key_Escape);
    EXPECT_TRUE(s.gui.waitFor([&] { return s.vm->emailDraft() == nullptr; }));
}

TEST(CallDetailScreen, Screens) {
    // Writes screenshots of the notes, the transcript and the editor, with no assertions.
    Screen s;
    s.gui.writeScreens(QStringLiteral("detail"), QStringLiteral("notes"));
    s.vm->setTab(Tab::Transcript);
    s.gui.settle();
    s.gui.writeScreens(QStringLiteral("detail"), QStringLiteral("transcript"));
    // Back to the notes tab before editing, since the editor belongs to that tab.
    s.vm->setTab(Tab::Notes);
    s.vm->startEdit();
    s.gui.settle();
    s.gui.writeScreens(QStringLiteral("detail"), QStringLiteral("editing"));
}

} // namespace
