# add_program_tests(PREFIX LIBRARY MAIN_SOURCE SOURCES...)
# One GoogleTest executable per test source, so a suite builds and runs on its own.
# Widget tests need no display: CTest runs every case on Qt's offscreen platform.
function(add_program_tests prefix library main_source)
  foreach(source IN LISTS ARGN)
    get_filename_component(name "${source}" NAME_WE)
    set(target "${prefix}_${name}")
    add_executable(${target} "${source}" "${main_source}")
    target_link_libraries(${target} PRIVATE ${library} Qt6::Test GTest::gtest GTest::gmock)
    gtest_discover_tests(${target}
      DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen
                 LABELS ${prefix})
  endforeach()
endfunction()
