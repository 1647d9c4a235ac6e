# Opening the barcode-group picker over a factory-sized BarcodeList.
velmora_bench(bench_groupno SOURCES bench_groupno.cpp LIBS velmora_rondex_core)
