// The one transfer loop of the passes and of tms370-cli: every address of a range in
// ascending order, one frame each, the first failure ending it; an observer is told of each
// address done.
#pragma once
#include <cstdint>

#include "common/cells.h"
#include "link/exchange.h"

enum class transfer_kind { read, write };

struct transfer_observer {
  virtual ~transfer_observer() = default;
  // `adr` has been read or written; `done` addresses of `total` so far.
  virtual void address_done(uint16_t adr, uint32_t done, uint32_t total) = 0;
};

struct transfer_result {
  bool ok = true;
  uint16_t failed_at = 0;  // the address whose exchange failed, when !ok
  exchange_result step;    // how it failed
};

// Reads adr_st..adr_end into buf (index adr - adr_st), or writes buf there with each byte
// echoed and read back. No observer: nobody is told. The cells are plain bytes on every build
// but DOS (common/cells.h).
transfer_result transfer(transfer_kind kind, uint16_t adr_st, uint16_t adr_end, cell* buf,
                         transfer_observer* observer = nullptr);
