# The `wasm` preset's toolchain: emscripten's own toolchain file, found through
# the em-config on PATH (Debian's emscripten package or an emsdk).
find_program(VARNIM_EM_CONFIG em-config REQUIRED)
execute_process(COMMAND ${VARNIM_EM_CONFIG} EMSCRIPTEN_ROOT
                OUTPUT_VARIABLE VARNIM_EMSCRIPTEN_ROOT OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
include(${VARNIM_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake)

# The link runs emscripten's JavaScript optimizer, which needs acorn. Debian
# installs it in /usr/share/nodejs, where only Debian's own Node.js looks by
# itself; every link is told, whatever Node.js is on PATH.
if(EXISTS /usr/share/nodejs/acorn)
  set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
endif()
