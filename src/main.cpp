// SPDX-License-Identifier: GPL-3.0-or-later
// voksetup: the installer's entry. The front end reads the options and the
// response file before anything on disk is touched, then runs the session.
#include "frontend/RunSession.h"

int main(int argc, char** argv) {
    return frontend::RunVokSetup(argc, argv);
}
