# Compiler settings shared by every target: strict warnings (errors on both
# compilers) and, for the programs, a C++ runtime linked in statically so a
# run does not pay for loading it.

add_library(zq_options INTERFACE)
target_compile_options(zq_options INTERFACE
  -Wall -Wextra -Wpedantic -Werror
  -Wshadow -Wundef -Wcast-align -Wformat=2 -Wnull-dereference
  -fno-exceptions -fno-rtti)

# Programs: no exceptions or RTTI on their paths, static C++ runtime.
add_library(zq_program INTERFACE)
target_link_libraries(zq_program INTERFACE zq_options)
target_link_options(zq_program INTERFACE -static-libstdc++ -static-libgcc)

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
option(ZQ_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(ZQ_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# The usual hardening of release programs: fortified libc calls, stack
# protector, position-independent executables and full RELRO.
option(ZQ_HARDEN "Build hardened programs" ON)
if(ZQ_HARDEN AND NOT ZQ_SANITIZE)
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong)
  add_link_options(-Wl,-z,relro,-z,now)
endif()
