/*
 * Drives the QML live-call window over a LiveWorld and checks what it shows and how it answers
 * keys, clicks and closing. WindowWorld loads the window with the controller as its initial
 * property and, by default, waits for the recording to start; tests then act through the scripted
 * session, the capture, the transcript store and the fake clock. Named items are read through the
 * QuickHarness, with helpers that read QML properties, walk the visual tree, check that the
 * transcript list shows its bottom and reach into the close question's popup. Several tests also
 * write screenshots of the states they reach.
 */
#include "Design/Theme.h"
#include "LiveCallFakes.h"
#include "core/Persistence/CallRepository.h"
#include "support/Gui/Contrast.h"
#include "support/Gui/QuickHarness.h"

#include <QQmlProperty>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace nolari;
using namespace nolari::test;

namespace {

const QUrl kWindowUrl(QStringLiteral("qrc:/qt/qml/Nolari/Views/LiveCall/LiveCallWindow.qml"));
// Every window in these tests is loaded at this size; screens that set their own minimum sizes are
// checked against it.
const QSize kSize(1040, 560);

QString textOf(QObject* item) {
    return item ? QQmlProperty::read(item, QStringLiteral("text")).toString() : QStringLiteral("<none>");
}

// A missing item gives 0, compared against theme colours taken as rgba.
QRgb colorOf(QObject* item) {
    return item ? QQmlProperty::read(item, QStringLiteral("color")).value<QColor>().rgba() : 0;
}

// Every item named `name` below `root` in the visual tree (list delegates have no QObject parent).
QList<QQuickItem*> itemsNamed(QQuickItem* root, const QString& name) {
    // Depth first, the root before its children and children in childItems order, so of several
    // matches the last one is the deepest, latest laid out.
    QList<QQuickItem*> found;
    if (!root)
        return found;
    if (root->objectName() == name)
        found.append(root);
    for (QQuickItem* child : root->childItems())
        found += itemsNamed(child, name);
    return found;
}

// The transcript shows its end: scrolled to its bottom and laid out as far as the row reading
// `last` (the interim row, or the last final one), which is wholly in sight. Right after rows
// arrive the list has not laid them out yet and may still read as standing at its old end.
bool showsEnd(QQuickItem* list, const QString& last) {
    // atYEnd alone is not trusted; a visible text item reading `last` must also lie inside the
    // list's height. Half a pixel of slack covers fractional positions: with a list 300 high, a
    // row from 280 to 300.4 passes, one from 280 to 301 does not.
    if (!list || !list->isVisible() || !QQmlProperty::read(list, QStringLiteral("atYEnd")).toBool())
        return false;
    for (QQuickItem* text : itemsNamed(list, QStringLiteral("text"))) {
        if (!text->isVisible() || textOf(text) != last)
            continue;
        // The row's own rectangle is mapped into the list's coordinates, where 0 is the list's
        // visible top.
        const QRectF box = text->mapRectToItem(list, QRectF(0, 0, text->width(), text->height()));
        if (box.top() >= -0.5 && box.bottom() <= list->height() + 0.5)
            return true;
    }
    return false;
}

// An item of the close question (a popup: its items are below its content item).
QQuickItem* alertChild(const QuickHarness& gui, const char* child) {
    // The popup is not a QQuickItem itself; its items are looked for under its contentItem first
    // and then among its direct children.
    QObject* alert = gui.findObject(QStringLiteral("alert.closeUnsaved"));
    if (!alert)
        return nullptr;
    if (auto* content = alert->property("contentItem").value<QQuickItem*>())
        if (auto* found = content->findChild<QQuickItem*>(QString::fromLatin1(child)))
            return found;
    return alert->findChild<QQuickItem*>(QString::fromLatin1(child));
}

// A recording window over a LiveWorld.
struct WindowWorld {
    // `prepare` sets the fakes up before the window opens; with `waitForCapture` the window is
    // recording once this returns.
    // `account`: the sign-in provider of the container, the stand-alone one when empty.
    explicit WindowWorld(const std::function<void(LiveWorld&)>& prepare = {}, bool waitForCapture = true,
                         std::shared_ptr<AuthProvider> account = nullptr)
        : live(true, std::move(account)) {
        // Runs before the controller exists, so gates closed here hold the very first start.
        if (prepare)
            prepare(live);
        controller = live.make(QStringLiteral("Revisione preventivo Q3"));
        // The controller goes in as the window's initial property; the returned root object is the
        // window.
        window = qobject_cast<QQuickWindow*>(gui.load(
            kWindowUrl, {{QStringLiteral("controller"), QVariant::fromValue(controller.get())}}, kSize));
        // Counts how many times the window reported it ended.
        finished = std::make_unique<QSignalSpy>(window, SIGNAL(finished()));
        if (waitForCapture) {
            EXPECT_TRUE(gui.waitFor([this] { return controller->recordingStart().has_value(); }));
        }
    }

    QQuickItem* find(const char* name) const { return gui.find(QString::fromLatin1(name)); }
    bool shows(const char* name) const {
        QQuickItem* item = find(name);
        return item && item->isVisible();
    }
    // The window's content once it has followed the controller.
    void settleContent() {
        // Waits until the window's `content` property equals the controller's content, so later
        // checks look at the screen the controller chose.
        gui.waitFor([this] {
            return QQmlProperty::read(window, QStringLiteral("content")).toInt() ==
                   int(controller->content());
        });
        gui.settle();
    }

    LiveWorld live;
    std::shared_ptr<LiveCallController> controller;
    // Goes first: the window closes while the controller and the fakes still exist.
    QuickHarness gui;
    QQuickWindow* window = nullptr;
    std::unique_ptr<QSignalSpy> finished;
};

TEST(LiveCallWindow, StatusControlFollowsTheRecording) {
    WindowWorld w(
        [](LiveWorld& live) {
            // Each step below opens one of these: the session start, then the capture start, while
            // the stop stays held in enhancing.
            live.session->startGate.close();
            live.capture->startGate.close();
            live.session->stopGate.close();
        },
        false);
    QuickHarness& gui = w.gui;
    ASSERT_NE(w.window, nullptr);
    EXPECT_EQ(textOf(w.find("live.title")), QStringLiteral("Revisione preventivo Q3"));
    EXPECT_EQ(w.window->title(), QStringLiteral("Revisione preventivo Q3"));

    struct Step {
        const char* name;
        std::function<void()> act;
        bool starting;
        bool pill;
        bool enhancing;
        bool stopVisible;
        bool stopEnabled;
    };
    // Columns after the action: starting, pill, enhancing, stop visible, stop enabled. Idle shows
    // the starting status with a disabled stop; once the session starts the stop is enabled; once
    // the capture runs the pill replaces the starting status; clicking stop shows enhancing and
    // hides the button.
    const QList<Step> steps = {
        {"idle", [] {}, true, false, false, true, false},
        {"recording, capture starting", [&] { w.live.session->startGate.open(); }, true, false, false, true,
         true},
        {"recording", [&] { w.live.capture->startGate.open(); }, false, true, false, true, true},
        {"enhancing", [&] { gui.click(w.find("live.stop")); }, false, false, true, false, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        gui.settle(100);
        EXPECT_EQ(w.shows("live.status.starting"), step.starting);
        EXPECT_EQ(w.shows("live.status.pill"), step.pill);
        EXPECT_EQ(w.shows("live.status.enhancing"), step.enhancing);
        EXPECT_EQ(w.shows("live.stop"), step.stopVisible);
        // The enabled check is skipped when the stop button is hidden.
        if (step.stopVisible) {
            EXPECT_EQ(w.find("live.stop")->isEnabled(), step.stopEnabled);
        }
    }
    // Only the last step clicks stop, so the session sees exactly one stop.
    EXPECT_EQ(w.live.session->stopCalls, 1);
}

TEST(LiveCallWindow, TranscriptAppendsFinalsReusesTheInterimRowAndStaysAtTheBottom) {
    WindowWorld w;
    EXPECT_TRUE(w.shows("live.transcript.empty"));
    EXPECT_FALSE(w.shows("live.transcript"));

    // An interim segment (not final) hides the empty pane and fills the interim row, drawn in the
    // third ink.
    w.live.session->ingest(Speaker::remote, QStringLiteral("Buongiorno"), false);
    w.gui.settle();
    EXPECT_FALSE(w.shows("live.transcript.empty"));
    ASSERT_TRUE(w.shows("live.transcript"));
    QQuickItem* interim = w.find("live.transcript.interim");
    ASSERT_TRUE(interim && interim->isVisible());
    QObject* interimText = interim->findChild<QObject*>(QStringLiteral("text"));
    EXPECT_EQ(textOf(interimText), QStringLiteral("Buongiorno"));
    EXPECT_EQ(colorOf(interimText), w.gui.theme().inkThird().rgba());

    // Many rows, so the list scrolls; the interim row is the same item throughout.
    auto* list = w.find("live.transcript");
    // Each round adds an interim line and then a final one; every tenth round (i = 9, 19, 29) the
    // test waits until the list shows that final row at its bottom.
    for (int i = 0; i < 30; ++i) {
        w.live.session->ingest(Speaker::remote, QStringLiteral("Frase %1 in arrivo").arg(i), false);
        w.live.session->ingest(i % 2 ? Speaker::me : Speaker::remote,
                               QStringLiteral("Frase %1 detta per intero.").arg(i), true);
        if (i % 10 == 9) {
            EXPECT_TRUE(w.gui.waitFor([&] {
                return showsEnd(list, QStringLiteral("Frase %1 detta per intero.").arg(i));
            })) << i;
        }
    }
    w.live.session->ingest(Speaker::me, QStringLiteral("Ancora una"), false);
    EXPECT_TRUE(w.gui.waitFor([&] { return showsEnd(list, QStringLiteral("Ancora una")); }));
    // The same item pointer shows the interim row was reused, not created again.
    EXPECT_EQ(w.find("live.transcript.interim"), interim);
    EXPECT_TRUE(interim->isVisible());
    EXPECT_GT(QQmlProperty::read(list, QStringLiteral("contentY")).toReal(), 0);
    // The interim row is not a list row: 30 finals give count 30, and the final below makes it 31.
    EXPECT_EQ(QQmlProperty::read(list, QStringLiteral("count")).toInt(), 30);

    // Turning final: the row joins the list in ink and the interim row goes.
    w.live.session->ingest(Speaker::me, QStringLiteral("Ancora una cosa."), true);
    EXPECT_TRUE(w.gui.waitFor([&] { return showsEnd(list, QStringLiteral("Ancora una cosa.")); }));
    EXPECT_FALSE(interim->isVisible());
    EXPECT_EQ(QQmlProperty::read(list, QStringLiteral("count")).toInt(), 31);
    QObject* lastText = nullptr;
    // The loop keeps the last match, the row just added.
    for (QQuickItem* text : itemsNamed(list, QStringLiteral("text")))
        if (textOf(text) == QStringLiteral("Ancora una cosa."))
            lastText = text;
    ASSERT_NE(lastText, nullptr);
    EXPECT_EQ(colorOf(lastText), w.gui.theme().ink().rgba());
}

// The list stays at its bottom when its end moves after it got there: on a busy machine the
// quick scroll takes a single step (as it does under reduced motion), so rows of other heights
// than the ones laid out before are created only once the list stands at its estimated end,
// which moves it; and a shorter window leaves the last lines below it.
TEST(LiveCallWindow, TheTranscriptStaysAtTheBottomWhenItsEndMoves) {
    WindowWorld w;
    // With reduced motion the scroll to the end takes a single step, the case the test comment
    // above describes.
    w.gui.setReduceMotion(true);
    QQuickItem* list = w.find("live.transcript");
    ASSERT_NE(list, nullptr);
    // Short lines first, then long ones that wrap over several lines.
    for (int i = 0; i < 12; ++i)
        w.live.session->ingest(Speaker::remote, QStringLiteral("Riga %1.").arg(i), true);
    ASSERT_TRUE(w.gui.waitFor([&] { return showsEnd(list, QStringLiteral("Riga 11.")); }));
    QString last;
    for (int i = 0; i < 24; ++i) {
        // Each long row is a prefix plus the same sentence six times, trimmed of its trailing
        // space, long enough to wrap over several lines.
        last = QStringLiteral("Frase %1: ").arg(i) +
               QStringLiteral("una parte lunga del discorso che va a capo. ").repeated(6).trimmed();
        w.live.session->ingest(i % 2 ? Speaker::me : Speaker::remote, last, true);
    }
    EXPECT_TRUE(w.gui.waitFor([&] { return showsEnd(list, last); })) << "rows of other heights";

    // A window 60 pixels shorter leaves the last lines below the list's bottom until it scrolls
    // again.
    w.window->resize(w.window->width(), w.window->height() - 60);
    EXPECT_TRUE(w.gui.waitFor([&] { return showsEnd(list, last); })) << "a shorter window";
}

// The interrupted-audio line comes and goes with the capture's audio, pushing the panes down
// rather than covering them.
TEST(LiveCallWindow, InterruptedAudioLineWhileTheCaptureWaits) {
    // The pill counts from the real clock: 3 min 5 s into the call.
    WindowWorld w([](LiveWorld& live) { live.clock.wallNow = QDateTime::currentDateTime().addSecs(-185); });
    w.gui.setReduceMotion(true);
    QQuickItem* panes = w.find("live.transcript.empty");
    ASSERT_NE(panes, nullptr);
    EXPECT_FALSE(w.shows("live.audioInterrupted"));
    // The pane's top in scene coordinates before the interruption, to show later that the line
    // pushes it down and gives the space back.
    const qreal top = panes->mapToScene(QPointF(0, 0)).y();

    w.live.capture->reportInterruption(true);
    w.gui.settle();
    ASSERT_TRUE(w.shows("live.audioInterrupted"));
    EXPECT_EQ(textOf(w.find("live.audioInterrupted.text")),
              QStringLiteral("Audio interrotto: la registrazione riprende da sola appena l'audio torna "
                             "disponibile."));
    // Greater, not just different: the line sits above the panes and moves them down.
    EXPECT_GT(panes->mapToScene(QPointF(0, 0)).y(), top);
    w.gui.writeScreens(QStringLiteral("live"), QStringLiteral("recording-audio-interrupted"));

    w.live.capture->reportInterruption(false);
    w.gui.settle();
    EXPECT_FALSE(w.shows("live.audioInterrupted"));
    // Exact equality: once the line goes, the panes return to their place.
    EXPECT_EQ(panes->mapToScene(QPointF(0, 0)).y(), top);
}

// While the audio is interrupted, and once the transcription of both speakers was refused, the
// pill and the empty transcript say so instead of "In ascolto", and the pill's time stands at the
// moment listening stopped (the running time would read 03:05 here).
TEST(LiveCallWindow, ThePillAndTheEmptyTranscriptSayWhenTheCallIsNotListenedTo) {
    WindowWorld w([](LiveWorld& live) { live.clock.wallNow = QDateTime::currentDateTime().addSecs(-185); });
    w.gui.setReduceMotion(true);
    QQuickItem* pill = w.find("live.status.pill");
    ASSERT_NE(pill, nullptr);
    // Reads a named child of the pill, its label or its elapsed time.
    const auto pillText = [&](const char* part) {
        return textOf(pill->findChild<QObject*>(QString::fromLatin1(part)));
    };
    const auto paneText = [&](const char* part) { return textOf(w.find(part)); };
    EXPECT_EQ(pillText("label"), QStringLiteral("In ascolto"));
    EXPECT_EQ(pillText("elapsed"), QStringLiteral("03:05"));
    EXPECT_EQ(paneText("live.transcript.empty.title"), QStringLiteral("In ascolto…"));

    // The same refusal text is given to both speakers in the second step.
    const QString limit = QStringLiteral(
        "Hai raggiunto il limite mensile di trascrizione del piano gratuito. Passa a Pro per continuare.");
    TranscriptStore& transcript = *w.live.session->transcript();
    const struct {
        const char* name;
        std::function<void()> act;
        const char* pill;
        const char* title;
        const char* text;
    } steps[] = {
        {"audio-interrupted",
         [&] {
             // With the start 185 s before the real time, moving the fake clock on by 65 s marks
             // the moment listening stopped 65 s into the call, so the pill reads 01:05 while the
             // running time would read 03:05.
             w.live.clock.advance(65);
             w.live.capture->reportInterruption(true);
         },
         "Audio interrotto", "Audio interrotto",
         "La trascrizione riprende appena l'audio torna disponibile."},
        {"transcription-refused",
         [&] {
             w.live.capture->reportInterruption(false);
             // Both speakers refused; the clock is not moved again, so the stand-still moment
             // stays 65 s into the call and the pill still reads 01:05.
             transcript.applyLink(LinkChange{Speaker::me, LinkStatus::refused, limit});
             transcript.applyLink(LinkChange{Speaker::remote, LinkStatus::refused, limit});
         },
         "Trascrizione ferma", "Trascrizione ferma",
         "Gli appunti che scrivi restano e vengono salvati con la call."},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        w.gui.settle();
        EXPECT_EQ(pillText("label"), QString::fromUtf8(step.pill));
        EXPECT_EQ(pillText("elapsed"), QStringLiteral("01:05"));
        EXPECT_EQ(paneText("live.transcript.empty.title"), QString::fromUtf8(step.title));
        EXPECT_EQ(paneText("live.transcript.empty.text"), QString::fromUtf8(step.text));
        // Each step writes its own screenshot, named after the step.
        w.gui.writeScreens(QStringLiteral("live"), QStringLiteral("pill-") + QString::fromLatin1(step.name));
    }
}

// While neither speaker is transcribed (both reconnecting, or both waiting for a place at the
// relay) the pill and the empty transcript say so, and its time stands at the moment the second
// speaker lost its connection (the running time would read 03:05 here).
TEST(LiveCallWindow, ThePillAndTheEmptyTranscriptSayWhenTranscriptionIsNotRunning) {
    WindowWorld w([](LiveWorld& live) { live.clock.wallNow = QDateTime::currentDateTime().addSecs(-185); });
    w.gui.setReduceMotion(true);
    QQuickItem* pill = w.find("live.status.pill");
    ASSERT_NE(pill, nullptr);
    const auto pillText = [&](const char* part) {
        return textOf(pill->findChild<QObject*>(QString::fromLatin1(part))).toStdString();
    };
    const auto paneText = [&](const char* part) { return textOf(w.find(part)).toStdString(); };
    TranscriptStore& transcript = *w.live.session->transcript();
    const QString waiting = QStringLiteral(
        "Trascrizione in pausa: il tuo account ha già il massimo di trascrizioni aperte (forse su un altro "
        "computer). Riprende da sola appena se ne libera una.");
    // Both links open first, so the later change to connecting counts as a lost connection.
    transcript.applyLink(LinkChange{Speaker::me, LinkStatus::open, {}});
    transcript.applyLink(LinkChange{Speaker::remote, LinkStatus::open, {}});
    const struct {
        const char* name;
        std::function<void()> act;
        const char* pill;
        const char* text;
    } steps[] = {
        {"transcription-reconnecting",
         [&] {
             // The second speaker loses its link 65 s into the call; then linkNoticeSeconds pass
             // and tick() lets the controller notice, yet the pill keeps 01:05, the moment of the
             // loss.
             w.live.clock.advance(65);
             transcript.applyLink(LinkChange{Speaker::me, LinkStatus::connecting, {}});
             transcript.applyLink(LinkChange{Speaker::remote, LinkStatus::connecting, {}});
             w.live.clock.advance(LiveCallController::linkNoticeSeconds);
             w.controller->tick();
         },
         "Trascrizione interrotta", "La trascrizione riprende appena la connessione torna."},
        {"transcription-paused",
         [&] {
             // Connecting with the waiting message turns the label from interrupted to paused.
             transcript.applyLink(LinkChange{Speaker::me, LinkStatus::connecting, waiting});
             transcript.applyLink(LinkChange{Speaker::remote, LinkStatus::connecting, waiting});
         },
         "Trascrizione in pausa", "La trascrizione riprende da sola appena si libera un posto."},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        w.gui.settle();
        EXPECT_EQ(pillText("label"), step.pill);
        EXPECT_EQ(pillText("elapsed"), "01:05");
        EXPECT_EQ(paneText("live.transcript.empty.title"), step.pill);
        EXPECT_EQ(paneText("live.transcript.empty.text"), step.text);
        // The header keeps the whole pill and the stop button inside the window.
        QQuickItem* stop = w.find("live.stop");
        ASSERT_NE(stop, nullptr);
        // The stop button's right edge stays inside the window width, and the pill's right edge
        // does not pass the stop's left edge.
        EXPECT_LE(stop->mapToScene(QPointF(stop->width(), 0)).x(), w.window->width());
        EXPECT_LE(pill->mapToScene(QPointF(pill->width(), 0)).x(), stop->mapToScene(QPointF(0, 0)).x());
        w.gui.writeScreens(QStringLiteral("live"), QStringLiteral("pill-") + QString::fromLatin1(step.name));
    }
}

// The service ends the account's sign-in during the call: the notices strip says so, above the
// speakers' lines, until the window closes.
TEST(LiveCallWindow, AnAccountSignedOutDuringTheCallIsToldInTheNoticesStrip) {
    // The call started 754 s before the real time; the container uses the endable account.
    auto account = std::make_shared<EndableAccount>();
    WindowWorld w([](LiveWorld& live) { live.clock.wallNow = QDateTime::currentDateTime().addSecs(-754); },
                  true, account);
    w.gui.setReduceMotion(true);
    // The sign-in must be restored before it is ended, or ending it would change nothing.
    ASSERT_TRUE(w.gui.waitFor([&] { return w.live.container->auth()->state().isSignedIn(); }));
    TranscriptStore& transcript = *w.live.session->transcript();
    transcript.applyLink(LinkChange{Speaker::me, LinkStatus::open, {}});
    transcript.applyLink(LinkChange{Speaker::remote, LinkStatus::open, {}});
    w.gui.settle();
    EXPECT_FALSE(w.shows("live.notices"));

    // `end` is set only once the account store has been built; the ASSERT stops the test rather
    // than calling an empty function.
    ASSERT_TRUE(account->end);
    account->end();
    // A remote transcription notice is raised too, after linkNoticeSeconds and a tick, so the
    // account notice's place above it can be checked.
    transcript.applyLink(LinkChange{Speaker::remote, LinkStatus::connecting, {}});
    w.live.clock.advance(LiveCallController::linkNoticeSeconds);
    w.controller->tick();
    w.gui.settle();
    EXPECT_TRUE(w.shows("live.notices"));
    ASSERT_TRUE(w.shows("live.notice.account"));
    EXPECT_EQ(textOf(w.find("live.notice.account")->findChild<QObject*>(QStringLiteral("text"))),
              w.controller->accountNotice());
    EXPECT_TRUE(w.shows("live.notice.transcription.remote"));
    // A smaller scene y means higher in the window.
    EXPECT_LT(w.find("live.notice.account")->mapToScene(QPointF(0, 0)).y(),
              w.find("live.notice.transcription.remote")->mapToScene(QPointF(0, 0)).y());
    w.gui.writeScreens(QStringLiteral("live"), QStringLiteral("recording-account-signed-out"));
}

TEST(LiveCallWindow, NotesEditorAndItsPlaceholder) {
    WindowWorld w;
    EXPECT_TRUE(w.shows("live.notesPlaceholder"));
    QQuickItem* editor = w.find("live.notesEditor");
    ASSERT_NE(editor, nullptr);
    // The click gives the editor the keyboard; the typed text reaches the session's bullets at
    // once.
    w.gui.click(editor);
    w.gui.typeText(QStringLiteral("- budget"));
    EXPECT_EQ(w.live.session->bullets(), QStringLiteral("- budget"));
    EXPECT_FALSE(w.shows("live.notesPlaceholder"));
    // Eight backspaces remove the eight characters of "- budget", leaving the notes empty and the
    // placeholder back.
    for (int i = 0; i < 8; ++i)
        w.gui.pressKey(Qt::Key_Backspace);
    EXPECT_EQ(w.live.session->bullets(), QString());
    EXPECT_TRUE(w.shows("live.notesPlaceholder"));

    // A change made by the session reaches the editor.
    w.live.session->setBullets(QStringLiteral("- da fuori"));
    EXPECT_EQ(textOf(editor), QStringLiteral("- da fuori"));
}

std::string focusedName(QQuickWindow* window) {
    QQuickItem* focused = window->activeFocusItem();
    return focused ? focused->objectName().toStdString() : std::string("<none>");
}

// The control named `name` has the keyboard (waited for: a screen gives it once it is shown) and
// one focus ring is shown, at least 3:1 against both of its sides in light and dark.
void expectKeyboardOn(QuickHarness& gui, const std::string& name) {
    QQuickWindow* window = gui.window();
    // Waits for the focus, then checks the focus ring in light and in dark, and leaves the harness
    // in light for what follows.
    ASSERT_TRUE(gui.waitFor([&] { return focusedName(window) == name; }))
        << "the keyboard is on " << focusedName(window);
    for (const bool dark : {false, true}) {
        gui.setDark(dark);
        EXPECT_TRUE(test::focusRingSeenSettled(window)) << name << (dark ? " dark" : " light");
    }
    gui.setDark(false);
}

// The notes are the window's main input: once the recording has started the editor has the
// keyboard, so typing goes into the rough notes at once; Tab goes round the window's controls,
// the editor among them, and leaves the editor instead of typing a tab into the notes.
TEST(LiveCallWindow, TheKeyboardTypesIntoTheNotesAndTabGoesRoundThroughTheEditor) {
    WindowWorld w(
        [](LiveWorld& live) {
            // The session start is held so the editor's focus can be checked before the recording
            // starts.
            live.session->startGate.close();
            // The pill counts from the real clock.
            live.clock.wallNow = QDateTime::currentDateTime().addSecs(-65);
        },
        false);
    ASSERT_NE(w.window, nullptr);
    w.gui.settle(50);
    EXPECT_NE(focusedName(w.window), "live.notesEditor") << "before the start its text would be cleared";

    w.live.session->startGate.open();
    ASSERT_TRUE(w.gui.waitFor([&] { return w.controller->recordingStart().has_value(); }));
    EXPECT_EQ(focusedName(w.window), "live.notesEditor");
    expectKeyboardOn(w.gui, "live.notesEditor");
    w.gui.typeText(QStringLiteral("- budget"));
    EXPECT_EQ(w.live.session->bullets(), QStringLiteral("- budget"));

    // Each key is pressed from the control reached by the one before: Tab goes editor, coach,
    // stop, editor; Shift+Tab walks back and, from the editor, round to the stop.
    const QList<std::pair<Qt::Key, const char*>> walk{
        {Qt::Key_Tab, "live.coach.ask"},     {Qt::Key_Tab, "live.stop"},
        {Qt::Key_Tab, "live.notesEditor"},   {Qt::Key_Backtab, "live.stop"},
        {Qt::Key_Backtab, "live.coach.ask"}, {Qt::Key_Backtab, "live.notesEditor"},
        {Qt::Key_Backtab, "live.stop"},
    };
    for (const auto& [key, expected] : walk) {
        w.gui.pressKey(key);
        EXPECT_EQ(focusedName(w.window), expected) << (key == Qt::Key_Tab ? "Tab" : "Shift+Tab");
    }
    // The notes are unchanged after the walk, so no tab character went into them.
    EXPECT_EQ(w.live.session->bullets(), QStringLiteral("- budget"));

    // Moved elsewhere, the focus stays there while the recording goes on.
    w.live.session->ingest(Speaker::remote, QStringLiteral("Buongiorno"), true);
    w.gui.settle(50);
    EXPECT_EQ(focusedName(w.window), "live.stop");
    w.gui.writeScreens(QStringLiteral("live"), QStringLiteral("recording-keyboard"));
}

TEST(LiveCallWindow, PreviewBlockFromTheFirstPreviewWhileLiveNotesAreOn) {
    WindowWorld w;
    // Live notes are on and the enhancement is held, so the first preview is requested but not
    // answered.
    w.live.container->setRealtimeNotes(true);
    w.live.enhancement->gate.close();
    // 400 characters of transcript and one second on, then tick() lets the controller ask for a
    // preview.
    w.live.session->ingest(Speaker::remote, QString(400, QLatin1Char('x')), true);
    w.live.clock.advance(1);
    w.controller->tick();
    w.gui.settle(50);
    EXPECT_FALSE(w.shows("live.preview")); // running, but nothing to show yet

    w.live.enhancement->gate.open();
    w.gui.settle(50);
    ASSERT_TRUE(w.shows("live.preview"));
    EXPECT_FALSE(w.shows("live.previewSpinner"));
    EXPECT_EQ(textOf(w.find("live.previewText")), w.live.enhancement->answer);
    // The preview's block, two parents above the text, is at most 200 high.
    EXPECT_LE(w.find("live.previewText")->parentItem()->parentItem()->height(), 200);

    w.live.enhancement->gate.close();
    // Another 400 characters and 45 s later a newer preview is asked for while the gate is closed,
    // so the spinner shows beside the old text.
    w.live.session->ingest(Speaker::remote, QString(400, QLatin1Char('y')), true);
    w.live.clock.advance(45);
    w.controller->tick();
    w.gui.settle(50);
    EXPECT_TRUE(w.shows("live.previewSpinner"));
    EXPECT_TRUE(w.shows("live.preview")); // the old one stays while a newer one is written

    // Turning live notes off hides the block even with a preview shown.
    w.live.container->setRealtimeNotes(false);
    w.gui.settle(50);
    EXPECT_FALSE(w.shows("live.preview"));
}

TEST(LiveCallWindow, CoachColumnByTheCoachsState) {
    WindowWorld w;
    EXPECT_FALSE(w.shows("live.coach.noKey"));
    EXPECT_TRUE(w.shows("live.coach.hint"));
    EXPECT_EQ(
        textOf(w.find("live.coach.hint")),
        QStringLiteral("Premi “Cosa rispondo?” (Ctrl+Invio) per uno spunto in base alla conversazione."));

    // The coach's answer is held, so the first request stays pending while the column is checked.
    w.live.coachBackend->gate.close();
    w.gui.click(w.find("live.coach.ask"));
    w.gui.settle(50);
    EXPECT_EQ(w.live.coachBackend->requests.size(), 1);
    EXPECT_FALSE(w.find("live.coach.ask")->isEnabled());
    EXPECT_EQ(textOf(w.find("live.coach.ask")), QStringLiteral("Sto pensando…"));
    EXPECT_FALSE(w.shows("live.coach.hint"));
    // Ctrl+Return while the coach is answering adds no request.
    w.gui.pressKey(Qt::Key_Return, Qt::ControlModifier); // ignored while answering
    w.gui.settle(50);
    EXPECT_EQ(w.live.coachBackend->requests.size(), 1);

    w.live.coachBackend->gate.open();
    w.gui.settle(50);
    ASSERT_TRUE(w.shows("live.coach.tips"));
    // Each tip has an item named live.coach.tip.N, and its text child reads tips[N].
    for (int i = 0; i < w.live.coachBackend->tips.size(); ++i) {
        QQuickItem* tip = w.gui.find(QStringLiteral("live.coach.tip.%1").arg(i));
        ASSERT_NE(tip, nullptr) << i;
        EXPECT_EQ(textOf(tip->findChild<QObject*>(QStringLiteral("text"))), w.live.coachBackend->tips[i]);
    }
    // The coach is built with the fake clock's wall time, so the last answer's time is the clock's
    // default 14:07.
    EXPECT_EQ(textOf(w.find("live.coach.lastAt")), QStringLiteral("14:07"));

    // Ctrl+Invio from the notes editor asks too.
    w.gui.click(w.find("live.notesEditor"));
    // The failure is set before asking from the editor, so this second request fails.
    w.live.coachBackend->failure = QStringLiteral("Anthropic HTTP 500: errore interno");
    w.gui.pressKey(Qt::Key_Return, Qt::ControlModifier);
    w.gui.settle(50);
    EXPECT_EQ(w.live.coachBackend->requests.size(), 2);
    // The bullets stay empty: Ctrl+Return asked the coach without typing a newline into the notes.
    EXPECT_EQ(w.live.session->bullets(), QString()); // the shortcut typed nothing
    ASSERT_TRUE(w.shows("live.coach.failure"));
    EXPECT_EQ(textOf(w.find("live.coach.failure")), QStringLiteral("Anthropic HTTP 500: errore interno"));
    w.live.coachBackend->failure.reset();
    // With the failure cleared, retrying makes a third request that answers with tips.
    w.gui.click(w.find("live.coach.retry"));
    w.gui.settle(50);
    EXPECT_EQ(w.live.coachBackend->requests.size(), 3);
    EXPECT_TRUE(w.shows("live.coach.tips"));
}

TEST(LiveCallWindow, WithoutACoachTheColumnSendsToSettings) {
    LiveWorld live;
    QuickHarness gui;
    // Set before make(), so the controller's coach factory returns null.
    live.anthropic = false;
    auto controller = live.make();
    int opened = 0;
    controller->setSettingsOpener([&] { ++opened; });
    gui.load(kWindowUrl, {{QStringLiteral("controller"), QVariant::fromValue(controller.get())}}, kSize);
    ASSERT_TRUE(gui.waitFor([&] { return controller->recordingStart().has_value(); }));
    gui.settle(50);
    ASSERT_TRUE(gui.find(QStringLiteral("live.coach.noKey"))->isVisible());
    gui.click(gui.find(QStringLiteral("live.coach.openSettings")));
    EXPECT_EQ(opened, 1);
    // With no coach, Ctrl+Return makes no request.
    gui.pressKey(Qt::Key_Return, Qt::ControlModifier); // no coach: nothing to ask
    EXPECT_EQ(live.coachBackend->requests.size(), 0);
}

TEST(LiveCallWindow, EscapeAndCloseAreRefusedWhileRecordingOrWritingNotes) {
    struct Row {
        const char* name;
        std::function<void(WindowWorld&)> reach;
        bool closes;
    };
    // Recording and enhancing refuse to close; saved and error close the window.
    const QList<Row> rows = {
        {"recording", [](WindowWorld&) {}, false},
        {"enhancing",
         [](WindowWorld& w) {
             w.live.session->stopGate.close();
             w.controller->stop();
         },
         false},
        {"saved",
         [](WindowWorld& w) {
             w.controller->stop();
             w.gui.waitFor([&] { return w.controller->state().kind() == CallState::Kind::Saved; });
         },
         true},
        {"error",
         [](WindowWorld& w) {
             w.live.session->stopFailure = QStringLiteral("Salvataggio fallito: disco pieno");
             w.controller->stop();
             w.gui.waitFor([&] { return w.controller->state().isError(); });
         },
         true},
    };
    // Each row runs twice, once with Escape and once with the window's close, each on a fresh
    // window.
    for (bool escape : {true, false}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (escape ? ", Escape" : ", close button"));
            WindowWorld w;
            row.reach(w);
            // Waits for the screen of the reached state, so the key or close goes to it.
            w.settleContent();
            if (escape)
                w.gui.pressKey(Qt::Key_Escape);
            else
                w.window->close();
            w.gui.settle(50);
            // Closing means all three: hidden, finished reported once, and the controller told its
            // window went.
            EXPECT_EQ(!w.window->isVisible(), row.closes);
            EXPECT_EQ(w.finished->count(), row.closes ? 1 : 0);
            EXPECT_EQ(w.controller->hasDisappeared(), row.closes);
        }
    }
}

TEST(LiveCallWindow, ErrorNoticeShowsTheMessageAndCloseEndsTheWindow) {
    LiveWorld live;
    QuickHarness gui;
    // The microphone is refused, so the start ends in the error notice.
    live.permissions->mic = false;
    auto controller = live.make();
    auto* window = qobject_cast<QQuickWindow*>(
        gui.load(kWindowUrl, {{QStringLiteral("controller"), QVariant::fromValue(controller.get())}}, kSize));
    QSignalSpy finished(window, SIGNAL(finished()));
    ASSERT_TRUE(gui.waitFor([&] { return gui.find(QStringLiteral("notice.title")) != nullptr; }));
    gui.settle();
    EXPECT_EQ(textOf(gui.find(QStringLiteral("notice.title"))), QStringLiteral("Qualcosa è andato storto"));
    EXPECT_EQ(textOf(gui.find(QStringLiteral("notice.message"))), controller->errorMessage());
    EXPECT_EQ(textOf(gui.find(QStringLiteral("notice.action"))), QStringLiteral("Chiudi"));
    expectKeyboardOn(gui, "notice.action");
    // The notice screen narrows the window to at most 440 and sets its minimum to 440 by 320.
    EXPECT_LE(window->width(), 440);
    EXPECT_EQ(window->minimumWidth(), 440);
    EXPECT_EQ(window->minimumHeight(), 320);
    gui.writeScreens(QStringLiteral("live"), QStringLiteral("error-notice"));

    gui.click(gui.find(QStringLiteral("notice.action")));
    ASSERT_TRUE(gui.waitFor([&] { return finished.count() == 1; }));
    EXPECT_FALSE(window->isVisible());
    // Closing the error notice stops the capture once.
    EXPECT_EQ(live.capture->stopCalls, 1);
    EXPECT_TRUE(controller->hasDisappeared());
}

TEST(LiveCallWindow, AFailedSaveOffersRiprovaAndChiudiAsksWhileTheCallIsKeptNowhere) {
    WindowWorld w([](LiveWorld& live) {
        // With retryable and keptNowhere, the error state makes canRetrySave and unsavedAnywhere
        // true, so the notice offers "Riprova" and "Chiudi" asks first.
        live.session->stopFailure =
            QStringLiteral("Salvataggio fallito: Spazio su disco esaurito: la libreria "
                           "non può essere aggiornata.");
        live.session->retryable = true;
        live.session->keptNowhere = true;
        live.session->stored = {31, 25, true, true, true};
    });
    w.controller->stop();
    ASSERT_TRUE(w.gui.waitFor([&] { return w.find("notice.secondary") != nullptr; }));
    w.settleContent();
    EXPECT_EQ(textOf(w.find("notice.message")), w.controller->noticeMessage());
    EXPECT_EQ(textOf(w.find("notice.action")), QStringLiteral("Riprova"));
    EXPECT_EQ(textOf(w.find("notice.secondary")), QStringLiteral("Chiudi"));
    EXPECT_TRUE(w.find("notice.secondary")->isVisible());
    expectKeyboardOn(w.gui, "notice.action");
    w.gui.writeScreens(QStringLiteral("live"), QStringLiteral("save-failed"));

    // The close button is refused; "Chiudi" asks, and "Annulla" keeps the window.
    w.window->close();
    w.gui.settle();
    EXPECT_TRUE(w.window->isVisible());
    w.gui.click(w.find("notice.secondary"));
    ASSERT_TRUE(w.gui.waitFor([&] { return w.controller->closeConfirmationShown(); }));
    w.gui.settle();
    EXPECT_EQ(textOf(alertChild(w.gui, "title")), QStringLiteral("Chiudere senza salvare?"));
    EXPECT_EQ(textOf(alertChild(w.gui, "message")), w.controller->closeConfirmationText());
    w.gui.writeScreens(QStringLiteral("live"), QStringLiteral("save-failed-close"));
    w.gui.click(alertChild(w.gui, "cancel"));
    ASSERT_TRUE(w.gui.waitFor([&] { return !w.controller->closeConfirmationShown(); }));
    EXPECT_EQ(w.finished->count(), 0);

    // Space freed: "Riprova" saves.
    w.live.session->stopFailure.reset();
    w.gui.click(w.find("notice.action"));
    ASSERT_TRUE(w.gui.waitFor([&] { return w.controller->state().kind() == CallState::Kind::Saved; }));
    EXPECT_EQ(w.live.session->retryCalls, 1);
    w.settleContent();
    EXPECT_EQ(w.finished->count(), 0);
}

TEST(LiveCallWindow, SavedCallOpensTheNotesReadyScreenOfThatCall) {
    WindowWorld w;
    // The scripted session writes nothing, so the test stores the call and its note in the
    // repository itself, under the session's call ID.
    const QUuid id = *w.live.session->currentCallID();
    // What the session saved for its call.
    CallRepository& repo = *w.live.container->repo();
    repo.createCall(Call{id, QStringLiteral("Revisione preventivo Q3"), QDateTime::currentDateTimeUtc(), {}});
    repo.upsertNote(Note{QUuid::createUuid(), id, QStringLiteral("- budget"),
                         QStringLiteral("## Sintesi\n- [ ] Inviare la proposta")});
    w.controller->stop();
    ASSERT_TRUE(w.gui.waitFor([&] { return w.gui.find(QStringLiteral("notesReady.notes")) != nullptr; }));
    w.settleContent();
    QQuickItem* notes = w.find("notesReady.notes");
    EXPECT_TRUE(notes->isVisible());
    EXPECT_EQ(textOf(notes), QStringLiteral("## Sintesi\n- [ ] Inviare la proposta"));
    // The notes-ready screen sets its own sizes: minimum 520 by 480, width 620.
    EXPECT_EQ(w.window->minimumWidth(), 520);
    EXPECT_EQ(w.window->minimumHeight(), 480);
    EXPECT_EQ(w.window->width(), 620);
    EXPECT_TRUE(w.controller->canDismiss());
    expectKeyboardOn(w.gui, "notesReady.done");
    w.gui.writeScreens(QStringLiteral("live"), QStringLiteral("notes-ready"));

    w.gui.click(w.find("notesReady.done"));
    ASSERT_TRUE(w.gui.waitFor([&] { return w.finished->count() == 1; }));
    EXPECT_FALSE(w.window->isVisible());
    // The stop count is still the one from the stop above.
    EXPECT_EQ(w.live.capture->stopCalls, 1); // "Fatto" stops nothing more
}

TEST(LiveCallWindow, SavedWithoutLibraryShowsTheSavedNoticeAndReturnCloses) {
    // Without a library the saved call shows the short saved notice instead of the notes-ready
    // screen.
    LiveWorld live(false);
    QuickHarness gui;
    auto controller = live.make();
    auto* window = qobject_cast<QQuickWindow*>(
        gui.load(kWindowUrl, {{QStringLiteral("controller"), QVariant::fromValue(controller.get())}}, kSize));
    QSignalSpy finished(window, SIGNAL(finished()));
    ASSERT_TRUE(gui.waitFor([&] { return controller->recordingStart().has_value(); }));
    controller->stop();
    ASSERT_TRUE(gui.waitFor([&] { return gui.find(QStringLiteral("notice.title")) != nullptr; }));
    gui.settle();
    EXPECT_EQ(textOf(gui.find(QStringLiteral("notice.title"))), QStringLiteral("Nota salvata"));
    EXPECT_FALSE(gui.find(QStringLiteral("notice.message"))->isVisible());
    EXPECT_EQ(textOf(gui.find(QStringLiteral("notice.action"))), QStringLiteral("Fatto"));
    expectKeyboardOn(gui, "notice.action");
    gui.writeScreens(QStringLiteral("live"), QStringLiteral("saved-notice"));
    // Return activates the focused "Fatto" button.
    gui.pressKey(Qt::Key_Return);
    ASSERT_TRUE(gui.waitFor([&] { return finished.count() == 1; }));
    EXPECT_FALSE(window->isVisible());
}

TEST(LiveCallWindow, AWindowDestroyedWhileRecordingLetsTheStopFinish) {
    LiveWorld live;
    // The stop is held, so it is still under way when the window goes.
    live.session->stopGate.close();
    std::weak_ptr<LiveCallController> weak;
    {
        QuickHarness gui;
        auto controller = live.make();
        weak = controller;
        gui.load(kWindowUrl, {{QStringLiteral("controller"), QVariant::fromValue(controller.get())}}, kSize);
        ASSERT_TRUE(gui.waitFor([&] { return controller->recordingStart().has_value(); }));
        live.session->ingest(Speaker::remote, QStringLiteral("Ciao"), true);
        // The test's own reference is dropped; leaving the scope then deletes the harness and its
        // window.
        controller.reset();
        // The harness deletes the window while the controller is still alive through its stop.
    }
    // The window is gone and recordingActive is already off, yet the controller lives on while the
    // session waits in enhancing.
    EXPECT_FALSE(live.container->recordingActive());
    EXPECT_EQ(live.session->state().kind(), CallState::Kind::Enhancing);
    EXPECT_FALSE(weak.expired());
    // Opening the gate lets the stop save, after which the controller is released and the pending
    // save count is back to zero.
    live.session->stopGate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return weak.expired(); }));
    EXPECT_EQ(live.session->savedCalls, 1);
    EXPECT_EQ(live.container->pendingSaves(), 0);
}

TEST(LiveCallWindow, NoticesStripTellsEachSpeakersTranscriptionOnlyWhenThereIsSomethingToTell) {
    WindowWorld w;
    TranscriptStore& transcript = *w.live.session->transcript();
    const QString key = QStringLiteral(
        "Trascrizione ferma: Deepgram ha rifiutato la chiave API. Controllala in Impostazioni.");
    // Both links open first, so the strip starts hidden.
    transcript.applyLink(LinkChange{Speaker::me, LinkStatus::open, {}});
    transcript.applyLink(LinkChange{Speaker::remote, LinkStatus::open, {}});
    w.gui.settle();
    EXPECT_FALSE(w.shows("live.notices"));

    struct Step {
        const char* name;
        std::function<void()> act;
        bool shared;
        bool me;
        bool remote;
    };
    // Columns: shared row, me row, remote row. A refusal shows at once; reconnecting shows only
    // after linkNoticeSeconds and a tick; both speakers refused with the same text merge into the
    // shared row.
    const QList<Step> steps = {
        {"remote refused",
         [&] {
             transcript.applyLink(LinkChange{Speaker::remote, LinkStatus::refused, key});
         },
         false, false, true},
        {"me reconnecting for a while",
         [&] {
             transcript.applyLink(LinkChange{Speaker::me, LinkStatus::connecting, {}});
             w.live.clock.advance(LiveCallController::linkNoticeSeconds);
             w.controller->tick();
         },
         false, true, true},
        {"both refused alike",
         [&] {
             transcript.applyLink(LinkChange{Speaker::me, LinkStatus::refused, key});
         },
         true, false, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        w.gui.settle();
        EXPECT_TRUE(w.shows("live.notices"));
        EXPECT_EQ(w.shows("live.notice.transcription"), step.shared);
        EXPECT_EQ(w.shows("live.notice.transcription.me"), step.me);
        EXPECT_EQ(w.shows("live.notice.transcription.remote"), step.remote);
    }
    // The shared row shows the refusal text itself.
    EXPECT_EQ(textOf(w.find("live.notice.transcription")->findChild<QObject*>(QStringLiteral("text"))), key);

    EXPECT_GT(w.find("live.notices")->height(), 0);

    // Both links open again hide the whole strip.
    transcript.applyLink(LinkChange{Speaker::me, LinkStatus::open, {}});
    transcript.applyLink(LinkChange{Speaker::remote, LinkStatus::open, {}});
    w.gui.settle();
    EXPECT_FALSE(w.shows("live.notices"));
}

TEST(LiveCallWindow, Screens) {
    LiveWorld live;
    QuickHarness gui;
    gui.setReduceMotion(true);
    // The capture start is held for the first screenshot; live notes are on so the preview appears
    // later.
    live.capture->startGate.close();
    live.container->setRealtimeNotes(true);
    // The pill counts from the real clock: 12 min 34 s into the call.
    live.clock.wallNow = QDateTime::currentDateTime().addSecs(-754);
    auto controller = live.make(QStringLiteral("Revisione preventivo Q3 con Ufficio Acquisti"));
    gui.load(kWindowUrl, {{QStringLiteral("controller"), QVariant::fromValue(controller.get())}}, kSize);
    gui.settle();
    gui.writeScreens(QStringLiteral("live"), QStringLiteral("recording-idle"));

    live.capture->startGate.open();
    ASSERT_TRUE(gui.waitFor([&] { return controller->recordingStart().has_value(); }));
    TranscriptStore& transcript = *live.session->transcript();
    transcript.applyLink(LinkChange{Speaker::me, LinkStatus::open, {}});
    transcript.applyLink(LinkChange{Speaker::remote, LinkStatus::open, {}});
    const QList<std::pair<Speaker, QString>> lines = {
        {Speaker::remote,
         QStringLiteral("Buongiorno, grazie per il tempo. Volevamo rivedere il preventivo che "
                        "ci avete mandato la settimana scorsa.")},
        {Speaker::me, QStringLiteral("Certo. Avete avuto modo di guardare le due opzioni di licenza?")},
        {Speaker::remote, QStringLiteral("Sì. La seconda ci interessa, ma il budget per quest'anno è chiuso: "
                                         "dovremmo partire a gennaio con un pilota su dieci persone.")},
        {Speaker::me, QStringLiteral("Possiamo fare un pilota a gennaio e bloccare il prezzo fino a marzo.")},
        {Speaker::remote, QStringLiteral("Allora mandateci una proposta aggiornata entro venerdì, così la "
                                         "portiamo al comitato.")},
    };
    for (const auto& [speaker, text] : lines)
        live.session->ingest(speaker, text, true);
    // An interim line left at the end, so the screenshot shows the interim row.
    live.session->ingest(Speaker::me, QStringLiteral("Perfetto, la preparo e"), false);
    live.session->setBullets(QStringLiteral("- pilota gennaio, 10 persone\n- prezzo bloccato fino a marzo\n"
                                            "- proposta entro venerdì"));
    live.enhancement->answer = QStringLiteral(
        "## Sintesi\nIl cliente vuole un pilota a gennaio su dieci persone.\n\n## Prossimi passi\n"
        "- [ ] Inviare la proposta aggiornata entro venerdì\n- [ ] Bloccare il prezzo fino a marzo");
    // Five seconds on and a tick ask for a preview; askCoach fills the tips for the same
    // screenshot.
    live.clock.advance(5);
    controller->tick();
    controller->askCoach();
    gui.settle();
    gui.writeScreens(QStringLiteral("live"), QStringLiteral("recording-transcript-preview-tips"));

    // One speaker reconnecting and the other refused, with linkNoticeSeconds passed so both
    // notices show.
    transcript.applyLink(LinkChange{Speaker::me, LinkStatus::connecting, {}});
    transcript.applyLink(LinkChange{Speaker::remote, LinkStatus::refused,
                                    QStringLiteral("Hai raggiunto il limite mensile di trascrizione del "
                                                   "piano gratuito. Passa a Pro per continuare.")});
    live.clock.advance(LiveCallController::linkNoticeSeconds);
    controller->tick();
    gui.settle();
    gui.writeScreens(QStringLiteral("live"), QStringLiteral("recording-transcription-notices"));

    const QString waiting = QStringLiteral(
        "Trascrizione in pausa: il tuo account ha già il massimo di trascrizioni aperte (forse su un altro "
        "computer). Riprende da sola appena se ne libera una.");
    transcript.applyLink(LinkChange{Speaker::me, LinkStatus::connecting, waiting});
    transcript.applyLink(LinkChange{Speaker::remote, LinkStatus::connecting, waiting});
    gui.settle();
    gui.writeScreens(QStringLiteral("live"), QStringLiteral("recording-socket-limit"));

    // The stop is held for the enhancing screenshot, then released so it finishes before teardown.
    live.session->stopGate.close();
    gui.click(gui.find(QStringLiteral("live.stop")));
    gui.settle();
    gui.writeScreens(QStringLiteral("live"), QStringLiteral("enhancing"));
    live.session->stopGate.open();
    gui.settle();
}

} // namespace
