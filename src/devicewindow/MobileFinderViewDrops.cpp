/*
 * Moves files between the browser and the rest of the desktop. Drops and pastes share one path in:
 * dropFiles keeps the local files of a URL list and gives them to addFiles with a target folder.
 * The way out is mimeDataForSelection, which carries phone paths and, for files with a copy on
 * this computer, file URLs.
 */
#include "devicewindow/MobileFinderView.h"

#include "devicewindow/files/FileDragAndDrop.h"

#include "phone/DZDirectory.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

// Drops onto the file browser, its drags out and the clipboard.

bool MobileFinderView::acceptsDrop(const QMimeData* data) const
{
    if (!data || !data->hasUrls() || !canChangePhone())
        return false;
    // One local file is enough to accept a mixed drop; dropFiles leaves out the other URLs.
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            return true;
    return false;
}

bool MobileFinderView::dropFiles(const QMimeData* data, const QString& phoneFolder)
{
    if (!data)
        return false;
    if (!canChangePhone()) {
        showMessage(tr("Files cannot be added to an archive."));
        return false;
    }
    QStringList paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    return addFiles(paths, phoneFolder) > 0;
}

QMimeData* MobileFinderView::mimeDataForSelection() const
{
    auto* mime = new QMimeData;
    QStringList phonePaths;
    QList<QUrl> urls;
    for (const auto& entry : selectedEntries()) {
        phonePaths.append(entry->fullExternalPath());
        // Files whose copy is on this computer go out as files too.
        const QString local = entry->isFile() ? entry->getMirrorPath() : QString();
        if (!local.isEmpty() && QFileInfo(local).isFile())
            urls.append(QUrl::fromLocalFile(local));
    }
    if (FileDragAndDrop* dnd = getFileDragAndDrop())
        dnd->fillPasteBoard(phonePaths, mime, nullptr);
    else
        mime->setData(FileDragAndDrop::kPhonePathsType, phonePaths.join(QLatin1Char('\n')).toUtf8());
    if (!urls.isEmpty())
        mime->setUrls(urls);
    return mime;
}

void MobileFinderView::copyToClipboard()
{
    // The clipboard takes ownership of the mime data, so it is not deleted here.
    QApplication::clipboard()->setMimeData(mimeDataForSelection());
}

void MobileFinderView::copyFromClipboard()
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (!data)
        return;
    // Phone paths from this window's own copy: into a folder chosen now.
    const QStringList phonePaths = FileDragAndDrop::phonePathsOf(data);
    // Phone paths alone name no local file that could be added. With URLs beside them, the local
    // copies go on to dropFiles.
    if (!phonePaths.isEmpty() && !data->hasUrls())
        return;
    dropFiles(data, currentFolder());
}
