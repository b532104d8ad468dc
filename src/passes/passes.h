// The two passes of the main menu: target memory into the image file, and back.
#pragma once

void reading();
void writing();
