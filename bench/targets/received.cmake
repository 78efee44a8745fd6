korvel_bench(received korvel_devices)
