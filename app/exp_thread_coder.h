#pragma once
// The PPM* stream coders of orvik-exp: the program's entry hands in a factory, and every
// thread that codes streams makes its own coder (engine and range coder) from it on first
// use and keeps it for its later streams, so that workers share no engine state.
#include <functional>
#include <memory>

class ExpStreamCoder;

using ExpStreamCoderFactory = std::function<std::unique_ptr<ExpStreamCoder>()>;

// Set by the program's entry before any command (tests set their own). A new factory
// replaces every thread's coder at that thread's next use.
void setExpStreamCoderFactory(ExpStreamCoderFactory factory);

// The calling thread's coder; raises an error when no factory was set.
ExpStreamCoder& threadExpStreamCoder();
