// SPDX-License-Identifier: GPL-3.0-or-later
#include "Conversation.h"

namespace progman {

// Hands command strings to the manager, with an empty prefix where none is named, and answers a
// refusal with an error reply to D-Bus callers.
void Conversation::Execute(const QString& command) {
    ExecuteInPrefix(command, QString());
}

void Conversation::ExecuteInPrefix(const QString& command, const QString& prefix) {
    const Outcome outcome = manager_.Execute(command, prefix);
    if (!outcome.done && calledFromDBus())
        sendErrorReply(RefusedError, outcome.message);
}

} // namespace progman
