# Replays every fuzz target's seed corpus as a test, in every build (under the sanitizers
# when ZINTARO_SANITIZE is on): fuzz/<name>.cpp + tests/fuzz_replay_main.cpp.
file(GLOB ZINTARO_FUZZERS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*_fuzz.cpp)
foreach(src ${ZINTARO_FUZZERS})
  get_filename_component(name ${src} NAME_WE)
  add_executable(replay_${name} ${src} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_replay_main.cpp)
  target_link_libraries(replay_${name} PRIVATE ${ZINTARO_ALL_LIBS})
  add_test(NAME replay_${name} COMMAND replay_${name} ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
  set_tests_properties(replay_${name} PROPERTIES
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/fuzz/lsan.supp:print_suppressions=0")
endforeach()
