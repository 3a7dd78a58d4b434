// Listing: which devices count as receivers, their texts and fallbacks, the
// buffers, and the info request the listing sends.

#include "SddcBus.h"

#include <dlfcn.h>
#include <libusb.h>

#include <cstring>

using namespace SddcTest;

namespace {

// One row of the table: the device scripts are added in order, index goes to get_device_info, and
// the remaining fields are what must come back. An empty requests list means the listing must send
// no control transfer at all.
struct ListingCase
{
    const char* what;
    std::vector<std::string> devices;
    int index;
    int result;
    std::string name;
    std::string serial;
    std::vector<std::string> requests;
};

class Listing : public SddcBus
{
};

}  // namespace

// The lookup goes through the global scope, and dladdr then names the file that supplied the
// symbol. If another libusb came first, the scripted devices would not be what the library sees. A
// symbol that is not found fails the ASSERT before dli_fname is read.
TEST_F(Listing, TheFakeBusIsTheLibusbThatLoaded)
{
    void* init = dlsym(RTLD_DEFAULT, "libusb_init");
    Dl_info info{};
    ASSERT_NE(dladdr(init, &info), 0);
    EXPECT_NE(std::string(info.dli_fname).find("fakeusb"), std::string::npos) << info.dli_fname;
}

TEST_F(Listing, EachBusGivesItsTextsAndRequests)
{
    // The first field is the device's port, so the last row, with port=7, expects the same request
    // starting with 7. The listing's info request carries t=500, where open sends it with t=1000.
    const std::string info500 = "1 C0 AC 0000 0000 in4 t=500";
    // The index counts receivers, not bus entries: in the "other devices" row three entries are
    // skipped and the boot loader on port 4 becomes index 0. Missing serials are made from that
    // index (FX3-0, FX3-1), while the name of the second counts from one (#2). Boot loaders and
    // devices that cannot be opened get no info request.
    const ListingCase cases[] = {
        {"boot loader without strings", {"pid=00F3"}, 0, 0, "RX-888 / SDDC (FX3 Bootloader)", "FX3-0", {}},
        {"boot loader keeps its product string", {"pid=00F3;product=FX3 Boot;serial=B1"}, 0, 0, "FX3 Boot", "B1", {}},
        {"model 3 replaces the product string", {"product=Other;serial=S3;model=3"}, 0, 0, "RX-888", "S3", {info500}},
        {"model 0 keeps the product string", {"product=Other;model=0"}, 0, 0, "Other", "FX3-0", {info500}},
        {"model 9 is unknown", {"product=Other;model=9"}, 0, 0, "SDDC FX3 SDR", "FX3-0", {info500}},
        {"model 7", {"model=7"}, 0, 0, "RX-888 MkIII", "FX3-0", {info500}},
        {"a short info reply keeps the product", {"product=Other;info=short"}, 0, 0, "Other", "FX3-0", {info500}},
        {"a failed info without strings", {"info=fail"}, 0, 0, "RX-888 / SDDC", "FX3-0",
         {info500 + " -> " + std::to_string(LIBUSB_ERROR_PIPE)}},
        {"the second, unopenable", {"model=3", "open=fail"}, 1, 0, "RX-888 / SDDC #2 (udev rule required)", "FX3-1", {}},
        {"index = count", {"model=3"}, 1, -1, "", "", {}},
        {"negative index", {"model=3"}, -1, -1, "", "", {}},
        {"empty bus", {}, 0, -1, "", "", {}},
        {"other devices do not count", {"vid=1234;pid=00F1", "pid=00F2", "vid=04B4;pid=00F5", "pid=00F3;port=4"},
         0, 0, "RX-888 / SDDC (FX3 Bootloader)", "FX3-0", {}},
        {"an unreadable descriptor does not count", {"desc=fail;model=3", "model=5;port=7"}, 0, 0, "RX-999", "FX3-0",
         {"7 C0 AC 0000 0000 in4 t=500"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        bus("reset");
        for (const auto& d : c.devices)
            bus("add " + d);
        char name[128];
        char serial[128];
        // Filled with 'x' so that the empty texts expected in the -1 rows can only come from the
        // library writing them.
        std::memset(name, 'x', sizeof name);
        std::memset(serial, 'x', sizeof serial);
        EXPECT_EQ(lib.get_device_info(c.index, name, 127, serial, 127), c.result);
        EXPECT_EQ(std::string(name), c.name);
        EXPECT_EQ(std::string(serial), c.serial);
        EXPECT_EQ(requests(), c.requests);
        expect_nothing_open();
    }
}

// Each size includes the terminator: 5 gives "ABCD", 1 gives an empty text, and 9 just holds all
// eight characters. A null buffer or a size of zero or less is skipped without changing the result
// or the other buffer.
TEST_F(Listing, BuffersAreCutToTheirSizeAndUnusableOnesAreLeftAlone)
{
    bus("add product=ABCDEFGH;serial=12345678;model=0");
    struct BufferCase
    {
        int name_size;
        bool serial_null;
        int serial_size;
        std::string name;
        std::string serial;
    };
    const BufferCase cases[] = {
        {5, false, 3, "ABCD", "12"},
        {1, false, 127, "", "12345678"},
        {0, false, 9, "zzzz", "12345678"},
        {-4, true, 127, "zzzz", "zzzz"},
        {9, false, 0, "ABCDEFGH", "zzzz"},
    };
    for (const auto& c : cases)
    {
        char name[16] = "zzzz";
        char serial[16] = "zzzz";
        EXPECT_EQ(lib.get_device_info(0, name, c.name_size, c.serial_null ? nullptr : serial, c.serial_size), 0);
        EXPECT_EQ(std::string(name), c.name) << c.name_size;
        EXPECT_EQ(std::string(serial), c.serial) << c.serial_size;
    }
    EXPECT_EQ(lib.get_device_info(0, nullptr, 127, nullptr, 127), 0);

    // A descriptor string is read into 128 bytes: 127 characters at most.
    bus("reset");
    bus("add model=0;product=" + std::string(140, 'P'));
    char name[200];
    // The caller's 200 bytes would hold all 140 characters, so the cut to 127 must come from the
    // descriptor read.
    EXPECT_EQ(lib.get_device_info(0, name, 200, nullptr, 0), 0);
    EXPECT_EQ(std::string(name), std::string(127, 'P'));
}

// Three of the five count: the boot loader, the model 3 receiver and the one that refuses to open,
// because counting needs no handle. The foreign vendor id and the unreadable descriptor are left
// out.
TEST_F(Listing, CountsReceiversOnlyAndOpensNothing)
{
    EXPECT_EQ(lib.get_device_count(), 0);
    bus("add pid=00F3");
    bus("add vid=1D50;pid=00F1");
    bus("add model=3");
    bus("add desc=fail");
    bus("add pid=00F1;open=fail");
    // Drops the log of the first count but keeps the devices, so the log checked below belongs to
    // the second count alone.
    bus("clear");
    EXPECT_EQ(lib.get_device_count(), 3);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"init", "enum", "exit"}));
    expect_nothing_open();
}

TEST_F(Listing, WithoutLibusbThereIsNothingToList)
{
    bus("add model=3");
    bus("initfail 1");
    char name[8] = "zz";
    char serial[8] = "zz";
    EXPECT_EQ(lib.get_device_count(), 0);
    EXPECT_EQ(lib.get_device_info(0, name, 8, serial, 8), -1);
    EXPECT_STREQ(name, "");
    EXPECT_STREQ(serial, "");
    EXPECT_EQ(lib.open(0), nullptr);
    bus("initfail 0");
}
