// Key codes of the overwrite question and the answers that stick for the command.
#include <gtest/gtest.h>

#include "app/overwrite_question.h"

namespace {

TEST(OverwriteQuestionTest, KeyCodes) {
    struct Case {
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
    };
    for (const Case& c : cases) EXPECT_EQ(answerForKey(c.key), c.answer) << "key " << c.key;
}

TEST(OverwriteQuestionTest, StandingAnswersAskNothing) {
    OverwriteQuery always;
    always.always = true;
    EXPECT_TRUE(askOverwrite(always));
    OverwriteQuery never;
    never.never = true;
    EXPECT_FALSE(askOverwrite(never));
}

}  // namespace
