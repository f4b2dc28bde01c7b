/*
 * Tests ValueListModel, a list model whose rows are identified across updates by a key function.
 * It drives assign, append, removeLast and clear under QAbstractItemModelTester and counts the
 * signals each change emits. The items and spec helpers turn strings such as "a=1 b" into Item
 * lists and back, so each case reads as a before and after pair. assign is expected to emit
 * minimal inserts, removes, moves and dataChanged instead of a reset, and persistent indexes must
 * follow their keys.
 */
#include "core/Models/ValueListModel.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace nolari;

namespace {

// A row "k=v": key k, shown value v.
struct Item {
    QString key;
    QString value;

    bool operator==(const Item&) const = default;
};

QList<Item> items(const QString& spec) {
    QList<Item> list;
    for (const QString& part : spec.split(u' ', Qt::SkipEmptyParts)) {
        const auto pieces = part.split(u'=');
        // pieces.value(1) gives an empty value when the part has no '=', so "a" becomes key a with
        // value "".
        list.append({pieces[0], pieces.value(1)});
    }
    return list;
}

QString spec(const QList<Item>& list) {
    QStringList parts;
    for (const Item& item : list)
        parts.append(item.value.isEmpty() ? item.key : item.key + u'=' + item.value);
    return parts.join(u' ');
}

std::unique_ptr<ValueListModel<Item>> keyedModel() {
    // Two roles are exposed by name, key and value; the last lambda is the key that identifies a
    // row across assigns.
    return std::make_unique<ValueListModel<Item>>(
        QList<ValueListModel<Item>::Role>{{"key", [](const Item& i) { return QVariant(i.key); }},
                                          {"value", [](const Item& i) { return QVariant(i.value); }}},
        [](const Item& i) { return i.key; });
}

TEST(ValueListModel, AssignChangesOnlyWhatDiffers) {
    struct Row {
        const char* name;
        QString before;
        QString after;
        int inserted;
        int removed;
        int moved;
        int changed;
    };
    // Counts are signals, not rows: the table expects one rowsInserted per new row but one
    // rowsRemoved per contiguous run, so "fill an empty list" emits three inserts while "emptied"
    // removes three rows with one signal.
    const QList<Row> rows = {
        {"fill an empty list", "", "a b c", 3, 0, 0, 0},
        {"new row on top", "b c", "a b c", 1, 0, 0, 0},
        {"row gone from the middle", "a b c", "a c", 0, 1, 0, 0},
        {"three separate rows gone", "a b c d e", "b d", 0, 3, 0, 0},
        {"same keys, one value changed", "a=1 b=1", "a=1 b=2", 0, 0, 0, 1},
        {"row moved up", "a b c", "c a b", 0, 0, 1, 0},
        {"everything replaced", "a b", "x y", 2, 1, 0, 0},
        {"emptied", "a b c", "", 0, 1, 0, 0},
        {"same list", "a=1 b=2", "a=1 b=2", 0, 0, 0, 0},
        {"a repeated key is kept twice", "a b", "a a b", 1, 0, 0, 0},
        {"a repeat goes", "a a b", "a b", 0, 1, 1, 0},
        {"new rows around a moved one", "a b c", "x c y a", 2, 1, 1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto model = keyedModel();
        // Fatal mode aborts on any broken model invariant, so every case also checks that the
        // emitted ranges stay consistent with the rows.
        QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        model->assign(items(row.before));
        // The spies are attached after the first assign, so they count only the signals of the
        // change under test.
        QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(model.get(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy moved(model.get(), &QAbstractItemModel::rowsMoved);
        QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
        QSignalSpy reset(model.get(), &QAbstractItemModel::modelReset);

        model->assign(items(row.after));

        EXPECT_EQ(spec(model->values()), spec(items(row.after)));
        ASSERT_EQ(model->rowCount(), items(row.after).size());
        for (int i = 0; i < model->rowCount(); ++i)
            EXPECT_EQ(model->data(model->index(i), model->role("key")).toString(), items(row.after)[i].key);
        EXPECT_EQ(inserted.count(), row.inserted);
        EXPECT_EQ(removed.count(), row.removed);
        EXPECT_EQ(moved.count(), row.moved);
        EXPECT_EQ(changed.count(), row.changed);
        // A reset would invalidate every persistent index, so no case may fall back to one.
        EXPECT_EQ(reset.count(), 0);
    }
}

// A view's selection is a persistent index: it follows its row through a reload.
TEST(ValueListModel, ASelectedRowSurvivesAReload) {
    auto model = keyedModel();
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    model->assign(items("a b c d"));
    const QPersistentModelIndex selected(model->index(2)); // c
    // b goes and "new" arrives on top, so c ends up at row 2 again after new and a. The persistent
    // index must track c through both changes and see its new value.
    model->assign(items("new a c=renamed d"));
    ASSERT_TRUE(selected.isValid());
    EXPECT_EQ(selected.row(), 2);
    EXPECT_EQ(selected.data(model->role("value")).toString(), QStringLiteral("renamed"));

    // Removing c invalidates the index instead of moving it to a neighbouring row.
    model->assign(items("a d"));
    EXPECT_FALSE(selected.isValid()) << "the selected row is gone";
}

TEST(ValueListModel, AppendRemoveLastAndClear) {
    auto model = keyedModel();
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    model->append({"a", {}});
    model->append({"b", {}});
    EXPECT_EQ(spec(model->values()), QStringLiteral("a b"));
    model->removeLast();
    EXPECT_EQ(spec(model->values()), QStringLiteral("a"));
    model->clear();
    model->removeLast(); // on an empty list: nothing
    EXPECT_EQ(model->rowCount(), 0);
    // An index past the end yields an empty QVariant, and an unknown role name maps to -1.
    EXPECT_EQ(model->data(model->index(0), model->role("key")), QVariant());
    EXPECT_EQ(model->role("missing"), -1);
}

} // namespace
