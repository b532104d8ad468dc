// A COM port (Win32 communications API) as the far end of the 8250 model: LCR and the divisor
// latch become the port's DCB, LSR is answered from its queue counts.
#include <windows.h>

#include <chrono>
#include <memory>
#include <string>

#include "common/last_words.h"
#include "common/win32_error.h"
#include "ports/backends.h"

namespace {
using namespace std::chrono_literals;
constexpr auto silent_nap = 100ms;
constexpr auto poll_nap = 2ms;  // the shortest wait that a Windows timer keeps
constexpr auto quiet_after = 50ms, quiet_nap = 15ms;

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

class com_far final : public far_end {
 public:
  com_far(HANDLE h, std::string name, waiter& w) : h_(h), name_(std::move(name)), waiter_(w) {
    ev_.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    io_.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetCommMask(h_, EV_RXCHAR | EV_TXEMPTY | EV_ERR | EV_BREAK);
  }
  ~com_far() override {
    CancelIo(h_);
    if (settings_kept && kept_port == h_) {
      give_back_settings();
      drop_last_word(last_word_slot::line_settings, give_back_settings);
    }
    CloseHandle(h_);
    CloseHandle(ev_.hEvent);
    CloseHandle(io_.hEvent);
  }

  void apply(const line_settings& s) override {
    if (hung_) return;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(h_, &dcb)) {
      stop(GetLastError());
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
    if (!SetCommState(h_, &dcb)) stop(GetLastError());
    if (s.brk) SetCommBreak(h_);
    else ClearCommBreak(h_);
  }

  bool down() const override { return hung_; }
  fault why_down() const override { return why_; }

  bool readable() override {
    if (at_ < have_) return true;
    if (hung_) return false;
    COMSTAT st{};
    DWORD errors = 0;
    if (!ClearCommError(h_, &errors, &st)) {
      stop(GetLastError());  // the port went away (a USB adapter unplugged)
      return false;
    }
    if (st.cbInQue == 0) return false;
    DWORD n = 0;
    ResetEvent(io_.hEvent);
    if (!ReadFile(h_, buf_, sizeof buf_, &n, &io_)) {
      if (GetLastError() != ERROR_IO_PENDING || !GetOverlappedResult(h_, &io_, &n, TRUE)) {
        stop(GetLastError());
        return false;
      }
    }
    at_ = 0;
    have_ = n;
    return n > 0;
  }

  uint8_t read() override {
    napping_ = false;
    return buf_[at_++];
  }

  bool sent() override {
    if (!pending_ || hung_) return true;
    COMSTAT st{};
    DWORD errors = 0;
    if (!ClearCommError(h_, &errors, &st)) {
      stop(GetLastError());
      return true;
    }
    if (st.cbOutQue > 0) return false;
    pending_ = false;
    return true;
  }

  void write(uint8_t value) override {
    pending_ = true;
    napping_ = false;
    if (hung_) return;
    DWORD n = 0;
    ResetEvent(io_.hEvent);
    if (!WriteFile(h_, &value, 1, &n, &io_)) {
      if (GetLastError() != ERROR_IO_PENDING || !GetOverlappedResult(h_, &io_, &n, TRUE)) stop(GetLastError());
    }
  }

  void idle() override {
    if (hung_) {
      waiter_.wait(no_handle, silent_nap);
      return;
    }
    if (!events_work_) {
      // Short naps while an answer is due, longer ones once the line has been quiet a while.
      auto now = std::chrono::steady_clock::now();
      if (!napping_) {
        napping_ = true;
        quiet_since_ = now;
      }
      waiter_.wait(no_handle, now - quiet_since_ < quiet_after ? poll_nap : quiet_nap);
      return;
    }
    // One WaitCommEvent at a time; the console wait wakes on it or on a key.
    if (!event_pending_) {
      ResetEvent(ev_.hEvent);
      if (WaitCommEvent(h_, &mask_, &ev_)) return;  // something happened already
      if (GetLastError() != ERROR_IO_PENDING) {
        events_work_ = false;
        return;
      }
      event_pending_ = true;
    }
    waiter_.wait(reinterpret_cast<wait_handle>(ev_.hEvent), pending_ ? poll_nap : silent_nap);
    DWORD n = 0;
    if (GetOverlappedResult(h_, &ev_, &n, FALSE)) {
      event_pending_ = false;
    } else if (GetLastError() != ERROR_IO_INCOMPLETE) {
      // Some ports (Wine's on a pseudo-terminal, some drivers) abort every event wait: from
      // now on the line is looked at every few milliseconds instead.
      event_pending_ = false;
      events_work_ = false;
    }
  }

 private:
  HANDLE h_;
  std::string name_;
  waiter& waiter_;
  OVERLAPPED ev_{}, io_{};
  DWORD mask_ = 0;
  bool event_pending_ = false;
  bool events_work_ = true;
  bool napping_ = false;  // in a run of naps, since quiet_since_
  std::chrono::steady_clock::time_point quiet_since_{};
  uint8_t buf_[256];
  size_t at_ = 0, have_ = 0;
  bool pending_ = false;
  void stop(DWORD code) {
    if (hung_) return;
    hung_ = true;
    why_ = with_cause(win32_fault(name_, code), fault_cause::gone);
  }

  bool hung_ = false;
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

fault open_serial(const std::string& device, waiter& w, std::unique_ptr<far_end>& out) {
  // No sharing: a second program (or a second tms370) is refused by the system itself.
  HANDLE h = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED, nullptr);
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
  // Reads return at once with what has arrived; the model polls.
  COMMTIMEOUTS t{};
  t.ReadIntervalTimeout = MAXDWORD;
  SetCommTimeouts(h, &t);
  SetupComm(h, 4096, 4096);
  PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);  // nothing from before counts
  auto port = std::make_unique<com_far>(h, device, w);
  port->apply(line_9600_8n1());
  out = std::move(port);
  return {};
}
