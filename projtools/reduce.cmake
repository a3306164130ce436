# The reducing programs and the text-array converters. projmoment is one
# source built twice; the compile definition picks the row reduction.
add_executable(projstats projstats_scan.cpp)
target_link_libraries(projstats PRIVATE common)

add_executable(sinoslice sinoslice.cpp)
target_link_libraries(sinoslice PRIVATE common)

add_executable(projmoment projmoment.cpp)
target_compile_definitions(projmoment PRIVATE FIRST_MOMENT)
target_link_libraries(projmoment PRIVATE common)

add_executable(projmoment_rowsum projmoment.cpp)
target_compile_definitions(projmoment_rowsum PRIVATE ROW_SUM)
target_link_libraries(projmoment_rowsum PRIVATE common)

add_executable(gridpack gridpack.cpp)
target_link_libraries(gridpack PRIVATE common)

add_executable(gridunpack gridunpack.cpp)
target_link_libraries(gridunpack PRIVATE common)

install(TARGETS projstats sinoslice projmoment projmoment_rowsum gridpack gridunpack
        RUNTIME DESTINATION bin)
