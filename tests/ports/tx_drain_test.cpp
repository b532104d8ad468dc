// The "byte has left" rule on a driver that the table plays: its output queue, its word on the
// shift register (or none), and the one-character bound.
#include "ports/tx_drain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
using namespace std::chrono_literals;

struct look {
  std::chrono::microseconds at;  // since the write
  int queued;                    // the driver's output queue (-1: it does not say)
  int temt;                      // its shift register word: 1, 0, -1
  bool left;                     // what the rule must answer
};

struct drain_case {
  std::string name;
  std::vector<look> looks;
  int temt_asks;  // how often the driver is asked for its shift register
};

TEST(tx_drain, a_byte_has_left_by_the_queue_the_drivers_word_and_one_character_time) {
  const auto char_time = 1042us;  // 9600 baud, 10 bits
  const drain_case cases[] = {
      {"queue not empty: never, however long", {{0us, 1, 1, false}, {5000us, 1, 1, false}}, 0},
      {"queue empty and TEMT: at once", {{0us, 0, 1, true}}, 1},
      {"TEMT not yet: not before one character time", {{0us, 0, 0, false}, {500us, 0, 0, false}, {1100us, 0, 0, true}}, 2},
      {"the character time counts from the queue emptying",
       {{0us, 2, 0, false}, {3000us, 0, 0, false}, {3500us, 0, 0, false}, {4100us, 0, 0, true}}, 2},
      {"a driver without the word: at once, and not asked again", {{0us, 0, -1, true}}, 1},
      {"a driver that does not say its queue: by the word", {{0us, -1, 0, false}, {200us, -1, 1, true}}, 2},
  };
  for (const drain_case& c : cases) {
    tx_drain d;
    auto t0 = tx_drain::clock::now();
    d.wrote();
    int asks = 0;
    for (const look& l : c.looks) {
      bool got = d.left(l.queued, [&] { ++asks; return l.temt; }, t0 + l.at, char_time);
      EXPECT_EQ(got, l.left) << c.name << " at " << l.at.count() << " us";
    }
    EXPECT_EQ(asks, c.temt_asks) << c.name;
    if (c.looks.back().left) {
      EXPECT_TRUE(d.left(5, [] { return 0; }, t0 + 10s, char_time)) << c.name << ": once gone, gone until the next write";
    }
  }
  // Once a driver has shown it has no word, the next bytes are not held for it either.
  tx_drain d;
  auto t0 = tx_drain::clock::now();
  d.wrote();
  EXPECT_TRUE(d.left(0, [] { return -1; }, t0, char_time));
  d.wrote();
  int asks = 0;
  EXPECT_TRUE(d.left(0, [&] { ++asks; return 0; }, t0 + 1us, char_time));
  EXPECT_EQ(asks, 0);
}
}  // namespace
