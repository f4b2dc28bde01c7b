// The back-end members of the composition root: whether the user's own keys or the proxy serve
// the requests, the object graphs of a recording and of the assistants built over that choice, and
// the AI requests on a stored call.
#include "app/App/AppContainer.h"
#include "app/App/Defaults.h"
#include "app/App/RegenerateError.h"
#include "app/Audio/AudioPipeline.h"
#include "core/Chat/AnthropicChatBackend.h"
#include "core/Chat/CallChat.h"
#include "core/Coach/AnthropicCoachBackend.h"
#include "core/Coach/CallCoach.h"
#include "core/Email/AnthropicEmailBackend.h"
#include "core/Notes/AnthropicEnhancementBackend.h"
#include "core/Notes/AnthropicTitleBackend.h"
#include "core/Persistence/CallRepository.h"
#include "core/Secrets/SecretsStore.h"
#include "core/Session/CallSession.h"
#include "core/Session/RecordingWriter.h"
#include "core/Session/TranscriptStore.h"
#include "core/Text/Error.h"
#include "core/Text/Uuid.h"
#include "core/Transcription/DeepgramTranscriptionBackend.h"
#include "core/Transcription/ReconnectPolicy.h"

namespace nolari {

namespace {

// Settings key.
const QString kProxyBaseUrl = QStringLiteral("nolari.proxyBaseURL");

// The rate passed to the transcription backend of every recording.
constexpr int kSampleRate = 16000;
const ReconnectPolicy kReconnectPolicy{0.5, 2, 8, 6};

// An override of the proxy base URL counts when it is a whole http(s) URL with a host.
std::optional<QUrl> parseProxyBaseUrl(const QString& text) {
    // StrictMode marks text with stray characters as invalid rather than repairing it, so such an
    // override is refused below.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return std::nullopt;
    return url;
}

} // namespace

// Keys and back end

bool AppContainer::keyStored(SecretKey key) const {
    // Without a secrets store every key counts as missing.
    return m_secrets && m_secrets->get(key).has_value();
}

// In proxy mode the stored keys are not needed; otherwise both the Deepgram and the Anthropic key
// must be present.
void AppContainer::refreshHasKeys() {
    setHasKeys(effectiveApiMode() == ApiMode::Proxy ||
               (keyStored(SecretKey::deepgram) && keyStored(SecretKey::anthropic)));
}

std::optional<QUrl> AppContainer::proxyBaseUrl() const {
    const std::optional<QString> stored = m_deps.defaults->text(kProxyBaseUrl);
    if (stored && !stored->isEmpty())
        return parseProxyBaseUrl(*stored);
    return m_deps.endpoints.relay;
}

bool AppContainer::proxyAvailable() const {
    return bool(m_deps.accessToken);
}

AppContainer::ApiMode AppContainer::effectiveApiMode() const {
    // The proxy counts only when it is chosen, a token source exists and a base URL resolves; any
    // missing piece silently means own keys.
    return m_apiMode == ApiMode::Proxy && proxyAvailable() && proxyBaseUrl() ? ApiMode::Proxy
                                                                             : ApiMode::OwnKeys;
}

std::optional<AnthropicClientConfig> AppContainer::anthropicConfig() const {
    if (effectiveApiMode() == ApiMode::Proxy) {
        if (const std::optional<QUrl> base = proxyBaseUrl())
            return AnthropicClientConfig::proxy(*base, tokenProvider());
    }
    // Reached in own-keys mode: a missing store or key gives nullopt, which every caller in this
    // file treats as not ready.
    const std::optional<QString> key = m_secrets ? m_secrets->get(SecretKey::anthropic) : std::nullopt;
    if (!key)
        return std::nullopt;
    return AnthropicClientConfig::directKey(*key, m_deps.endpoints.messages);
}

// Same choice as anthropicConfig, ending at the live-listen endpoint for a direct key.
std::optional<DeepgramClientConfig> AppContainer::deepgramConfig() const {
    if (effectiveApiMode() == ApiMode::Proxy) {
        if (const std::optional<QUrl> base = proxyBaseUrl())
            return DeepgramClientConfig::proxy(*base, tokenProvider());
    }
    const std::optional<QString> key = m_secrets ? m_secrets->get(SecretKey::deepgram) : std::nullopt;
    if (!key)
        return std::nullopt;
    return DeepgramClientConfig::directKey(*key, m_deps.endpoints.liveListen);
}

std::function<QCoro::Task<std::optional<QString>>()> AppContainer::tokenProvider() const {
    // The QPointer lets a provider that outlives the container return nullopt instead of touching
    // it; the token is fetched again each time the provider is called.
    QPointer<AppContainer> self(const_cast<AppContainer*>(this));
    return [self] { return supabaseAccessToken(self); };
}

QCoro::Task<std::optional<QString>> AppContainer::supabaseAccessToken(QPointer<AppContainer> container) {
    if (!container || !container->m_deps.accessToken)
        co_return std::nullopt;
    // Copied into the coroutine frame before the wait, so the wait does not read the container
    // again.
    const auto source = container->m_deps.accessToken;
    // A session that cannot be renewed now raises: the request that needed it fails, saying so,
    // rather than going out without the account's token.
    QCoro::Task<std::optional<QString>> task = source();
    std::optional<QString> token = co_await std::move(task);
    co_return token;
}

// Factories

std::optional<ActiveCall> AppContainer::makeActiveCall(const std::optional<NoteTemplate>& noteTemplate,
                                                       const QStringList& attendees) {
    // Either a whole graph or nullopt: no library, or a missing Deepgram or Anthropic config,
    // builds nothing.
    if (!m_repo)
        return std::nullopt;
    std::optional<DeepgramClientConfig> deepgram = deepgramConfig();
    if (!deepgram)
        return std::nullopt;
    std::optional<AnthropicClientConfig> anthropic = anthropicConfig();
    if (!anthropic)
        return std::nullopt;

    // The same transcription backend is held by both the session and the audio pipeline built
    // below.
    auto transcription = std::make_shared<DeepgramTranscriptionBackend>(
        std::move(*deepgram), QStringLiteral("multi"), m_keyterms, kSampleRate, kReconnectPolicy);
    // Copied, not moved: the title backend below needs the same config.
    auto enhancement = std::make_shared<AnthropicEnhancementBackend>(*anthropic, QString::fromLatin1(model),
                                                                     m_network.get());
    auto title =
        std::make_shared<AnthropicTitleBackend>(*anthropic, QString::fromLatin1(model), m_network.get());
    CallSession::Options options;
    options.recoveryFolder = recoveryFolder();
    // The recording's writes wait for a lock or a slow disk on a thread and a connection of their
    // own, never on the window's thread nor in front of the library's own reads and writes.
    options.writer = RecordingWriter::onOwnThread([repo = m_repo]() -> std::shared_ptr<CallRepository> {
        std::shared_ptr<CallRepository> own = repo->openAnotherConnection();
        // When a second connection cannot be opened the writer falls back to the shared
        // repository.
        return own ? own : repo;
    });
    auto session = std::make_shared<CallSession>(
        m_repo, transcription, std::move(enhancement), std::move(title), m_deps.clock,
        noteTemplate.value_or(m_defaultTemplate), attendees, std::move(options));
    auto pipeline = std::make_shared<AudioPipeline>(transcription, m_echoCancellation);
    // Each active call gets a fresh identifier.
    return ActiveCall{newUuid(), std::move(session), std::move(pipeline)};
}

// Like makeEnhancement and makeChat, each call reads the current mode again and builds a new
// backend, or returns null without an Anthropic config.
std::unique_ptr<CallCoach> AppContainer::makeCoach() {
    std::optional<AnthropicClientConfig> config = anthropicConfig();
    if (!config)
        return nullptr;
    return std::make_unique<CallCoach>(std::make_shared<AnthropicCoachBackend>(
                                           std::move(*config), QString::fromLatin1(model), m_network.get()),
                                       m_deps.clock);
}

std::shared_ptr<EnhancementBackend> AppContainer::makeEnhancement() {
    std::optional<AnthropicClientConfig> config = anthropicConfig();
    if (!config)
        return nullptr;
    return std::make_shared<AnthropicEnhancementBackend>(std::move(*config), QString::fromLatin1(model),
                                                         m_network.get());
}

std::unique_ptr<CallChat> AppContainer::makeChat() {
    std::optional<AnthropicClientConfig> config = anthropicConfig();
    if (!config)
        return nullptr;
    return std::make_unique<CallChat>(std::make_shared<AnthropicChatBackend>(
        std::move(*config), QString::fromLatin1(model), m_network.get()));
}

// AI requests on a stored call

std::variant<AppContainer::StoredCallAction, Failure>
AppContainer::prepareStoredCallAction(const QUuid& callID) const {
    // A closed library and a missing config are both reported as not ready.
    if (!m_repo)
        return Failure{RegenerateError::notReady().displayText()};
    std::optional<AnthropicClientConfig> config = anthropicConfig();
    if (!config)
        return Failure{RegenerateError::notReady().displayText()};
    std::optional<LoadedCall> loaded;
    try {
        loaded = m_repo->loadCall(callID);
    } catch (...) {
        loaded.reset();
    }
    if (!loaded)
        return Failure{RegenerateError::notFound().displayText()};
    // The action carries the repository, network and config, so the coroutines below need nothing
    // more of this object once they wait.
    return StoredCallAction{m_repo, m_network, std::move(*config), std::move(*loaded)};
}

namespace {

// The value of a backend request, or its failure's text.
template <class T> QCoro::Task<Result<T>> resultOf(QCoro::Task<T> task) {
    std::optional<T> value;
    std::optional<QString> failure;
    try {
        value = co_await std::move(task);
    } catch (...) {
        // The text is taken inside the handler, where the exception is still in flight, and
        // returned after it.
        failure = currentErrorText();
    }
    if (failure)
        co_return Failure{*failure};
    // Set whenever no failure was caught.
    co_return std::move(*value);
}

} // namespace

QCoro::Task<Result<QString>> AppContainer::regenerate(QUuid callID) {
    // Everything the request needs is taken before the wait; nothing of this object is touched
    // after it.
    auto prepared = prepareStoredCallAction(callID);
    if (const Failure* failure = std::get_if<Failure>(&prepared))
        co_return *failure;
    const StoredCallAction action = std::move(std::get<StoredCallAction>(prepared));
    // A call with no note is enhanced from its transcript alone, with empty bullets.
    const QString bullets = action.loaded.note ? action.loaded.note->rawBullets : QString();
    const auto backend = std::make_shared<AnthropicEnhancementBackend>(
        action.config, QString::fromLatin1(model), action.network.get());
    QCoro::Task<Result<QString>> request =
        resultOf(backend->enhance(bullets, transcriptLines(action.loaded.segments), NoteTemplate::general()));
    Result<QString> result = co_await std::move(request);
    // A failed request leaves the stored call untouched.
    if (std::holds_alternative<Failure>(result))
        co_return result;

    // The call may have been deleted while the notes were generated: they are then discarded.
    std::optional<QString> failure;
    try {
        // A false return means the call is gone; a raised error becomes its text, so both end as a
        // Failure.
        if (!action.repo->setEnhancedNoteIfLive(callID, std::get<QString>(result)))
            failure = RegenerateError::notFound().displayText();
    } catch (...) {
        failure = currentErrorText();
    }
    if (failure)
        co_return Failure{*failure};
    co_return result;
}

QCoro::Task<Result<EmailDraft>> AppContainer::generateEmail(QUuid callID) {
    auto prepared = prepareStoredCallAction(callID);
    if (const Failure* failure = std::get_if<Failure>(&prepared))
        co_return *failure;
    const StoredCallAction action = std::move(std::get<StoredCallAction>(prepared));
    QString notes;
    if (action.loaded.note)
        notes = action.loaded.note->enhanced.value_or(action.loaded.note->rawBullets);
    const auto backend = std::make_shared<AnthropicEmailBackend>(action.config, QString::fromLatin1(model),
                                                                 action.network.get());
    QCoro::Task<Result<EmailDraft>> request =
        resultOf(backend->draft(notes, transcriptLines(action.loaded.segments)));
    Result<EmailDraft> result = co_await std::move(request);
    co_return result;
}

} // namespace nolari
