/*
 * Prepares the process in a fixed order: the environment, the Qt application, the program's own
 * options, then Google Benchmark's. The temporary home and the application are locals of the one
 * function, so both last for the whole run and go in reverse order, the application first.
 */
#include "BenchMain.h"

#include "TemporaryHome.h"

#include <QCoreApplication>
#include <QApplication>
#include <QGuiApplication>

#include <memory>
#include <optional>

namespace benchsupport {

int runBenchmarks(int argc, char** argv, const BenchMainOptions& options)
{
    std::optional<BenchTemporaryHome> home;
    if (options.temporaryHome)
        home.emplace();
    std::unique_ptr<QCoreApplication> app;
    if (options.widgets) {
        // Qt picks its platform while the application is constructed, so the variable has to be
        // set before that.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
    } else if (options.gui) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        for (const auto& [option, step] : options.processSteps)
            if (arg.startsWith(QLatin1String(option)))
                step(arg.mid(int(qstrlen(option))));
    }
    if (options.setUp)
        options.setUp(argc, argv);
    // Removes the options it knows from argv, so whatever is left counts as unrecognized.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (options.reporter)
        benchmark::RunSpecifiedBenchmarks(options.reporter);
    else
        benchmark::RunSpecifiedBenchmarks();
    if (options.afterRun)
        options.afterRun();
    benchmark::Shutdown();
    return 0;
}

} // namespace benchsupport
