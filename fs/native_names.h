#pragma once
// What the user types and sees uses `/`; member names and masks use `\`.
#include <string>
#include <string_view>

// A mask or name as typed (command line, list file) in the form masks are matched in.
std::string toStoredName(std::string_view typed);
// A member name as it is shown on the console.
std::string toDisplayName(std::string_view stored);
