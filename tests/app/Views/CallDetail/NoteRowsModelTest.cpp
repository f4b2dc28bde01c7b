#include "Views/CallDetail/NoteRowsModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace nolari;

namespace {

QString role(const NoteRowsModel& model, int row, NoteRowsModel::Role r) {
    return model.data(model.index(row), r).toString();
}

void settle(NoteRowsModel& model, const QString& text) {
    model.setText(text);
    QCoreApplication::processEvents();
    ASSERT_EQ(model.rowCount(), notes::splitLines(text).size());
}

TEST(NoteRowsModel, RowsFollowTheLinesAndKeepTheirIdentity) {
    NoteRowsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.rowCount(), 1); // the empty text is one blank row

    settle(model, QStringLiteral("## Azioni\n- [ ] **Inviare** offerta\n\n1. Prezzo <b>"));
    EXPECT_EQ(model.data(model.index(0), NoteRowsModel::KindRole).toInt(), int(NoteRowsModel::Kind::Heading));
    EXPECT_EQ(model.data(model.index(0), NoteRowsModel::LevelRole).toInt(), 2);
    EXPECT_EQ(model.data(model.index(1), NoteRowsModel::KindRole).toInt(),
              int(NoteRowsModel::Kind::Checkbox));
    EXPECT_FALSE(model.data(model.index(1), NoteRowsModel::CheckedRole).toBool());
    EXPECT_EQ(role(model, 1, NoteRowsModel::LabelRole), QStringLiteral("**Inviare** offerta"));
    EXPECT_EQ(role(model, 1, NoteRowsModel::PlainTextRole), QStringLiteral("Inviare offerta"));
    EXPECT_TRUE(role(model, 1, NoteRowsModel::RichTextRole).contains(QStringLiteral("<b>Inviare</b>")));
    EXPECT_EQ(model.data(model.index(2), NoteRowsModel::KindRole).toInt(), int(NoteRowsModel::Kind::Blank));
    EXPECT_EQ(role(model, 3, NoteRowsModel::MarkerRole), QStringLiteral("1."));
    EXPECT_TRUE(role(model, 3, NoteRowsModel::RichTextRole).contains(QStringLiteral("Prezzo &lt;b&gt;")));
    EXPECT_EQ(model.data(model.index(3), NoteRowsModel::LineIndexRole).toInt(), 3);

    // Ticking the box changes that one row; nothing is inserted, removed or reset.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.setText(QStringLiteral("## Azioni\n- [x] **Inviare** offerta\n\n1. Prezzo <b>"));
    EXPECT_FALSE(model.data(model.index(1), NoteRowsModel::CheckedRole).toBool())
        << "applied inside the click";
    QCoreApplication::processEvents();
    EXPECT_TRUE(model.data(model.index(1), NoteRowsModel::CheckedRole).toBool());
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 1);
    EXPECT_EQ(changed[0][1].value<QModelIndex>().row(), 1);
    EXPECT_TRUE(inserted.isEmpty());
    EXPECT_TRUE(removed.isEmpty());

    // Shorter and longer texts remove or add rows at the end.
    settle(model, QStringLiteral("## Azioni"));
    EXPECT_EQ(removed.size(), 1);
    settle(model, QStringLiteral("## Azioni\n- uno\n- due\n"));
    EXPECT_EQ(inserted.size(), 1);
    EXPECT_TRUE(reset.isEmpty());
}

TEST(NoteRowsModel, SeveralTextsInOneTurnApplyTheLast) {
    NoteRowsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setText(QStringLiteral("a\nb\nc"));
    model.setText(QStringLiteral("x"));
    QCoreApplication::processEvents();
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(role(model, 0, NoteRowsModel::PlainTextRole), QStringLiteral("x"));
}

} // namespace
