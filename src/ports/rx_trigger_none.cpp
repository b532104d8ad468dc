// rx_trigger where the system has no such setting: the line works as it is.
#include "ports/rx_trigger.h"

void rx_trigger_take(int, const char*) {}
void rx_trigger_restore() {}
