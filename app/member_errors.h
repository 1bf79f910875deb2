#pragma once
// A failure that ends one member's work but not the command's: it is shown as an error at
// once, and the command goes on with the other members and ends with an error after them.
#include <string>

void reportMemberError(const char* message);
// Members reported since the start of the command.
int memberErrorCount();
// Raises "<count> <what>" (for example "2 members not extracted") when any member failed.
void raiseIfMembersFailed(const std::string& what);
