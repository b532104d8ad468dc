// serial_lines on Windows: the COM ports of the registry's SERIALCOMM list, with the friendly
// names the system keeps for its ports where it has them (Wine keeps none).
#include <windows.h>
#include <setupapi.h>
#include <devguid.h>

#include <algorithm>
#include <map>

#include "cli/lines.h"

namespace {
// "USB Serial Port (COM3)" and the like, by the COM name in their brackets.
std::map<std::string, std::string> friendly_names() {
  std::map<std::string, std::string> names;
  HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return names;
  SP_DEVINFO_DATA info{};
  info.cbSize = sizeof info;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &info); ++i) {
    char buf[256];
    if (!SetupDiGetDeviceRegistryPropertyA(set, &info, SPDRP_FRIENDLYNAME, nullptr, reinterpret_cast<BYTE*>(buf),
                                           sizeof buf, nullptr))
      continue;
    std::string name = buf;
    auto open = name.rfind("(COM");
    auto close = name.find(')', open == std::string::npos ? 0 : open);
    if (open != std::string::npos && close != std::string::npos) names[name.substr(open + 1, close - open - 1)] = name;
  }
  SetupDiDestroyDeviceInfoList(set);
  return names;
}
}  // namespace

std::vector<line_entry> serial_lines(const line_roots&) {
  std::vector<line_entry> lines;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
    return lines;
  auto friendly = friendly_names();
  for (DWORD i = 0;; ++i) {
    char value[256], data[256];
    DWORD value_size = sizeof value, data_size = sizeof data, type = 0;
    if (RegEnumValueA(key, i, value, &value_size, nullptr, &type, reinterpret_cast<BYTE*>(data), &data_size) != ERROR_SUCCESS)
      break;
    if (type != REG_SZ) continue;
    line_entry e;
    e.name = std::string(data, strnlen(data, data_size));
    e.what = friendly.count(e.name) ? friendly[e.name] : std::string(value);  // \Device\Serial0 where no friendlier one
    lines.push_back(e);
  }
  RegCloseKey(key);
  std::sort(lines.begin(), lines.end(), [](const line_entry& a, const line_entry& b) {
    return a.name.size() != b.name.size() ? a.name.size() < b.name.size() : a.name < b.name;
  });
  return lines;
}
