/*
 * Tests ChatPanelModel bound to a CallChat whose backend answers only when its gate opens. The
 * Panel fixture plays the owning screen: it listens to the model's ask signal, records the
 * question and forwards it to the chat. Tests can then see both what the model emitted and how the
 * chat's pending state and outcome feed back into the field, canSend and errorText.
 */
#include "Views/CallDetail/ChatPanelModel.h"

#include "FakeDetailServices.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace nolari;
using nolari::test::GatedChatBackend;

namespace {

struct Panel {
    std::shared_ptr<GatedChatBackend> backend = std::make_shared<GatedChatBackend>();
    CallChat chat{backend};
    ChatPanelModel model;
    QStringList asked;

    Panel() {
        model.setChat(&chat);
        // The model only emits ask. This receiver passes the question on to the chat, and that
        // call is what makes the chat pending.
        QObject::connect(&model, &ChatPanelModel::ask, &model, [this](const QString& question) {
            asked.append(question);
            chat.ask(question, QStringLiteral("note"), QStringLiteral("trascrizione"));
        });
    }
};

TEST(ChatPanelModel, SendsTheTextAsTypedAndEmptiesTheField) {
    Panel p;
    p.model.setInput(QStringLiteral("  \n\t"));
    EXPECT_FALSE(p.model.canSend());
    p.model.send();
    EXPECT_TRUE(p.asked.isEmpty());
    // A refused send leaves the field untouched.
    EXPECT_EQ(p.model.input(), QStringLiteral("  \n\t"));

    p.model.setInput(QStringLiteral(" Chi richiama? "));
    EXPECT_TRUE(p.model.canSend());
    p.model.send();
    // The question is emitted as typed; the chat's own turn holds it trimmed.
    EXPECT_EQ(p.asked, QStringList{QStringLiteral(" Chi richiama? ")});
    EXPECT_EQ(p.model.input(), QString());
    ASSERT_TRUE(p.chat.pending());

    // While the answer is awaited the field can be edited, but nothing is sent.
    QSignalSpy canSend(&p.model, &ChatPanelModel::canSendChanged);
    p.model.setInput(QStringLiteral("seconda"));
    EXPECT_FALSE(p.model.canSend());
    EXPECT_TRUE(p.model.pending());
    p.model.send();
    EXPECT_EQ(p.asked.size(), 1);
    EXPECT_EQ(p.model.input(), QStringLiteral("seconda"));

    p.backend->gate.open();
    QTRY_VERIFY(!p.chat.pending());
    EXPECT_TRUE(p.model.canSend());
    EXPECT_GE(canSend.size(), 2);
    ASSERT_EQ(p.chat.turns().size(), 2);
    EXPECT_EQ(p.chat.turns()[0].text, QStringLiteral("Chi richiama?"));
}

// A question that fails is not lost: it comes back into the field as typed, ahead of anything
// typed meanwhile; an answered one leaves the field as it is.
TEST(ChatPanelModel, AFailedQuestionComesBackIntoTheField) {
    struct Case {
        const char* name;
        QString failure;
        QString typedMeanwhile;
        QString fieldAfter;
    };
    const QList<Case> cases{
        {"failed", QStringLiteral("Anthropic HTTP 500: errore"), QString(),
         QStringLiteral(" Chi richiama? ")},
        {"failed, typed meanwhile", QStringLiteral("Anthropic HTTP 500: errore"),
         QStringLiteral("E il prezzo?"), QStringLiteral(" Chi richiama? \nE il prezzo?")},
        {"answered", QString(), QString(), QString()},
        {"answered, typed meanwhile", QString(), QStringLiteral("E il prezzo?"),
         QStringLiteral("E il prezzo?")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Panel p;
        // An empty failure lets the backend answer; any other text becomes the error shown.
        p.backend->failure = c.failure;
        p.model.setInput(QStringLiteral(" Chi richiama? "));
        p.model.send();
        ASSERT_TRUE(p.chat.pending());
        EXPECT_EQ(p.model.input(), QString()) << "emptied at once";
        if (!c.typedMeanwhile.isEmpty())
            p.model.setInput(c.typedMeanwhile);
        p.backend->gate.open();
        QTRY_VERIFY(!p.chat.pending());
        // Compared as std::string so that a mismatch prints readably.
        EXPECT_EQ(p.model.input().toStdString(), c.fieldAfter.toStdString());
        EXPECT_EQ(p.model.errorText().toStdString(), c.failure.toStdString());
    }
}

} // namespace
