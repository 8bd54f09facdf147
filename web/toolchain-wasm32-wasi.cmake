# WebAssembly (wasm32-wasi, reactor) with Debian's clang-19, lld-19, wasi-libc and
# the wasm32 libc++; no SDK of its own. The C++ library has no exceptions.
# CMake 3.25 has no WASI platform file; Generic adds nothing of its own.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_VERSION 1)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(triple wasm32-wasi)

find_program(WASM_CXX NAMES clang++-19 clang++ REQUIRED)
find_program(WASM_C NAMES clang-19 clang REQUIRED)
set(CMAKE_C_COMPILER ${WASM_C})
set(CMAKE_CXX_COMPILER ${WASM_CXX})
set(CMAKE_C_COMPILER_TARGET ${triple})
set(CMAKE_CXX_COMPILER_TARGET ${triple})

# wasi-libc installs under /usr/{include,lib}/wasm32-wasi, which clang finds with
# the sysroot /usr; an SDK-style sysroot is taken when present.
if(NOT WASI_SYSROOT)
  if(EXISTS /usr/share/wasi-sysroot/lib/${triple})
    set(WASI_SYSROOT /usr/share/wasi-sysroot)
  else()
    set(WASI_SYSROOT /usr)
  endif()
endif()
set(CMAKE_SYSROOT ${WASI_SYSROOT})

set(CMAKE_C_FLAGS_INIT "")
set(CMAKE_CXX_FLAGS_INIT "-fno-exceptions -fno-rtti")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -mexec-model=reactor")

# The try-compile links a whole module, which a reactor can do without a main.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
