#include "Views/CallDetail/DetailPlatform.h"

#include "App/UnsavedEdits.h"
#include "Design/UrlOpener.h"
#include "Design/WidgetPalette.h"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>

namespace nolari::detail {

namespace {

// The user's documents folder, when there is one.
QString documentsFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QString();
}

} // namespace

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
        // It opens in the documents folder (the home folder where there is none), never in the
        // folder the process was started from.
        const QString documents = documentsFolder();
        auto* dialog = new QFileDialog(nullptr, QStringLiteral("Esporta come Markdown"),
                                       documents.isEmpty() ? QDir::homePath() : documents,
                                       QStringLiteral("Markdown (*.md)"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // Drawn by the application where the desktop offers no chooser of its own (a portal or
        // the desktop's platform theme opens that one, in the desktop's appearance): in the
        // application's colours then, dark in the dark appearance.
        dialog->setPalette(currentWidgetPalette());
        // Qt's own dialog speaks Italian through Qt's translations, except for the columns of its
        // detailed view (the kind of a folder, the sizes and dates of the system's locale) and
        // the "Computer" of its side list: it lists names only (its buttons for the detailed view
        // are left out), beside the home and documents folders.
        dialog->setViewMode(QFileDialog::List);
        for (const char* viewButton : {"detailModeButton", "listModeButton"})
            if (auto* button = dialog->findChild<QWidget*>(QLatin1String(viewButton)))
                button->hide();
        QList<QUrl> places{QUrl::fromLocalFile(QDir::homePath())};
        if (!documents.isEmpty())
            places.append(QUrl::fromLocalFile(documents));
        dialog->setSidebarUrls(places);
        dialog->resize(720, 440);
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
