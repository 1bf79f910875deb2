#pragma once
// A failure that ends one member's work but not the command's: it is shown as an error at
// once, and the command goes on with the other members and ends with an error after them.
void reportMemberError(const char* message);
