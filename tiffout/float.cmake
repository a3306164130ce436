# The float TIFF writer and framedump.
add_library(floattiff STATIC sif_f_fast.cpp sif_r.cpp)
target_include_directories(floattiff PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(floattiff PUBLIC common)

add_executable(framedump framedump.cpp)
target_link_libraries(framedump PRIVATE floattiff frames ranges namepattern common)

install(TARGETS framedump RUNTIME DESTINATION bin)
