/*
 * Loads one call's note from the store and exposes either its text or a load error to the notes
 * screen. It also copies the text through the platform's clipboard hook and raises a timed copied
 * flag.
 */
#include "Views/CallDetail/NotesResultViewModel.h"

#include "Design/Flash.h"
#include "Views/CallDetail/DetailText.h"
#include "core/Text/Error.h"

namespace nolari {

NotesResultViewModel::NotesResultViewModel(std::shared_ptr<CallStore> store, QUuid callID,
                                           detail::DetailPlatform platform, QObject* parent)
    : QObject(parent), m_store(std::move(store)), m_callID(callID), m_platform(std::move(platform)) {}

void NotesResultViewModel::load() {
    std::optional<LoadedCall> loaded;
    try {
        // With no store, loaded stays empty and the not-found message below is set.
        if (m_store)
            loaded = m_store->loadCall(m_callID);
    } catch (...) {
        // Any exception from the store ends the load with an error message. rawText keeps whatever
        // it held before.
        m_loadError = QStringLiteral("Errore nel caricare le note: ") + textAfterColon(currentErrorText());
        emit loadErrorChanged();
        return;
    }
    if (!loaded || !loaded->note) {
        m_loadError = QStringLiteral("Nessuna nota trovata per questa call.");
        emit loadErrorChanged();
        return;
    }
    m_rawText = detail::currentNoteText(loaded->note);
    emit rawTextChanged();
}

void NotesResultViewModel::copy() {
    // Before a successful load there is nothing to copy, and no confirmation is flashed.
    if (!m_rawText)
        return;
    if (m_platform.copyText)
        m_platform.copyText(*m_rawText);
    Flash::run(this, QStringLiteral("copied"), m_platform.flashMs / 1000.0);
}

void NotesResultViewModel::setCopied(bool copied) {
    if (m_copied == copied)
        return;
    m_copied = copied;
    emit copiedChanged();
}

} // namespace nolari
