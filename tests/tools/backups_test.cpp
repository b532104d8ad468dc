// The backups' list: what counts as a backup's name and the order `backups` lists them in,
// newest first, on which the documented undo ("write the newest backup back") rests.
#include "cli/backups.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
std::vector<std::string> listed(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const backup_entry& e : list_backups("/b", names)) out.push_back(e.path.substr(3));
  return out;
}

TEST(list_backups, newest_first_by_time_then_by_the_number_of_the_same_second) {
  // The FILE rules number a second backup of one second -2, then -3, up to as many as it takes.
  const std::vector<std::string> names = {
      "20261226-031502-ttyX.bin",     "20261226-031501-ttyX-7.bin", "20261226-031502-ttyX-2.bin",
      "20261226-031502-ttyX-100.bin", "20261226-031502-ttyX-10.hex", "20261227-000000-ttyX.hex",
  };
  EXPECT_EQ(listed(names), (std::vector<std::string>{
                               "20261227-000000-ttyX.hex",
                               "20261226-031502-ttyX-100.bin",
                               "20261226-031502-ttyX-10.hex",
                               "20261226-031502-ttyX-2.bin",
                               "20261226-031502-ttyX.bin",
                               "20261226-031501-ttyX-7.bin",
                           }));
  auto entries = list_backups("/b", {"20261226-031502-ttyUSB0-100.bin"});
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].when, "2026-12-26 03:15:02");
  EXPECT_EQ(entries[0].line, "ttyUSB0");
}

TEST(list_backups, names_of_any_other_shape_are_passed_over) {
  for (const char* name : {"20261226-031502-ttyX.txt", "20261226-031502-.bin", "20261226-03150-ttyX.bin",
                           "20261226_031502-ttyX.bin", "20261226-031502-ttyX-.bin", "20261226-031502-ttyX-2x.bin",
                           "x20261226-031502-ttyX.bin", "20261226-031502-ttyX.bin~"}) {
    EXPECT_FALSE(backup_name(name)) << name;
    EXPECT_TRUE(list_backups("/b", {name}).empty()) << name;
  }
}
}  // namespace
