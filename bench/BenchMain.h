// The main of every benchmark program: the application, then Google
// Benchmark's options, run and shutdown.
#pragma once

#include <benchmark/benchmark.h>

#include <QString>

#include <functional>
#include <utility>
#include <vector>

namespace benchsupport {

struct BenchMainOptions {
    // HOME and the XDG folders point into a temporary folder for the whole run.
    bool temporaryHome = false;
    // A QGuiApplication on the offscreen platform instead of a QCoreApplication.
    bool gui = false;
    // A QApplication (widgets) on the offscreen platform.
    bool widgets = false;
    // Runs once the application exists, before Google Benchmark reads its
    // options: it may take options of its own out of argv and register
    // benchmarks.
    std::function<void(int& argc, char** argv)> setUp;
    // Options that make the program one step of a whole-process benchmark
    // (the benchmark starts itself again with one): an argument that starts
    // with an option's text hands the rest to its function, which never
    // returns.
    std::vector<std::pair<const char*, std::function<void(const QString& value)>>> processSteps;
    // Receives the results in place of the console reporter when set.
    benchmark::BenchmarkReporter* reporter = nullptr;
    // Runs after the benchmarks, before the shutdown: summaries of the run.
    std::function<void()> afterRun;
};

int runBenchmarks(int argc, char** argv, const BenchMainOptions& options = {});

} // namespace benchsupport
