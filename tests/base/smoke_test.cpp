/*
 * Checks that raiseError throws an OrvikError whose what gives back the message passed in.
 */
#include <gtest/gtest.h>

#include "base/error.h"

TEST(ErrorTest, CarriesItsMessage) {
    try {
        raiseError("Cannot read data from file");
        FAIL() << "raiseError returned";
    } catch (const OrvikError& error) {
        EXPECT_STREQ(error.what(), "Cannot read data from file");
    }
}
