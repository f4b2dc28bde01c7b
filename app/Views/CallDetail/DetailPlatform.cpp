#include "Views/CallDetail/DetailPlatform.h"

#include "App/UnsavedEdits.h"
#include "Design/UrlOpener.h"
#include "Design/WidgetPalette.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>

namespace nolari::detail {

DetailPlatform DetailPlatform::system() {
    DetailPlatform platform;
    platform.copyText = [](const QString& text) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(text);
    };
    platform.openUrl = [](const QUrl& url) { UrlOpener().open(url); };
    platform.chooseSaveFile = [](const QString& fileName, std::function<void(const QString&)> chosen) {
        // Modal for the whole application (it has no parent window to be modal to), yet without a
        // nested event loop: the dialog reports through its signal and deletes itself.
        auto* dialog = new QFileDialog(nullptr, QString(), fileName, QStringLiteral("Markdown (*.md)"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // Drawn by the application where the desktop offers no chooser of its own (a portal or
        // the desktop's platform theme opens that one, in the desktop's appearance): in the
        // application's colours then, dark in the dark appearance.
        dialog->setPalette(currentWidgetPalette());
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setDefaultSuffix(QStringLiteral("md"));
        dialog->selectFile(fileName);
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                         [chosen = std::move(chosen)](const QString& path) {
                             if (!path.isEmpty())
                                 chosen(path);
                         });
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->show(); // open() would make it modal to its missing parent only
    };
    platform.unsavedEdits = &UnsavedEdits::shared();
    return platform;
}

} // namespace nolari::detail
