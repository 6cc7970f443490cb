#include "sys/Signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

#include <csignal>

namespace {

constexpr int QuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The event system's own handler, which turns SIGTERM into a quit request.
void (*EventHandler)(int) = nullptr;
volatile sig_atomic_t Closing = 0; // a quit signal arrived, the close is under way
volatile sig_atomic_t InModal = 0;
volatile sig_atomic_t ModalChild = 0;
pid_t ModalParent = 0;
int ChildPipe[2] = {-1, -1};

void Install(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

void OnQuitSignal(int signal) {
    if (!EventHandler) { // nothing to close through: the signal's own action
        Install(signal, SIG_DFL);
        raise(signal);
        return;
    }
    if (!Closing) {
        Closing = 1;
        alarm(CloseSeconds); // SIGALRM's default action ends a close that hangs
    }
    if (ModalChild > 0) kill(static_cast<pid_t>(ModalChild), SIGTERM);
    EventHandler(SIGTERM);
    Install(SIGTERM, OnQuitSignal); // the event system's handler reinstalls itself
}

// Around every fork while a modal box is up: the child learns to die with its parent and
// tells the parent who it is.
void BeforeFork() {
    if (InModal && pipe2(ChildPipe, O_CLOEXEC) != 0) ChildPipe[0] = ChildPipe[1] = -1;
}

void InChild() {
    if (!InModal) return;
    for (int signal : QuitSignals)
        Install(signal, SIG_DFL);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != ModalParent) _exit(1); // the parent is already gone
    if (ChildPipe[1] >= 0) {
        const pid_t self = getpid();
        [[maybe_unused]] const ssize_t written = write(ChildPipe[1], &self, sizeof self);
        close(ChildPipe[1]);
        close(ChildPipe[0]);
    }
}

void InParent() {
    if (!InModal || ChildPipe[0] < 0) return;
    close(ChildPipe[1]);
    pid_t child = 0;
    if (read(ChildPipe[0], &child, sizeof child) == sizeof child) {
        ModalChild = child;
        if (Closing) kill(child, SIGTERM); // the quit came while the child was starting
    }
    close(ChildPipe[0]);
    ChildPipe[0] = ChildPipe[1] = -1;
}

} // namespace

void InstallQuitSignals() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction current {};
    sigaction(SIGTERM, nullptr, &current);
    if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler != SIG_DFL &&
        current.sa_handler != SIG_IGN)
        EventHandler = current.sa_handler;
    for (int signal : QuitSignals) {
        struct sigaction old {};
        sigaction(signal, nullptr, &old);
        if (old.sa_handler != SIG_IGN) Install(signal, OnQuitSignal); // nohup's choice stays
    }
    pthread_atfork(BeforeFork, InParent, InChild);
}

bool QuitSignalled() {
    return Closing != 0;
}

void CatchQuitSignals(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (int signal : QuitSignals)
        sigaction(signal, &action, nullptr);
}

TCloseDeadline::TCloseDeadline() {
    if (Closing) return; // the quit signal's limit already runs
    const unsigned pending = alarm(CloseSeconds);
    if (pending != 0) {
        alarm(pending); // someone else's alarm, sooner or later: theirs stays
        return;
    }
    FArmed = true;
}

TCloseDeadline::~TCloseDeadline() {
    if (FArmed && !Closing) alarm(0);
}

TQuitSignalsHeld::TQuitSignalsHeld() {
    static_assert(sizeof FSaved >= sizeof(sigset_t));
    sigset_t quit;
    sigemptyset(&quit);
    for (int signal : QuitSignals)
        sigaddset(&quit, signal);
    pthread_sigmask(SIG_BLOCK, &quit, reinterpret_cast<sigset_t*>(FSaved));
}

TQuitSignalsHeld::~TQuitSignalsHeld() {
    pthread_sigmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(FSaved), nullptr);
}

TModalChildScope::TModalChildScope() {
    ModalParent = getpid();
    ModalChild = 0;
    InModal = 1;
}

TModalChildScope::~TModalChildScope() {
    InModal = 0;
    ModalChild = 0;
}
