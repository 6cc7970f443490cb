// The application object: title, icon, the message loop with its idle processing, and the
// standard error box.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TForm;

// Work done when the message queue is empty (the frame timer).
class TIdleClient {
  public:
    virtual ~TIdleClient() = default;
    // One idle pass.
    virtual void ApplicationIdle() = 0;
    // Milliseconds until the next idle pass has work, 0 if now, -1 if nothing is scheduled.
    virtual int MillisecondsUntilDue() const = 0;
};

// A named resource built into the program (the icon).
struct TResourceRegistration {
    TResourceRegistration(const char* name, const std::uint8_t* data, std::size_t size);
};

class TApplication {
  public:
    TApplication() = default;
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Prepares the event system and loads the icon resource "MAINICON".
    void Initialize();
    std::string Title;

    // Creates a form; the first becomes the main form. `ref` is set before the form's
    // OnCreate runs. Errors in OnCreate are shown and creation goes on.
    template <class T> void CreateForm(T*& ref) {
        ref = nullptr;
        std::unique_ptr<T> form(new T());
        ref = form.get();
        AdoptForm(std::unique_ptr<TForm>(form.release()));
    }
    TForm* MainForm() const { return FMainForm; }

    // Shows the main form and runs the message loop until Terminate; then destroys the forms.
    void Run();
    // Handles every waiting message, without idle processing.
    void ProcessMessages();
    // One turn of the loop: a waiting message, or else one idle pass. Never blocks.
    void HandleMessage();
    void Terminate() { FTerminated = true; }
    bool Terminated() const { return FTerminated; }
    // Lets the message loop run again after Terminate.
    void ClearTerminated() { FTerminated = false; }
    // Hides and destroys every form, main form last; the event system stays up.
    void DestroyForms();
    // The display is gone for good: ends the process as a close would, each form's OnDestroy
    // (secondary forms first) run without its window, which can no longer be hidden or
    // destroyed. Status as ExitCode().
    [[noreturn]] void EndWithoutDisplay();

    // False while another application has the focus or the main window is minimised.
    bool Active() const { return FActive; }
    // What the window system reports when the focus comes or goes.
    void SetActive(bool active) { FActive = active; }

    // The standard error box: caption Title, error icon, the message with its full stop.
    // The text always goes to stderr; the box only where a person can answer it.
    void ShowException(const std::exception& error);
    // When set, handles errors in place of the standard error box.
    std::function<void(const std::exception&)> OnException;
    // The process's exit status: 1 once an error was reported, else 0.
    int ExitCode() const { return FExitCode; }

    void AddIdleClient(TIdleClient* client);
    void RemoveIdleClient(TIdleClient* client);

  private:
    friend class TEventDispatch; // hands the window system's events to the forms

    void AdoptForm(std::unique_ptr<TForm> form);
    void Idle();
    int MillisecondsUntilDue() const;

    std::vector<std::unique_ptr<TForm>> FForms;
    TForm* FMainForm = nullptr;
    std::vector<TIdleClient*> FIdleClients;
    int FExitCode = 0;
    bool FTerminated = false;
    bool FActive = true;
    bool FInitialized = false;
};

extern TApplication Application;
