#pragma once

#include "Views/CallDetail/DetailPlatform.h"
#include "core/Email/EmailDraft.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace nolari {

// A drafted follow-up e-mail as the draft sheet shows it: copy, open in the mail client, share.
// The draft is fixed; nothing of it is stored.
class EmailDraftModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the call detail")

    Q_PROPERTY(QString subject READ subject CONSTANT)
    Q_PROPERTY(QString body READ body CONSTANT)
    Q_PROPERTY(bool copied READ copied WRITE setCopied NOTIFY copiedChanged)

public:
    EmailDraftModel(EmailDraft draft, detail::DetailPlatform platform, QObject* parent = nullptr);

    QString subject() const { return m_draft.subject; }
    QString body() const { return m_draft.body; }
    const EmailDraft& draft() const { return m_draft; }
    bool copied() const { return m_copied; }
    // The copy confirmation; set by a copy and cleared by its timer.
    void setCopied(bool copied);

    // "Oggetto: <subject>", an empty line and the body on the clipboard; "Copiato" for a moment.
    Q_INVOKABLE void copy();
    // A new message in the mail client with the subject and body.
    Q_INVOKABLE void openInMail();
    // The share menu's two entries: a new message whose body is the subject, an empty line and
    // the body; or that text on the clipboard.
    Q_INVOKABLE void shareByMail();
    Q_INVOKABLE void shareCopy();

signals:
    void copiedChanged();

private:
    const EmailDraft m_draft;
    const detail::DetailPlatform m_platform;
    bool m_copied = false;
};

} // namespace nolari
