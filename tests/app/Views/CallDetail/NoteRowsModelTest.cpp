/*
 * Checks NoteRowsModel, which keeps a list model of note rows in step with a text. setText takes
 * effect on a later turn of the event loop. Existing rows are then updated in place, and rows are
 * added or removed at the end rather than by a reset, so views keep their items. Each row exposes
 * roles looked up by name, such as kind, level, checked, label, plainText, richText and marker.
 */
#include "Views/CallDetail/NoteRowsModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace nolari;

namespace {

// Finds the role number by name on the rows model, then reads that role for the given row.
QVariant value(const NoteRowsModel& notes, int row, const char* role) {
    const auto* rows = notes.rows();
    return rows->data(rows->index(row), rows->role(role));
}
QString role(const NoteRowsModel& model, int row, const char* name) {
    return value(model, row, name).toString();
}

// processEvents lets the deferred text apply before the row count is compared with splitLines.
void settle(NoteRowsModel& model, const QString& text) {
    model.setText(text);
    QCoreApplication::processEvents();
    ASSERT_EQ(model.rows()->rowCount(), notes::splitLines(text).size());
}

TEST(NoteRowsModel, RowsFollowTheLinesAndKeepTheirIdentity) {
    NoteRowsModel model;
    // The fatal tester stops at the first break of the item-model rules during any of the changes
    // below.
    QAbstractItemModelTester tester(model.rows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // An empty text is one empty line, so the model starts with one blank row.
    EXPECT_EQ(model.rows()->rowCount(), 1); // the empty text is one blank row

    settle(model, QStringLiteral("## Azioni\n- [ ] **Inviare** offerta\n\n1. Prezzo <b>"));
    EXPECT_EQ(value(model, 0, "kind").toInt(), int(NoteRowsModel::Kind::Heading));
    EXPECT_EQ(value(model, 0, "level").toInt(), 2);
    EXPECT_EQ(value(model, 1, "kind").toInt(), int(NoteRowsModel::Kind::Checkbox));
    EXPECT_FALSE(value(model, 1, "checked").toBool());
    EXPECT_EQ(role(model, 1, "label"), QStringLiteral("**Inviare** offerta"));
    EXPECT_EQ(role(model, 1, "plainText"), QStringLiteral("Inviare offerta"));
    EXPECT_TRUE(role(model, 1, "richText").contains(QStringLiteral("<b>Inviare</b>")));
    EXPECT_EQ(value(model, 2, "kind").toInt(), int(NoteRowsModel::Kind::Blank));
    EXPECT_EQ(role(model, 3, "marker"), QStringLiteral("1."));
    EXPECT_TRUE(role(model, 3, "richText").contains(QStringLiteral("Prezzo &lt;b&gt;")));

    // Ticking the box changes that one row; nothing is inserted, removed or reset.
    QSignalSpy changed(model.rows(), &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(model.rows(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model.rows(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(model.rows(), &QAbstractItemModel::modelReset);
    model.setText(QStringLiteral("## Azioni\n- [x] **Inviare** offerta\n\n1. Prezzo <b>"));
    // The change waits for the event loop, so right after setText the row still shows the old
    // state.
    EXPECT_FALSE(value(model, 1, "checked").toBool()) << "applied inside the click";
    QCoreApplication::processEvents();
    EXPECT_TRUE(value(model, 1, "checked").toBool());
    // Only row 1 is reported, as a single one-row range.
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 1);
    EXPECT_EQ(changed[0][1].value<QModelIndex>().row(), 1);
    EXPECT_TRUE(inserted.isEmpty());
    EXPECT_TRUE(removed.isEmpty());

    // Shorter and longer texts remove or add rows at the end.
    settle(model, QStringLiteral("## Azioni"));
    EXPECT_EQ(removed.size(), 1);
    settle(model, QStringLiteral("## Azioni\n- uno\n- due\n"));
    // The text has four lines because of the trailing feed, so three rows are inserted one at a
    // time after the heading.
    ASSERT_EQ(inserted.size(), 3); // one row at a time, each after the heading
    for (const QList<QVariant>& rows : inserted)
        EXPECT_GE(rows[1].toInt(), 1);
    EXPECT_TRUE(reset.isEmpty());
}

TEST(NoteRowsModel, SeveralTextsInOneTurnApplyTheLast) {
    // Both calls land in one turn of the event loop, and only the second text is applied.
    NoteRowsModel model;
    QAbstractItemModelTester tester(model.rows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setText(QStringLiteral("a\nb\nc"));
    model.setText(QStringLiteral("x"));
    QCoreApplication::processEvents();
    ASSERT_EQ(model.rows()->rowCount(), 1);
    EXPECT_EQ(role(model, 0, "plainText"), QStringLiteral("x"));
}

} // namespace
