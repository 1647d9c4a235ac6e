# Opening a record browser (lazy data set in a grid) over a factory-sized Product table.
velmora_bench(bench_browser SOURCES bench_browser.cpp LIBS velmora_factorydata Qt6::Widgets)
