#pragma once
// What an output folder's manifest lists, read as the next run reads it.

#include <gtest/gtest.h>

#include <string>

#include "cli/manifest.h"
#include "tests/support/test_files.h"

inline Manifest ListedIn(const std::string& manifestFile) {
    Manifest manifest;
    std::string error;
    EXPECT_TRUE(manifest.Parse(ReadFile(manifestFile), error)) << manifestFile << ": " << error;
    return manifest;
}
