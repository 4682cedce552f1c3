#include "devicewindow/media/ThumbnailMaker.h"

#include "devicewindow/DeviceWindowLog.h"
#include "platform/BackgroundPool.h"
#include "platform/Clock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QImageReader>
#include <QMediaPlayer>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include <map>
#include <utility>

namespace thumbnails {

QImage readPicture(const QString& path, int longerSide)
{
    QImageReader reader(path);
    reader.setAllocationLimit(kAllocationLimitMB);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > longerSide || size.height() > longerSide))
        reader.setScaledSize(size.scaled(longerSide, longerSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return image;
    if (image.width() > longerSide || image.height() > longerSide)
        image = image.scaled(longerSide, longerSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

void makePicture(const QString& path, QObject* context, Done done)
{
    QPointer<QObject> guard(context);
    platform::startInBackground([path, guard, done = std::move(done)] {
        Thumbnail made;
        made.image = readPicture(path);
        // The context is asked on the GUI thread only: it may go while the
        // picture is read.
        QMetaObject::invokeMethod(
            qApp, [guard, made, done] {
                if (guard)
                    done(made);
            },
            Qt::QueuedConnection);
    });
}

namespace {
// One hidden player on the probe thread that ends itself with the first
// frame, an error or the time-out. Its timers are the thread's own (the
// program's clock serves the GUI thread only), in real time.
class VideoProbe : public QObject {
public:
    using Answer = std::function<void(const Thumbnail&)>;

    VideoProbe(const QString& path, QObject* host, Answer answer)
        : QObject(host), answer_(std::move(answer)), player_(new QMediaPlayer(this)), sink_(new QVideoSink(this))
    {
        player_->setVideoSink(sink_);
        connect(sink_, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
            if (!frame.isValid() || finished_)
                return;
            QImage image = frame.toImage();
            if (image.isNull())
                return;
            if (made_.image.isNull())
                made_.image = image.scaled(kLongerSide, kLongerSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            durationKnown();
            // The running time may come after the first frame.
            if (made_.seconds)
                finish();
            else if (!durationWait_.isActive())
                durationWait_.start(int(kDurationWait * 1000));
        });
        connect(player_, &QMediaPlayer::durationChanged, this, [this] {
            durationKnown();
            if (made_.seconds && !made_.image.isNull())
                finish();
        });
        durationWait_.setSingleShot(true);
        connect(&durationWait_, &QTimer::timeout, this, [this] { finish(); });
        connect(player_, &QMediaPlayer::errorOccurred, this, [this] { finish(); });
        connect(player_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::InvalidMedia || status == QMediaPlayer::EndOfMedia)
                finish();
        });
        timeout_.setSingleShot(true);
        connect(&timeout_, &QTimer::timeout, this, [this] { finish(); });
        if (!QFileInfo(path).isFile()) {
            timeout_.start(0);
            return;
        }
        timeout_.start(int(kVideoTimeout * 1000));
        player_->setSource(QUrl::fromLocalFile(path));
        player_->play();
    }

private:
    static constexpr double kDurationWait = 2.0;

    void durationKnown()
    {
        if (player_->duration() > 0)
            made_.seconds = player_->duration() / 1000 + (player_->duration() % 1000 >= 500 ? 1 : 0);
    }
    void finish()
    {
        if (finished_)
            return;
        finished_ = true;
        timeout_.stop();
        durationWait_.stop();
        // A player without a usable frame shows nothing, not even a time.
        if (made_.image.isNull())
            made_.seconds.reset();
        // The answer goes first: after an error the player's stop can wait
        // a second for its pipeline.
        answer_(made_);
        player_->stop();
        deleteLater();
    }

    Answer answer_;
    QMediaPlayer* player_;
    QVideoSink* sink_;
    QTimer timeout_;
    QTimer durationWait_;
    Thumbnail made_;
    bool finished_ = false;
};

// A video asked for on the GUI thread, until its answer or the give-up.
struct ProbeWait {
    QPointer<QObject> context;
    Done done;
    std::unique_ptr<platform::Timer> giveUp;
};

std::map<quint64, ProbeWait>& waits()
{
    static std::map<quint64, ProbeWait> all;
    return all;
}

// The first answer for a video counts: the probe's, or the give-up's (no
// picture); the other is dropped.
void answerWait(quint64 id, const Thumbnail& made)
{
    const auto found = waits().find(id);
    if (found == waits().end())
        return;
    ProbeWait wait = std::move(found->second);
    waits().erase(found);
    if (wait.context)
        wait.done(made);
}
// The thread the probes run on, with its own event loop, started by the
// first video and ended with the application object. Players are made,
// stopped and deleted there: the media backend's first use scans its
// plug-ins (seconds on a first start), and a player's stop after an error
// waits for its pipeline.
class ProbeThread {
public:
    static ProbeThread& instance()
    {
        if (!current) {
            current = new ProbeThread;
            qAddPostRoutine(end);
        }
        return *current;
    }
    static QThread* runningThread() { return current ? &current->thread_ : nullptr; }

    void probe(quint64 id, const QString& path)
    {
        QMetaObject::invokeMethod(
            host_,
            [host = host_, id, path] {
                new VideoProbe(path, host, [id](const Thumbnail& made) {
                    QMetaObject::invokeMethod(qApp, [id, made] { answerWait(id, made); }, Qt::QueuedConnection);
                });
            },
            Qt::QueuedConnection);
    }

private:
    ProbeThread() : host_(new QObject)
    {
        thread_.setObjectName(QStringLiteral("video probes"));
        host_->moveToThread(&thread_);
        // The probes still running go with their host, on their thread.
        QObject::connect(&thread_, &QThread::finished, host_, &QObject::deleteLater);
        QObject::connect(&thread_, &QThread::started, host_, [] { platform::runAsBackgroundThread(); });
        thread_.start();
    }
    // With the application object: the thread ends once its probes are
    // deleted. One held in the media backend past the bound is left
    // running (and its thread object with it) rather than holding the exit.
    static void end()
    {
        ProbeThread* ending = std::exchange(current, nullptr);
        if (!ending)
            return;
        ending->thread_.quit();
        if (ending->thread_.wait(QDeadlineTimer(int(kEndWait * 1000))))
            delete ending;
        else
            qCWarning(lcDeviceWindow) << "thumbnails: the video probe thread did not end within" << kEndWait << "s";
        waits().clear();
    }
    static constexpr double kEndWait = 5.0;

    static inline ProbeThread* current = nullptr;
    QThread thread_;
    QObject* host_;
};

} // namespace

void makeVideo(const QString& path, QObject* context, Done done)
{
    static quint64 lastId = 0;
    const quint64 id = ++lastId;
    ProbeWait& wait = waits()[id];
    wait.context = context;
    wait.done = std::move(done);
    wait.giveUp = std::make_unique<platform::Timer>([id] { answerWait(id, Thumbnail()); });
    wait.giveUp->start(kVideoGiveUp);
    ProbeThread::instance().probe(id, path);
}

QThread* videoProbeThread()
{
    return ProbeThread::runningThread();
}

} // namespace thumbnails
