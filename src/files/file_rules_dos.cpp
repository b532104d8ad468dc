// The FILE rules on DOS, for the image: a save writes a new file beside the old one, from the
// image's own segment, and puts it in place only when it is whole (DOS's rename does not
// replace, so the old file goes just before); a device is written into; a load reads the first
// bytes. Every DOS error comes back with its errno, a disk that takes fewer bytes than it was
// given as "No space left on device".
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "files/file_rules.h"
#include "runtime/dos.h"
#include "ways_out/last_words.h"

namespace {
constexpr uint16_t attr_read_only = 0x01, attr_folder = 0x10;
constexpr uint16_t is_device = 0x80;  // IOCTL 4400h: the handle is a character device

// The temporary file while it stands, for the undo step of a break or an abort: the program's
// own name with a number for its extension (TMS370.000, TMS370.001, ...), made by DOS's
// create-new call, which never opens or cuts a file that is there: a name taken is passed over
// for the next one, so that no file of the user's is ever written.
char temp_name[] = "TMS370.000";
constexpr int temp_names = 1000;
constexpr uint16_t create_new = 0x5B00;
constexpr uint16_t file_exists = 0x50;  // DOS's error for a name create-new finds taken
volatile bool temp_stands = false;

uint16_t near(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }

// A call that met a disk error fails with "fail on int 24h" (the program's critical-error handler
// answers so); DOS's extended error (int 21h, 59h) says what the error was.
fault dos_fault(const std::string& name, uint16_t code) {
  constexpr uint16_t failed_on_critical = 0x53;
  if (code == failed_on_critical) {
    dos_regs r;
    r.ax = 0x5900;
    r.bx = 0;
    dos_call(r);
    code = r.ax;
  }
  return refused_fault(name, errno_of_dos(code));
}

void close_handle(intptr_t h) {
  dos_regs r;
  r.ax = 0x3E00;
  r.bx = static_cast<uint16_t>(h);
  dos_call(r);
}

void remove_name(const char* name) {
  dos_regs r;
  r.ax = 0x4100;
  r.dx = near(name);
  dos_call(r);
}

void remove_temp() {
  if (!temp_stands) return;
  temp_stands = false;
  remove_name(temp_name);
}

// The temporary file's ends: gone with the failed save, or kept (under the image's name, or its
// own where the rename failed); either way no undo step is left for it.
void drop_temp() {
  remove_temp();
  drop_last_word(last_word_slot::temp_file, remove_temp);
}
void keep_temp() {
  temp_stands = false;
  drop_last_word(last_word_slot::temp_file, remove_temp);
}

// A new temporary file under the first free name, its handle in `h`; DOS's error code, or 0.
uint16_t make_temp(uint16_t& h) {
  for (int n = 0; n < temp_names; ++n) {
    char* digits = temp_name + sizeof temp_name - 4;
    digits[0] = static_cast<char>('0' + n / 100);
    digits[1] = static_cast<char>('0' + n / 10 % 10);
    digits[2] = static_cast<char>('0' + n % 10);
    dos_regs r;
    r.ax = create_new;
    r.cx = 0;
    r.dx = near(temp_name);
    dos_call(r);
    if (!r.carry) {
      h = r.ax;
      return 0;
    }
    if (r.ax != file_exists) return r.ax;
  }
  return file_exists;
}

// DOS's attributes of `name`; false, with the DOS error, when there is nothing of that name.
bool attributes(const std::string& name, uint16_t& attrs, uint16_t& err) {
  dos_regs r;
  r.ax = 0x4300;
  r.dx = near(name.c_str());
  dos_call(r);
  attrs = r.cx;
  err = r.ax;
  return !r.carry;
}

bool device_handle(uint16_t h) {
  dos_regs r;
  r.ax = 0x4400;
  r.bx = h;
  dos_call(r);
  return !r.carry && (r.dx & is_device);
}

// `size` bytes from the image's segment (FS) into handle `h`: DS is FS for the one call, so that
// DOS reads the cells where they are. False with the DOS error, or with none when the disk took
// fewer bytes than it was given (it is full).
bool write_cells(uint16_t h, const cell* data, size_t size, uint16_t& err) {
  err = 0;
  auto off = reinterpret_cast<uintptr_t>(data);
  while (size > 0) {
    uint32_t a = 0x4000, b = h, c = size > 0x8000 ? 0x8000 : size, d = static_cast<uint16_t>(off);
    uint8_t cf;
    asm volatile(
        "push %%ds\n\t"
        "push %%fs\n\t"
        "pop %%ds\n\t"
        "int $0x21\n\t"
        "pop %%ds\n\t"
        "setc %1"
        : "+a"(a), "=qm"(cf), "+b"(b), "+c"(c), "+d"(d)
        :
        : "memory", "cc");
    if (cf) {
      err = static_cast<uint16_t>(a);
      return false;
    }
    if (a == 0) return false;
    off += a;
    size -= a;
  }
  return true;
}

fault not_written(const std::string& name, uint16_t err) {
  return err ? dos_fault(name, err) : refused_fault(name, ENOSPC);
}
}  // namespace

planned_file::~planned_file() {
  if (handle != -1 && !own) close_handle(handle);
}

// DOS has no other device a FILE could name by the line's: COM1 is reached by its ports.
void keep_out_of_files(const std::string&) {}

fault plan_save(const std::string& name, planned_file& t) {
  t.name = name;
  uint16_t attrs = 0, err = 0;
  if (!attributes(name, attrs, err)) {
    if (err == 0x02) {
      t.way = save_way::replace;  // nothing there yet
      return {};
    }
    return dos_fault(name, err);
  }
  if (attrs & attr_folder) return refused_fault(name, EISDIR);
  if (attrs & attr_read_only) return refused_fault(name, EACCES);
  // A character device that answers to the name (DOS's devices ignore extensions) is written
  // into, as a shell's redirection would.
  dos_regs r;
  r.ax = 0x3D01;
  r.dx = near(name.c_str());
  dos_call(r);
  if (r.carry) return dos_fault(name, r.ax);
  uint16_t h = r.ax;
  if (device_handle(h)) {
    t.way = save_way::stream;
    t.handle = h;
    return {};
  }
  close_handle(h);
  t.way = save_way::replace;
  return {};
}

fault save_file(planned_file& t, const cell* data, size_t size, const save_hooks& hooks) {
  uint16_t err = 0;
  if (t.way == save_way::stream) {
    if (!write_cells(static_cast<uint16_t>(t.handle), data, size, err)) return not_written(t.name, err);
    return {};
  }
  uint16_t h = 0;
  if (uint16_t e = make_temp(h)) return not_opened(dos_fault(t.name, e));
  temp_stands = true;
  add_last_word(last_word_slot::temp_file, remove_temp);
  if (hooks.temp_made) hooks.temp_made();
  bool whole = write_cells(h, data, size, err);
  dos_regs r;
  r.ax = 0x3E00;
  r.bx = h;
  dos_call(r);
  if (whole && r.carry) {
    whole = false;
    err = r.ax;
  }
  if (!whole) {
    drop_temp();
    return not_written(t.name, err);
  }
  // The old file goes, then the new one takes its name. Between the two the image stands under
  // the temporary name alone (doc/dos.md).
  r = {};
  r.ax = 0x4100;
  r.dx = near(t.name.c_str());
  dos_call(r);
  if (r.carry && r.ax != 0x02) {
    drop_temp();
    return dos_fault(t.name, r.ax);
  }
  r = {};
  r.ax = 0x5600;
  r.dx = near(temp_name);
  r.di = near(t.name.c_str());
  dos_call(r);
  if (r.carry) {
    // The old file is gone and the new one stands whole under its temporary name: it stays.
    keep_temp();
    return refused_because(t.name, std::string(strerror(errno_of_dos(r.ax))) + "; the bytes are kept in " + temp_name);
  }
  keep_temp();
  return {};
}

fault load_file(const std::string& name, size_t most, bool, std::vector<uint8_t>& out, uint64_t& length, uint64_t) {
  out.clear();
  length = 0;
  uint16_t attrs = 0, err = 0;
  if (attributes(name, attrs, err) && (attrs & attr_folder)) return not_opened(refused_fault(name, EISDIR));
  dos_regs r;
  r.ax = 0x3D00;
  r.dx = near(name.c_str());
  dos_call(r);
  if (r.carry) return not_opened(dos_fault(name, r.ax));
  uint16_t h = r.ax;
  auto done = [&](fault f) {
    close_handle(h);
    return f;
  };
  if (device_handle(h)) return done(not_opened(wrong_kind_fault(name, "a device; tms370 reads its image from a file only")));
  // Its length, then back to its start.
  r = {};
  r.ax = 0x4202;
  r.bx = h;
  dos_call(r);
  if (r.carry) return done(dos_fault(name, r.ax));
  uint32_t size = (uint32_t{r.dx} << 16) | r.ax;
  r = {};
  r.ax = 0x4200;
  r.bx = h;
  dos_call(r);
  if (r.carry) return done(dos_fault(name, r.ax));
  size_t want = size < most ? size : most;
  out.resize(want);
  size_t got = 0;
  while (got < want) {
    r = {};
    r.ax = 0x3F00;
    r.bx = h;
    r.cx = static_cast<uint16_t>(want - got);
    r.dx = near(out.data() + got);
    dos_call(r);
    if (r.carry) return done(dos_fault(name, r.ax));
    if (r.ax == 0) break;
    got += r.ax;
  }
  // A file that gave fewer bytes than its length says was cut while it was read.
  if (got < want) return done(refused_because(name, "shorter than its length while it was read"));
  length = size;
  return done({});
}
