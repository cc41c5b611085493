// PCRE2 (8-bit code units, UTF-8 subjects) behind owners that free what they hold:
// compiled code and match data never leak on an early return or a throw.
//
// Thread: a compiled TPcreCode is never changed, so copies (which share the code) may
// be matched from several threads at once, each thread with its own TPcreMatch.
#pragma once

#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 8
#endif
#include <pcre2.h>

#include <QByteArray>
#include <QString>

#include <memory>

// The text of a PCRE2 error code, or "error <code>" for a code PCRE2 does not know.
QString PcreMessage(int ErrorCode);

// One compiled expression. Compiling never throws: a refused expression leaves the
// object empty (operator bool false) with the reason in ErrorMessage/ErrorOffset.
class TPcreCode
{
  public:
    // Compiles Expression (given as text, compiled as its UTF-8) with Options
    // (PCRE2_UTF and friends).
    TPcreCode(const QString &Expression, uint32_t Options);

    explicit operator bool() const { return bool(FCode); }
    const pcre2_code *Get() const { return FCode.get(); }
    // Why compiling failed, and the offset in the UTF-8 expression where it did.
    QString ErrorMessage() const { return PcreMessage(FError); }
    PCRE2_SIZE ErrorOffset() const { return FErrorOffset; }

  private:
    std::shared_ptr<pcre2_code> FCode;
    int FError = 0;
    PCRE2_SIZE FErrorOffset = 0;
};

// Match data for the whole match (group 0), reused across matches by one thread.
class TPcreMatch
{
  public:
    // Throws std::bad_alloc when PCRE2 cannot allocate it.
    TPcreMatch();

    // pcre2_match of Code (which must be compiled) on the UTF-8 Subject from its start,
    // with Options (PCRE2_NOTEMPTY and friends). Returns PCRE2's result: >= 0 matched,
    // PCRE2_ERROR_NOMATCH, or another negative error code (PcreMessage tells it).
    int Run(const TPcreCode &Code, const QByteArray &Subject, uint32_t Options = 0);
    // Start and end (byte offsets) of the last successful match.
    PCRE2_SIZE Start() const;
    PCRE2_SIZE End() const;

  private:
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> FData;
};
