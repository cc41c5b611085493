// Tables of named cases: each row type has a `const char *Name`, which names the test
// made from the row and is what gtest prints for a failing row instead of its bytes.
//
//     namespace
//     {
//     using TableRows::PrintTo; // found by gtest through the row's own namespace
//     struct TRow { const char *Name; ... };
//     ...
//     INSTANTIATE_TEST_SUITE_P(Rows, TTest, ::testing::ValuesIn(Rows), TableRows::RowName);
//     }
#pragma once

#include <ostream>
#include <string>

namespace TableRows
{

template <typename TRow>
requires requires(const TRow &R)
{
    R.Name;
}
void PrintTo(const TRow &Row, std::ostream *Os)
{
    *Os << Row.Name;
}

// The test name of a row: its Name.
struct TRowName {
    template <typename TInfo> std::string operator()(const TInfo &Info) const
    {
        return std::string(Info.param.Name);
    }
};
inline constexpr TRowName RowName{};

} // namespace TableRows
