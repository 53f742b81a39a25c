#pragma once
// A test fixture whose tests run with a fresh temporary folder as the current folder.

#include "tests/support/TempDir.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace padprobe::test {

class InTempFolder : public ::testing::Test {
protected:
  void SetUp() override {
    Saved = std::filesystem::current_path();
    std::filesystem::current_path(Dir.Path());
    Root = Wide(std::filesystem::current_path());
  }
  void TearDown() override { std::filesystem::current_path(Saved); }
  TempDir Dir;
  std::filesystem::path Saved;
  std::u16string Root; // the current folder, as the program's services name it
};

} // namespace padprobe::test
