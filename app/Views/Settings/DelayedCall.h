#pragma once

#include <QObject>
#include <chrono>
#include <functional>

namespace nolari {

// Runs `action` once after `delay` on the calling thread, unless `context` is gone by then.
using DelayedCall =
    std::function<void(std::chrono::milliseconds delay, QObject* context, std::function<void()> action)>;

// The application's: a precise single-shot timer.
DelayedCall timerDelayedCall();

// How long "Salvato" shows after a save.
inline constexpr std::chrono::milliseconds kConfirmationTime{1600};

} // namespace nolari
