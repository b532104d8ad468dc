// The open-failure path over the image file: the message where the screen stands, status 1.
#include <gtest/gtest.h>

#include "passes/image_fixture.h"
#include "passes/open_failure.h"
#include "support/ends_program.h"

namespace {
TEST_F(image_test, no_file_to_load_prints_the_message_and_ends_with_status_1) {
  con.put("\nSelect number:");  // where the write pass leaves the cursor
  fault why;
  EXPECT_EQ(end_status([&] { load_or_end(why); }), 1) << "load_or_end returned";
  EXPECT_EQ(con.row(2), "Select number:");
  EXPECT_EQ(con.row(3), "Error open temporary file.");
  EXPECT_EQ(con.cursor_row(), 4);
}

}  // namespace
