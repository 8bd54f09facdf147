# Whether this machine can build the page: Debian's clang-19 and wasm-ld, wasi-libc
# with the wasm32 libc++ (sysroot /usr or /usr/share/wasi-sysroot), node and npm.
# Sets WELKAP_WEB_DEFAULT for option(WELKAP_WEB).
find_program(WELKAP_WASM_CXX clang++-19)
find_program(WELKAP_WASM_LD NAMES wasm-ld-19 wasm-ld)
find_program(WELKAP_NODE node)
find_program(WELKAP_NPM npm)
set(WELKAP_WEB_DEFAULT OFF)
if(WELKAP_WASM_CXX AND WELKAP_WASM_LD AND WELKAP_NODE AND WELKAP_NPM)
  foreach(sysroot /usr /usr/share/wasi-sysroot)
    if(EXISTS ${sysroot}/lib/wasm32-wasi/crt1-reactor.o AND EXISTS ${sysroot}/lib/wasm32-wasi/libc++.a)
      set(WELKAP_WEB_DEFAULT ON)
    endif()
  endforeach()
endif()
if(NOT WELKAP_WEB_DEFAULT)
  message(STATUS "welkap web: no clang-19/wasi-libc/libc++ for wasm32 or no node/npm; the page is off")
endif()
