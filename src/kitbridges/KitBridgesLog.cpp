/*
 * Routes the bridges' lines to two named logs and defines their console category.
 */
#include "kitbridges/KitBridgesLog.h"

#include "foundation/NamedLog.h"

// Debug lines stay off unless logging rules enable them.
Q_LOGGING_CATEGORY(lcKitBridges, "marvesto.kitbridges", QtInfoMsg)

void MMConnLog(const QString& line)
{
    QVLOG(qvlog::kConn, line);
}

void MMXTLog(const QString& line)
{
    QVLOG(qvlog::kXT, line);
}
