/*
 * Builds the Italian sentences that tell the user where a call's storage stands, using the counts
 * and flags in a StoredSoFar. keptSentence lists what the library already holds. lostClause lists
 * what would be lost if the last save attempt fails. quitQuestion joins them after a fixed
 * opening. Both functions pass their items to listed, which joins them in Italian style.
 */
#include "Views/LiveCall/LiveCallKeptText.h"

#include <QStringList>

namespace nolari {

namespace {

// "a, b e c".
QString listed(const QStringList& items) {
    // No items give an empty string, and a single item is returned as it is.
    if (items.size() < 2)
        return items.join(QString());
    // With three items the last one is joined by "e": {a, b, c} gives "a, b e c".
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" e ") + items.last();
}

} // namespace

QString keptSentence(const StoredSoFar& stored) {
    QStringList kept{QStringLiteral("la call")};
    // With finals 10 and storedFinals 4 the text reads "4 delle 10 frasi della trascrizione". With
    // finals 0, no transcript item is added.
    if (stored.finals > 0 && stored.storedFinals == stored.finals)
        kept.append(QStringLiteral("tutta la trascrizione"));
    else if (stored.storedFinals > 0)
        kept.append(QStringLiteral("%1 delle %2 frasi della trascrizione")
                        .arg(stored.storedFinals)
                        .arg(stored.finals));
    if (stored.notesTyped && stored.notesStored)
        kept.append(QStringLiteral("gli appunti"));
    else if (stored.earlierNotesStored)
        kept.append(QStringLiteral("una versione precedente degli appunti"));
    // Only the call itself is kept, so a fixed sentence is returned; it names the end time when
    // that was stored.
    if (kept.size() == 1)
        return stored.endStored
                   ? QStringLiteral(
                         "Nella libreria resta solo la call, con il titolo e le ore d'inizio e di fine.")
                   : QStringLiteral("Nella libreria resta solo la call, con il titolo e l'ora d'inizio.");
    return QStringLiteral("Nella libreria restano già ") + listed(kept) + u'.';
}

QString lostClause(const StoredSoFar& stored) {
    QStringList lost;
    // With finals 10 and storedFinals 7, missing is 3, giving "le ultime 3 frasi della
    // trascrizione".
    const int missing = stored.finals - stored.storedFinals;
    if (missing > 0 && stored.storedFinals == 0)
        lost.append(QStringLiteral("la trascrizione"));
    else if (missing == 1)
        lost.append(QStringLiteral("l'ultima frase della trascrizione"));
    else if (missing > 1)
        lost.append(QStringLiteral("le ultime %1 frasi della trascrizione").arg(missing));
    if (stored.notesTyped && !stored.notesStored)
        lost.append(stored.earlierNotesStored ? QStringLiteral("le ultime modifiche agli appunti")
                                              : QStringLiteral("gli appunti"));
    if (!stored.endStored)
        lost.append(QStringLiteral("l'ora di fine della call"));
    if (lost.isEmpty())
        return QStringLiteral("non andrà perso nulla.");
    // When the only loss is the end time, a dedicated singular sentence replaces the plural form.
    if (lost.size() == 1 && !stored.endStored)
        return QStringLiteral("andrà persa solo l'ora di fine della call.");
    // Every item but the notes is feminine.
    const bool masculine = lost.contains(QStringLiteral("gli appunti"));
    return (masculine ? QStringLiteral("andranno persi ") : QStringLiteral("andranno perse ")) +
           listed(lost) + u'.';
}

} // namespace nolari
