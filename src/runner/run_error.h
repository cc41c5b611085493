// The failure of a run: thrown by the runner's parts, caught and logged by the worker
// (a batch ends, a command-line run goes on with the next project).
#pragma once

#include "base/bw_error.h"

// A run failure that names the project or file and what went wrong.
class ERunError : public EBWError
{
  public:
    using EBWError::EBWError;
};
