# The float TIFF writer and framedump. libtiff reads the files back as an
# independent decoder; the suite itself never links it.
find_package(TIFF REQUIRED)

# Runs the writer in a process of its own, for standard output and failures.
add_executable(storefloat storefloat.cpp)
target_link_libraries(storefloat PRIVATE floattiff)

suite_test(floattiff_test floattiff_test.cpp)
target_link_libraries(floattiff_test PRIVATE floattiff TIFF::TIFF)
target_compile_definitions(floattiff_test PRIVATE STOREFLOAT="$<TARGET_FILE:storefloat>")
add_dependencies(floattiff_test storefloat)

suite_test(framedump_test framedump_test.cpp)
target_link_libraries(framedump_test PRIVATE TIFF::TIFF)
add_dependencies(framedump_test framedump)

# framedump on the hostile frame files and on cut files.
suite_test(framedump_corpus_test framedump_corpus_test.cpp)
target_link_libraries(framedump_corpus_test PRIVATE TIFF::TIFF)
add_dependencies(framedump_corpus_test framedump)
