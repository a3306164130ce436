# The integer TIFF writer, built twice from one source: with LZW strips for
# projraster and with uncompressed strips for gridraster.
add_library(sif_lzw STATIC ${CMAKE_CURRENT_LIST_DIR}/sif.cpp)
target_compile_definitions(sif_lzw PRIVATE SIF_LZW=1)
target_include_directories(sif_lzw PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(sif_lzw PUBLIC common)

add_library(sif_plain STATIC ${CMAKE_CURRENT_LIST_DIR}/sif.cpp)
target_compile_definitions(sif_plain PRIVATE SIF_LZW=0)
target_include_directories(sif_plain PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(sif_plain PUBLIC common)

add_library(valuescale STATIC ${CMAKE_CURRENT_LIST_DIR}/valuescale.cpp)
target_include_directories(valuescale PUBLIC ${CMAKE_CURRENT_LIST_DIR})

add_executable(projraster ${CMAKE_CURRENT_LIST_DIR}/projraster.cpp)
target_link_libraries(projraster PRIVATE sif_lzw valuescale ranges namepattern common)

add_executable(gridraster ${CMAKE_CURRENT_LIST_DIR}/gridraster.cpp)
target_link_libraries(gridraster PRIVATE sif_plain valuescale common)

install(TARGETS projraster gridraster RUNTIME DESTINATION bin)
