// The closing lines of a pass.
#include "console/console.h"
#include "passes/pass_outcome.h"
#include "passes/pass_texts.h"

void pass_outcome(bool ok, const fault& why) {
  put_text(ok ? pass_ok_text : pass_error_text);
  if (why) {
    put_text(why.message().c_str());
    put_text("\n");
  }
}
