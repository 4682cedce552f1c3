#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// One running program per user: the first start holds a lock in the
// application support folder (where the sync hub's store lives) and listens
// on a local socket; a later start finds the lock taken, asks the running
// program to bring its main window forward and ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // folder: where the lock lives (the application support folder unless a
    // test names another).
    explicit SingleInstance(QString folder = QString(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the only one; it then keeps the lock and
    // answers later starts until it is destroyed.
    bool claim();
    bool isClaimed() const { return m_lockFd >= 0; }

    // For a start that found the lock taken: asks the running program to show
    // its main window. False when it did not answer within a few seconds.
    bool activateRunning() const;

    // The path of the local socket for a folder, in the user's private
    // runtime folder (platform::runtimeDirectory()); empty when there is none.
    // Only a peer running as this user is answered, and only its answer
    // counts.
    static QString serverName(const QString& folder);

Q_SIGNALS:
    void activationRequested();

private:
    QString m_folder;
    int m_lockFd = -1;
    QLocalServer* m_server = nullptr;
};
