# AddressSanitizer + UndefinedBehaviorSanitizer for the test build: memory faults fail the run.
if(QUORVANE_SANITIZE)
  set(_quorvane_san -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_compile_options(${_quorvane_san})
  add_link_options(-fsanitize=address,undefined)
endif()

# quorvane_executable(<target>): settings every executable of ours shares.
function(quorvane_executable target)
  if(QUORVANE_SANITIZE)
    target_sources(${target} PRIVATE ${PROJECT_BINARY_DIR}/sanitizer_defaults.cpp)
  endif()
endfunction()

if(QUORVANE_SANITIZE)
  file(READ ${PROJECT_SOURCE_DIR}/tests/lsan.supp QUORVANE_LSAN_TEXT)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/sanitizer_defaults.cpp.in
                 ${PROJECT_BINARY_DIR}/sanitizer_defaults.cpp @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/lsan.supp)
endif()
