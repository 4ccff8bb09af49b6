// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sanitizers' options for a process that the kill shim is preloaded into:
// the shim comes before the sanitizers' runtime, and its interposed calls
// cannot run while that runtime opens a report file of its own at start, so
// such a process reports on standard error instead (where the test that reads
// its exit code sees it).
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

inline QString WithoutLogPath(const QString& options) {
    QStringList kept;
    for (const QString& option : options.split(':', Qt::SkipEmptyParts))
        if (!option.startsWith("log_path="))
            kept << option;
    return kept.join(':');
}

inline QString AsanOptionsForPreloadedShim(const QString& options) {
    const QString kept = WithoutLogPath(options);
    return (kept.isEmpty() ? QString() : kept + ':') + "verify_asan_link_order=0";
}

// Puts both sanitizers' options for the shim into env.
inline void SanitizersForPreloadedShim(QProcessEnvironment& env) {
    env.insert("ASAN_OPTIONS", AsanOptionsForPreloadedShim(qEnvironmentVariable("ASAN_OPTIONS")));
    env.insert("UBSAN_OPTIONS", WithoutLogPath(qEnvironmentVariable("UBSAN_OPTIONS")));
}
