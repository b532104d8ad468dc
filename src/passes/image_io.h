// The image file as the passes use it: a file that cannot be opened takes the open-failure
// path (the message where the screen stands, the reason on standard error, status 1).
#pragma once
#include <functional>

#include "image/image.h"

// What the system says of an image file that could not be opened, by a save or a load alike.
inline constexpr const char* image_open_failure_text = "\nError open temporary file.\n";

[[noreturn]] void open_failure(const fault& why);

// save_image and load_image, with the open-failure path for a file that cannot be opened.
fault save_or_end(save_target& out, const uint8_t* buf, uint16_t buf_size, const std::function<bool()>& cancelled = {});
fault save_or_end(const uint8_t* buf, uint16_t buf_size);
image_buf load_or_end(fault& why);
