// SPDX-License-Identifier: GPL-3.0-or-later
// The cost of one progress step on the shown main window, offscreen: the step
// alone, the step with a bare event pass that paints it, and the step with the
// runtime's own pump (as the scan and the copy pass do, one pump per name),
// which paints at the display's pace. Run with QT_QPA_PLATFORM=offscreen.
#include "../tests/support/TestPlatform.h"
#include "setup/Progress.h"
#include "setup/SetupRuntime.h"
#include "setup/VokSetup1.h"
#include <QApplication>
#include <benchmark/benchmark.h>

namespace {

struct ShownWindow {
    TestPlatform platform;
    SetupState& s = platform.s();
    ShownWindow() {
        ShowMainWindow(s, SetupCaption);
        QApplication::processEvents();
        s.main().PicM.SetDrawColor(QColor(0, 255, 0));
        s.ProgressPos = 1;
        s.ProgressRowOffset = 0;
        s.ProgressStep = 1;
    }
};

void BM_StepProgress(benchmark::State& bench) {
    ShownWindow w;
    for (auto _ : bench)
        StepProgress(w.s);
    bench.SetItemsProcessed(bench.iterations());
}

void BM_StepProgressAndPump(benchmark::State& bench) {
    ShownWindow w;
    for (auto _ : bench) {
        StepProgress(w.s);
        QApplication::processEvents();
    }
    bench.SetItemsProcessed(bench.iterations());
}

void BM_StepProgressWideSteps(benchmark::State& bench) {
    ShownWindow w;
    w.s.ProgressStep = 62; // a scan of 8 names: 62 columns a step
    for (auto _ : bench) {
        StepProgress(w.s);
        QApplication::processEvents();
    }
    bench.SetItemsProcessed(bench.iterations());
}

void BM_StepProgressAndRuntimePump(benchmark::State& bench) {
    ShownWindow w;
    for (auto _ : bench) {
        StepProgress(w.s);
        PumpEvents(w.s);
    }
    bench.SetItemsProcessed(bench.iterations());
}

void BM_StepProgressWideStepsRuntimePump(benchmark::State& bench) {
    ShownWindow w;
    w.s.ProgressStep = 62;
    for (auto _ : bench) {
        StepProgress(w.s);
        PumpEvents(w.s);
    }
    bench.SetItemsProcessed(bench.iterations());
}

BENCHMARK(BM_StepProgress)->Iterations(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StepProgressAndPump)->Iterations(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StepProgressWideSteps)->Iterations(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StepProgressAndRuntimePump)->Iterations(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StepProgressWideStepsRuntimePump)->Iterations(100000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
