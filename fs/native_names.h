#pragma once
// What the user types and sees uses `/`; member names and masks use `\`.
#include <string>
#include <string_view>

// A mask or name as typed (command line, list file) in the form masks are matched in.
std::string toStoredName(std::string_view typed);
// A member name as it is shown on the console: `/` separators, and every byte that could
// steer a terminal (controls, DEL, C1 controls in UTF-8) written as \x followed by two hex
// digits.
std::string toDisplayName(std::string_view stored);
