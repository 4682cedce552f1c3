/*
 * Turns a path on a mounted phone into a local source file and a free destination name, then hands
 * both to the shared USB copy handler. Each accepted request lives as a Copy in _copies, with its
 * destination in _targets, until the handler reports the end or stopAll drops it. The report comes
 * in through Copy::notifyFinishedJob, goes on to copyEnded, which takes the entry out of both
 * containers, and ends in post. Requests refused before a job starts go through fail, so observers
 * hear of them through the same notification.
 */
#include "app/CopyFileToIAppFolder.h"

#include "foundation/SafeFileName.h"
#include "links/ObexCommand.h"
#include "phone/DorvantiUSBCopJob.h"
#include "phone/DorvantiUSBCopyHdlr.h"
#include "phone/FTPReceiver.h"
#include "phone/MFDevice.h"
#include "phone/USBMassStorageConnection.h"
#include "platform/NotificationCenter.h"

#include "app/AppLog.h"
#include "foundation/NamedLog.h"

#include <QDir>
#include <QFileInfo>

// One running copy: the handler's job and where it goes.
class CopyFileToIAppFolder::Copy : public FTPReceiver {
public:
    Copy(CopyFileToIAppFolder& owner, QString source, QString destination)
        : _owner(owner)
        , source(std::move(source))
        , destination(std::move(destination))
    {
    }
    // Destroying a Copy is how a running job gets stopped: stopAll merely clears the list. After a
    // normal end, job is already null and nothing is killed.
    ~Copy() override
    {
        if (job)
            job->setIsKilled();
    }
    void notifyFinishedJob(ObexCommand& command) override
    {
        // Let go of the job first, so that the destructor does not mark a finished job as killed.
        job.reset();
        // copyEnded destroys this Copy when it finds it in the list, so no member may be touched
        // after this call.
        _owner.copyEnded(this, command.getStatus());
    }
    void showProgress(double, float) override { }

    CopyFileToIAppFolder& _owner;
    const QString source;
    const QString destination;
    // Null until copyFile has the handler's job, and null again once the end is reported.
    std::shared_ptr<DorvantiUSBCopJob> job;
};

CopyFileToIAppFolder::CopyFileToIAppFolder() = default;

CopyFileToIAppFolder::~CopyFileToIAppFolder()
{
    stopAll();
}

CopyFileToIAppFolder& CopyFileToIAppFolder::sharedCopyFileToIAppFolder()
{
    static CopyFileToIAppFolder copier;
    return copier;
}

int CopyFileToIAppFolder::copyFile(MFDevice& phone, const QString& phonePath, userfolders::Folder folder,
                                   const QString& subFolder)
{
    auto* storage = dynamic_cast<USBMassStorageConnection*>(phone.ftpConnection());
    // The cast also yields null when the phone has no connection at all, so both cases give the
    // same error.
    if (!storage)
        return fail(phonePath, QString(), kNotAStoragePhone);
    // Only a file of a volume still mounted; no path leaves its volume.
    const std::optional<QString> local = storage->volumes().localPath(phonePath);
    if (!local || !storage->volumes().mountPointOf(phonePath))
        return fail(phonePath, QString(), kMissingSource);
    const QFileInfo source(*local);
    if (!source.exists())
        return fail(phonePath, QString(), kMissingSource);
    if (!source.isFile())
        return fail(phonePath, QString(), kNotAFile);

    QString target = userfolders::path(folder);
    // The sub-folder name is made safe like a file name, so it adds a single level below the
    // user's folder.
    if (!subFolder.isEmpty())
        target += QLatin1Char('/') + safeFileNameFromDescription(subFolder);
    // mkpath also succeeds when the folder is already there; the second test makes sure that the
    // result is a directory.
    if (!QDir().mkpath(target) || !QFileInfo(target).isDir()) {
        QVLOG(qvlog::kXT, QStringLiteral("CopyFileToIAppFolder: no folder %1").arg(target));
        return fail(phonePath, target, kFolderNotMade);
    }
    // The last non-empty part of the path: "/PHONE/DCIM/Photo.jpg" gives "Photo.jpg".
    const QString name = safeFileNameFromDescription(
        phonePath.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty));
    const QString destination = target + QLatin1Char('/') + freeName(target, name);

    auto copy = std::make_unique<Copy>(*this, phonePath, destination);
    Copy* started = copy.get();
    _copies.push_back(std::move(copy));
    // Reserve the name before the job starts, as the file may not be on disk yet. Two quick
    // requests for "Photo.jpg" thus get "Photo.jpg" and "Photo (1).jpg".
    _targets.insert(destination);
    started->job = DorvantiUSBCopyHdlr::sharedDorvantiUSBCopyHdlr().copyPathAsync(*local, destination, false, started);
    return 0;
}

void CopyFileToIAppFolder::stopAll()
{
    _copies.clear();
    _targets.clear();
}

void CopyFileToIAppFolder::copyEnded(Copy* copy, int status)
{
    // The pointer is only compared here; a copy that is no longer listed is ignored.
    const auto found = std::find_if(_copies.begin(), _copies.end(),
                                    [copy](const std::unique_ptr<Copy>& c) { return c.get() == copy; });
    if (found == _copies.end())
        return;
    // Out of the list before anyone hears of the end: an observer sees the
    // running count without this copy and may start the next one.
    std::unique_ptr<Copy> ended = std::move(*found);
    _copies.erase(found);
    // From here on only the disk decides whether the name is taken, so a failed copy that left no
    // file frees it.
    _targets.remove(ended->destination);
    if (status != 0)
        QVLOG(qvlog::kXT,
              QStringLiteral("CopyFileToIAppFolder: %1 -> %2 failed: %3")
                  .arg(ended->source, ended->destination)
                  .arg(status));
    post(ended->source, ended->destination, status);
}

void CopyFileToIAppFolder::post(const QString& source, const QString& destination, int status)
{
    platform::NotificationCenter::defaultCenter().post(QLatin1String(kDidCopyNotification), this,
                                                       {{QLatin1String(kSourceKey), source},
                                                        {QLatin1String(kDestinationKey), destination},
                                                        {QLatin1String(kStatusKey), status}});
}

int CopyFileToIAppFolder::fail(const QString& source, const QString& destination, int status)
{
    post(source, destination, status);
    return status;
}

QString CopyFileToIAppFolder::freeName(const QString& folder, const QString& name) const
{
    const auto taken = [&](const QString& candidate) {
        const QString path = folder + QLatin1Char('/') + candidate;
        // exists() follows links and is false for a dangling one, hence the separate test for a
        // link.
        const QFileInfo info(path);
        return info.exists() || info.isSymLink() || _targets.contains(path);
    };
    if (!taken(name))
        return name;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading or trailing dot starts no extension: ".nomedia" becomes ".nomedia (1)", while
    // "a.tar.gz" splits at its last dot and becomes "a.tar (1).gz".
    const bool hasExtension = dot > 0 && dot < name.size() - 1;
    const QString base = hasExtension ? name.left(dot) : name;
    const QString extension = hasExtension ? name.mid(dot) : QString();
    for (int n = 1;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(extension);
        if (!taken(candidate))
            return candidate;
    }
}
