/*
 * Collects the paths of failed file events from the log it watches, deletes excepted, and turns
 * them into the final exit code and a closing message.
 */
#include "platform/answers/NotInstalled.h"

#include "platform/answers/InstallLog.h"
#include "platform/answers/Options.h"

namespace answers {

// InstallLog::File leaves out error and reason on success, so either one marks a failure.
bool IsNotInstalledEvent(const QJsonObject& event) {
    return event["event"].toString() == QStringLiteral("file") &&
           event["op"].toString() != QStringLiteral("delete") &&
           (event.contains("error") || event.contains("reason"));
}

// The log keeps this pointer, so the object must outlive the log's last event.
void NotInstalledFiles::Watch(InstallLog& log) {
    log.Watch([this](const QJsonObject& event) { Count(event); });
}

void NotInstalledFiles::Count(const QJsonObject& event) {
    if (IsNotInstalledEvent(event))
        paths_ << event["path"].toString();
}

// A code other than ExitNormal is kept.
int NotInstalledFiles::FinalCode(int code) const {
    return code == ExitNormal && any() ? ExitNotAllInstalled : code;
}

QString NotInstalledFiles::Line() const {
    return QStringLiteral("the run ended, but %1 %2 not installed: %3")
        .arg(paths_.size())
        .arg(paths_.size() == 1 ? QStringLiteral("file was") : QStringLiteral("files were"))
        .arg(paths_.join(QStringLiteral(", ")));
}

} // namespace answers
