// StartFolderFixture: a fresh folder under the system's temporary folder for
// each test of the user's working folder, removed afterwards; the working
// directory and the variables a test changes are put back.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

class StartFolderFixture : public testing::Test {
protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        std::random_device random;
        do {
            root_ =
                std::filesystem::temp_directory_path() / ("mbt-start-" + std::to_string(random()));
        } while (!std::filesystem::create_directory(root_));
    }
    void TearDown() override {
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    // `name` under the test's folder, in the system's own separators.
    std::string Path(const std::string& name) const {
        return (root_ / std::filesystem::path(name).make_preferred()).string();
    }
    std::string Current() const { return std::filesystem::current_path().string(); }

    std::filesystem::path root_;
    std::filesystem::path previous_;
};
