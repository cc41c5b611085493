// Catching an expected error: runs a callable that must throw E (or a type derived from
// it) and returns the error's message, so that a test can check what the message names:
//
//     const QString Message = ErrorMessage<EFileError>([&] { List.SaveToFile(Path); });
//     EXPECT_TRUE(Message.contains(Path)) << Message.toStdString();
//
// When nothing is thrown, a failure is recorded at the caller's line and the message is
// empty. Any other exception passes through and fails the test as gtest reports it.
#pragma once

#include <QString>

#include <gtest/gtest.h>

#include <typeinfo>
#include <utility>

// The caller's file and line come from the builtins as default arguments, which both
// compilers we build with evaluate at the call site (std::source_location needs a
// builtin that clang 14 lacks).
template <class E, class F>
QString ErrorMessage(F &&Call, const char *File = __builtin_FILE(), int Line = __builtin_LINE())
{
    try {
        std::forward<F>(Call)();
    } catch (const E &Error) {
        return QString::fromUtf8(Error.what()); // the system's errors keep UTF-8 in what()
    }
    ADD_FAILURE_AT(File, Line) << "expected an error of type " << typeid(E).name()
                               << "; nothing was thrown";
    return {};
}
