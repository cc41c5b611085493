// A host that shows nothing: for work whose result alone counts (the version step whose
// result the editor shows, a benchmark's runs).
#pragma once

#include "runner/worker.h"

#include <QObject>

class TQuietHost : public TRunHost
{
  public:
    void LogMsg(const QString &) override {}
    QObject *Context() override { return &FContext; }

  private:
    QObject FContext;
};
