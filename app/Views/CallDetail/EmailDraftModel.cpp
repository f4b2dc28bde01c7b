/*
 * Acts on one fixed e-mail draft through the injected platform: it copies, opens or shares the
 * draft. Each action is skipped when its platform function is unset or the mailto URL cannot be
 * built.
 */
#include "Views/CallDetail/EmailDraftModel.h"

#include "Design/Flash.h"
#include "Views/CallDetail/MailtoBuilder.h"

namespace nolari {

EmailDraftModel::EmailDraftModel(EmailDraft draft, detail::DetailPlatform platform, QObject* parent)
    : QObject(parent), m_draft(std::move(draft)), m_platform(std::move(platform)) {}

void EmailDraftModel::copy() {
    if (m_platform.copyText)
        m_platform.copyText(mailto::clipboardText(m_draft));
    // Runs even when no copy function is set. The default 1600 ms becomes 1.6, the duration in
    // seconds passed to Flash::run together with the name of the copied property.
    Flash::run(this, QStringLiteral("copied"), m_platform.flashMs / 1000.0);
}

void EmailDraftModel::openInMail() {
    const std::optional<QUrl> url = mailto::mailtoUrl(m_draft.subject, m_draft.body);
    if (url && m_platform.openUrl)
        m_platform.openUrl(*url);
}

void EmailDraftModel::shareByMail() {
    const std::optional<QUrl> url = mailto::mailtoUrl(QString(), mailto::shareText(m_draft));
    if (url && m_platform.openUrl)
        m_platform.openUrl(*url);
}

void EmailDraftModel::shareCopy() {
    if (m_platform.copyText)
        m_platform.copyText(mailto::shareText(m_draft));
}

void EmailDraftModel::setCopied(bool copied) {
    if (m_copied == copied)
        return;
    m_copied = copied;
    emit copiedChanged();
}

} // namespace nolari
