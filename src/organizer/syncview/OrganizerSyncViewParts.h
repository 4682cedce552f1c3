#pragma once

// What the sync settings page's source files share: the groups tables' model
// and the readers of the work environment's dictionaries.

#include <QAbstractTableModel>
#include <QString>
#include <QVariant>

#include <optional>

class OrganizerSyncView;

// The rows of a groups table: the kind's "Groups" in the dictionary's order,
// one check cell each titled with the group's name.
class SyncGroupsModel : public QAbstractTableModel {
public:
    SyncGroupsModel(OrganizerSyncView& view, int kind) : QAbstractTableModel(&view), view_(view), kind_(kind) { }

    void reload();

    int rowCount(const QModelIndex& parent) const override;
    int columnCount(const QModelIndex& parent) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // The group that new items join cannot be switched off.
    bool isTarget(int row) const;

private:
    QVariantMap groups() const;
    QStringList groupIds() const;

    OrganizerSyncView& view_;
    int kind_;
};

namespace syncviewparts {

// The kinds' names when no phone gives its database names, in kind order.
extern const char* const kKindNames[4];

// A number from a dictionary; none when absent or of another type.
std::optional<double> numberOf(const QVariant& value);

// A wrong-typed entry is reported once per key and kind.
void logWrongType(const QString& kind, const QString& key, const QVariant& value);

} // namespace syncviewparts
