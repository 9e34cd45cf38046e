#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>
#include <type_traits>

// A parameterised case's test name from its label: letters and digits kept,
// each run of anything else one underscore ("drama stored above, up" gives
// "drama_stored_above_up"), so names read well and stay the same run to run.
inline std::string testCaseName(std::string_view label)
{
    std::string name;
    for (const char c : label) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    while (!name.empty() && name.back() == '_')
        name.pop_back();
    return name;
}

// The name generator of a suite whose parameter is its label, or has one as
// its `name`.
struct CaseNameFromLabel {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const
    {
        if constexpr (std::is_convertible_v<const Case&, std::string_view>)
            return testCaseName(info.param);
        else
            return testCaseName(info.param.name);
    }
};
