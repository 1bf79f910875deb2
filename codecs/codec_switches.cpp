/*
 * Defines the process-wide switch record, which holds its defaults until something overwrites
 * them.
 */
#include "codecs/codec_switches.h"

CodecSwitches codecSwitches;
