/*
 * Stands in for the owner of a files mirror: a test sets the public fields, the overrides answer
 * from them or with fixed texts, and two setters record what the mirror hands back.
 */
#pragma once

#include "phone/BackupRules.h"
#include "phone/MirrorOwner.h"

#include <QStringList>

// A device as the files mirror sees it, for tests, benchmarks and fuzz
// targets: every answer from a field; phone paths are already internal.
struct FakeMirrorDevice : MirrorOwner {
    bool history = false;
    // Answers both backup questions, so single entries cannot be refused while the backup as a
    // whole is wanted.
    bool backup = true;
    bool internalMemory = true;
    bool memoryCard = true;
    bool internalInArchive = false;
    // Holds the last pointer handed over, without owning it.
    FilesMirror* handedMirror = nullptr;
    QStringList states;
    QStringList organizerFiles;
    QVariantMap dict{{QStringLiteral("Common.SerialNo"), QStringLiteral("123")}};

    bool isHistory() const override { return history; }
    bool wantsBackupNow() const override { return backup; }
    bool wantsToBackup(const PhoneFileEntry&) const override { return backup; }
    bool hasInternalMemory() const override { return internalMemory; }
    bool hasMemoryCard() const override { return memoryCard; }
    // The memory card is never in the archive, whatever internalInArchive says.
    bool volumeInArchive(bool external) const override { return !external && internalInArchive; }
    QString uniqueMirrorName() const override { return QStringLiteral("KG800-123.dzmir"); }
    QString settingText(const QString& key) const override
    {
        // Any other key gets "123", the same text as the serial number in dict.
        return key == QLatin1String("Dorvanti.Model") ? QStringLiteral("KG800") : QStringLiteral("123");
    }
    QString internalPath(const QString& phonePath) const override { return phonePath; }
    std::optional<QVariantMap> deviceDict() const override { return dict; }
    void setHistoryFiles(const QStringList& s, const QStringList& o) override
    {
        states = s;
        organizerFiles = o;
    }
    void setMirror(FilesMirror* mirror) override { handedMirror = mirror; }
};
