velmora_test(tst_rightlist SOURCES tst_rightlist.cpp LIBS velmora_foundation)
