#include "setup/SetupState.h"
#include "media/StpChooF.h"
#include "platform/answers/Answers.h"
#include "platform/dos/Dos.h"
#include "setup/Notice.h"
#include "setup/VokSetup1.h"

SetupState::SetupState(Platform platform) : sys(platform) {
    MainWindow = std::make_unique<VokSetup1>(*this);
}

SetupState::~SetupState() = default;

StpChooF& SetupState::chooseFiles() {
    if (!ChooseFilesDialog)
        ChooseFilesDialog = std::make_unique<StpChooF>(*this);
    return *ChooseFilesDialog;
}
