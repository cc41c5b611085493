// The one base of the system's errors: files, archives, runs, versions and patterns.
// Callers that handle any of them catch EBWError; the kinds below it exist for callers
// that treat one kind apart (the format code only reports, the runner decides).
#pragma once

#include <QString>

#include <stdexcept>

// A failure whose message names what failed (the file, archive, project, expression
// or pattern) and how. what() is UTF-8; Message() gives it back as text. Messages are
// shown to users and written to logs as they stand.
class EBWError : public std::runtime_error
{
  public:
    explicit EBWError(const QString &Message) : std::runtime_error(Message.toStdString()) {}
    QString Message() const { return QString::fromUtf8(what()); }
};
