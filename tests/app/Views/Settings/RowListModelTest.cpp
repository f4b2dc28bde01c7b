// The keyed list behind the settings lists: it reaches any new list through row insertions,
// removals, moves and changes, never a reset.
#include "app/Views/Settings/TranscriptionTabModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace nolari {
namespace {

// Turns a spec such as "a=x b" into {a, "x"} and {b, "B"}. An item without "=" takes its id
// uppercased as its name, and an empty spec gives an empty list.
QList<TemplateChoice> choices(const QString& spec) {
    QList<TemplateChoice> list;
    for (const QString& item : spec.split(' ', Qt::SkipEmptyParts)) {
        const QStringList parts = item.split('=');
        list.append({parts.first(), parts.value(1, parts.first().toUpper())});
    }
    return list;
}

TEST(RowListModelTest, ReachesEveryListRowByRow) {
    const QList<std::pair<const char*, const char*>> cases{
        {"", "a b c"},        {"a b c", "c a b"},     {"a b c", "b"}, {"a b c", "d a"},
        {"a b c", "a=x b"},   {"a b c d", "d c b a"}, {"a b c", ""},  {"a b c d e", "e b f a"},
        {"a b", "b=y a=x c"}, {"a b c", "a b c"},
    };
    // Each case starts a fresh model at `from` and then applies `to`. The tester aborts on any
    // inconsistent insert, remove or move signal.
    for (const auto& [from, to] : cases) {
        SCOPED_TRACE(std::string(from) + " -> " + to);
        RowListModel<TemplateChoice> model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.apply(choices(from));
        // The spies are attached after the first apply, so they count only the change from `from`
        // to `to`.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        model.apply(choices(to));
        EXPECT_EQ(model.rows(), choices(to));
        EXPECT_EQ(resets.count(), 0);
        for (int row = 0; row < model.rowCount(); ++row) {
            EXPECT_EQ(model.data(model.index(row), TemplateChoice::IdRole).toString(),
                      choices(to).at(row).id);
            EXPECT_EQ(model.data(model.index(row), TemplateChoice::NameRole).toString(),
                      choices(to).at(row).name);
        }
        // Applying an identical list must emit no dataChanged at all, not even for unchanged rows.
        if (QString(from) == to) {
            EXPECT_EQ(changes.count(), 0);
        }
    }
}

} // namespace
} // namespace nolari
