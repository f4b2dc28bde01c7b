#pragma once

#include <QString>
#include <QUrl>
#include <functional>

namespace nolari {
class UnsavedEdits;
}

namespace nolari::detail {

// The desktop services the detail screens call, replaceable in tests.
struct DetailPlatform {
    // Clears the clipboard and puts `text` on it as plain text.
    std::function<void(const QString& text)> copyText;
    // Hands a URL (a mailto:) to the desktop's handler; the result is not reported.
    std::function<void(const QUrl& url)> openUrl;
    // Asks where to save a file, proposing `fileName`; calls `chosen` with the local path, or
    // never when the user cancels.
    std::function<void(const QString& fileName, std::function<void(const QString& path)> chosen)>
        chooseSaveFile;
    // Brings up the settings window.
    std::function<void()> openSettings;
    // How long a copy confirmation shows.
    int flashMs = 1600;
    // Where an editor with changed text registers, so that leaving it asks first; none: nowhere.
    UnsavedEdits* unsavedEdits = nullptr;

    // The desktop's own: the system clipboard, QDesktopServices, a save-file dialog, the
    // process's registry of unsaved text; no settings window (the shell supplies it).
    static DetailPlatform system();
};

} // namespace nolari::detail
