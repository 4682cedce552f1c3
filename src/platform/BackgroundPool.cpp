#include "platform/BackgroundPool.h"

#include "platform/WorkerTask.h"

#include <QThreadPool>

namespace platform {

QThreadPool& backgroundPool()
{
    static QThreadPool pool;
    static const bool ended = (endThreadsWithApplication(&pool), true);
    Q_UNUSED(ended);
    return pool;
}

} // namespace platform
