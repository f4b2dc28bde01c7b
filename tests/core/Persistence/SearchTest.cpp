// Search with the trigram index gives exactly what the plain LIKE scan gives: on a generated
// library full of accents, LIKE pattern characters, backslashes, mixed case, NUL characters and
// tombstones, for a few hundred terms, under every plan, after every kind of write, and after the
// index was built for a library made before it existed.
#include "StoreTestSupport.h"
#include "core/Persistence/NolariDatabase.h"
#include "core/Persistence/SearchIndex.h"
#include "core/Text/Log.h"
#include "core/Text/Text.h"
#include "support/FullDisk.h"

#include <QTemporaryDir>
#include <functional>
#include <random>

using namespace nolari;
using namespace nolari::test;

namespace {

// The store's search before the index: every title, note and segment text, with the query
// escaped for LIKE; ties in start time newest inserted first.
constexpr char likeScanSql[] = R"(SELECT call.* FROM call
WHERE call.deleted = 0 AND (LOWER(call.title) LIKE '%'||LOWER(?)||'%' ESCAPE '\'
   OR call.id IN (
       SELECT callID FROM note
       WHERE LOWER(rawBullets) LIKE '%'||LOWER(?)||'%' ESCAPE '\'
          OR LOWER(enhanced) LIKE '%'||LOWER(?)||'%' ESCAPE '\'
   )
   OR call.id IN (
       SELECT callID FROM segment
       WHERE LOWER(text) LIKE '%'||LOWER(?)||'%' ESCAPE '\'
   ))
ORDER BY call.startedAt DESC, call.rowid DESC)";

QStringList idsOf(const QList<Call>& calls) {
    QStringList ids;
    for (const auto& call : calls)
        ids.append(uuidText(call.id));
    return ids;
}

// The calls listed by one statement, by identifier only.
QList<Call> fetchIds(Db& db, std::string_view sql, const SqlArguments& arguments) {
    QList<Call> calls;
    db.forEachRow(sql, arguments, [&](const SqlRow& row) {
        calls.append(Call{*parseUuid(row.text(row.column("id"))), {}, {}, {}});
    });
    return calls;
}

QStringList likeScan(DbQueue& queue, const QString& query) {
    const QString trimmed = text::trimWhitespaceAndNewlines(query);
    if (trimmed.isEmpty())
        return queue.read([](Db& db) {
            return idsOf(
                fetchIds(db, "SELECT * FROM call WHERE deleted = 0 ORDER BY startedAt DESC, rowid DESC", {}));
        });
    QString pattern = trimmed;
    pattern.replace(u'\\', QStringLiteral("\\\\"))
        .replace(u'%', QStringLiteral("\\%"))
        .replace(u'_', QStringLiteral("\\_"));
    return queue.read([&](Db& db) {
        return idsOf(fetchIds(db, likeScanSql, {pattern, pattern, pattern, pattern}));
    });
}

constexpr qint64 huge = std::numeric_limits<qint64>::max() / 2;

// Each plan forced in turn, and the choice the store makes itself.
struct Plan {
    const char* name;
    SearchIndex::Tuning tuning;
};
const Plan forcedPlans[] = {
    {"indexed", {.minCandidateLimit = huge}},
    {"per call",
     {.minCandidateLimit = 0,
      .candidateShare = huge,
      .minPerCallBudget = huge,
      .minPerCallSharePerMille = 0}},
    {"per call out of budget",
     {.minCandidateLimit = 0,
      .candidateShare = huge,
      .minPerCallBudget = 0,
      .segmentsPerBudgetUnit = huge,
      .minPerCallSharePerMille = 0}},
    {"scan for a short term", {.minPerCallSharePerMille = huge}},
    {"first page, then the indexed plan",
     {.minCandidateLimit = huge, .minFirstPageCandidates = 0, .minFirstPageBudget = huge}},
    {"first page, then call by call",
     {.minCandidateLimit = 0,
      .candidateShare = huge,
      .minPerCallBudget = huge,
      .minPerCallSharePerMille = 0,
      .minFirstPageCandidates = 0,
      .minFirstPageBudget = huge}},
    {"first page out of budget",
     {.minFirstPageCandidates = 0, .minFirstPageBudget = 0, .segmentsPerFirstPageUnit = huge}},
};

// Fails the test (with the plan and term) wherever a plan's answer differs from the scan, or a
// first page asked for on the way is not exactly the head of that answer. Returns how many first
// pages came before their answer.
int expectSameAsScan(CallRepository& repo, const QStringList& terms) {
    static const qsizetype pageSizes[] = {1, 2, 5, 13};
    int pages = 0;
    for (qsizetype t = 0; t < terms.size(); ++t) {
        const QString& term = terms[t];
        SCOPED_TRACE(("term \"" + term + "\"").toStdString());
        const QStringList expected = likeScan(repo.dbQueue(), term);
        EXPECT_EQ(idsOf(repo.searchCalls(term)), expected) << "store";
        const QString trimmed = text::trimWhitespaceAndNewlines(term);
        if (trimmed.isEmpty())
            continue;
        const qsizetype pageSize = pageSizes[t % std::size(pageSizes)];
        for (const Plan& plan : forcedPlans) {
            QList<QStringList> delivered;
            const SearchIndex::FirstPage firstPage{
                pageSize, [&](const QList<Call>& calls) { delivered.append(idsOf(calls)); }};
            const QStringList found = repo.dbQueue().read([&](Db& db) {
                return idsOf(SearchIndex::findCalls(db, trimmed, fetchIds, plan.tuning, firstPage));
            });
            EXPECT_EQ(found, expected) << plan.name;
            EXPECT_LE(delivered.size(), 1) << plan.name;
            if (!delivered.isEmpty()) {
                EXPECT_EQ(delivered.front(), expected.mid(0, pageSize))
                    << plan.name << ", page of " << pageSize;
                EXPECT_EQ(delivered.front().size(), pageSize) << plan.name;
                ++pages;
            }
        }
    }
    return pages;
}

// FTS5 compares each index with the rows of its content table.
void expectIndexMatchesRows(DbQueue& queue) {
    for (const char* table : {"call_fts", "note_fts", "segment_fts"}) {
        SCOPED_TRACE(table);
        EXPECT_NO_THROW(queue.write([&](Db& db) {
            db.executeScript(std::string("INSERT INTO ") + table + "(" + table +
                             ", rank) VALUES ('integrity-check', 1)");
        }));
    }
}

// Texts from a small alphabet, so that made-up terms often occur: ASCII letters in both cases,
// accented letters whose upper case LIKE does not fold, LIKE's own characters, a backslash,
// letters that Unicode folds onto ASCII ones (the Kelvin sign onto k, dotted I), an emoji
// outside the BMP, quotes, blanks and line breaks, and now and then a NUL.
class TextMaker {
public:
    explicit TextMaker(unsigned seed) : m_random(seed) {}

    int number(int below) { return std::uniform_int_distribution<int>(0, below - 1)(m_random); }
    bool chance(int percent) { return number(100) < percent; }

    QString text(int maxLength) {
        static const QStringList alphabet{
            "a",
            "b",
            "c",
            "A",
            "B",
            "C",
            "o",
            "O",
            "è",
            "È",
            "é",
            "à",
            "%",
            "_",
            "\\",
            " ",
            " ",
            "k",
            "K",
            "ß",
            "i",
            "I",
            "ı",
            "İ",
            "'",
            "\"",
            "\n",
            QString::fromUtf8("\xE2\x84\xAA"), // KELVIN SIGN
            QString::fromUtf8("\xF0\x9F\x98\x80"),
        };
        QString text;
        for (int i = 0, n = number(maxLength + 1); i < n; ++i)
            text += chance(1) ? QString(QChar(u'\0')) : alphabet[number(int(alphabet.size()))];
        return text;
    }

    // A piece of a stored text (possibly half an emoji), a made-up text, or either with its case
    // changed or blanks around it.
    QString term(const QStringList& stored) {
        QString term;
        const QString source = stored[number(int(stored.size()))];
        if (chance(55) && !source.isEmpty()) {
            const int length = 1 + number(12);
            term = source.mid(number(int(source.size())), length);
        } else {
            term = text(12);
        }
        if (chance(20))
            term = chance(50) ? term.toUpper() : term.toLower();
        if (chance(8))
            term = QStringLiteral(" \n") + term + QStringLiteral("\t");
        return term;
    }

    QStringList terms(const QStringList& stored, int count) {
        QStringList list;
        for (int i = 0; i < count; ++i)
            list.append(term(stored));
        return list;
    }

private:
    std::mt19937 m_random;
};

// Every text the library holds, for taking terms from.
QStringList storedTexts(DbQueue& queue) {
    return queue.read([](Db& db) {
        QStringList texts;
        for (const char* sql : {"SELECT title FROM call", "SELECT rawBullets FROM note",
                                "SELECT enhanced FROM note", "SELECT text FROM segment"}) {
            for (const auto& text : db.fetchTexts(sql))
                texts.append(text.value_or(QString()));
        }
        return texts;
    });
}

// Terms whose trigrams the index folds differently from LIKE, and LIKE's own characters.
const QStringList fixedTerms{
    "èèè",
    "ÈÈÈ",
    "kkk",
    "KKK",
    "\u212A\u212A\u212A",
    "ııı",
    "İİİ",
    "iii",
    "ßßß",
    "%%%",
    "___",
    "\\\\\\",
    "a%b",
    "a_b",
    "a\\b",
    "😀😀😀",
    "😀",
    "ab",
    "a",
    "è",
    "%",
    "_",
    "\\",
    "\"a\"",
    "'a'",
    "a\nb",
    "a b c",
    QString("ab") + QChar(u'\0') + "c",
    QString(QChar(u'\0')),
    " ",
    "\n",
};

class SearchEquivalenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        repo = CallRepository::onDisk(dir.filePath(QStringLiteral("nolari.sqlite")), clock.clock());
    }

    // A finished call with a note (sometimes without enhanced notes) and its segments.
    QUuid addCall(int segments) {
        const QUuid id = newUuid();
        // A few calls share a start time, so the order of ties is compared too.
        const QDateTime start = utc(2026, 1, 1).addSecs(qint64(maker.number(400)) * 3600);
        repo->createCall(Call{id, maker.text(20), start, std::nullopt});
        QList<TranscriptSegment> list;
        for (int i = 0; i < segments; ++i)
            list.append(TranscriptSegment{newUuid(), id, maker.chance(50) ? Speaker::me : Speaker::remote,
                                          maker.text(30), qint64(i) * 1000, true});
        const Note note{newUuid(), id, maker.text(60),
                        maker.chance(70) ? std::optional(maker.text(80)) : std::nullopt};
        repo->finalize(Call{id, maker.text(20), start, start.addSecs(600)}, note, list);
        calls.append(id);
        return id;
    }

    QUuid anyCall() { return calls[maker.number(int(calls.size()))]; }

    QTemporaryDir dir;
    FixedClock clock;
    std::unique_ptr<CallRepository> repo;
    TextMaker maker{20260301};
    QList<QUuid> calls;
};

TEST_F(SearchEquivalenceTest, SameCallsInTheSameOrderAsTheScan) {
    for (int i = 0; i < 90; ++i)
        addCall(20 + maker.number(40));
    for (int i = 0; i < 8; ++i)
        repo->deleteCall(calls[i * 7]); // tombstones keep their titles
    expectIndexMatchesRows(repo->dbQueue());
    const qint64 segments = scalar(*repo, "SELECT count(*) FROM segment").toLongLong();
    ASSERT_GT(segments, 2000);

    expectSameAsScan(*repo, fixedTerms);
    const QStringList terms = maker.terms(storedTexts(repo->dbQueue()), 300);
    // First pages come often enough to mean something.
    EXPECT_GT(expectSameAsScan(*repo, terms), 200);
    // The terms find something often enough to mean something.
    int matching = 0;
    for (const QString& term : terms)
        matching += likeScan(repo->dbQueue(), term).isEmpty() ? 0 : 1;
    EXPECT_GT(matching, 100);
}

// Half the calls share one start time, a tombstone among them matches by its title, and the
// others match through every kind of text: a first page is the head of the answer for every size,
// and once the calls run out before the page is full, what was found is the answer.
TEST_F(SearchEquivalenceTest, AFirstPageIsTheHeadOfTheAnswer) {
    const QDateTime tie = utc(2026, 3, 1);
    const struct {
        int n;
        QString title;
        QDateTime start;
        QString bullets;
        std::optional<QString> enhanced;
        QString segment;
    } rows[] = {
        {1, "Standup", tie, "", std::nullopt, "niente"},
        {2, "Budget Q1", tie, "", std::nullopt, "niente"},
        {3, "Budget vecchio", tie, "", std::nullopt, ""},
        {4, "Demo", tie, "- il budget", std::nullopt, ""},
        {5, "Retro", tie, "", "## Budget", ""},
        {6, "Sync", tie, "", std::nullopt, "parliamo di budget"},
        {7, "Colloquio", utc(2026, 2, 28), "", "## Note", "niente"},
        {8, "Fornitori", utc(2026, 2, 27), "", std::nullopt, "alla fine il BUDGET"},
        {9, "Pranzo", utc(2026, 2, 26), "", std::nullopt, ""},
        {10, "BUDGET annuale", utc(2026, 2, 25), "", std::nullopt, ""},
        {11, "Varie", utc(2026, 2, 24), "", std::nullopt, "bu dget"},
    };
    for (const auto& row : rows) {
        repo->createCall(makeCall(row.n, row.title, row.start));
        QList<TranscriptSegment> segments;
        for (int i = 0; i < 30; ++i)
            segments.append(makeSegment(row.n * 100 + i, uuid(row.n), i == 29 ? row.segment : "altro", i));
        repo->finalize(makeCall(row.n, row.title, row.start, row.start.addSecs(60)),
                       Note{uuid(1000 + row.n), uuid(row.n), row.bullets, row.enhanced}, segments);
    }
    repo->deleteCall(uuid(3));
    const QStringList answer{uuidText(uuid(6)), uuidText(uuid(5)), uuidText(uuid(4)),
                             uuidText(uuid(2)), uuidText(uuid(8)), uuidText(uuid(10))};
    ASSERT_EQ(likeScan(repo->dbQueue(), "budget"), answer);

    const SearchIndex::Tuning pageFirst{.minFirstPageCandidates = 0, .minFirstPageBudget = huge};
    for (const QString& term : {QStringLiteral("budget"), QStringLiteral("BUDG"), QStringLiteral("bu")}) {
        const QStringList expected = likeScan(repo->dbQueue(), term);
        for (qsizetype size = 1; size <= 12; ++size) {
            SCOPED_TRACE((term + " page of " + QString::number(size)).toStdString());
            QList<QStringList> delivered;
            const QStringList found = repo->dbQueue().read([&](Db& db) {
                return idsOf(SearchIndex::findCalls(
                    db, term, fetchIds, pageFirst,
                    {size, [&](const QList<Call>& calls) { delivered.append(idsOf(calls)); }}));
            });
            EXPECT_EQ(found, expected);
            // Call 11, the last, matches "bu" only: the page of all its matches still comes first.
            if (size <= expected.size() && !(size == expected.size() && term == QStringLiteral("bu")))
                EXPECT_EQ(delivered, QList<QStringList>{expected.mid(0, size)});
            else
                EXPECT_TRUE(delivered.isEmpty());
        }
    }
}

TEST_F(SearchEquivalenceTest, ResultsFollowEveryWrite) {
    for (int i = 0; i < 30; ++i)
        addCall(10 + maker.number(30));
    const Folder folder = repo->createFolder(QStringLiteral("Lavoro"));

    struct Write {
        const char* name;
        std::function<void()> run;
    };
    const Write writes[] = {
        {"finalize", [&] { addCall(50); }},
        {"createCall",
         [&] {
             repo->createCall(Call{newUuid(), maker.text(20), utc(2026, 2, 1), std::nullopt});
         }},
        {"renameCall", [&] { repo->renameCall(anyCall(), maker.text(20)); }},
        {"upsertNote",
         [&] {
             const QUuid id = anyCall();
             const auto loaded = repo->loadCall(id);
             const QUuid noteID = loaded && loaded->note ? loaded->note->id : newUuid();
             repo->upsertNote(Note{noteID, id, maker.text(60), maker.text(60)});
         }},
        {"setEnhancedNote", [&] { repo->setEnhancedNote(anyCall(), maker.text(80)); }},
        {"setEnhancedNote on a call without a note",
         [&] {
             const QUuid id = newUuid();
             repo->createCall(Call{id, maker.text(20), utc(2026, 2, 2), std::nullopt});
             calls.append(id);
             repo->setEnhancedNote(id, maker.text(80));
         }},
        {"appendSegment",
         [&] {
             repo->appendSegment(
                 TranscriptSegment{newUuid(), anyCall(), Speaker::me, maker.text(30), 99, true});
         }},
        {"deleteCall", [&] { repo->deleteCall(anyCall()); }},
        {"renameCall of a tombstone",
         [&] {
             const QUuid id = anyCall();
             repo->deleteCall(id);
             repo->renameCall(id, maker.text(20));
         }},
        {"applyFromSync, a new call",
         [&] {
             const QUuid id = newUuid();
             calls.append(id);
             repo->applyFromSync(
                 SyncPayload{Call{id, maker.text(20), utc(2026, 2, 3), utc(2026, 2, 3, 1)},
                             Note{newUuid(), id, maker.text(60), std::nullopt},
                             {TranscriptSegment{newUuid(), id, Speaker::remote, maker.text(30), 5, true},
                              TranscriptSegment{newUuid(), id, Speaker::me, maker.text(30), 6, true}}},
                 utc(2026, 3, 1), false);
         }},
        {"applyFromSync, replacing a call",
         [&] {
             const QUuid id = anyCall();
             repo->applyFromSync(
                 SyncPayload{Call{id, maker.text(20), utc(2026, 2, 4), std::nullopt},
                             std::nullopt,
                             {TranscriptSegment{newUuid(), id, Speaker::me, maker.text(30), 1, true}}},
                 utc(2026, 3, 2), false);
         }},
        {"applyFromSync, deleted",
         [&] {
             const QUuid id = anyCall();
             repo->applyFromSync(
                 SyncPayload{Call{id, maker.text(20), utc(2026, 2, 5), std::nullopt}, std::nullopt, {}},
                 utc(2026, 3, 3), true);
         }},
        {"setCallFolder and deleteFolder",
         [&] {
             repo->setCallFolder(anyCall(), folder.id);
             repo->deleteFolder(folder.id);
         }},
        // The store never removes call rows; whoever does, the index follows the cascade.
        {"a call row removed outside the store",
         [&] {
             const QUuid id = anyCall();
             repo->dbQueue().write(
                 [&](Db& db) { db.execute("DELETE FROM call WHERE id = ?", {uuidText(id)}); });
             calls.removeAll(id);
         }},
    };
    for (const Write& write : writes) {
        SCOPED_TRACE(write.name);
        write.run();
        expectIndexMatchesRows(repo->dbQueue());
        expectSameAsScan(*repo, maker.terms(storedTexts(repo->dbQueue()), 30));
    }
}

TEST_F(SearchEquivalenceTest, SegmentsWrittenElsewhereAreFoundBeforeTheIndexHasThem) {
    for (int i = 0; i < 20; ++i)
        addCall(20);
    // Another connection to the file does not bring the index up to date when it commits.
    auto other = DbQueue::open(dir.filePath(QStringLiteral("nolari.sqlite")));
    other->write([&](Db& db) {
        db.execute(
            "INSERT INTO segment (id, callID, speaker, text, startMs, isFinal) VALUES (?, ?, 'me', ?, 1, 1)",
            {uuidText(newUuid()), uuidText(calls[3]), QStringLiteral("Arriva il capodoglio")});
        db.execute(
            "UPDATE segment SET text = 'Il narvalo, poi' WHERE rowid = (SELECT min(rowid) FROM segment)");
        db.execute("DELETE FROM segment WHERE rowid = (SELECT max(rowid) FROM segment WHERE callID = ?)",
                   {uuidText(calls[7])});
    });
    EXPECT_EQ(scalar(*repo, "SELECT count(*) FROM segment_fts_pending"), "3");
    expectSameAsScan(*repo, QStringList{"capodoglio", "narvalo", "Il n"} +
                                maker.terms(storedTexts(repo->dbQueue()), 60));
    EXPECT_EQ(repo->searchCalls("capodoglio").size(), 1);

    // The store's next write brings it up to date.
    repo->renameCall(calls[0], QStringLiteral("Rinominata"));
    EXPECT_EQ(scalar(*repo, "SELECT count(*) FROM segment_fts_pending"), "0");
    expectIndexMatchesRows(repo->dbQueue());
    expectSameAsScan(*repo, QStringList{"capodoglio", "narvalo", "Il n"} +
                                maker.terms(storedTexts(repo->dbQueue()), 60));
}

// A term without trigrams that few segments hold costs no more than the scan (checking call by
// call first would look through nearly every segment of every call for nothing, then scan); one
// that most segments hold is found call by call, at a fraction of it. Work is counted in the
// connection's progress calls, a fixed number of virtual-machine steps each.
TEST_F(SearchEquivalenceTest, AShortTermCostsNoMoreThanTheScan) {
    for (int i = 0; i < 120; ++i)
        addCall(30 + maker.number(30));
    const auto work = [&](const std::function<void(Db&)>& search) {
        qint64 steps = 0;
        repo->dbQueue().setStopCheck([&] {
            ++steps;
            return false;
        });
        repo->dbQueue().read(search);
        repo->dbQueue().setStopCheck({});
        return steps;
    };
    const struct {
        QString term;
        int maxPercentOfScan;
    } cases[] = {
        {"zq", 110}, {"Q", 110}, {"\\%", 110}, {"a", 50}, {"o ", 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.term.toStdString());
        const qint64 scan = work(
            [&](Db& db) { fetchIds(db, SearchIndex::scanStatement, {SearchIndex::escapeLike(c.term)}); });
        const qint64 search = work([&](Db& db) { SearchIndex::findCalls(db, c.term, fetchIds); });
        ASSERT_GT(scan, 20);
        EXPECT_LE(search * 100, scan * c.maxPercentOfScan) << search << " against " << scan;
    }
    expectSameAsScan(*repo, {"zq", "Q", "\\%", "a", "o "});
}

TEST_F(SearchEquivalenceTest, AFoundTermIsNoLongerFoundOnceItsTextIsGone) {
    // Through the indexed plan: stale index entries would still find it.
    repo->createCall(makeCall(1, "Budget ornitorinco", utc(2026, 1, 1)));
    repo->finalize(makeCall(1, "Budget", utc(2026, 1, 1), utc(2026, 1, 1, 1)),
                   Note{uuid(101), uuid(1), "- pappagallo", "## Capibara"},
                   {makeSegment(11, uuid(1), "Parliamo del fenicottero", 10)});
    EXPECT_TRUE(repo->searchCalls("ornitorinco").isEmpty()); // the title was replaced
    for (const char* word : {"pappagallo", "capibara", "FENICOTTERO"})
        EXPECT_EQ(repo->searchCalls(word).size(), 1) << word;
    repo->renameCall(uuid(1), "Budget fenicottero");
    repo->setEnhancedNote(uuid(1), "## Nulla");
    EXPECT_EQ(repo->searchCalls("capibara").size(), 0);
    EXPECT_EQ(repo->searchCalls("fenicottero").size(), 1); // still in the title
    repo->deleteCall(uuid(1));
    EXPECT_TRUE(repo->searchCalls("fenicottero").isEmpty());
    // The tombstone's note and segments are gone from the index too.
    for (const char* sql : {"SELECT rowid FROM segment_fts WHERE segment_fts MATCH '\"fen\"'",
                            "SELECT rowid FROM note_fts WHERE note_fts MATCH '\"pap\"'"}) {
        EXPECT_TRUE(repo->dbQueue().read([&](Db& db) { return db.fetchTexts(sql).empty(); })) << sql;
    }
}

// The index names a row for a term of three characters exactly when LIKE matches it there: ASCII
// letters in either case, every other character only as written. A row named that LIKE rejects
// costs a read and a comparison; an upper-case accented word found only in lower case used to
// name every one of its rows.
TEST_F(SearchEquivalenceTest, TheIndexNamesTheRowsLikeMatchesForOneTrigram) {
    const QStringList texts{
        "Ci vediamo giovedì",
        "CI VEDIAMO GIOVEDÌ",
        "Ci vediamo Giovedì",
        "È tardi",
        "è presto",
        "Kelvin \u212A\u212A\u212A",
        "kkk",
        "Straße",
        "STRASSE",
        "İstanbul",
        "istanbul",
    };
    repo->createCall(makeCall(1, "Calendario", utc(2026, 1, 1)));
    QList<TranscriptSegment> segments;
    for (int i = 0; i < texts.size(); ++i)
        segments.append(makeSegment(10 + i, uuid(1), texts[i], i));
    repo->finalize(makeCall(1, "Calendario", utc(2026, 1, 1), utc(2026, 1, 1, 1)),
                   Note{uuid(101), uuid(1), "", {}}, segments);

    const struct {
        QString term;
        QStringList named;
    } cases[] = {
        {"DÌ", {}}, // no trigram: not asked
        {"EDÌ", {"CI VEDIAMO GIOVEDÌ"}},
        {"edì", {"Ci vediamo giovedì", "Ci vediamo Giovedì"}},
        {"EDì", {"Ci vediamo giovedì", "Ci vediamo Giovedì"}},
        {"ÈèÈ", {}},
        {"È t", {"È tardi"}},
        {"È p", {}},
        {"è p", {"è presto"}},
        {"kkk", {"kkk"}},
        {"KKK", {"kkk"}},
        {"\u212A\u212A\u212A", {"Kelvin \u212A\u212A\u212A"}},
        {"aße", {"Straße"}},
        {"ASS", {"STRASSE"}},
        {"İst", {"İstanbul"}},
        {"IST", {"istanbul"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.term.toStdString());
        const QByteArrayList parts = SearchIndex::trigrams(c.term);
        QStringList named;
        if (!parts.isEmpty()) {
            named = repo->dbQueue().read([&](Db& db) {
                QStringList found;
                db.forEachRow("SELECT segment.text FROM segment_fts JOIN segment ON segment.rowid = "
                              "segment_fts.rowid WHERE segment_fts MATCH ? ORDER BY segment.startMs",
                              {SearchIndex::matchAll(parts)},
                              [&](const SqlRow& row) { found.append(row.text(0)); });
                return found;
            });
        }
        EXPECT_EQ(named, c.named);
        expectSameAsScan(*repo, {c.term});
    }
}

// Files made before the index: the schema up to "v5" and rows written straight into it.
class SearchMigrationTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString path() const { return dir.filePath(QStringLiteral("nolari.sqlite")); }

    // `calls` calls with a note and `segmentsPerCall` segments each, segment rowids far apart;
    // one call is a tombstone.
    void writeOldLibrary(int calls, int segmentsPerCall) {
        auto queue = DbQueue::open(path());
        NolariDatabase::migrator(clock.clock()).migrate(*queue, QStringLiteral("v5"));
        queue->write([&](Db& db) {
            qint64 rowid = 0;
            for (int c = 0; c < calls; ++c) {
                const QString id = uuidText(newUuid());
                db.execute("INSERT INTO call (id, title, startedAt, endedAt, updatedAt, deleted) VALUES (?, "
                           "?, ?, ?, ?, ?)",
                           {id, maker.text(20), utc(2025, 1, 1).addDays(c % 50), std::nullopt,
                            utc(2025, 6, 1), c == 3});
                db.execute("INSERT INTO note (id, callID, rawBullets, enhanced) VALUES (?, ?, ?, ?)",
                           {uuidText(newUuid()), id, maker.text(60),
                            maker.chance(50) ? std::optional(maker.text(60)) : std::nullopt});
                for (int s = 0; s < segmentsPerCall; ++s) {
                    rowid += 997;
                    db.execute("INSERT INTO segment (rowid, id, callID, speaker, text, startMs, isFinal) "
                               "VALUES (?, ?, ?, 'me', ?, ?, 1)",
                               {rowid, uuidText(newUuid()), id, maker.text(30), qint64(s)});
                }
            }
        });
    }

    QTemporaryDir dir;
    FixedClock clock;
    TextMaker maker{424242};
};

TEST_F(SearchMigrationTest, AnOlderLibraryKeepsEveryRowAndSearchesTheSame) {
    writeOldLibrary(40, 6);
    const QString before = libraryRows(*DbQueue::open(path()));

    auto repo = CallRepository::onDisk(path(), clock.clock());
    EXPECT_EQ(Migrator::appliedIdentifiers(repo->dbQueue()),
              (QStringList{"v1", "v2", "v3", "v4", "v5", "v8", "v6", "v7"}));
    EXPECT_EQ(libraryRows(repo->dbQueue()), before);
    // Opening does not wait for the index: searches scan until it is filled.
    EXPECT_FALSE(repo->searchIndexProgress().complete());
    expectSameAsScan(*repo, fixedTerms);

    QStringList lines;
    const LogSink previous = setLogSink([&](const QString& line) { lines.append(line); });
    EXPECT_TRUE(repo->fillSearchIndexToEnd());
    setLogSink(previous);
    EXPECT_TRUE(repo->searchIndexProgress().complete());
    EXPECT_EQ(libraryRows(repo->dbQueue()), before);
    expectIndexMatchesRows(repo->dbQueue());
    expectSameAsScan(*repo, fixedTerms);
    expectSameAsScan(*repo, maker.terms(storedTexts(repo->dbQueue()), 150));

    // The log says what is indexed, and when it is done.
    ASSERT_GE(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.first(),
              "[Nolari] CallRepository: building the search index of 40 calls, 40 notes and 240 "
              "transcript segments");
    EXPECT_TRUE(lines.last().startsWith("[Nolari] CallRepository: search index built in "))
        << lines.last().toStdString();

    // Writes after the migration keep the index current like on a new file.
    const QUuid id = newUuid();
    repo->createCall(Call{id, QStringLiteral("Dopo la migrazione"), utc(2026, 1, 1), std::nullopt});
    EXPECT_EQ(idsOf(repo->searchCalls(QStringLiteral("migrazione"))), QStringList{uuidText(id)});
    expectIndexMatchesRows(repo->dbQueue());
}

// A library whose index was filled in the case-folding form: the opening drops it and starts
// the case-keeping one, which the filling completes; every search answers as the scan meanwhile.
TEST_F(SearchMigrationTest, AFilledCaseFoldingIndexIsReplaced) {
    writeOldLibrary(20, 5);
    {
        auto queue = DbQueue::open(path());
        NolariDatabase::migrator(clock.clock()).migrate(*queue, QStringLiteral("v6"));
        queue->write([](Db& db) {
            for (const char* table : {"call_fts", "note_fts", "segment_fts"}) {
                const std::string name = table;
                db.executeScript("DROP TABLE " + name);
                db.executeScript("CREATE VIRTUAL TABLE " + name + " USING fts5(" +
                                 (name == "note_fts"   ? "rawBullets, enhanced, content='note'"
                                  : name == "call_fts" ? "title, content='call'"
                                                       : "text, content='segment'") +
                                 ", content_rowid='rowid', tokenize='trigram', detail='none', columnsize=0)");
                db.executeScript("INSERT INTO " + name + "(" + name + ") VALUES ('rebuild')");
            }
            db.executeScript("UPDATE search_index_gap SET watermark = top");
        });
    }
    const QString before = libraryRows(*DbQueue::open(path()));

    auto repo = CallRepository::onDisk(path(), clock.clock());
    EXPECT_EQ(Migrator::appliedIdentifiers(repo->dbQueue()).last(), "v7");
    EXPECT_EQ(scalar(*repo, "SELECT count(*) FROM sqlite_master WHERE name = 'segment_fts' AND sql LIKE "
                            "'%case_sensitive 1%'"),
              "1");
    EXPECT_FALSE(repo->searchIndexProgress().complete());
    expectSameAsScan(*repo, fixedTerms);
    EXPECT_TRUE(repo->fillSearchIndexToEnd());
    EXPECT_EQ(libraryRows(repo->dbQueue()), before);
    expectIndexMatchesRows(repo->dbQueue());
    expectSameAsScan(*repo, fixedTerms);
    expectSameAsScan(*repo, maker.terms(storedTexts(repo->dbQueue()), 100));
}

TEST_F(SearchMigrationTest, FillingGoesBatchByBatchAndLogsEveryTenth) {
    writeOldLibrary(40, 6);
    auto repo = CallRepository::onDisk(path(), clock.clock());
    QStringList lines;
    QList<SearchIndex::FillProgress> seen;
    const LogSink previous = setLogSink([&](const QString& line) { lines.append(line); });
    EXPECT_TRUE(repo->fillSearchIndexToEnd(25, [&](const SearchIndex::FillProgress& now) {
        seen.append(now);
        return true;
    }));
    setLogSink(previous);
    // 40 calls, 40 notes and 240 segments 25 rows a batch: 2 + 2 + 10 batches.
    ASSERT_EQ(seen.size(), 14);
    for (qsizetype i = 1; i < seen.size(); ++i)
        EXPECT_GT(seen[i].done, seen[i - 1].done);
    EXPECT_TRUE(seen.last().complete());
    QStringList tenths = lines.mid(1, lines.size() - 2);
    EXPECT_FALSE(tenths.isEmpty());
    for (const QString& line : tenths)
        EXPECT_TRUE(line.startsWith("[Nolari] CallRepository: search index ") && line.endsWith(" %"))
            << line.toStdString();
    expectIndexMatchesRows(repo->dbQueue());
}

TEST_F(SearchMigrationTest, AStoppedFillCarriesOnAtTheNextOpening) {
    writeOldLibrary(40, 6);
    {
        auto repo = CallRepository::onDisk(path(), clock.clock());
        int batches = 0;
        EXPECT_FALSE(
            repo->fillSearchIndexToEnd(25, [&](const SearchIndex::FillProgress&) { return ++batches < 5; }));
        EXPECT_EQ(batches, 5);
        EXPECT_FALSE(repo->searchIndexProgress().complete());
        expectSameAsScan(*repo, fixedTerms);
    }
    auto repo = CallRepository::onDisk(path(), clock.clock());
    const SearchIndex::FillProgress resumed = repo->searchIndexProgress();
    EXPECT_GT(resumed.done, 0);
    EXPECT_TRUE(repo->fillSearchIndexToEnd(25));
    expectIndexMatchesRows(repo->dbQueue());
    expectSameAsScan(*repo, fixedTerms);
}

// Rows written, changed and deleted while the index is only partly filled, on both sides of the
// rows it holds so far: once filled it matches every row and finds what the scan finds.
TEST_F(SearchMigrationTest, WritesDuringTheFillLeaveAnIndexEqualToTheRows) {
    writeOldLibrary(30, 8);
    auto repo = CallRepository::onDisk(path(), clock.clock());
    auto other = DbQueue::open(path()); // writes that do not go through the store
    const auto changeSome = [&](int round) {
        const QList<Call> calls = repo->allCalls();
        ASSERT_GE(calls.size(), 6);
        for (int i : {round % 5, 10 + round % 7, int(calls.size()) - 1 - round}) {
            const QUuid id = calls[i % calls.size()].id;
            repo->renameCall(id, maker.text(20));
            repo->setEnhancedNote(id, maker.text(40));
        }
        repo->deleteCall(calls[(round * 3 + 2) % calls.size()].id);
        repo->appendSegment(TranscriptSegment{newUuid(), calls[1].id, Speaker::me, maker.text(30), 5, true});
        other->write([&](Db& db) {
            db.execute("UPDATE segment SET text = ? WHERE rowid IN (SELECT rowid FROM segment ORDER BY rowid "
                       "LIMIT 1 OFFSET ?)",
                       {maker.text(30), qint64(round * 37)});
            db.execute("UPDATE segment SET text = ? WHERE rowid = (SELECT max(rowid) FROM segment)",
                       {maker.text(30)});
            db.execute("DELETE FROM segment WHERE rowid IN (SELECT rowid FROM segment ORDER BY rowid DESC "
                       "LIMIT 1 OFFSET ?)",
                       {qint64(round * 11 + 3)});
        });
    };
    int round = 0;
    while (!repo->searchIndexProgress().complete()) {
        changeSome(round++);
        expectSameAsScan(*repo, maker.terms(storedTexts(repo->dbQueue()), 10));
        repo->fillSearchIndex(20);
    }
    EXPECT_GT(round, 5);
    changeSome(round);
    repo->renameCall(repo->allCalls().front().id, QStringLiteral("ultima")); // applies queued segments
    expectIndexMatchesRows(repo->dbQueue());
    expectSameAsScan(*repo, fixedTerms);
    expectSameAsScan(*repo, maker.terms(storedTexts(repo->dbQueue()), 150));
}

TEST_F(SearchMigrationTest, AnEmptyLibraryIsIndexedSilently) {
    writeOldLibrary(0, 0);
    QStringList lines;
    const LogSink previous = setLogSink([&](const QString& line) { lines.append(line); });
    auto repo = CallRepository::onDisk(path(), clock.clock());
    EXPECT_TRUE(repo->searchIndexProgress().complete());
    EXPECT_TRUE(repo->fillSearchIndexToEnd());
    setLogSink(previous);
    EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
    EXPECT_TRUE(repo->searchCalls("qualcosa").isEmpty());
}

// A disk too full for the index: the library opens and searches by scanning; once there is
// room, a later start builds the index.
TEST(SearchIndexOnAFullDisk, TheLibraryOpensAndTheIndexWaitsForRoom) {
    const auto code = test::runOnSmallDisk(4 * 1024 * 1024, [](const QString& folder) {
        const QString path = folder + QStringLiteral("/nolari.sqlite");
        FixedClock clock;
        TextMaker maker(77);
        QStringList terms;
        {
            auto queue = DbQueue::open(path);
            NolariDatabase::migrator(clock.clock()).migrate(*queue, QStringLiteral("v5"));
            queue->write([&](Db& db) {
                for (int c = 0; c < 60; ++c) {
                    const QString id = uuidText(newUuid());
                    db.execute("INSERT INTO call (id, title, startedAt, endedAt, updatedAt, deleted) VALUES "
                               "(?, ?, ?, NULL, ?, 0)",
                               {id, maker.text(20), utc(2025, 1, 1).addDays(c), utc(2025, 6, 1)});
                    for (int s = 0; s < 60; ++s)
                        db.execute("INSERT INTO segment (id, callID, speaker, text, startMs, isFinal) VALUES "
                                   "(?, ?, 'me', ?, ?, 1)",
                                   {uuidText(newUuid()), id, maker.text(40), qint64(s)});
                }
            });
        }
        // Leave a little room: enough to open the file, not enough for the index.
        QFile spare(folder + QStringLiteral("/spare"));
        if (!spare.open(QIODevice::WriteOnly) || spare.write(QByteArray(96 * 1024, 's')) != 96 * 1024)
            return 1;
        spare.close();
        test::fillDisk(folder);
        QFile::remove(folder + QStringLiteral("/spare"));
        {
            std::unique_ptr<CallRepository> repo;
            try {
                repo = CallRepository::onDisk(path, clock.clock());
            } catch (...) {
                return 2; // the library did not open
            }
            if (repo->fillSearchIndexToEnd())
                return 3; // the fixture left room for the index
            terms = QStringList{"a", "bo", "Cè"} + maker.terms(storedTexts(repo->dbQueue()), 20);
            for (const QString& term : terms) {
                if (idsOf(repo->searchCalls(term)) != likeScan(repo->dbQueue(), term))
                    return 4;
            }
        }
        QFile::remove(folder + QStringLiteral("/filler"));
        auto repo = CallRepository::onDisk(path, clock.clock());
        if (!repo->fillSearchIndexToEnd())
            return 5;
        for (const QString& term : terms) {
            if (idsOf(repo->searchCalls(term)) != likeScan(repo->dbQueue(), term))
                return 6;
        }
        return 0;
    });
    NOLARI_EXPECT_SMALL_DISK_PASSED(code);
}

TEST(SearchTrigrams, CodePointsNotBytesNorUtf16Units) {
    const struct {
        QString text;
        QByteArrayList expected;
    } cases[] = {
        {"", {}},
        {"ab", {}},
        {"abc", {"abc"}},
        {"abcd", {"abc", "bcd"}},
        {"aaaaa", {"aaa"}},
        {"abab", {"aba", "bab"}},
        {"è€😀x", {"è€😀", "€😀x"}},
        {"😀😀", {}},
        {QString("ab") + QChar(u'\0') + "cd", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QByteArrayList expected;
        for (const QByteArray& trigram : c.expected)
            expected.append(QString::fromUtf8(trigram).toUtf8());
        EXPECT_EQ(SearchIndex::trigrams(c.text), expected);
    }
}

} // namespace
