// The millisecond clock's turns, for a Windows wait that must end on one.
#pragma once

// 100 ns units from now until the millisecond clock (timeGetTime's: the performance counter in
// whole milliseconds) shows `milliseconds` more than it shows now: that many whole milliseconds
// less the part of the current one already gone. A caller that read the clock itself a moment
// before and finds the clock turned since waits one millisecond more than it meant, rarely.
long long HundredNsUntilClockPasses(int milliseconds);
