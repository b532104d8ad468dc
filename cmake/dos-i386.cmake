# Building tms370.com for DOS, on a 386 or later, with Debian's clang: real-mode code (-m16), no C
# or C++ library of the system's (src/runtime stands in for the few pieces the program calls, and
# the C++ headers' templates come from the host's 32-bit libstdc++ headers, Debian's
# lib32stdc++-12-dev), linked by GNU ld into a .COM image with src/runtime/com.ld.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(TMS370_DOS ON)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_CXX_FLAGS_INIT "-m16 -march=i386 -fno-pic -fno-pie -fno-exceptions -fno-rtti -fno-threadsafe-statics \
-fno-asynchronous-unwind-tables -fno-unwind-tables -fno-stack-protector -fno-stack-clash-protection \
-ffunction-sections -fdata-sections -fno-builtin-memset -fno-builtin-memcpy -fno-builtin-memmove \
-U_FORTIFY_SOURCE -DTMS370_DOS")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m16 -nostdlib -static -fuse-ld=bfd -Wl,--gc-sections")
