// The intro's real start-up and frame sequencer, run on the headless device: no window, no
// display, no events, no sound device (the music library is not loaded: tick 100 finds none and
// the intro goes on silent); ticks are run one by one and the back buffer is the picture.
#pragma once

#include "toolkit/DXDraw.h"

class HeadlessIntro {
  public:
    // Starts the intro. `onStop`, when given, takes the quit signals back from the start-up.
    explicit HeadlessIntro(void (*onStop)(int) = nullptr);
    ~HeadlessIntro(); // destroys the window and leaves no handler of its own behind
    HeadlessIntro(const HeadlessIntro&) = delete;
    HeadlessIntro& operator=(const HeadlessIntro&) = delete;

    bool Started() const { return !FFailed; }
    // Runs the frame handler until it counts the next tick; false if the display never gets
    // ready.
    bool NextTick();
    const TDirectDrawSurface& BackBuffer() const;

  private:
    bool FFailed = false;
};
