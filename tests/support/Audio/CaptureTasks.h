#pragma once

#include "app/Audio/AudioCaptureError.h"
#include "support/TaskOutcome.h"

#include <gtest/gtest.h>
#include <optional>

namespace nolari::test {

// Runs a capture task that must succeed.
inline void expectSuccess(QCoro::Task<void> task) {
    const TaskOutcome<void> outcome = runTask(std::move(task));
    EXPECT_FALSE(outcome.failed()) << outcome.errorText().toStdString();
}

// The capture error a task raised; nothing when it succeeded.
inline std::optional<AudioCaptureError> captureError(QCoro::Task<void> task) {
    const TaskOutcome<void> outcome = runTask(std::move(task));
    if (outcome.failed() && !outcome.errorAs<AudioCaptureError>())
        ADD_FAILURE() << "not a capture error: " << outcome.errorText().toStdString();
    return outcome.errorAs<AudioCaptureError>();
}

} // namespace nolari::test
