// A COM port (Win32 communications API) as the far end of the 8250 model: LCR and the divisor
// latch become the port's DCB, LSR is answered from its queue counts.
#include <windows.h>

#include <chrono>
#include <memory>
#include <string>

#include "ways_out/last_words.h"
#include "common/error_win32.h"
#include "ports/backends.h"

namespace {
using namespace std::chrono_literals;
// The longest sleep of a wait: the byte itself ends it at once, so this only bounds how late a
// wait notices a byte that has left the driver, which no handle says. A system timer keeps a
// tick of 15.6 ms on many machines: no wait for an answer may hang on a time-out shorter than it.
constexpr auto silent_nap = 100ms;
// A read that waits for the first byte and returns with it (COMMTIMEOUTS MAXDWORD, MAXDWORD and
// a constant); after this long without one it returns with none, and is started again.
constexpr DWORD read_waits_ms = 60000;
// The same bound for a port read in place of a sleep (waiter::waits_in_reads): short, since the
// time limit and the keyboard are seen only between reads, at least every 10 ms. A system timer
// may stretch it to its tick (15.6 ms).
constexpr DWORD blocking_read_ms = 10;

// The port's own DCB and time-outs as the open found them, put back when it closes and on every
// way out (a console control event, exit). One line per process.
HANDLE kept_port = INVALID_HANDLE_VALUE;
DCB kept_dcb;
COMMTIMEOUTS kept_timeouts;
volatile LONG settings_kept = 0;

void give_back_settings() {
  if (!InterlockedExchange(&settings_kept, 0)) return;
  SetCommState(kept_port, &kept_dcb);
  SetCommTimeouts(kept_port, &kept_timeouts);
}

void keep_settings(HANDLE h, const DCB& dcb) {
  if (settings_kept || !GetCommTimeouts(h, &kept_timeouts)) return;
  kept_port = h;
  kept_dcb = dcb;
  InterlockedExchange(&settings_kept, 1);
  add_last_word(last_word_slot::line_settings, give_back_settings);
}

// The port as the 8250 model sees it. One overlapped read of one byte stays under way whenever
// nothing is buffered: its completion is the handle a wait sleeps on, so a byte wakes the wait
// at once, and a wait that gives up (ESC) leaves the read under way, so that a byte it takes is
// kept for the next recive, as the UART's receiver would keep it.
// Where the waiter lets a wait be a read (`blocking`: tms370-cli, and the console, which looks at
// the keyboard between reads), the port is opened for plain reads instead and a wait is a read
// of the port itself, bounded by blocking_read_ms: one call a byte, without the overlapped
// read's completion and the wait on it, which under Wine cost round trips through wineserver on
// every byte.
class com_far final : public far_end {
 public:
  com_far(HANDLE h, std::string name, waiter& w, bool blocking)
      : h_(h), name_(std::move(name)), waiter_(w), blocking_(blocking) {
    rd_.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    wr_.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  }
  ~com_far() override {
    if (reading_) {
      CancelIoEx(h_, &rd_);
      DWORD n = 0;
      GetOverlappedResult(h_, &rd_, &n, TRUE);
    }
    if (settings_kept && kept_port == h_) {
      give_back_settings();
      drop_last_word(last_word_slot::line_settings, give_back_settings);
    }
    CloseHandle(h_);
    CloseHandle(rd_.hEvent);
    CloseHandle(wr_.hEvent);
  }

  void apply(const line_settings& s) override {
    if (stopped_) return;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(h_, &dcb)) {
      stop_with(GetLastError());
      return;
    }
    dcb.BaudRate = s.baud();
    dcb.ByteSize = static_cast<BYTE>(s.data_bits);
    dcb.StopBits = s.two_stop ? (s.data_bits == 5 ? ONE5STOPBITS : TWOSTOPBITS) : ONESTOPBIT;
    switch (s.parity) {
      case parity_kind::none: dcb.Parity = NOPARITY; break;
      case parity_kind::odd: dcb.Parity = ODDPARITY; break;
      case parity_kind::even: dcb.Parity = EVENPARITY; break;
      case parity_kind::mark: dcb.Parity = MARKPARITY; break;
      case parity_kind::space: dcb.Parity = SPACEPARITY; break;
    }
    dcb.fParity = s.parity == parity_kind::none ? FALSE : TRUE;
    // Binary, and no flow control of any kind; DTR and RTS stay as opening left them.
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    if (dcb.fDtrControl == DTR_CONTROL_HANDSHAKE) dcb.fDtrControl = DTR_CONTROL_ENABLE;
    if (dcb.fRtsControl == RTS_CONTROL_HANDSHAKE || dcb.fRtsControl == RTS_CONTROL_TOGGLE)
      dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    if (!SetCommState(h_, &dcb)) stop_with(GetLastError());
    if (s.brk) SetCommBreak(h_);
    else ClearCommBreak(h_);
    char_time_ = s.char_time();
  }

  fault stop() const override { return stopped_ ? why_ : fault{}; }

  // A byte buffered, or the read under way has completed with one. Once the read is seen still
  // under way, the looks up to the next sleep take that answer: the sleep wakes on it.
  bool readable() override {
    if (at_ < have_) return true;
    if (stopped_ || known_empty_) return false;
    if (blocking_) {
      COMSTAT st{};
      DWORD errors = 0;
      if (!ClearCommError(h_, &errors, &st)) {
        stop_with(GetLastError());
        return false;
      }
      if (st.cbInQue == 0) {
        known_empty_ = true;
        return false;
      }
      read_now();
      return at_ < have_;
    }
    if (!reading_) start_read();
    if (reading_) {
      DWORD n = 0;
      if (!GetOverlappedResult(h_, &rd_, &n, FALSE)) {
        DWORD e = GetLastError();
        if (e == ERROR_IO_INCOMPLETE) {
          known_empty_ = true;
          return false;
        }
        reading_ = false;
        stop_with(e);  // the port went away (a USB adapter unplugged)
        return false;
      }
      reading_ = false;
      took(n);
    }
    return at_ < have_;
  }

  uint8_t read() override { return buf_[at_++]; }

  bool sent() override {
    if (!pending_ || stopped_) return true;
    // It cannot have left within its own character time: the driver is not asked yet.
    if (std::chrono::steady_clock::now() - wrote_at_ < char_time_) return false;
    COMSTAT st{};
    DWORD errors = 0;
    if (!ClearCommError(h_, &errors, &st)) {
      stop_with(GetLastError());
      return true;
    }
    if (st.cbOutQue > 0) return false;
    pending_ = false;
    return true;
  }

  void write(uint8_t value) override {
    pending_ = true;
    wrote_at_ = std::chrono::steady_clock::now();
    // The answer cannot be there yet: the looks up to the next wait ask the port nothing.
    known_empty_ = blocking_;
    if (stopped_) return;
    out_ = value;
    DWORD n = 0;
    if (blocking_) {
      if (!WriteFile(h_, &out_, 1, &n, nullptr) || n != 1) stop_with(GetLastError());
      return;
    }
    // ReadFile and WriteFile reset their OVERLAPPED's event themselves as they begin.
    if (!WriteFile(h_, &out_, 1, &n, &wr_)) {
      if (GetLastError() != ERROR_IO_PENDING || !GetOverlappedResult(h_, &wr_, &n, TRUE)) stop_with(GetLastError());
    }
  }

  void idle() override {
    known_empty_ = false;
    if (blocking_ && !stopped_) {
      // The read is the wait, for an answer and for a byte still leaving alike: no sleep on the
      // clock, which a system timer's tick (15.6 ms) would stretch; the answer says the byte has
      // left, and without one the read ends within blocking_read_ms.
      if (at_ < have_) return;
      if (!waiter_.begin_read(std::chrono::milliseconds(blocking_read_ms))) {
        // Which ends at once on the key that waits, or when the time limit is due.
        waiter_.wait(no_handle, silent_nap);
        return;
      }
      read_now();
      waiter_.end_read();
      return;
    }
    if (stopped_ || !reading_) {
      waiter_.wait(no_handle, silent_nap);
      return;
    }
    waiter_.wait(reinterpret_cast<wait_handle>(rd_.hEvent), silent_nap);
  }

 private:
  // A read of one byte; it completes at once where one is there, else it stays under way.
  void start_read() {
    DWORD n = 0;
    if (ReadFile(h_, buf_, 1, &n, &rd_)) {
      took(n);
      return;
    }
    DWORD e = GetLastError();
    if (e == ERROR_IO_PENDING) reading_ = true;
    else stop_with(e);
  }

  // A plain read of one byte: at once where one is there, else within blocking_read_ms.
  void read_now() {
    DWORD n = 0;
    if (!ReadFile(h_, buf_, 1, &n, nullptr)) stop_with(GetLastError());
    else took(n);
  }

  void took(DWORD n) {
    at_ = 0;
    have_ = n;
    // In stop-and-wait an answer comes after the byte it answers has wholly left.
    if (n > 0) pending_ = false;
  }

  HANDLE h_;
  std::string name_;
  waiter& waiter_;
  bool blocking_;
  OVERLAPPED rd_{}, wr_{};
  bool reading_ = false;
  bool known_empty_ = false;
  uint8_t buf_[1];
  uint8_t out_ = 0;
  size_t at_ = 0, have_ = 0;
  bool pending_ = false;
  std::chrono::steady_clock::time_point wrote_at_{};
  std::chrono::nanoseconds char_time_ = line_9600_8n1().char_time();
  void stop_with(DWORD code) {
    if (stopped_) return;
    stopped_ = true;
    why_ = with_cause(win32_fault(name_, code), fault_cause::gone);
  }

  bool stopped_ = false;
  fault why_;
};

std::string ports_present() {
  std::string list;
  char target[256];
  for (int n = 1; n <= 64; ++n) {
    std::string com = "COM" + std::to_string(n);
    if (QueryDosDeviceA(com.c_str(), target, sizeof target)) list += (list.empty() ? "" : " ") + com;
  }
  return list.empty() ? "none" : list;
}
}  // namespace

unsigned long com_read_wait_ms() { return read_waits_ms; }

fault open_serial(const std::string& device, waiter& w, std::unique_ptr<far_end>& out) {
  // No sharing: a second program (or a second tms370) is refused by the system itself.
  const bool blocking = w.waits_in_reads();
  HANDLE h = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         blocking ? 0 : FILE_FLAG_OVERLAPPED, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    // Windows does not tell a port in use from one this user may not open.
    if (e == ERROR_ACCESS_DENIED || e == ERROR_SHARING_VIOLATION)
      return with_cause(win32_fault(device, e, "The port is in use by another program, or not permitted."),
                        fault_cause::busy);
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND)
      return with_cause(win32_fault(device, e, "COM ports here: " + ports_present()), fault_cause::missing);
    return win32_fault(device, e);
  }
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(h, &dcb)) {
    DWORD e = GetLastError();
    CloseHandle(h);
    return with_cause(win32_fault(device, e, "not a serial port"), fault_cause::not_serial);
  }
  keep_settings(h, dcb);
  // A read returns as soon as one byte has come, or after read_waits_ms (blocking_read_ms) with
  // none.
  COMMTIMEOUTS t{};
  t.ReadIntervalTimeout = MAXDWORD;
  t.ReadTotalTimeoutMultiplier = MAXDWORD;
  t.ReadTotalTimeoutConstant = blocking ? blocking_read_ms : read_waits_ms;
  SetCommTimeouts(h, &t);
  SetupComm(h, 4096, 4096);
  PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);  // nothing from before counts
  auto port = std::make_unique<com_far>(h, device, w, blocking);
  port->apply(line_9600_8n1());
  out = std::move(port);
  return {};
}
