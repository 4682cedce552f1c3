/*
 * Folds the failures of a group's sub-jobs into one code and one message. note() is called as they
 * happen, keeping the first code and text but collecting names from every failure; endCode() and
 * errorText() read the result.
 */
#include "phonejobs/FolderGroupFailures.h"

#include "jobs/JobCodes.h"
#include "jobs/JobNames.h"
#include "phonejobs/FileJobNames.h"

namespace {
// More names than this are counted, not listed.
constexpr qsizetype kNamesShown = 5;
} // namespace

void FolderGroupFailures::note(int code, const QString& text, const QString& leftOut)
{
    if (!jobcodes::isFailure(code))
        return;
    if (_code == 0) {
        _code = code;
        // The neutral default text is dropped, so errorText() uses the caller's generic one.
        _text = text == jobnames::kDefaultErrorString ? QString() : text;
    }
    if (!leftOut.isEmpty() && !_leftOut.contains(leftOut))
        _leftOut.append(leftOut);
}

int FolderGroupFailures::endCode(int code) const
{
    if (_code != 0 && (code == 0 || code == jobcodes::kNothingToDo || jobcodes::isFailure(code)))
        return _code;
    return code;
}

QString FolderGroupFailures::shownName(const QString& path, const QString& base)
{
    // With base "/E:", "/E:/Music/a.mp3" becomes "Music/a.mp3"; a path equal to base becomes
    // empty, which note() does not list.
    if (!path.startsWith(base))
        return path;
    QString shown = path.mid(base.size());
    while (shown.startsWith(QLatin1Char('/')))
        shown.remove(0, 1);
    return shown;
}

QString FolderGroupFailures::errorText(const QString& generic) const
{
    const QString head = _text.trimmed().isEmpty() ? generic : _text;
    if (_leftOut.isEmpty())
        return head;
    QString names = _leftOut.mid(0, kNamesShown).join(QStringLiteral(", "));
    // Seven names show five and " (+2)".
    if (_leftOut.size() > kNamesShown)
        names += QStringLiteral(" (+%1)").arg(_leftOut.size() - kNamesShown);
    return QStringLiteral("%1  %2").arg(head, filejobnames::formatLocalized(filejobnames::kFolderGroupLeftOut, names));
}
