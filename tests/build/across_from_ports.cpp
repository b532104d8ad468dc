// Must not build: a port backend reaching across to the console seam.
#include "common/waiter.h"
#include "console/console.h"
