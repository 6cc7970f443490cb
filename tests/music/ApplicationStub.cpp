// The units under test call Application.ProcessMessages() after each saved file. Here it only
// counts, so the tests need neither a window nor the rest of the platform.
#include "Application.h"
#include "Forms.h"
#include "MusicTestSupport.h"

int ProcessMessagesCalls = 0;

TApplication Application;

TApplication::~TApplication() = default;

void TApplication::ProcessMessages() {
    ++ProcessMessagesCalls;
}
