#pragma once
// Banner and usage text of the running program (orvik or orvik-exp).
#include <string>

std::string usageText();
