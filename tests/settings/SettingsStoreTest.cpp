// The settings store: the record in effect and settings.ini behind it, as
// the dialogs, the search and the command line use it.
#include "settings/SettingsStore.h"

#include "SettingsTestSupport.h"

namespace {

using SettingsStoreTest = ScratchFolder;

TEST_F(SettingsStoreTest, LoadsEditsSavesAndMapsTheDevices) {
    WriteText(ini_, "; the site's notes\n[serial]\nport=2\nbaudrate=19200\n[scan]\nstart=3\n");
    SettingsStore store(ini_);
    // Constructing the store does not read the file: until Load the record holds the default
    // speed, not the 19200 stored above.
    EXPECT_EQ(store.Settings().baudrate, LinkSettingsDefaults().baudrate) << "read before Load";
    store.Load();
    EXPECT_EQ(store.Settings().port, 2);
    EXPECT_EQ(store.Settings().baudrate, 19200);

    store.Record().timeout = 250;
    ASSERT_TRUE(store.Save());
    // A second store on the same path shows what reached the file, not what the first one holds in
    // memory.
    SettingsStore again(ini_);
    again.Load();
    EXPECT_EQ(again.Settings().timeout, 250);
    EXPECT_NE(ReadText(ini_).find("; the site's notes\n"), std::string::npos);
    EXPECT_NE(ReadText(ini_).find("start=3"), std::string::npos);

    ASSERT_TRUE(store.SaveLineFormat(9600, 2, 2));
    EXPECT_EQ(store.Settings().parity, 2);
    again.Load();
    EXPECT_EQ(again.Settings().baudrate, 9600);
    EXPECT_EQ(again.Settings().stopbit, 2);

    ASSERT_TRUE(store.SetDevicePath(2, "tcp://127.0.0.1:4001"));
    EXPECT_EQ(store.DevicePath(2), "tcp://127.0.0.1:4001");
    // This store has not loaded since the mapping was stored, so the path is looked up in the file
    // at the time of the call.
    EXPECT_EQ(again.DevicePath(2), "tcp://127.0.0.1:4001");
}

TEST_F(SettingsStoreTest, FailedWriteKeepsTheRecordInEffectAndTheFile) {
    // The parent folder does not exist, so both saves fail; neither creates it, and edits already
    // made to the record stay.
    SettingsStore store(Path("missing-folder/settings.ini"));
    store.Load();
    store.Record().timeout = 77;
    EXPECT_FALSE(store.Save());
    EXPECT_FALSE(store.SaveLineFormat(4800, 0, 0));
    EXPECT_EQ(store.Settings().timeout, 77);
    EXPECT_EQ(store.Settings().baudrate, 4800) << "the format is in effect all the same";
    EXPECT_FALSE(std::filesystem::exists(Path("missing-folder")));
}

}  // namespace
