velmora_test(tst_codes SOURCES tst_codes.cpp LIBS velmora_foundation)
