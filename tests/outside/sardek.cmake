# The import library's readers and importer; .xlsx files are written for the tests with libxlsxwriter, or byte by byte
# with zlib.
find_package(ZLIB REQUIRED)
velmora_test(tst_sardek SOURCES tst_sardek.cpp LIBS velmora_sardek_core PkgConfig::XLSXWRITER ZLIB::ZLIB)
target_compile_definitions(tst_sardek PRIVATE VELMORA_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/orders/data")
