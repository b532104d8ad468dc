// transfer: send_adr, then fetch_byte or store_byte, for each address; nothing retried.
#include "link/transfer.h"

#include <utility>

#include "link/exchange.h"

transfer_result transfer(transfer_kind kind, uint16_t adr_st, uint16_t adr_end, cell* buf,
                         transfer_observer* observer) {
  const uint32_t total = uint32_t{adr_end} - adr_st + 1;
  // A 32-bit counter, since the range may end at 0xFFFF, the top of the address space.
  for (uint32_t adr = adr_st; adr <= adr_end; ++adr) {
    uint16_t a = static_cast<uint16_t>(adr);
    cell& c = buf[adr - adr_st];
    // Each exchange's result stands in its own object, never assigned over: a result carries a
    // fault, and moving one costs more than an address's frame on a slow machine.
    exchange_result r = send_adr(a);
    if (!r) return {false, a, std::move(r)};
    if (kind == transfer_kind::read) {
      uint8_t byte = 0;
      exchange_result f = fetch_byte(byte);
      if (!f) return {false, a, std::move(f)};
      c = byte;
    } else {
      exchange_result s = store_byte(c);
      if (!s) return {false, a, std::move(s)};
    }
    if (observer) observer->address_done(a, adr - adr_st + 1, total);
  }
  return {};
}
