#pragma once

#include "app/Permissions/PermissionProbe.h"
#include "app/Permissions/PermissionRequester.h"
#include "platform/desktop/SettingsLauncher.h"
#include "support/AnswerGate.h"

#include <memory>
#include <optional>

namespace nolari::test {

// A probe whose snapshot the test sets; it counts the reads.
class FakePermissionProbe final : public PermissionProbe {
public:
    // What current() gives; nothing until the test sets one.
    std::optional<AudioDeviceSnapshot> snapshot;
    // What the next probe() answers; it then becomes the snapshot.
    AudioDeviceSnapshot answer;
    int reads = 0;
    int probes = 0;

    std::optional<AudioDeviceSnapshot> current() override {
        ++reads;
        return snapshot;
    }
    QCoro::Task<AudioDeviceSnapshot> probe() override {
        ++probes;
        snapshot = answer;
        co_return answer;
    }
};

// Grant requests that wait until the test opens their gate; the probe's snapshot can be changed
// meanwhile, as granting in the desktop's settings would.
class FakePermissionRequester final : public PermissionRequester {
public:
    std::shared_ptr<AnswerGate> gate = std::make_shared<AnswerGate>();
    int micRequests = 0;
    int screenRequests = 0;

    QCoro::Task<bool> requestMic() override {
        ++micRequests;
        co_return co_await waitForGate(gate);
    }
    QCoro::Task<bool> requestScreen() override {
        ++screenRequests;
        co_return co_await waitForGate(gate);
    }

private:
    static QCoro::Task<bool> waitForGate(std::shared_ptr<AnswerGate> gate) {
        co_await gate->wait();
        co_return true;
    }
};

// A launcher that only records the panes it was asked to open; with `fails`, nothing shows them.
class RecordingSettingsLauncher final : public SettingsLauncher {
public:
    QList<SettingsPane> opened;
    bool fails = false;
    void open(SettingsPane pane, Failed failed = {}) override {
        opened.append(pane);
        if (fails && failed)
            failed();
    }
};

// The permission services a screen model is given, as fakes (a base of the screens' fixtures).
struct PermissionServiceFakes {
    std::shared_ptr<FakePermissionProbe> probe = std::make_shared<FakePermissionProbe>();
    std::shared_ptr<FakePermissionRequester> requester = std::make_shared<FakePermissionRequester>();
    std::shared_ptr<RecordingSettingsLauncher> launcher = std::make_shared<RecordingSettingsLauncher>();
};

} // namespace nolari::test
