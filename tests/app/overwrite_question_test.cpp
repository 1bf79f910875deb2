// Key codes of the overwrite question and the answers that stick for the command.
#include <gtest/gtest.h>

#include "app/overwrite_question.h"
#include "platform/console.h"

namespace {

// Bare codes and codes marked with unicodeKey are separate ranges: 0x8D alone means Yes, but with
// the mark it means Repeat, and so does a marked 'y'. Enter is also Repeat, so no answer is taken
// by default.
TEST(OverwriteQuestionTest, KeyCodes) {
    struct Case {
        // An int, since the marked codes do not fit in a char.
        int key;
        OverwriteAnswer answer;
    } cases[] = {
        {'y', OverwriteAnswer::Yes},    {'Y', OverwriteAnswer::Yes},    {0x8D, OverwriteAnswer::Yes},
        {0xAD, OverwriteAnswer::Yes},   {'n', OverwriteAnswer::No},     {'N', OverwriteAnswer::No},
        {0x92, OverwriteAnswer::No},    {0xE2, OverwriteAnswer::No},    {'a', OverwriteAnswer::Always},
        {'A', OverwriteAnswer::Always}, {0x94, OverwriteAnswer::Always}, {0xE4, OverwriteAnswer::Always},
        {'v', OverwriteAnswer::Never},  {'V', OverwriteAnswer::Never},  {0x8C, OverwriteAnswer::Never},
        {0xAC, OverwriteAnswer::Never}, {'\n', OverwriteAnswer::Repeat}, {'x', OverwriteAnswer::Repeat},
        {0xED, OverwriteAnswer::Repeat},
        // The same letters from a UTF-8 terminal, each one whole character.
        {platform::unicodeKey | 0x41D, OverwriteAnswer::Yes},    {platform::unicodeKey | 0x43D, OverwriteAnswer::Yes},
        {platform::unicodeKey | 0x422, OverwriteAnswer::No},     {platform::unicodeKey | 0x442, OverwriteAnswer::No},
        {platform::unicodeKey | 0x424, OverwriteAnswer::Always}, {platform::unicodeKey | 0x444, OverwriteAnswer::Always},
        {platform::unicodeKey | 0x41C, OverwriteAnswer::Never},  {platform::unicodeKey | 0x43C, OverwriteAnswer::Never},
        {platform::unicodeKey | 'y', OverwriteAnswer::Repeat},   {platform::unicodeKey | 0x8D, OverwriteAnswer::Repeat},
    };
    // The code is printed in decimal, so a failure at 0x8D reads "key 141".
    for (const Case& c : cases) EXPECT_EQ(answerForKey(c.key), c.answer) << "key " << c.key;
}

// A standing answer must be returned without reading a key, since nobody is there to press one
// during a test run.
TEST(OverwriteQuestionTest, StandingAnswersAskNothing) {
    OverwriteQuery always;
    always.always = true;
    EXPECT_TRUE(askOverwrite(always));
    // A fresh query, so that the always flag set above cannot decide this answer.
    OverwriteQuery never;
    never.never = true;
    EXPECT_FALSE(askOverwrite(never));
}

}  // namespace
