#pragma once

#include "platform/websession/CallbackRouter.h"

#include <QString>
#include <functional>
#include <optional>

namespace nolari {

// What a launch does once CallbackRouter::claim() has answered: nothing when this process is the
// running instance (it goes on), 0 when the launch was handed to the running one, and 1 when the
// instance could not be claimed. That launch cannot know that no other instance uses the library,
// whose start would close that instance's recording: it opens nothing, and first tells the user
// why in Italian with `tell` (showClaimFailure by default).
std::optional<int>
endAfterClaim(CallbackRouter::Claim claim,
              const std::function<void(const QString& title, const QString& text)>& tell = {});

// The text on stderr and, where there is a display, in a small dialog.
void showClaimFailure(const QString& title, const QString& text);

} // namespace nolari
