// TERM, INT and HUP (a logout, "kill", Ctrl-C in the terminal that started the window)
// end the program the way closing the window does, without losing what was typed:
// the handler only writes a byte to a pipe, and the GUI thread, woken by it, calls
// OnQuit between two of its events.
//
// Thread: made and destroyed on the GUI thread; one at a time. The signals' earlier
// handlers come back when it is destroyed.
#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

class TQuitSignals
{
  public:
    TQuitSignals();
    ~TQuitSignals();
    TQuitSignals(const TQuitSignals &) = delete;
    TQuitSignals &operator=(const TQuitSignals &) = delete;

    // On the GUI thread, once per signal received.
    std::function<void(int Signal)> OnQuit;

  private:
    std::unique_ptr<QSocketNotifier> FNotifier;
};
