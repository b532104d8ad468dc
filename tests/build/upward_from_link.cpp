// Must not build: the line layer reaching up to the image layer. Its own and lower headers are
// in reach, which the first two includes show.
#include "link/exchange.h"
#include "ports/port_io.h"
#include "image/image.h"
