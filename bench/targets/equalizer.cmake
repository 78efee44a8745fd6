korvel_bench(equalizer korvel_blocks)
