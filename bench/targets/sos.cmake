korvel_bench(sos korvel_blocks)
