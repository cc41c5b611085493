/*
 * Wraps PCRE2 compiling and matching. Compiled code lives in a shared_ptr freed by
 * pcre2_code_free. Match data lives in a unique_ptr with room for one offset pair, so Start and
 * End read group 0 of the last match.
 */
#include "runner/pcre_regex.h"

#include <new>

QString PcreMessage(int ErrorCode)
{
    // Any negative return from PCRE2 falls back to "error N".
    PCRE2_UCHAR Buffer[256];
    if (pcre2_get_error_message(ErrorCode, Buffer, sizeof Buffer) < 0)
        return QStringLiteral("error %1").arg(ErrorCode);
    return QString::fromUtf8(reinterpret_cast<const char *>(Buffer));
}

TPcreCode::TPcreCode(const QString &Expression, uint32_t Options)
{
    const QByteArray Utf8 = Expression.toUtf8();
    pcre2_code *Code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(Utf8.constData()), Utf8.size(),
                                     Options, &FError, &FErrorOffset, nullptr);
    // A failed compile leaves FCode null, while FError and FErrorOffset keep the reason.
    if (Code)
        FCode.reset(Code, &pcre2_code_free);
}

TPcreMatch::TPcreMatch() : FData(pcre2_match_data_create(1, nullptr), &pcre2_match_data_free)
{
    if (!FData)
        throw std::bad_alloc();
}

int TPcreMatch::Run(const TPcreCode &Code, const QByteArray &Subject, uint32_t Options)
{
    return pcre2_match(Code.Get(), reinterpret_cast<PCRE2_SPTR>(Subject.constData()),
                       Subject.size(), 0, Options, FData.get(), nullptr);
}

PCRE2_SIZE TPcreMatch::Start() const
{
    return pcre2_get_ovector_pointer(FData.get())[0];
}

PCRE2_SIZE TPcreMatch::End() const
{
    return pcre2_get_ovector_pointer(FData.get())[1];
}
