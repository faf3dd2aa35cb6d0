# Linux executables. The tool takes the C library as a shared object, as the
# resolver needs (nsswitch.conf loads its modules at run time), and carries
# the C++ runtime within itself: loading and relocating libstdc++ took about
# 1 ms of every run, whose exchanges take 8, and 2 MiB of memory. The
# programs the driver test's virtual machine runs beside it are static. The
# sanitizer runtimes need the dynamic form throughout.
include(CheckLinkerFlag)
set(TARNEL_STATIC_LINK OFF)
set(TARNEL_STATIC_RUNTIME OFF)
if(NOT WIN32 AND NOT TARNEL_SANITIZE)
  check_linker_flag(CXX -static-pie TARNEL_HAS_STATIC_PIE)
  if(TARNEL_HAS_STATIC_PIE)
    set(TARNEL_STATIC_LINK ON)
  endif()
  check_linker_flag(CXX "-static-libstdc++;-static-libgcc" TARNEL_HAS_STATIC_RUNTIME)
  if(TARNEL_HAS_STATIC_RUNTIME)
    set(TARNEL_STATIC_RUNTIME ON)
  endif()
endif()

function(tarnel_link_static target)
  if(TARNEL_STATIC_LINK)
    target_link_options(${target} PRIVATE -static-pie)
  endif()
endfunction()

# Linked against a shared C library, the tool gets the hardening Debian
# expects of such a program: relocations read-only before main runs, and the
# C library's checked string and memory functions.
if(TARNEL_STATIC_RUNTIME AND NOT TARNEL_FUZZ)
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
endif()

function(tarnel_link_runtime target)
  if(TARNEL_STATIC_RUNTIME)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -Wl,-z,relro -Wl,-z,now)
  endif()
endfunction()
