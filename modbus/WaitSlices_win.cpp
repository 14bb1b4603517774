#include <windows.h>
// timeapi.h needs windows.h first.
#include <timeapi.h>

#include "modbus/WaitSlices.h"

void UseMillisecondSlices() {
    // Held until the process ends, when the system drops it by itself.
    static const bool asked = timeBeginPeriod(1) == TIMERR_NOERROR;
    (void)asked;
}
