# Appending scanned rows to a grid, against the bare data set with its item model.
velmora_bench(bench_grid_append SOURCES bench_grid_append.cpp LIBS Qt6::Widgets)
