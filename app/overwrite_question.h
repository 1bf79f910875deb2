#pragma once
// The question asked before an existing member or file is replaced, shared by add, move
// and extract. Answers "always" and "never" hold for the rest of the command.
#include "app/settings.h"

enum class OverwriteAnswer { Yes, No, Always, Never, Repeat };

// The answer a key stands for, after folding it to lower case: y, n, a, v, and the
// Cyrillic letters on the same keys, as single bytes of code page 866 or as characters of a
// UTF-8 terminal (platform::unicodeKey); any other key repeats the question.
OverwriteAnswer answerForKey(int key);

// True to replace. Asks only when neither always nor never is set; a key comes from the
// terminal without echo, and the end of input answers no.
bool askOverwrite(OverwriteQuery& query);
