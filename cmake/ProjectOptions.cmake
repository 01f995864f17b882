# Compiler settings shared by every target: strict warnings (errors on both
# compilers) and, for the programs, a C++ runtime linked in statically so a
# run does not pay for loading it.

add_library(zq_options INTERFACE)
target_compile_options(zq_options INTERFACE
  -Wall -Wextra -Wpedantic -Werror
  -Wshadow -Wundef -Wcast-align -Wformat=2 -Wnull-dereference
  -fno-exceptions -fno-rtti)

# Programs: no exceptions or RTTI on their paths, static C++ runtime. With
# ZQ_STATIC_PROGRAMS they are linked wholly static, C library included, so
# they run where the target's C library is not installed: the arm64 release
# archive uses this to run on Android. (-static-libstdc++ is left out then:
# it would turn the libraries after it back to dynamic ones.)
option(ZQ_STATIC_PROGRAMS "Link the programs statically, C library included" OFF)
option(ZQ_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(ZQ_HARDEN "Build hardened programs" ON)
add_library(zq_program INTERFACE)
target_link_libraries(zq_program INTERFACE zq_options)
if(NOT ZQ_STATIC_PROGRAMS)
  target_link_options(zq_program INTERFACE -static-libstdc++ -static-libgcc)
endif()

# Position independence, decided here alone: hardened programs are PIE, and
# static ones static PIE. Every object is compiled position-independent
# (CMake picks -fPIE or -fPIC by target type), since the libraries are
# linked into the programs; the programs' link says which kind. CMake adds
# no -pie of its own (check_pie_supported is not called), so the two never
# meet on one command line.
if(ZQ_STATIC_PROGRAMS OR (ZQ_HARDEN AND NOT ZQ_SANITIZE))
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  if(ZQ_STATIC_PROGRAMS)
    target_link_options(zq_program INTERFACE -static-pie)
  else()
    target_link_options(zq_program INTERFACE -pie)
  endif()
endif()

# Tests and benchmarks need exceptions and RTTI for GoogleTest.
add_library(zq_test_options INTERFACE)
target_compile_options(zq_test_options INTERFACE
  -Wall -Wextra -Wpedantic -Werror -Wshadow -Wformat=2)

# Adds a program that links the given libraries and installs into <prefix>/bin.
function(zq_add_program name)
  add_executable(${name} ${ARGN})
  install(TARGETS ${name} RUNTIME DESTINATION bin)
endfunction()

# AddressSanitizer and UndefinedBehaviorSanitizer on everything, no recovery.
if(ZQ_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# The usual hardening of release programs: fortified libc calls, stack
# protector and full RELRO (position independence is decided above).
if(ZQ_HARDEN AND NOT ZQ_SANITIZE)
  add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong)
  add_link_options(-Wl,-z,relro,-z,now)
endif()
