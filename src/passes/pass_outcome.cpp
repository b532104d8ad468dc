// The closing lines of a pass.
#include "console/console.h"
#include "passes/pass_texts.h"

void pass_outcome(bool ok, const fault& why) {
  text(ok ? pass_ok_text : pass_error_text);
  if (why) {
    text(why.message().c_str());
    text("\n");
  }
}
