// CallSession's recovery file: where a call the library could not take is kept, as JSON in the
// sync payload's form, and how it is written.
#include "core/Persistence/SyncPayload.h"
#include "core/Session/CallSession.h"
#include "core/Session/CallSessionInternals.h"
#include "core/Text/SafeFile.h"
#include "core/Text/Uuid.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>

namespace nolari {

QString CallSession::defaultRecoveryFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Nolari/recovery");
}

void CallSession::keepInRecovery(const Options& options, const Live& live, Save& save) {
    // Once the file holds this save's call, later failures of the same save leave it as it is;
    // after a failed write the flag stays false, so the next keep tries again.
    if (save.recoveryWritten)
        return;
    // A copy: save.payload keeps the rough notes its write took, while the file gets the ones
    // typed since.
    SyncPayload payload = save.payload;
    payload.note->rawBullets = live.bullets;
    save.recoveryWritten = writeRecoveryFile(options, payload);
}

QString CallSession::recoveryPath(const Options& options, const QUuid& callID) {
    const QString folder =
        options.recoveryFolder.isEmpty() ? defaultRecoveryFolder() : options.recoveryFolder;
    // Named by the call's id, so each keep of one call overwrites the same file, and a retry that
    // succeeds removes it by this path.
    return QDir(folder).filePath(uuidText(callID) + QStringLiteral(".json"));
}

bool CallSession::writeRecoveryFile(const Options& options, const SyncPayload& payload) {
    const QString path = recoveryPath(options, payload.call.id);
    std::optional<QString> problem;
    // Creates any missing parent folders and also succeeds when the folder exists.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        problem = QStringLiteral("cartella non creata");
    else
        problem = writeFileSafely(path, QJsonDocument(toJson(payload)).toJson(QJsonDocument::Indented));
    // An empty problem means the whole payload was written.
    if (!problem) {
        writeLine(options, QStringLiteral("[Nolari] CallSession: salvataggio fallito, call, appunti e "
                                          "trascrizione conservati in %1")
                               .arg(path));
        return true;
    }
    writeLine(options, QStringLiteral("[Nolari] CallSession: salvataggio fallito e file di recupero "
                                      "non scritto (%1): %2. Call, appunti e trascrizione sono solo in "
                                      "memoria: nulla è stato conservato.")
                           .arg(path, *problem));
    // False leaves recoveryWritten unset, so unsavedAnywhere() reports the call as held only in
    // memory.
    return false;
}

} // namespace nolari
