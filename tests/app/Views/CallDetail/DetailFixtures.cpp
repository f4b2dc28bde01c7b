/*
 * Builds sample data for detail-view tests. One part is a Markdown note with headings, inline
 * styles, a link, numbered items, and ticked (lower and upper case, nested) and open tick boxes.
 * The other is a call carrying that note, a raw bullet list and a four-segment transcript of both
 * speakers.
 */
#include "DetailFixtures.h"

namespace nolari::test {

QString sampleNotes() {
    return QStringLiteral(
        "## Obiettivi\n"
        "Capire i tempi di adozione per il **team vendite** di Rossi Srl e chi decide.\n"
        "\n"
        "## Punti chiave\n"
        "- Budget approvato per il *secondo trimestre*: circa 3.5 milioni\n"
        "- L'integrazione con il `CRM interno` \u00E8 un requisito\n"
        "- Dubbi sui costi di ~~formazione~~ avviamento, da chiarire con [Laura](https://esempio.it)\n"
        "\n"
        "### Prossimi passi\n"
        "1. Demo tecnica entro fine mese\n"
        "2. Proposta con due opzioni di prezzo\n"
        "\n"
        "## Azioni\n"
        "- [x] Inviare il riepilogo della call\n"
        "  - [X] Condividere le slide\n"
        "- [ ] Preparare l'offerta entro venerd\u00EC\n"
        "- [ ] Fissare la demo con Laura Bianchi");
}

LoadedCall sampleCall(const QUuid& id) {
    // The start is in local time, and the end is 1800 s, half an hour, later.
    const QDateTime start(QDate(2026, 3, 3), QTime(10, 30), Qt::LocalTime);
    LoadedCall call{
        Call{id, QStringLiteral("Rossi Srl \u2014 piano di adozione"), start, start.addSecs(1800)},
        Note{QUuid::createUuid(), id, QStringLiteral("- budget\n- demo"), sampleNotes()},
        {}};
    const QList<std::pair<Speaker, const char*>> lines = {
        {Speaker::me, "Buongiorno Laura, grazie del tempo. Partiamo dai tempi?"},
        {Speaker::remote,
         "Certo. Il budget \u00E8 approvato per il secondo trimestre, circa tre milioni e mezzo."},
        {Speaker::remote, "Per noi l'integrazione con il CRM interno \u00E8 un requisito."},
        {Speaker::me, "Chiaro. Vi preparo un'offerta con due opzioni entro venerd\u00EC."},
    };
    // Segments are placed 4000 apart, at 0, 4000, 8000 and 12000.
    qint64 at = 0;
    for (const auto& [speaker, text] : lines) {
        call.segments.append(
            TranscriptSegment{QUuid::createUuid(), id, speaker, QString::fromUtf8(text), at, true});
        at += 4000;
    }
    return call;
}

} // namespace nolari::test
