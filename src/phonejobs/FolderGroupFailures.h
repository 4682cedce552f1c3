#pragma once

#include <QString>
#include <QStringList>

// What a folder group (a re-listing, a copy either way) could not do: the
// first failure's code and text and the names it left out. The group ends
// with the first failure's code, whatever its later sub-jobs did, and its
// error text names what was left out.
class FolderGroupFailures {
public:
    // path as the user knows it: relative to base (the folder that holds the
    // copied folder), or whole when it lies outside base.
    static QString shownName(const QString& path, const QString& base);

    // A sub-job failed with code (and its error text); leftOut names what
    // is missing because of it (empty: nothing to name).
    void note(int code, const QString& text, const QString& leftOut);
    bool any() const { return _code != 0; }
    int firstCode() const { return _code; }
    const QString& firstText() const { return _text; }
    const QStringList& leftOut() const { return _leftOut; }

    // The group's end code: after a failure, a success or another failure
    // becomes the first failure's code; a suspension or a cancellation stays.
    int endCode(int code) const;
    // The first failure's text (generic when it had none) and the names
    // left out.
    QString errorText(const QString& generic) const;

private:
    int _code = 0;
    QString _text;
    QStringList _leftOut;
};
