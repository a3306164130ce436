add_executable(projslope ${CMAKE_CURRENT_LIST_DIR}/projslope.cpp)
target_link_libraries(projslope PRIVATE common)
install(TARGETS projslope RUNTIME DESTINATION bin)
