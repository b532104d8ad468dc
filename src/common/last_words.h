// Undo steps that must run on every way the program ends, a fatal signal included: whoever
// changed something outside the process (a driver setting) registers how to put it back.
#pragma once

// An undo step runs at most once, may run inside a signal handler, and so uses only
// async-signal-safe calls.
using last_word = void (*)();

// Registers a step; false when the small fixed table is full.
bool add_last_word(last_word step);
void drop_last_word(last_word step);
// Runs every registered step once; async-signal-safe.
void say_last_words();
