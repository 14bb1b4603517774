// The link to the simulator's terminal never destroys what it finds.
#include "sim/DeviceLink.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Each test works in its own temporary directory, where the target exists as an empty file and the
// link path is only a name. A test puts there what MakeDeviceLink is to find, so no real terminal
// is touched.
class DeviceLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array and is read
        // only after the call.
        char pattern[] = "/tmp/mbsim-link-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        target = (dir / "pts0").string();
        std::ofstream(target) << "";
        link = (dir / "ttyMB").string();
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
    std::string target;
    std::string link;
    std::string error;
};

TEST_F(DeviceLinkTest, MakesAndRemovesTheLink) {
    ASSERT_TRUE(MakeDeviceLink(link, target, &error)) << error;
    EXPECT_EQ(fs::read_symlink(link), target);
    RemoveDeviceLink(link, target);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

TEST_F(DeviceLinkTest, ReplacesADanglingLink) {
    fs::create_symlink(dir / "gone", link);
    ASSERT_TRUE(MakeDeviceLink(link, target, &error)) << error;
    EXPECT_EQ(fs::read_symlink(link), target);
    // The two entries are pts0 and ttyMB; "gone" was never created.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2)
        << "temporary link left behind";
}

TEST_F(DeviceLinkTest, KeepsARegularFile) {
    std::ofstream(link) << "data";
    EXPECT_FALSE(MakeDeviceLink(link, target, &error));
    EXPECT_NE(error.find("not a symbolic link"), std::string::npos) << error;
    std::ifstream in(link);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "data");
}

TEST_F(DeviceLinkTest, KeepsALinkThatLeadsSomewhere) {
    const fs::path other = dir / "other";
    // The file must exist, or the link would dangle and could be replaced as in the test above.
    std::ofstream(other) << "";
    fs::create_symlink(other, link);
    EXPECT_FALSE(MakeDeviceLink(link, target, &error));
    EXPECT_EQ(fs::read_symlink(link), other);
}

TEST_F(DeviceLinkTest, RemoveLeavesAReplacedLink) {
    ASSERT_TRUE(MakeDeviceLink(link, target, &error)) << error;
    fs::remove(link);
    // This link dangles too, so only the path stored in it tells it from the one made here.
    fs::create_symlink(dir / "someone-else", link);
    RemoveDeviceLink(link, target);
    EXPECT_EQ(fs::read_symlink(link), dir / "someone-else");
}

}  // namespace
