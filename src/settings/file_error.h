// Errors of the state files and of other file work outside the ZIP engine.
#pragma once

#include "base/bw_error.h"

// A failure that names the file and what went wrong.
class EFileError : public EBWError
{
  public:
    using EBWError::EBWError;
};
