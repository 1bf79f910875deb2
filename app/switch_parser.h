#pragma once
// The switches of the command line: an argument that begins with '-' edits Settings and
// is taken out; "--" ends switch parsing, so later arguments are plain ones.
#include "app/settings.h"

// Handles the switches of argv[1..argc-1] and packs the plain arguments at the front in
// their order (argv[0], the program name, stays first). Returns the number of plain
// arguments, program name included. An unknown switch raises "Unknown switch".
int parseSwitches(Settings& target, int argc, char** argv);

// One switch, given without its leading '-'.
void applySwitch(Settings& target, const char* text);

// The number at the head of text as atoi reads it (blanks, a sign, digits; 0 without
// digits), saturated to the int range instead of overflowing.
int readSwitchNumber(const char* text);
