/*
 * Saves the environment before a test and puts it back afterwards, and lets the test count or name
 * the entries left in its directory.
 */
#pragma once
// Test fixture for temporary files: TMPDIR points at a scratch directory for one test, so
// that leftovers can be counted.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/program_kind.h"
#include "support/test_support.h"

class TempDirFixture : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TMPDIR");
        hadTmpdir = old != nullptr;
        // Copied, because setenv may invalidate the pointer from getenv. The separate flag lets
        // TearDown tell an unset variable from an empty one.
        if (hadTmpdir) savedTmpdir = old;
        setenv("TMPDIR", dir.path().c_str(), 1);
    }
    void TearDown() override {
        if (hadTmpdir) setenv("TMPDIR", savedTmpdir.c_str(), 1);
        else unsetenv("TMPDIR");
        // A test may change this global, so it is reset for the next one.
        programKind = ProgramKind::Orvik;
    }
    int filesInDir() const {
        int count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++count;
        return count;
    }
    std::vector<std::string> namesInDir() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            names.push_back(entry.path().filename());
        return names;
    }

    testing_support::ScratchDir dir;
    bool hadTmpdir = false;
    std::string savedTmpdir;
};
