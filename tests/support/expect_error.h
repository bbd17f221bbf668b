#pragma once
// The one check every error test uses: the action throws exactly E, whose
// message is exactly `message`.

#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <typeinfo>

namespace test {

template <class E, class F>
void expect_error(F&& action, const std::string& message) {
    try {
        action();
        ADD_FAILURE() << "nothing was thrown, expected \"" << message << "\"";
    } catch (const std::exception& error) {
        EXPECT_EQ(typeid(error), typeid(E)) << "thrown: " << typeid(error).name();
        EXPECT_EQ(error.what(), message);
    }
}

}  // namespace test
