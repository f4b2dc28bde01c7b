/*
 * Keeps the shutdown inhibitor in step with the container's quit-confirmation condition: each of
 * two change signals re-evaluates it, and one call at once sets the starting state.
 */
#include "App/ShutdownLock.h"

#include "App/AppContainer.h"
#include "platform/desktop/ShutdownInhibitor.h"

namespace nolari {

void holdShutdownWhileCallsAreKept(AppContainer* container, ShutdownInhibitor* inhibitor) {
    const auto follow = [container, inhibitor] { inhibitor->setWanted(container->quitNeedsConfirmation()); };
    QObject::connect(container, &AppContainer::recordingActiveChanged, inhibitor, follow);
    QObject::connect(container, &AppContainer::pendingSavesChanged, inhibitor, follow);
    // Without this call the inhibitor would stay unset until the first signal fired.
    follow();
}

} // namespace nolari
