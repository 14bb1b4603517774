// The simulator's config file read from disk: a path that cannot be read,
// and anything but a regular file, are errors that name the path.
#include "sim/SimIni.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

TEST(SimIni, UnreadableFileNamesThePath) {
    BusConfig config;
    std::string error;
    EXPECT_FALSE(LoadSimConfig("/nonexistent/line.ini", &config, &error));
    // Compares the start only, as the reason after the colon is left open.
    EXPECT_EQ(error.rfind("/nonexistent/line.ini: cannot read:", 0), 0u) << error;
}

TEST(SimIni, OnlyARegularFileIsAConfig) {
    // mkdtemp writes the folder's final name over the X's, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/simini-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string fifo = dir + "/line.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = dir + "/line.ini";
    // A link with a config's usual name that leads to a folder: the error must tell the kind of
    // the target, not of the link.
    ASSERT_EQ(symlink(dir.c_str(), link.c_str()), 0);
    struct Case {
        std::string path;
        const char* kind;
    };
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so a loader
    // that did so before looking at the kind would hang.
    for (const Case& c : {Case{dir, "a folder"}, Case{link, "a folder"}, Case{fifo, "a FIFO"},
                          Case{"/dev/null", "a character device"}}) {
        BusConfig config;
        // A value no default would give, so any write to the config shows.
        config.baud = 1234;
        std::string error;
        EXPECT_FALSE(LoadSimConfig(c.path, &config, &error)) << c.path;
        EXPECT_EQ(error, c.path + ": not a regular file (" + c.kind + ")");
        EXPECT_EQ(config.baud, 1234) << "config changed";
    }
    // The folder must be empty before rmdir can remove it.
    unlink(link.c_str());
    unlink(fifo.c_str());
    rmdir(dir.c_str());
}

}  // namespace
