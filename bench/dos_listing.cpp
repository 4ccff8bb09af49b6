// SPDX-License-Identifier: GPL-3.0-or-later
// The DOS layer on a large medium: a listing of a folder of 20,000 files and
// the resolution of 20,000 paths in it, with the directory cache and without.
#include "platform/dos/Dos.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

constexpr int kFiles = 20000;

QString NameOf(int i) {
    return QString("chassis%1.chc").arg(i, 5, 10, QChar('0'));
}

// One medium for every benchmark: a folder of kFiles files, last changed an
// hour ago as the folders of a real medium are.
struct Medium {
    QTemporaryDir root;
    QStringList dosPaths;

    Medium() {
        QDir(root.path()).mkpath("BIG");
        for (int i = 0; i < kFiles; ++i) {
            QFile f(root.path() + "/BIG/" + NameOf(i));
            f.open(QIODevice::WriteOnly);
            dosPaths << "C:\\BIG\\" + NameOf(i).toUpper();
        }
        timespec old[2] = {{0, UTIME_OMIT}, {time(nullptr) - 3600, 0}};
        utimensat(AT_FDCWD, QFile::encodeName(root.path() + "/BIG").constData(), old, 0);
    }
};

Medium& TheMedium() {
    static Medium medium;
    return medium;
}

void Prepare(dos::Dos& dos, bool cached) {
    dos.MapDrive('C', TheMedium().root.path());
    dos.SetDirectoryCacheEnabled(cached);
}

void BM_ListFolder(benchmark::State& state) {
    dos::Dos dos;
    Prepare(dos, state.range(0) != 0);
    for (auto _ : state) {
        QStringList names = dos.List("C:\\BIG\\*.*");
        if (names.size() != kFiles)
            state.SkipWithError("listing incomplete");
        benchmark::DoNotOptimize(names);
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}

// Resolves the first range(1) paths of the folder (all 20,000 with the cache;
// without it each path reads the folder again, so a sample gives the cost a path).
void BM_ResolvePaths(benchmark::State& state) {
    dos::Dos dos;
    Prepare(dos, state.range(0) != 0);
    const QStringList& paths = TheMedium().dosPaths;
    const int count = static_cast<int>(state.range(1));
    for (auto _ : state) {
        for (int i = 0; i < count; ++i)
            benchmark::DoNotOptimize(dos.HostPath(paths[i]));
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_AttributesOfPaths(benchmark::State& state) {
    dos::Dos dos;
    Prepare(dos, true);
    const QStringList& paths = TheMedium().dosPaths;
    for (auto _ : state) {
        for (const QString& path : paths)
            benchmark::DoNotOptimize(dos.GetAttr(path));
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}

// What the media scan does with a folder: one Dir$ walk with directories, and
// the attributes of every name.
void BM_ScanFolder(benchmark::State& state) {
    dos::Dos dos;
    Prepare(dos, state.range(0) != 0);
    for (auto _ : state) {
        int folders = 0;
        for (QString name = dos.Dir("C:\\BIG\\", dos::Directory); !name.isEmpty(); name = dos.Dir())
            if (name != "." && name != ".." && (dos.GetAttr("C:\\BIG\\" + name) & dos::Directory))
                ++folders;
        benchmark::DoNotOptimize(folders);
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}

// The scan as it is made now: the listing tells which names are folders.
void BM_ScanFolderByListing(benchmark::State& state) {
    dos::Dos dos;
    Prepare(dos, true);
    for (auto _ : state) {
        int folders = 0;
        for (QString name = dos.Dir("C:\\BIG\\", dos::Directory); !name.isEmpty(); name = dos.Dir())
            if (name != "." && name != ".." && dos.DirIsFolder())
                ++folders;
        benchmark::DoNotOptimize(folders);
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}

BENCHMARK(BM_ListFolder)->ArgName("cached")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResolvePaths)
    ->ArgNames({"cached", "paths"})
    ->Args({1, kFiles})
    ->Args({0, 200})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AttributesOfPaths)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanFolder)->ArgName("cached")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanFolderByListing)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
