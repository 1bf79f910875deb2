#pragma once
// Every failure in the system is raised as a plain text message and caught once, by the
// program entry, which prints "Error: <message>".
#include <stdexcept>
#include <string>

class OrvikError : public std::runtime_error {
public:
    explicit OrvikError(const std::string& message) : std::runtime_error(message) {}
};

[[noreturn]] inline void raiseError(const std::string& message) { throw OrvikError(message); }

// A failure that concerns one source file only (it vanished, cannot be read, or changed
// while it was compressed): the add goes on with the other files.
class SourceFileError : public OrvikError {
public:
    explicit SourceFileError(const std::string& message) : OrvikError(message) {}
};

[[noreturn]] inline void raiseSourceError(const std::string& message) { throw SourceFileError(message); }
