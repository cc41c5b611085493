// The failure of a run: thrown by the runner's parts, caught and logged by the worker
// (a batch ends, a command-line run goes on with the next project).
#pragma once

#include <QString>

#include <stdexcept>

// A run failure that names the project or file and what went wrong. what() is UTF-8.
class ERunError : public std::runtime_error
{
  public:
    explicit ERunError(const QString &Message) : std::runtime_error(Message.toStdString()) {}
};
