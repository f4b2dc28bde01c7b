// The library-file members of the composition root: the library opened in the data folder at the
// start, what an earlier run left unsaved brought back into it, and its search index filled in
// after the window shows.
#include "app/App/AppContainer.h"
#include "app/App/SearchIndexFill.h"
#include "core/Persistence/CallRepository.h"
#include "core/Persistence/RecoveryFolder.h"
#include "core/Text/Error.h"
#include "core/Text/Log.h"

#include <QDir>
#include <filesystem>
#include <system_error>

namespace nolari {

namespace {

// The library's file in the application's data folder.
const QString kLibraryFile = QStringLiteral("nolari.sqlite");

// Why the library's folder could not be made ready: the platform's own text.
class RepositorySetupError : public Error {
public:
    static RepositorySetupError noDataDirectory() {
        return RepositorySetupError(QStringLiteral("cartella dei dati non trovata"));
    }
    static RepositorySetupError folderNotCreated(QString systemText) {
        return RepositorySetupError(std::move(systemText));
    }
    std::optional<QString> description() const override { return m_text; }

private:
    explicit RepositorySetupError(QString text) : m_text(std::move(text)) {}
    QString m_text;
};

} // namespace

void AppContainer::openLibrary() {
    try {
        const std::optional<QString> base = m_deps.dataDirectory ? m_deps.dataDirectory() : std::nullopt;
        if (!base || base->isEmpty())
            throw RepositorySetupError::noDataDirectory();
        const QString folder = QDir(*base).filePath(QStringLiteral("Nolari"));
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(folder.toStdString()), error);
        if (error)
            throw RepositorySetupError::folderNotCreated(QString::fromLocal8Bit(error.message()));
        m_dataFolder = folder;
        m_repo = CallRepository::onDisk(QDir(folder).filePath(kLibraryFile), m_deps.clock);
        m_startupError.reset();
    } catch (...) {
        m_repo.reset();
        m_startupError = QStringLiteral("Impossibile inizializzare il database locale: ") +
                         textAfterColon(currentErrorText());
        logLine(QStringLiteral("[Nolari] ") + *m_startupError);
    }
}

void AppContainer::recoverInterruptedCalls() {
    if (!m_repo)
        return;
    // Calls whose save failed at the stop, kept in files.
    const RecoveryFolder::Result files = RecoveryFolder::import(*m_repo, recoveryFolder());
    int recovered = files.recovered;
    // Recordings cut short (a crash, a kill): closed at their last stored segment.
    try {
        recovered += int(m_repo->closeUnendedCalls().size());
    } catch (...) {
        logLine(QStringLiteral("[Nolari] chiusura delle call interrotte non riuscita: ") +
                currentErrorText());
    }
    if (recovered > 0)
        logLine(QStringLiteral("[Nolari] call interrotte recuperate: %1").arg(recovered));
    m_recoveredCalls = recovered;
    m_damagedRecoveryFiles = files.damaged;
}

QString AppContainer::recoveryFolder() const {
    return m_dataFolder.isEmpty() ? QString() : QDir(m_dataFolder).filePath(QStringLiteral("recovery"));
}

void AppContainer::dismissRecoveredCalls() {
    if (m_recoveredCalls == 0 && m_damagedRecoveryFiles.isEmpty())
        return;
    m_recoveredCalls = 0;
    m_damagedRecoveryFiles.clear();
    emit recoveredCallsChanged();
}

void AppContainer::startSearchIndexFill(qint64 batchRows, std::function<void()> beforeBatch) {
    if (!m_repo || m_searchIndexFill || m_dataFolder.isEmpty())
        return;
    SearchIndex::FillProgress now;
    try {
        now = m_repo->searchIndexProgress();
    } catch (...) {
        logLine(QStringLiteral("[Nolari] stato dell'indice di ricerca non leggibile: ") + currentErrorText());
        return;
    }
    // Without the index (it could not be created at this start) there is nothing to fill: the
    // next start tries to create it again.
    if (!now.exists || now.complete())
        return;
    m_searchIndexFill = new SearchIndexFill(libraryPath(), batchRows, std::move(beforeBatch), this);
    connect(m_searchIndexFill, &SearchIndexFill::changed, this, &AppContainer::searchIndexChanged);
    m_searchIndexFill->start();
}

bool AppContainer::searchIndexBuilding() const {
    return m_searchIndexFill && m_searchIndexFill->running();
}

double AppContainer::searchIndexProgress() const {
    return m_searchIndexFill ? m_searchIndexFill->progress() : 0.0;
}

QString AppContainer::libraryPath() const {
    return m_repo ? QDir(m_dataFolder).filePath(kLibraryFile) : QString();
}

} // namespace nolari
