korvel_bench(xover korvel_blocks)
