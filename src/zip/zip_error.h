// Errors of the ZIP engine. Every message is UTF-8 and names the archive file
// when one is involved; the caller decides whether an error ends its run.
#pragma once

#include "base/bw_error.h"

// A ZIP archive cannot be read, built or written: a malformed or unsupported
// archive, a limit of the classic format, a file that cannot be opened or
// replaced, an index out of range ("Index out of range.").
class EZipFileError : public EBWError
{
  public:
    using EBWError::EBWError;
};

// The data of an entry does not match its CRC-32: "CRC Error in \"<name>\".".
class EZipFileCRCError : public EZipFileError
{
  public:
    using EZipFileError::EZipFileError;
};
