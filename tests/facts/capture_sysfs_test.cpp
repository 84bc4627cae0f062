/*
 * Builds small fake sysfs and procfs trees and checks what capture_wmi reads from them: the model
 * and size of the disk that holds "/", and the board strings. The disk is found from the root line
 * of mountinfo, by device number or else by the source device name, and a partition or mapper
 * device is followed back to its whole disk.
 */
#include "facts/hardware_capture.h"

#include <gtest/gtest.h>

#include <map>

#include "support/fixture_root.h"

namespace hv {
namespace {

using hv::testing::FixtureRoot;

// The disk holding "/" and the board strings of a fixture machine.
TEST(CaptureWmi, SysfsMachines) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    const char* model;
    uint64_t disk_gb;
    bool available;
  };
  const std::string nvme = "sys/block/nvme0n1/";
  // Sizes count 512-byte sectors and are taken up to the next capacity step: 976773168 sectors are
  // 500.1 GB and give 512, while 1000215216 are 512.1 GB and give 1000. The empty
  // slaves/nvme0n1p3/x file just creates the directory that names the partition under the mapper.
  const Case cases[] = {
      {"root on an NVMe partition",
       {{"proc/self/mountinfo", "27 1 259:2 / / rw - ext4 /dev/nvme0n1p2 rw\n"},
        {nvme + "dev", "259:0\n"},
        {nvme + "size", "1953525168\n"},
        {nvme + "device/model", "Samsung SSD 980 PRO 1TB                  \n"},
        {nvme + "nvme0n1p2/dev", "259:2\n"},
        {nvme + "nvme0n1p2/partition", "2\n"},
        {"sys/class/dmi/id/board_vendor", "ACME\n"},
        {"sys/class/dmi/id/board_name", "X570 PRO\n"}},
       "Samsung SSD 980 PRO 1TB", 2000, true},
      {"btrfs reports an anonymous device number",
       {{"proc/self/mountinfo", "27 1 0:31 / / rw - btrfs /dev/sda2 rw\n"},
        {"sys/block/sda/dev", "8:0\n"},
        {"sys/block/sda/size", "976773168\n"},
        {"sys/block/sda/device/model", "WDC WD5000\n"},
        {"sys/block/sda/sda2/dev", "8:2\n"},
        {"sys/block/sda/sda2/partition", "2\n"}},
       "WDC WD5000", 512, true},
      {"mapper device over a partition",
       {{"proc/self/mountinfo", "27 1 254:0 / / rw - ext4 /dev/mapper/root rw\n"},
        {"sys/block/dm-0/dev", "254:0\n"},
        {"sys/block/dm-0/slaves/nvme0n1p3/x", ""},
        {nvme + "dev", "259:0\n"},
        {nvme + "size", "1000215216\n"},
        {nvme + "device/model", "KINGSTON SNV2S\n"},
        {nvme + "nvme0n1p3/dev", "259:3\n"},
        {nvme + "nvme0n1p3/partition", "3\n"}},
       "KINGSTON SNV2S", 1000, true},
      {"virtual disk without a model",
       {{"proc/self/mountinfo", "27 1 254:0 / / rw - ext4 /dev/vda rw\n"},
        {"sys/block/vda/dev", "254:0\n"},
        {"sys/block/vda/size", "536870912\n"}},
       "", 512, false},
      {"overlay root", {{"proc/self/mountinfo", "27 1 0:40 / / rw - overlay overlay rw\n"}}, "", 0, false},
      {"nothing readable", {}, "", 0, false},
  };
  for (const auto& c : cases) {
    FixtureRoot root(c.files);
    WmiCapture w = capture_wmi(root.path());
    EXPECT_EQ(w.disk_model, c.model) << c.name;
    EXPECT_EQ(w.disk_gb, c.disk_gb) << c.name;
    // For the virtual disk, a size without a model does not make the capture available.
    EXPECT_EQ(w.available, c.available) << c.name;
    // Absent files are ordinary here: even the empty tree reports no error.
    EXPECT_EQ(w.error, "") << c.name;
    EXPECT_TRUE(w.memory.empty()) << c.name;
  }
  // Board strings alone make the capture available, without any disk.
  FixtureRoot board({{"sys/class/dmi/id/board_vendor", "ACME\n"}, {"sys/class/dmi/id/board_name", " B650 \n"}});
  WmiCapture w = capture_wmi(board.path());
  EXPECT_EQ(w.board_manufacturer, "ACME");
  EXPECT_EQ(w.board_product, "B650");
  EXPECT_TRUE(w.available);
}

}  // namespace
}  // namespace hv
