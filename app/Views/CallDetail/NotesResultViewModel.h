#pragma once

#include "Views/CallDetail/DetailPlatform.h"
#include "core/Persistence/CallStore.h"

#include <QObject>
#include <QUuid>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

namespace nolari {

// The notes-ready screen after a recording: reads the saved notes of one call once per showing,
// read-only, and copies them.
class NotesResultViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made for one call by its host")

    Q_PROPERTY(QString rawText READ rawText NOTIFY rawTextChanged)
    Q_PROPERTY(bool hasRawText READ hasRawText NOTIFY rawTextChanged)
    Q_PROPERTY(QString loadError READ loadError NOTIFY loadErrorChanged)
    Q_PROPERTY(bool copied READ copied WRITE setCopied NOTIFY copiedChanged)

public:
    // Without a store nothing is found.
    NotesResultViewModel(std::shared_ptr<CallStore> store, QUuid callID, detail::DetailPlatform platform,
                         QObject* parent = nullptr);

    QString rawText() const { return m_rawText.value_or(QString()); }
    bool hasRawText() const { return m_rawText.has_value(); }
    QString loadError() const { return m_loadError.value_or(QString()); }
    bool copied() const { return m_copied; }
    // The copy confirmation; set by a copy and cleared by its timer.
    void setCopied(bool copied);

    // Reads the call's note: the enhanced notes when present (even empty), else the rough notes.
    // Sets the text or the error; clears neither.
    Q_INVOKABLE void load();
    // The loaded text on the clipboard; "Copiato" for a moment.
    Q_INVOKABLE void copy();

signals:
    void rawTextChanged();
    void loadErrorChanged();
    void copiedChanged();

private:
    const std::shared_ptr<CallStore> m_store;
    const QUuid m_callID;
    const detail::DetailPlatform m_platform;
    std::optional<QString> m_rawText;
    std::optional<QString> m_loadError;
    bool m_copied = false;
};

} // namespace nolari
