#include "Conversation.h"

namespace progman {

void Conversation::Execute(const QString& command) {
    const Outcome outcome = manager_.Execute(command);
    if (!outcome.done && calledFromDBus())
        sendErrorReply(RefusedError, outcome.message);
}

} // namespace progman
