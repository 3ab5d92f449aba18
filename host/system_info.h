// The operating system's platform code, version and build, as the server's operating-system
// detection reads them. Windows reports 0 to 3 (1 and 2 being the two families the server
// names); Linux reports kPlatformLinux, outside that range, so the detection answers
// "Unidentified". Tests set the code through HostContext, not here.
#pragma once

namespace mnemora::host {

inline constexpr int kPlatformLinux = 100;

struct SystemInfo {
    int platformCode = kPlatformLinux;
    int majorVersion = 0;
    int minorVersion = 0;
    int build = 0;
};

// The running kernel: "6.1.0-13-amd64" gives version 6.1, build 0. Missing numbers are 0.
SystemInfo querySystemInfo();

}  // namespace mnemora::host
