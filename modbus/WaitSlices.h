// Sleeps of a few milliseconds on Windows.
//
// The system's timer ticks every 15.6 ms unless a program asks for more:
// a 5 ms slice of the answer wait would then sleep three times as long and
// stretch every silence the exchange measures. The first call asks the
// system for 1 ms ticks for this process (timeBeginPeriod), for as long as
// it runs; later calls do nothing. The window's pump and the command line's
// wait call it too.
#pragma once

void UseMillisecondSlices();
