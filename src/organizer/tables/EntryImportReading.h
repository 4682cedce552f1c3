#pragma once

#include "formats/VXDictionary.h"
#include "platform/FileIO.h"

#include <QStringList>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QVSyncDeviceDescription;

// The reading of an import's files and the reading of their entries into
// item forms: plain functions of their inputs, so that a worker thread runs
// them while the window goes on.
namespace entryimport {

// How a pane splits a file's bytes into entry texts (none when the bytes
// cannot be read) and counts the entries they begin.
struct Splitter {
    std::function<std::optional<QStringList>(const QByteArray& bytes)> split;
    std::function<int(const QByteArray& bytes)> begun;
};

// What an import's files give: the entry texts in order, the entries their
// texts begin, and the names of the files that gave nothing because they
// are larger than an import reads or could not be read.
struct FilesRead {
    QVariantList texts;
    int begun = 0;
    QStringList tooLarge;
    QStringList unreadable;
};

// The import's files, opened when the import was asked for (they may be
// removed afterwards), read and split. Stops early once stop is set.
FilesRead readFiles(std::vector<platform::OpenedFile>& files, const Splitter& splitter,
                    const std::atomic<bool>* stop = nullptr);

// Notes on what an import left out of its entries, in the user's words.
struct LeftOut {
    // "The photo of Ann Lee (14.0 MB) was left out: ..." per contact.
    QStringList photos;
};

// The item forms of entry texts for a list of property, as the list reads
// them. A contact's photo the phone could not be sent (no picture that can
// be read, or none small enough for the description's limit) is left out of
// its form and noted. Stops early (the rest without forms) once stop is set.
std::vector<std::optional<VXDictionary>> itemForms(const QVariantList& texts, int property,
                                                   const QVSyncDeviceDescription* description, LeftOut& leftOut,
                                                   const std::atomic<bool>* stop = nullptr);

} // namespace entryimport
