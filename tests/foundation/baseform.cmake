velmora_test(tst_baseform SOURCES tst_baseform.cpp tableconfig_fixture.h LIBS velmora_foundation velmora_fakehost)
add_dependencies(tst_baseform Vesker Wolmar Harnik Tavrin)
