# A master-data report with a barcode per row, laid out and written to PDF, against drawing the same objects directly.
velmora_bench(bench_report SOURCES bench_report.cpp LIBS velmora_reportengine Qt6::Gui)
