// The frame timer: fires from the application's idle processing, at most once per idle pass,
// once at least Interval ms have passed since the previous tick began. Lost time is never
// made up; with ActiveOnly it rests while the application is inactive.
#pragma once

#include <cstdint>
#include <functional>

#include "toolkit/Application.h"
#include "toolkit/Forms.h"

using TDXTimerEvent = std::function<void(TObject* Sender, int LagCount)>;

class TDXTimer : public TComponent, private TIdleClient {
  public:
    explicit TDXTimer(TForm* owner);
    ~TDXTimer() override;

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool enabled);
    std::uint32_t Interval = 1000;
    bool ActiveOnly = true;
    TDXTimerEvent OnTimer;

  private:
    void ApplicationIdle() override;
    int MillisecondsUntilDue() const override;

    bool FEnabled = false;
    bool FResting = false;
    std::uint32_t FOldTime = 0;
};
