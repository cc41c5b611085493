// Errors of the state files and of other file work outside the ZIP engine.
#pragma once

#include <QString>
#include <stdexcept>

// A failure that names the file and what went wrong. what() is UTF-8.
class EFileError : public std::runtime_error
{
  public:
    explicit EFileError(const QString &Message) : std::runtime_error(Message.toStdString()) {}
    QString Message() const { return QString::fromUtf8(what()); }
};
