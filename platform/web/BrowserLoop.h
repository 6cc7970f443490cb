// The intro in a web page: the browser's animation frames drive the toolkit's one-turn message
// loop. Game time advances by an accumulator of elapsed milliseconds, a tick per 16 ms due, so
// any refresh rate gives the same speed; a backlog is capped, so a page that was not drawn for
// a while resumes without a burst of ticks. The picture goes to the canvas once per animation
// frame in which a tick ran.
#pragma once

#include <cstdint>

struct TBrowserIntro {
    // Creates the intro's window from its first tick on (the application is initialised).
    void (*Start)();
    // The intro's tick count, for the page's tests and figures.
    std::int32_t (*Ticks)();
};

// Hands the intro to the page, which starts it on the user's click (browsers let sound start
// only after a gesture) and again after each stop. Returns at once: the browser drives it.
void RunInBrowser(const TBrowserIntro& intro);
