/*
 * Sends TERM, INT and HUP to OnQuit on the GUI thread through a local socket pair. The constructor
 * creates the pair, puts a notifier on the read end, and installs OnSignal for each signal,
 * keeping the earlier actions in GEarlier. The destructor undoes these steps in reverse.
 */
#include "ui/quit_signals.h"

#include <QSocketNotifier>

#include <array>
#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

int GPipe[2] = {-1, -1};
constexpr std::array<int, 3> Signals = {SIGTERM, SIGINT, SIGHUP};
// Indexed in step with Signals.
struct sigaction GEarlier[Signals.size()];

extern "C" void OnSignal(int Signal)
{
    // Only what is safe in a signal handler: one write.
    const unsigned char Byte = static_cast<unsigned char>(Signal);
    [[maybe_unused]] const ssize_t Written = ::write(GPipe[1], &Byte, 1);
}

} // namespace

TQuitSignals::TQuitSignals()
{
    // If the pair cannot be made, no handler is installed and FNotifier stays null, so the
    // destructor does nothing.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, GPipe) != 0)
        return;
    FNotifier = std::make_unique<QSocketNotifier>(GPipe[0], QSocketNotifier::Read);
    QObject::connect(FNotifier.get(), &QSocketNotifier::activated, FNotifier.get(), [this] {
        unsigned char Byte = 0;
        // Both ends are non-blocking, so this loop drains every pending byte and stops when read
        // finds none; two signals before a wakeup give two calls.
        while (::read(GPipe[0], &Byte, 1) == 1)
            if (OnQuit)
                OnQuit(Byte);
    });
    struct sigaction Action {
    };
    Action.sa_handler = OnSignal;
    sigemptyset(&Action.sa_mask);
    // System calls that the signal interrupts are restarted instead of failing with EINTR.
    Action.sa_flags = SA_RESTART;
    for (size_t I = 0; I < Signals.size(); ++I)
        ::sigaction(Signals[I], &Action, &GEarlier[I]);
}

TQuitSignals::~TQuitSignals()
{
    if (!FNotifier)
        return;
    // The earlier handlers come back before the descriptors close, so OnSignal is no longer
    // reached once the pair is gone.
    for (size_t I = 0; I < Signals.size(); ++I)
        ::sigaction(Signals[I], &GEarlier[I], nullptr);
    FNotifier.reset();
    ::close(GPipe[0]);
    ::close(GPipe[1]);
    GPipe[0] = GPipe[1] = -1;
}
