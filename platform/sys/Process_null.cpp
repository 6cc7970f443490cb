// Where a program starts with its streams set up and no signals to fear (a browser tab).
#include "sys/Process.h"

void PrepareProcess() {}

bool DescriptorsExhausted() {
    return false;
}
