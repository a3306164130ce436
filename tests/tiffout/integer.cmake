# The integer TIFF writer and its programs. libtiff reads their files back;
# it is needed by the tests alone.
find_package(TIFF REQUIRED)

add_library(graytiff_check STATIC ${CMAKE_CURRENT_LIST_DIR}/graytiff_check.cpp)
target_include_directories(graytiff_check PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(graytiff_check PUBLIC TIFF::TIFF GTest::gtest)
# Only the header of the writer: each test links the build it checks.
target_include_directories(graytiff_check PUBLIC ${PROJECT_SOURCE_DIR}/tiffout)

suite_test(sif_plain_test ${CMAKE_CURRENT_LIST_DIR}/sif_plain_test.cpp)
target_link_libraries(sif_plain_test PRIVATE sif_plain graytiff_check)

suite_test(sif_lzw_test ${CMAKE_CURRENT_LIST_DIR}/sif_lzw_test.cpp)
target_link_libraries(sif_lzw_test PRIVATE sif_lzw graytiff_check)

# The writer once more in each compression, with a size limit small enough
# for files on both sides of it.
set(SIF_TEST_LIMIT 20000)
foreach(lzw 0 1)
  if(lzw)
    set(kind lzw)
  else()
    set(kind plain)
  endif()
  add_library(sif_${kind}_limit STATIC ${PROJECT_SOURCE_DIR}/tiffout/sif.cpp)
  target_compile_definitions(sif_${kind}_limit PRIVATE SIF_LZW=${lzw}
                             SIF_MAX_FILE_BYTES=${SIF_TEST_LIMIT})
  target_link_libraries(sif_${kind}_limit PUBLIC common)
  suite_test(sif_${kind}_limit_test ${CMAKE_CURRENT_LIST_DIR}/sif_limit_test.cpp)
  target_compile_definitions(sif_${kind}_limit_test PRIVATE TEST_LZW=${lzw}
                             TEST_LIMIT=${SIF_TEST_LIMIT})
  target_link_libraries(sif_${kind}_limit_test PRIVATE sif_${kind}_limit graytiff_check)
endforeach()

suite_test(valuescale_test ${CMAKE_CURRENT_LIST_DIR}/valuescale_test.cpp)
target_link_libraries(valuescale_test PRIVATE valuescale)

# The program tests spawn the programs from bin/: building a test builds its
# program.
suite_test(projraster_test ${CMAKE_CURRENT_LIST_DIR}/projraster_test.cpp)
target_link_libraries(projraster_test PRIVATE sif_lzw graytiff_check)
add_dependencies(projraster_test projraster)

suite_test(gridraster_test ${CMAKE_CURRENT_LIST_DIR}/gridraster_test.cpp)
target_link_libraries(gridraster_test PRIVATE sif_plain graytiff_check)
add_dependencies(gridraster_test gridraster)
