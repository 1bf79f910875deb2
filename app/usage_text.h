#pragma once
// Banner and usage text of the running program (orvik or orvik-exp).
#include <string>

std::string usageText();

// What --version prints: the banner's line that carries the version (orvik-exp's banner
// gives the name and the version on two lines, and both are printed).
std::string versionText();
