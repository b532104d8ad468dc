// The open-failure path of the passes: an image file that cannot be opened, by a save or a load,
// ends the program (the message where the screen stands, the reason on standard error, status 1).
#pragma once
#include <functional>

#include "passes/image.h"

// What the system says of an image file that could not be opened, by a save or a load alike.
inline constexpr const char* image_open_failure_text = "\nError open temporary file.\n";

[[noreturn]] void open_failure(const fault& why);
// What the program does on that path before it ends (the trace written out); none by default.
void at_open_failure(void (*last_step)());

// save_image and load_image, with the open-failure path for a file that cannot be opened.
fault save_or_end(planned_file& out, const cell* buf, uint16_t buf_size, const std::function<bool()>& cancelled = {});
image_buf load_or_end(fault& why);
