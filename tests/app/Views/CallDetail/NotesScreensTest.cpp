#include "DetailFixtures.h"
#include "Views/CallDetail/NotesResultViewModel.h"
#include "core/Persistence/CallRepository.h"
#include "support/Gui/QuickHarness.h"

#include <QAccessible>
#include <QQmlProperty>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace nolari;
using nolari::test::QuickHarness;

namespace {

// Notes with every kind of line (and the index of each tick box's line in the comments).
const QString kEveryKind =
    QStringLiteral("# Riunione con Rossi Srl\n" // 0
                   "Un paragrafo con **grassetto**, _corsivo_, `codice` e ~~barrato~~.\n"
                   "\n"
                   "## Numeri\n" // 3
                   "1. Primo punto\n"
                   "07. Numero scritto con lo zero\n"
                   "3.5 milioni di budget\n"
                   "### Azioni\n"    // 7
                   "- [ ] Da fare\n" // 8
                   "- [x] Fatto\n"   // 9
                   "- [ ]\n"         // 10: a bullet "[ ]"
                   "* Punto con asterisco\n"
                   "- Un punto molto lungo che va a capo perch\u00E9 non entra in una sola riga "
                   "della vista delle note, con un [link](https://esempio.it) che resta testo\n"
                   "> citazione senza rientro\n"
                   "<b>HTML mostrato com'\u00E8</b> e ![immagine](file:///etc/passwd)\n"
                   "#### quarto livello");

const QByteArray kNotes = R"(
import QtQuick
import Nolari

MarkdownNotes {
    width: 600
    readOnly: false
    property var clicks: []
    onToggled: lineIndex => clicks.push(lineIndex)
}
)";

QString accessibleText(QQuickItem* item, QAccessible::Text kind) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(item);
    return iface ? iface->text(kind) : QString();
}

TEST(MarkdownNotesScreen, AClickOnATickBoxReportsItsLineAndChangesNothing) {
    QuickHarness gui;
    const QString text = QStringLiteral("Titolo\n\n## Azioni\n- [ ] **Inviare** offerta\n- [x] Fatto");
    QObject* root = gui.loadQml(kNotes, {{QStringLiteral("text"), text}});
    gui.settle(50);
    auto* box = gui.find(QStringLiteral("markdown.check.3"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isEnabled());
    gui.click(box);
    EXPECT_EQ(root->property("clicks").toList(), QVariantList{3});
    EXPECT_EQ(root->property("text").toString(), text);

    // A click on the text of a paragraph (even on a link's text) reports nothing.
    gui.click(gui.find(QStringLiteral("markdown.text.0")));
    EXPECT_EQ(root->property("clicks").toList(), QVariantList{3});

    // Assistive technologies read the label as written and the state.
    EXPECT_EQ(accessibleText(box, QAccessible::Name), QStringLiteral("**Inviare** offerta"));
    EXPECT_EQ(accessibleText(box, QAccessible::Description), QStringLiteral("Da fare"));
    auto* done = gui.find(QStringLiteral("markdown.check.4"));
    EXPECT_EQ(accessibleText(done, QAccessible::Description), QStringLiteral("Completato"));
    EXPECT_TRUE(QQmlProperty::read(done, QStringLiteral("checked")).toBool());

    // Read-only: the boxes show their state and ignore clicks.
    root->setProperty("readOnly", true);
    gui.settle(50);
    EXPECT_FALSE(box->isEnabled());
    gui.click(box);
    EXPECT_EQ(root->property("clicks").toList(), QVariantList{3});
}

TEST(MarkdownNotesScreen, EveryKindOfLine) {
    QuickHarness gui;
    gui.loadQml(kNotes, {{QStringLiteral("text"), kEveryKind}});
    gui.settle(100);
    // Rows of every line; a box without its label is a bullet without button.
    EXPECT_NE(gui.find(QStringLiteral("markdown.row.15")), nullptr);
    EXPECT_TRUE(gui.find(QStringLiteral("markdown.check.8"))->isVisible());
    EXPECT_FALSE(gui.find(QStringLiteral("markdown.check.10"))->isVisible());
    // HTML shows as written and an image as its description: the characters on screen.
    QQuickItem* html = gui.find(QStringLiteral("markdown.text.14"));
    QString shown;
    QMetaObject::invokeMethod(html, "getText", Q_RETURN_ARG(QString, shown), Q_ARG(int, 0),
                              Q_ARG(int, QQmlProperty::read(html, "length").toInt()));
    EXPECT_EQ(shown, QStringLiteral("<b>HTML mostrato com'\u00E8</b> e immagine"));
    gui.writeScreens(QStringLiteral("detail"), QStringLiteral("markdown"));
}

TEST(MarkdownNotesScreen, NumberedItemsOfOneWidthStartTheirTextsTogether) {
    QuickHarness gui;
    // Markers of one length, with digits of different natural widths in the bundled font.
    gui.loadQml(kNotes, {{QStringLiteral("text"), QStringLiteral("1. uno\n2. due\n7. sette\n04. quattro\n"
                                                                 "10. dieci\n88. ottantotto")}});
    gui.settle(50);
    auto textX = [&](int line) {
        QQuickItem* text = gui.find(QStringLiteral("markdown.text.%1").arg(line));
        return text ? text->x() : -1.0;
    };
    for (int line : {1, 2}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(textX(line), textX(0));
    }
    for (int line : {4, 5}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(textX(line), textX(3));
    }
}

const QUrl kNotesReady(QStringLiteral("qrc:/qt/qml/Nolari/Views/CallDetail/NotesResultView.qml"));

struct NotesReady {
    std::shared_ptr<CallRepository> repo = CallRepository::inMemory();
    QUuid callID = QUuid::createUuid();
    QStringList copied;
    std::unique_ptr<NotesResultViewModel> vm;
    QuickHarness gui;

    explicit NotesReady(std::optional<QString> enhanced, bool reduceMotion = false) {
        LoadedCall call = test::sampleCall(callID);
        call.note->enhanced = enhanced;
        repo->createCall(call.call);
        repo->finalize(call.call, *call.note, call.segments);
        detail::DetailPlatform platform;
        platform.copyText = [this](const QString& text) { copied.append(text); };
        platform.flashMs = 200;
        vm = std::make_unique<NotesResultViewModel>(repo, callID, platform);
        gui.setReduceMotion(reduceMotion);
        gui.load(kNotesReady, {{QStringLiteral("viewModel"), QVariant::fromValue(vm.get())}},
                 QSize(620, 560));
    }
};

TEST(NotesReadyScreen, ShowsTheSavedNotesReadOnly) {
    NotesReady s(test::sampleNotes());
    s.gui.settle();
    auto* notes = s.gui.find(QStringLiteral("notesReady.notes"));
    ASSERT_NE(notes, nullptr);
    EXPECT_TRUE(notes->isVisible());
    EXPECT_FALSE(s.gui.find(QStringLiteral("notesReady.loading"))->isVisible());
    EXPECT_FALSE(s.gui.find(QStringLiteral("notesReady.error"))->isVisible());
    auto* box = s.gui.find(QStringLiteral("markdown.check.%1").arg(test::sampleOpenBoxLine));
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isEnabled());
    s.gui.click(box);
    EXPECT_EQ(s.repo->loadCall(s.callID)->note->enhanced, test::sampleNotes());
    s.gui.writeScreens(QStringLiteral("detail"), QStringLiteral("notes-ready"));

    auto* copy = s.gui.find(QStringLiteral("notesReady.copy"));
    s.gui.click(copy);
    EXPECT_EQ(s.copied, QStringList{test::sampleNotes()});
    EXPECT_EQ(QQmlProperty::read(copy, "text").toString(), QStringLiteral("Copiato"));
    EXPECT_TRUE(s.gui.waitFor(
        [&] { return QQmlProperty::read(copy, "text").toString() == QStringLiteral("Copia"); }));
}

TEST(NotesReadyScreen, ReturnAndFattoCloseInEveryState) {
    for (bool missing : {false, true}) {
        SCOPED_TRACE(missing);
        NotesReady s(QStringLiteral("## Note"));
        if (missing) {
            s.repo->deleteCall(s.callID);
            s.vm = std::make_unique<NotesResultViewModel>(s.repo, s.callID, detail::DetailPlatform{});
            s.gui.root()->setProperty("viewModel", QVariant::fromValue(s.vm.get()));
            s.vm->load();
        }
        s.gui.settle(50);
        QSignalSpy done(s.gui.root(), SIGNAL(done()));
        s.gui.pressKey(Qt::Key_Return);
        EXPECT_EQ(done.size(), 1);
        s.gui.click(s.gui.find(QStringLiteral("notesReady.done")));
        EXPECT_EQ(done.size(), 2);
        if (missing) {
            EXPECT_TRUE(s.gui.find(QStringLiteral("notesReady.error"))->isVisible());
            EXPECT_FALSE(s.gui.find(QStringLiteral("notesReady.copy"))->isEnabled());
            s.gui.writeScreens(QStringLiteral("detail"), QStringLiteral("notes-ready-missing"));
        }
    }
}

TEST(NotesReadyScreen, WithReducedMotionEverythingIsInPlaceAtOnce) {
    for (bool reduce : {true, false}) {
        SCOPED_TRACE(reduce);
        NotesReady s(QStringLiteral("## Note\n- [ ] a"), reduce);
        auto* mark = s.gui.find(QStringLiteral("notesReady.mark"));
        auto* notes = s.gui.find(QStringLiteral("notesReady.notes"));
        ASSERT_TRUE(mark && notes);
        if (reduce) {
            EXPECT_EQ(mark->opacity(), 1);
            EXPECT_EQ(mark->scale(), 1);
            EXPECT_EQ(notes->opacity(), 1);
        } else {
            EXPECT_LT(notes->opacity(), 1) << "the entrance is still running";
            s.gui.settle();
            EXPECT_EQ(notes->opacity(), 1);
            EXPECT_EQ(mark->scale(), 1);
        }
    }
}

} // namespace
