#pragma once

#include "Views/CallDetail/DetailServices.h"

#include <QPointer>

namespace nolari {

class AppContainer;

// The detail's services over the application container: its library, its AI actions and its
// chat. Without a container (gone, or never built) every read fails and every write raises.
class ContainerDetailServices final : public detail::DetailServices {
public:
    explicit ContainerDetailServices(AppContainer* container);

    Result<LoadedCall> loadDetail(const QUuid& callID) override;
    std::shared_ptr<CallChat> makeChat() override;
    QCoro::Task<Result<QString>> regenerate(QUuid callID) override;
    QCoro::Task<Result<EmailDraft>> generateEmail(QUuid callID) override;
    void watchLibrary(QObject* receiver, std::function<void()> changed) override;
    detail::NoteWrite saveEnhancedNoteIfUnchanged(const QUuid& callID, const QString& expected,
                                                  const QString& text) override;
    // In the container's recovery folder.
    std::optional<QString> keepNoteEdit(const LoadedCall& call, const QString& expected,
                                        const QString& text) override;

private:
    QPointer<AppContainer> m_container;
};

} // namespace nolari
