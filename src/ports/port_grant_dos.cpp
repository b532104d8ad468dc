// DOS runs its programs in real mode: IN and OUT reach every port, with nothing to ask.
#include "ports/port_grant.h"

fault grant_ports(uint16_t, uint16_t) { return {}; }
