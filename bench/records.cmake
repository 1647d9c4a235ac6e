# The product and barcode browsers, opened through Jorvel's entries over factory-sized tables.
velmora_bench(bench_records SOURCES bench_records.cpp LIBS velmora_factorydata velmora_plainqt velmora_records_core velmora_foundation
              velmora_fakehost Qt6::Widgets)
set_target_properties(bench_records PROPERTIES ENABLE_EXPORTS ON)
add_dependencies(bench_records Jorvel Vesker Wolmar)
