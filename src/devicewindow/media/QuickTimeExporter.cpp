/*
 * Turns movies into new files through mediatool, and reads stream details and size estimates from
 * the same probe data. The interactive path settles target and settings, stores the settings, then
 * joins the direct path, which queues a job on a one-thread pool. Each job takes the generation
 * counter's value when it is queued, and raising the counter is how exports are cancelled. Handler
 * calls made on the worker are posted back to the exporter's own thread, so that thread needs a
 * running event loop for them to arrive.
 */
#include "devicewindow/media/QuickTimeExporter.h"

#include "devicewindow/DeviceWindowLog.h"
#include "devicewindow/media/ExportSettingsDialog.h"
#include "devicewindow/media/MediaTool.h"

#include "platform/Localization.h"
#include "platform/Paths.h"
#include "widgets/FileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QThread>

namespace {

constexpr const char* kDefaultExportName = "ExportedMovie";
constexpr const char* kExportType = "mov";
constexpr const char* kSettingsSuffix = "%1.qtSet";

// Streams are tried in file order and the first one the predicate accepts wins. An unreadable
// movie and a movie without a match both give nullopt, so callers can't tell them apart.
std::optional<MovieCodecDescription> streamDescription(const QString& moviePath,
                                                       const std::function<bool(const QJsonObject&)>& wanted)
{
    const std::optional<QJsonObject> probed = mediatool::probe(moviePath);
    if (!probed)
        return std::nullopt;
    const QJsonArray streams = probed->value(QLatin1String("streams")).toArray();
    for (const QJsonValue& value : streams) {
        const QJsonObject stream = value.toObject();
        if (!wanted(stream))
            continue;
        MovieCodecDescription description;
        description.codecName = stream.value(QLatin1String("codec_name")).toString();
        description.codecLongName = stream.value(QLatin1String("codec_long_name")).toString();
        description.frameSize =
            QSize(stream.value(QLatin1String("width")).toInt(), stream.value(QLatin1String("height")).toInt());
        // ffprobe writes sample_rate and bit_rate as JSON strings but width, height and channels
        // as numbers, hence the detour through toString. A missing field ends up as 0.
        description.sampleRate = stream.value(QLatin1String("sample_rate")).toString().toInt();
        description.channels = stream.value(QLatin1String("channels")).toInt();
        description.bitRate = stream.value(QLatin1String("bit_rate")).toString().toLongLong();
        return description;
    }
    return std::nullopt;
}

bool isCodecType(const QJsonObject& stream, const char* type)
{
    return stream.value(QLatin1String("codec_type")).toString() == QLatin1String(type);
}

} // namespace

// A stream with no disposition entry reads as 0 here and so still counts as video.
std::optional<MovieCodecDescription> movieVideoCodecDescription(const QString& moviePath)
{
    return streamDescription(moviePath, [](const QJsonObject& stream) {
        // A cover picture is a video stream too, but no movie.
        return isCodecType(stream, "video")
            && stream.value(QLatin1String("disposition")).toObject().value(QLatin1String("attached_pic")).toInt()
            == 0;
    });
}

std::optional<MovieCodecDescription> movieAudioCodecDescription(const QString& moviePath)
{
    return streamDescription(moviePath, [](const QJsonObject& stream) { return isCodecType(stream, "audio"); });
}

std::optional<MovieCodecDescription> movieDVCodecDescription(const QString& moviePath)
{
    return streamDescription(moviePath, [](const QJsonObject& stream) {
        return isCodecType(stream, "video") && stream.value(QLatin1String("codec_name")).toString() == "dvvideo";
    });
}

QuickTimeExporter* QuickTimeExporter::allocQuickTimeExporter(QuickTimeExporterHandler* handler, QObject* parent)
{
    return new QuickTimeExporter(handler, parent);
}

QuickTimeExporter::QuickTimeExporter(QuickTimeExporterHandler* handler, QObject* parent)
    : QObject(parent)
    , m_handler(handler)
{
    // One thread makes the queued exports run one after another.
    m_pool.setMaxThreadCount(1);
    m_savePathChooser = [] {
        // The dialog has no parent here, so the unique_ptr is what deletes it. An empty path
        // stands for a cancelled dialog.
        std::unique_ptr<QFileDialog> dialog(makeSaveDialog());
        if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
            return QString();
        return dialog->selectedFiles().constFirst();
    };
    m_settingsChooser = [](const ConversionSettings& proposal) {
        return ExportSettingsDialog::choose(proposal);
    };
}

// Jobs hold a raw this, so the destructor must wait until they are done; raising the generation
// first keeps queued ones from starting a full export.
QuickTimeExporter::~QuickTimeExporter()
{
    cancelExport();
    m_pool.waitForDone();
}

// Without a parent the caller owns the returned dialog.
QFileDialog* QuickTimeExporter::makeSaveDialog(QWidget* parent)
{
    auto* dialog = new QFileDialog(parent, platform::localizedString(QStringLiteral("ExportMovieTitle")));
    dialog->setObjectName(QStringLiteral("ExportMovieSaveDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    filedialogs::nameKindsByFileName(dialog);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setNameFilter(platform::localizedString(QStringLiteral("ExportMovieFilter")));
    dialog->setDefaultSuffix(QLatin1String(kExportType));
    const QString documents = platform::paths::documentsDirectory();
    // If the documents folder doesn't exist, the dialog keeps its own starting directory.
    if (QFileInfo(documents).isDir())
        dialog->setDirectory(documents);
    dialog->selectFile(QLatin1String(kDefaultExportName) + QLatin1Char('.') + QLatin1String(kExportType));
    dialog->setLabelText(QFileDialog::Accept, platform::localizedString(QStringLiteral("ExportMovieButton")));
    return dialog;
}

// Only the last extension is replaced: "/x/Trip.v2.mov" gives "/x/Trip.v2.qtSet".
QString QuickTimeExporter::settingsPathFor(const QString& moviePath)
{
    const QFileInfo info(moviePath);
    return info.dir().filePath(QString::fromLatin1(kSettingsSuffix).arg(info.completeBaseName()));
}

bool QuickTimeExporter::doStartExportMovieTask(const QString& moviePath, const QString& destPath,
                                               const ConversionSettings& exportSettings)
{
    const QString folder = QFileInfo(destPath).absolutePath();
    if (!mediatool::canWriteInto(folder)) {
        qCWarning(lcDeviceWindow).noquote() << "movie not exported: the folder" << folder << "is not writable";
        return false;
    }
    // Read while queueing, not inside the job, so a cancel that comes while the job waits is
    // noticed: queued at 3, cancelled to 4, the job finds 4 != 3 and skips the export.
    const quint64 generation = m_generation.load();
    m_pool.start([this, moviePath, destPath, exportSettings, generation] {
        if (m_generation.load() != generation) {
            // The handler gets a start even for a dropped job, so each stop it hears has a
            // matching start.
            toHandler([](QuickTimeExporterHandler* handler) {
                handler->startExport();
                handler->stopExport(false);
            });
            return;
        }
        doMovieExport(moviePath, destPath, exportSettings);
    });
    return true;
}

bool QuickTimeExporter::doStartUserExportMovieTask(const QString& moviePath)
{
    QString destPath = m_savePathChooser ? m_savePathChooser() : QString();
    if (destPath.isEmpty())
        return false;
    // A chosen "/x/Trip" becomes "/x/Trip.mov"; a name that already has a suffix is left alone.
    if (QFileInfo(destPath).suffix().isEmpty())
        destPath += QLatin1Char('.') + QLatin1String(kExportType);
    ConversionSettings proposal = ExportSettingsDialog::defaultSettings();
    // Settings kept from an earlier export to the same name replace the defaults as the proposal.
    if (const auto kept = conversionsettings::readFile(settingsPathFor(destPath)))
        proposal = *kept;
    const std::optional<ConversionSettings> settings = m_settingsChooser ? m_settingsChooser(proposal) : std::nullopt;
    if (!settings)
        return false;
    // The settings are stored before anything is queued, and a failed write ends the request with
    // false.
    if (!conversionsettings::writeFile(settingsPathFor(destPath), *settings))
        return false;
    return doStartExportMovieTask(moviePath, destPath, *settings);
}

bool QuickTimeExporter::doMovieExport(const QString& moviePath, const QString& destPath,
                                      const ConversionSettings& exportSettings)
{
    const quint64 generation = m_generation.load();
    toHandler([](QuickTimeExporterHandler* handler) { handler->startExport(); });
    // Starting below zero lets a first report of 0 through. After that only rises pass: parts 0,
    // 0.25, 0.2, 0.5 reach the handler as 0, 25, 50.
    double lastPercent = -1;
    const auto outcome = mediatool::transcode(
        moviePath, destPath, exportSettings.outputArguments(),
        [this, &lastPercent](double part) {
            const double percent = part * 100;
            if (percent <= lastPercent)
                return;
            lastPercent = percent;
            toHandler([percent](QuickTimeExporterHandler* handler) { handler->exportInProcess(percent); });
        },
        [this, generation] { return m_generation.load() != generation; });
    const bool ok = outcome.ok;
    toHandler([ok](QuickTimeExporterHandler* handler) { handler->stopExport(ok); });
    return ok;
}

// A stream whose codec is empty adds nothing to the rate. 60 seconds at 1,000,000 plus 128,000
// bits per second gives 8,460,000 bytes. movieSize may be null when only the true or false answer
// matters.
bool QuickTimeExporter::expectedMovieSize(const QString& moviePath, const ConversionSettings& exportSettings,
                                          qint64* movieSize)
{
    const std::optional<QJsonObject> probed = mediatool::probe(moviePath);
    const std::optional<double> seconds = probed ? mediatool::duration(*probed) : std::nullopt;
    if (!seconds)
        return false;
    const double bitsPerSecond = (exportSettings.videoCodec.isEmpty() ? 0 : exportSettings.videoBitRate)
        + (exportSettings.audioCodec.isEmpty() ? 0 : exportSettings.audioBitRate);
    if (movieSize)
        *movieSize = qint64(*seconds * bitsPerSecond / 8);
    return true;
}

// Returns at once without waiting. Exports queued afterwards take the new number and are not
// affected.
void QuickTimeExporter::cancelExport()
{
    ++m_generation;
}

// False means the time ran out. True means the jobs are done, but their last handler calls may
// still sit in the event queue.
bool QuickTimeExporter::waitForExports(int milliseconds)
{
    return m_pool.waitForDone(milliseconds);
}

void QuickTimeExporter::toHandler(std::function<void(QuickTimeExporterHandler*)> call)
{
    if (!m_handler)
        return;
    auto deliver = [this, call = std::move(call)] { call(m_handler); };
    // On the exporter's own thread the handler is called before this returns. From the worker the
    // call is queued, which keeps start, progress and stop in order, and calls still pending when
    // the exporter is destroyed are discarded with it.
    if (QThread::currentThread() == thread())
        deliver();
    else
        QMetaObject::invokeMethod(this, std::move(deliver), Qt::QueuedConnection);
}
