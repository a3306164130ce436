# The reducing programs and the text-array converters, spawned as their users
# run them.
suite_test(projstats_test projstats_test.cpp)
suite_test(sinoslice_test sinoslice_test.cpp)
suite_test(projmoment_test projmoment_test.cpp)
suite_test(gridpack_test gridpack_test.cpp)
suite_test(gridunpack_test gridunpack_test.cpp)

# Building a test builds what it runs.
add_dependencies(projstats_test projstats)
add_dependencies(sinoslice_test sinoslice)
add_dependencies(projmoment_test projmoment projmoment_rowsum)
add_dependencies(gridpack_test gridpack)
add_dependencies(gridunpack_test gridunpack gridpack)
