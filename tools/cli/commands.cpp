// read, write and verify, each a run of transfers between FILE and the target; lines and
// backups, which touch no line.
#include "cli/commands.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "cli/backups.h"
#include "cli/messages.h"
#include "cli/platform.h"
#include "common/escaped.h"
#include "common/target_memory.h"
#include "files/file_rules.h"
#include "link/line_watch.h"
#include "ways_out/std_streams.h"

namespace {
using clock_type = std::chrono::steady_clock;
constexpr uint16_t adr_st = image_start;
constexpr size_t eeprom_bytes = eeprom_size;  // the EEPROM's size as a count of bytes

// FILE's bytes, up to `most`, piece by piece to `take` (counting on to `count_to` for a stream's
// length); "-" is standard input, an error when the program was started without one. A failure
// is said here.
bool read_input(const options& o, size_t most, uint64_t count_to, const load_sink& take, uint64_t& length) {
  std::string label = file_label(o.file, false);
  fault why = o.file == "-" && std_stream_was_closed(0) ? refused_fault(label, EBADF)
                                                          : load_file(o.file == "-" ? "/dev/stdin" : o.file, most, true, take, length, count_to);
  if (!why) return true;
  why.name = label;
  std::fprintf(stderr, "tms370-cli: %s\n", why.message().c_str());
  return false;
}

double since(clock_type::time_point t) { return std::chrono::duration<double>(clock_type::now() - t).count(); }

// The cells `want` in runs of neighbours, each run one transfer.
std::vector<std::pair<uint16_t, std::vector<uint8_t>>> runs_of(const cell_table& want) {
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> runs;
  want.each([&](uint32_t adr, uint8_t v) {
    if (runs.empty() || runs.back().first + runs.back().second.size() != adr)
      runs.push_back({static_cast<uint16_t>(adr), {}});
    runs.back().second.push_back(v);
  });
  return runs;
}

std::string range_text(uint32_t first, uint32_t last) {
  char b[32];
  std::snprintf(b, sizeof b, "0x%04X-0x%04X", first, last);
  return b;
}

// The cells a write or verify works on, as FILE's format gives them: a raw FILE the EEPROM's 512,
// a HEX or S-record FILE those it holds within lo..hi. What is wrong with FILE is said here.
bool wanted_cells(const options& o, uint32_t lo, uint32_t hi, cell_table& want) {
  std::unique_ptr<cell_reader> reader = o.format->reader(lo, hi, want);
  uint64_t length = 0;
  size_t most = reader->most_bytes();
  auto take = [&](const uint8_t* data, size_t size) { return reader->take(data, size); };
  if (!read_input(o, most, uint64_t{most} + 1, take, length)) return false;
  std::string label = file_label(o.file, false), error, warning;
  if (!reader->finish(length, error, warning)) {
    std::fprintf(stderr, "tms370-cli: %s: %s\n", label.c_str(), error.c_str());
    return false;
  }
  if (!warning.empty() && !o.quiet) std::fprintf(stderr, "tms370-cli: warning: %s %s\n", label.c_str(), warning.c_str());
  return true;
}

void say_no_backup(const fault& f) {
  std::fprintf(stderr, "tms370-cli: backup: %s\ntms370-cli: nothing was written; give --backup FILE to keep the "
                       "EEPROM's contents elsewhere, or --no-backup to write without them\n",
               f.message().c_str());
}

int plan_backup(const options& o, backup_plan& b) {
  if (o.no_backup) return 0;
  b.on = true;
  if (!o.backup.empty()) {
    // Kept in FILE, by whatever name (standard input's too), it would be lost the moment FILE was
    // written to the board: the board's old EEPROM would take the new image's place.
    if (o.file == "-" ? names_open_file(o.backup, 0) : same_place(o.backup, o.file)) {
      std::fprintf(stderr, "tms370-cli: --backup %s is FILE %s itself\n", escaped(o.backup).c_str(),
                   file_label(o.file, false).c_str());
      return 2;
    }
    if (fault f = plan_save(o.backup, b.file)) {
      say_no_backup(f);
      return 1;
    }
    // A backup is never replaced, as the folder's never are: a file there may be the only copy
    // of another board's EEPROM. A device or a FIFO is written into.
    if (b.file.way != save_way::stream && b.file.file >= 0) {
      std::fprintf(stderr, "tms370-cli: --backup %s: the file exists; a backup never replaces one (give a new name)\n",
                   escaped(o.backup).c_str());
      return 2;
    }
    b.file.made_private = true;
    return 0;
  }
  std::string folder = backups_folder();
  if (folder.empty()) {
    say_no_backup(refused_because("backups folder", "the environment names no home (HOME, XDG_STATE_HOME)"));
    return 1;
  }
  if (fault f = open_new_files_folder(folder, b.folder)) {
    say_no_backup(f);
    return 1;
  }
  return 0;
}

// The form a write's backup takes: that of --backup FILE by its name's ending; in the folder, a
// raw image where FILE is one, else Intel HEX. A raw backup holds the whole EEPROM, a record one
// exactly the cells FILE touches, so that writing it back restores those cells and no others.
std::unique_ptr<file_format> backup_format(const options& o) {
  if (!o.backup.empty()) return choose_format(o.backup, "");
  return choose_format(o.format->whole_image() ? "backup.bin" : "backup.hex", "");
}

// The cells of `runs` as one file of `f`'s records: each run's records, one header and one end
// record for them all.
std::string records_of(const file_format& f, const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& runs,
                       const std::vector<uint8_t>& old) {
  std::string out, last_row;
  for (size_t i = 0; i < runs.size(); ++i) {
    const auto& [first, bytes] = runs[i];
    std::string text = f.file_bytes(first, old.data() + (first - adr_st), bytes.size());
    size_t end = text.rfind('\n', text.size() - 2);  // the last row: the end record
    last_row = text.substr(end + 1);
    text.resize(end + 1);
    if (i > 0 && text.rfind("S0", 0) == 0) text.erase(0, text.find('\n') + 1);  // one S0 header
    out += text;
  }
  return out + last_row;
}

// The EEPROM's old cells, in `form`, into the planned backup; said unless -q.
bool keep_backup(const options& o, backup_plan& b, const std::string& line, const std::string& data, const file_format& form) {
  std::string where;
  fault f;
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  if (!o.backup.empty()) {
    f = save_file(b.file, bytes, data.size());
    where = o.backup;
  } else {
    const char* ext = form.whole_image() ? ".bin" : ".hex";
    f = add_new_file(b.folder, backup_stem(std::time(nullptr), line), ext, bytes, data.size(), where);
  }
  if (f) {
    say_no_backup(f);
    tell_event("the backup failed: " + f.message());
    return false;
  }
  tell_event("backup: " + where);
  if (!o.quiet) std::fprintf(stderr, "backup: %s\n", escaped(where).c_str());
  return true;
}
}  // namespace

transfer_result session::run(transfer_kind kind, uint16_t first, uint16_t last, uint8_t* buf, progress_bar& bar) {
  limit.arm();  // the limit is for answers: reading a long FILE before the first byte is no wait
  transfer_result r = transfer(kind, first, last, buf, &bar);
  if (!r.ok) {
    clear_bar();
    // Said once: the first failure ends the program.
    failure_text t = transfer_failure(r);
    std::fprintf(stderr, "tms370-cli: %s: %s\n", line.c_str(), t.what.c_str());
    if (!t.hint.empty()) std::fprintf(stderr, "tms370-cli: %s\n", t.hint.c_str());
    if (!by_default.empty()) std::fprintf(stderr, "tms370-cli: %s\n", by_default.c_str());
  }
  return r;
}

int plan_command(const options& o, command_plan& p) {
  if (o.cmd->file_is_output) {
    // Where the bytes go: a FIFO without a reader, a directory or a folder that refuses the
    // file are found out now, not after the read.
    if (o.file == "-") return 0;
    if (fault f = plan_save(o.file, p.out)) {
      std::fprintf(stderr, "tms370-cli: %s\n", f.message().c_str());
      return 1;
    }
    return 0;
  }
  if (!wanted_cells(o, adr_st, o.cmd->last_cell, p.want)) return 1;
  return o.cmd->takes_backup ? plan_backup(o, p.backup) : 0;
}

int do_read(const options& o, session& s, command_plan& p) {
  uint16_t last = o.range == "eeprom" ? eeprom_end : memory_end;
  size_t size = size_t{last} - adr_st + 1;
  planned_file& out = p.out;
  std::vector<uint8_t> buf(size);
  progress_bar bar(!o.quiet && stderr_is_terminal(), static_cast<uint32_t>(size));
  auto t0 = clock_type::now();
  if (!s.run(transfer_kind::read, adr_st, last, buf.data(), bar).ok) return 1;
  clear_bar();
  std::string text = o.format->file_bytes(adr_st, buf.data(), size);
  const uint8_t* data = reinterpret_cast<const uint8_t*>(text.data());
  size_t length = text.size();
  if (o.file == "-") {
    if (std_stream_was_closed(1) || std::fwrite(data, 1, length, stdout) != length || std::fflush(stdout) != 0) {
      std::fprintf(stderr, "tms370-cli: standard output: %s\n", std::strerror(std_stream_was_closed(1) ? EBADF : errno));
      return 1;
    }
  } else {
    if (fault why = save_file(out, data, length)) {
      std::fprintf(stderr, "tms370-cli: %s\n", why.message().c_str());
      tell_event("the save failed: " + why.message());
      return 1;
    }
  }
  if (!o.quiet) std::fprintf(stderr, "read %zu bytes %s in %.1f s\n", size, range_text(adr_st, last).c_str(), since(t0));
  return 0;
}

int do_write(const options& o, session& s, const std::string& line, command_plan& p) {
  const cell_table& want = p.want;
  backup_plan& backup = p.backup;
  auto t0 = clock_type::now();
  // The old cells read once, before any write frame: the backup, and what --changed-only
  // compares with. A raw backup reads the whole EEPROM, a record one the cells FILE touches.
  std::vector<uint8_t> old(eeprom_bytes);
  const auto runs = runs_of(want);
  if (backup.on) {
    std::unique_ptr<file_format> form = backup_format(o);
    uint32_t cells_read = form->whole_image() ? eeprom_bytes : static_cast<uint32_t>(want.size());
    progress_bar read_bar(!o.quiet && stderr_is_terminal(), cells_read);
    if (form->whole_image()) {
      if (!s.run(transfer_kind::read, adr_st, eeprom_end, old.data(), read_bar).ok) return 1;
    } else {
      for (const auto& [first, bytes] : runs)
        if (!s.run(transfer_kind::read, first, static_cast<uint16_t>(first + bytes.size() - 1), old.data() + (first - adr_st),
                   read_bar).ok)
          return 1;
    }
    clear_bar();
    std::string data = form->whole_image() ? std::string(old.begin(), old.end()) : records_of(*form, runs, old);
    if (!keep_backup(o, backup, line, data, *form)) return 1;
  }
  uint32_t cells = static_cast<uint32_t>(want.size());
  progress_bar bar(!o.quiet && stderr_is_terminal(), cells);
  size_t written = 0;
  for (auto [first, bytes] : runs) {
    uint16_t last = static_cast<uint16_t>(first + bytes.size() - 1);
    if (!o.changed_only) {
      if (!s.run(transfer_kind::write, first, last, bytes.data(), bar).ok) return 1;
      written += bytes.size();
      continue;
    }
    // Only the cells that differ are written, each still read back; without a backup the run's
    // cells are read first.
    std::vector<uint8_t> have(bytes.size());
    if (backup.on) {
      std::copy_n(old.begin() + (first - adr_st), bytes.size(), have.begin());
    } else {
      progress_bar quiet_bar(false, static_cast<uint32_t>(bytes.size()));
      if (!s.run(transfer_kind::read, first, last, have.data(), quiet_bar).ok) return 1;
    }
    for (size_t k = 0; k < bytes.size(); ++k) {
      uint16_t a = static_cast<uint16_t>(first + k);
      if (have[k] != bytes[k]) {
        uint8_t byte = bytes[k];
        if (!s.run(transfer_kind::write, a, a, &byte, bar).ok) return 1;
        ++written;
      } else {
        bar.address_done(a, 0, 0);
      }
    }
  }
  clear_bar();
  if (o.quiet) return 0;
  std::string range = range_text(adr_st, eeprom_end);
  if (!o.format->whole_image()) {
    range = range_text(want.first(), want.last());  // the cells the file touches
    std::string unchanged = o.changed_only ? " (" + std::to_string(cells - written) + " unchanged)" : "";
    std::fprintf(stderr, "wrote %zu of %zu cells %s%s in %.1f s\n", written, eeprom_bytes, range.c_str(),
                 unchanged.c_str(), since(t0));
  } else if (o.changed_only) {
    std::fprintf(stderr, "wrote %zu of %zu bytes %s (%zu unchanged) in %.1f s\n", written, eeprom_bytes, range.c_str(),
                 eeprom_bytes - written, since(t0));
  } else {
    std::fprintf(stderr, "wrote %zu bytes %s in %.1f s\n", eeprom_bytes, range.c_str(), since(t0));
  }
  return 0;
}

int do_verify(const options& o, session& s, const command_plan& p) {
  const cell_table& want = p.want;
  auto t0 = clock_type::now();
  progress_bar bar(!o.quiet && stderr_is_terminal(), static_cast<uint32_t>(want.size()));
  size_t differ = 0;
  uint32_t first = 0;
  uint8_t file_byte = 0, target_byte = 0;
  for (auto& [start, bytes] : runs_of(want)) {
    std::vector<uint8_t> have(bytes.size());
    if (!s.run(transfer_kind::read, start, static_cast<uint16_t>(start + bytes.size() - 1), have.data(), bar).ok) return 1;
    for (size_t k = 0; k < bytes.size(); ++k) {
      if (have[k] == bytes[k]) continue;
      if (differ++ == 0) {
        first = start + static_cast<uint32_t>(k);
        file_byte = bytes[k];
        target_byte = have[k];
      }
    }
  }
  clear_bar();
  if (differ) {
    std::fprintf(stderr, "tms370-cli: verify: %zu byte%s differ%s, the first at 0x%04X (file 0x%02X, target 0x%02X)\n",
                 differ, differ == 1 ? "" : "s", differ == 1 ? "s" : "", first, file_byte, target_byte);
    return 1;
  }
  if (o.quiet) return 0;
  if (o.format->whole_image())
    std::fprintf(stderr, "verified %zu bytes %s in %.1f s\n", eeprom_bytes, range_text(adr_st, eeprom_end).c_str(), since(t0));
  else
    std::fprintf(stderr, "verified %zu cells %s in %.1f s\n", want.size(),
                 range_text(want.first(), want.last()).c_str(), since(t0));
  return 0;
}
// The serial lines present, one a row: the name to give --line first, then what it is and what
// can be known without opening it. No port is opened.
int do_lines(const options& o) {
  std::vector<line_entry> lines = serial_lines(o.roots);
  if (lines.empty()) {
    std::fputs("tms370-cli: no serial lines found\n", stderr);
    return 1;
  }
  say_and_end(lines_table(lines, stdout_is_terminal()));
}
// The backups kept by write, newest first; the folder is not made by looking at it. The folder
// must pass the rules a write's backup must pass, and only the user's own plain files in it are
// listed: what another user could have put there is said, never offered as a backup.
int do_backups() {
  std::string folder = backups_folder();
  new_files_folder f;
  fault why = folder.empty() ? not_opened(refused_fault("(no home)", ENOENT)) : open_new_files_folder(folder, f, false);
  if (why && why.err == ENOENT) say_and_end("no backups in " + escaped(folder.empty() ? std::string("(no home)") : folder) + "\n");
  if (why) {
    std::fprintf(stderr, "tms370-cli: backups: %s\n", why.message().c_str());
    return 1;
  }
  std::vector<std::string> left_out;
  std::vector<std::string> names = own_files_in(f, left_out);
  std::string out;
  for (const backup_entry& e : list_backups(folder, names))
    out += e.when + "  " + escaped(e.line) + "  " + escaped(e.path) + "\n";
  for (const std::string& name : left_out)
    if (backup_name(name))
      std::fprintf(stderr, "tms370-cli: backups: left out %s: a link, another user's file or not a plain file\n",
                   escaped(folder + "/" + name).c_str());
  if (out.empty()) out = "no backups in " + escaped(folder) + "\n";
  say_and_end(out);
}
