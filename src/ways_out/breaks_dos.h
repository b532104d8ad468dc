// DOS's breaks, as the DOS build takes them: Ctrl-Break (int 1Bh, from the BIOS's keyboard
// handler) and DOS's own Ctrl-C check (int 23h) only leave a mark, which the console's keyboard
// test reads where a wait polls, as the other builds take a break; a critical disk error (int
// 24h) fails the call that met it, so that it comes back as an error and not as DOS's "Abort,
// Retry, Fail?".
#pragma once

// Whether a break came since the last `clear_break`.
bool break_seen();
void clear_break();
// While a child program runs (the editor), the vectors go back to what DOS had, so that the
// child's breaks are DOS's; taken over again afterwards, with any mark cleared.
void hand_breaks_back();
void take_breaks_again();
