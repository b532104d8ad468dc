// A build without the trace (the DOS build, whose one 64 KiB segment it would crowd): a
// TMS370_TRACE that is set is refused before the menu, and the end has nothing to write out.
#include "trace/open_trace.h"
#include "trace/trace.h"

trace_start_result open_trace(const std::string& trace, const std::string&, const std::string&, const std::string&,
                              fault& why) {
  why = unsupported_fault(trace, "this build of tms370 keeps no trace; leave TMS370_TRACE unset");
  return trace_start_result::not_opened;
}

bool trace_finish(const std::string&, bool (*)()) { return true; }
