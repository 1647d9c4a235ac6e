velmora_test(tst_harnik SOURCES tst_harnik.cpp LIBS velmora_foundation)
add_dependencies(tst_harnik Harnik)
