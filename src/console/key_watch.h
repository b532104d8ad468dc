// The keyboard heard while the line's wait is a blocking read of its device: a thread watches
// the terminal, and a key that comes during such a read interrupts it with a signal, so that a
// wait costs one system call a byte and a key still ends it at once.
#pragma once

// Starts the watch on `fd` (the terminal). False where no thread or signal could be had: the
// waits then sleep on the device and the terminal together, as without it.
bool key_watch_start(int fd);
void key_watch_stop();
// While another program has the terminal (the editor) the watch does not look at it.
void key_watch_pause();
void key_watch_resume();

// Around the line's blocking read: begin false when a key has come already and the read is not
// to begin; end true when a key came during the read.
bool key_watch_begin_read();
bool key_watch_end_read();
// The program has read what the terminal held: the watch looks at it again.
void key_watch_taken();
// Whether the watch has heard input the program has not read yet: a keyboard test looks at once.
bool key_watch_heard();
