#include "frontend/NotInstalled.h"

#include "frontend/ExitCodes.h"
#include <variant>

namespace frontend {

bool IsNotInstalledEvent(const installlog::LogEvent& event) {
    const auto* file = std::get_if<installlog::FileEvent>(&event);
    return file && file->Failed() && file->op != QStringLiteral("delete");
}

void NotInstalledFiles::Watch(installlog::InstallLog& log) {
    log.Watch([this](const installlog::LogEvent& event) { Count(event); });
}

void NotInstalledFiles::Count(const installlog::LogEvent& event) {
    if (IsNotInstalledEvent(event))
        paths_ << std::get<installlog::FileEvent>(event).path;
    else if (const auto* left = std::get_if<installlog::LeftOutEvent>(&event))
        if (onDamagedMedium_ && onDamagedMedium_(left->path))
            paths_ << left->path;
}

int NotInstalledFiles::FinalCode(int code) const {
    return code == ExitNormal && any() ? ExitNotAllInstalled : code;
}

QString NotInstalledFiles::Line() const {
    return QStringLiteral("the run ended, but %1 %2 not installed: %3")
        .arg(paths_.size())
        .arg(paths_.size() == 1 ? QStringLiteral("file was") : QStringLiteral("files were"))
        .arg(paths_.join(QStringLiteral(", ")));
}

} // namespace frontend
